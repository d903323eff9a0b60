// Text entry, focus, Return and key presses on the first responder's own interfaces.
#include <array>
#include <utility>

#include "core/graphemes.h"
#include "core/main_thread.h"
#include "ios/act.h"
#include "ios/capture.h"
#include "ios/description.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/window.h"
#include "touch/touch_sequence.h"

namespace Oculet::IOS {

namespace uikit = platform::uikit;

namespace {

constexpr double kSettleAfterFill = 0.15;
// The limit is tested after the view itself, so a search from depth 0 looks at levels 0 to 6, and
// one started at 4 looks at a view, its children and its grandchildren.
constexpr int kSearchDepth = 6;

// Depth-first, parent before children, and the first match wins. A text view that cannot be edited
// is not returned, but its subviews are still searched.
std::shared_ptr<uikit::Responder> search(const ViewRef& view, int depth) {
  if (auto field = std::dynamic_pointer_cast<uikit::TextField>(view)) return field;
  if (auto text = std::dynamic_pointer_cast<uikit::TextView>(view); text && isEditable(*text)) {
    return text;
  }
  if (depth >= kSearchDepth) return nullptr;
  for (const ViewRef& subview : view->subviews()) {
    if (auto found = search(subview, depth + 1)) return found;
  }
  return nullptr;
}

// Goes from the narrowest guess to the widest: the node's own element, then the views under the
// centre of its frame, then everything below its host view. Null means that none of them led to an
// input.
std::shared_ptr<uikit::Responder> textInput(const Node& node, const WindowRef& window) {
  if (auto view = std::dynamic_pointer_cast<uikit::View>(objectOf(node.element))) {
    if (auto found = search(view, 0)) return found;
  }
  const ViewRef host = std::dynamic_pointer_cast<uikit::View>(objectOf(node.view));
  // Cutting the frame to the window keeps the probe on the part inside it. In a window 390 wide, a
  // frame from x 350 to 450 is cut to 350 to 390 and probed at 370, not at 400.
  const CGRect area = window->bounds().intersection(node.frame);
  if (area.isUsable()) {
    ViewRef current = window->hitTest(area.center());
    while (current) {
      // Starting at depth 4 leaves two levels below each view on the way up, so the climb prefers
      // a field close to the hit point to one deep in another branch.
      if (auto found = search(current, 4)) return found;
      uikit::View* up = current->superview();
      // The climb ends below the host, which gets a full search from depth 0 afterwards.
      if (up == nullptr || up == host.get()) break;
      // superview() hands out a plain pointer; shared_from_this turns it back into an owning
      // reference for the next turn.
      current = std::static_pointer_cast<uikit::View>(up->shared_from_this());
    }
  }
  if (host) return search(host, 0);
  return nullptr;
}

// Finds the node's input and gives it focus, trying the gentlest way first: already focused, then
// a tap, then a direct request. On success the caller holds a reference to a UIKit object and
// drops it inside onMain, as fill and focus do.
std::expected<std::shared_ptr<uikit::Responder>, HarnessError> focusInput(Node& node,
                                                                          const WindowRef& window) {
  // A node that carries no "enabled" state is treated as enabled.
  auto it = node.states.find("enabled");
  if (it != node.states.end() && !it->second) {
    return std::unexpected(HarnessError::failed(nodeLabel(node) + " is disabled"));
  }
  auto input = onMain([&] { return textInput(node, window); });
  if (!input)
    return std::unexpected(HarnessError::unsupported(nodeLabel(node) + " is not a text field"));
  auto release = [&] { onMain([&] { input.reset(); }); };
  if (onMain([&] { return input->isFirstResponder(); })) return input;
  if (!touchUnavailable()) {
    // Tap only where the input itself takes the touch; elsewhere another view would get it.
    const std::optional<CGPoint> point = onMain([&]() -> std::optional<CGPoint> {
      auto view = std::dynamic_pointer_cast<uikit::View>(input);
      const CGPoint centre = view->convertRectToWindow(view->bounds()).center();
      const ViewRef hit = window->hitTest(centre);
      // The hit must be the input or something inside it. If an overlay lies over the centre, the
      // hit is a view of the overlay, no point is returned and the tap is skipped.
      if (hit && hit->isDescendantOfView(view.get())) return centre;
      return std::nullopt;
    });
    // The tap's result is ignored because the responder check below decides whether focus arrived.
    if (point) (void)tap(*point, window);
  }
  // becomeFirstResponder runs only if the tap did not already bring focus, or there was no tap.
  if (onMain([&] { return input->isFirstResponder() || input->becomeFirstResponder(); })) {
    return input;
  }
  release();
  return std::unexpected(HarnessError::failed(nodeLabel(node) + " refused focus"));
}

}  // namespace

// Replaces the whole content instead of adding to it. An empty `text` therefore clears the field
// and reports 0 characters.
std::expected<std::string, HarnessError> fill(Node& node, const std::string& text,
                                              const WindowRef& window) {
  auto input = focusInput(node, window);
  if (!input) return std::unexpected(input.error());
  const std::string name = onMain([&] {
    auto* editor = dynamic_cast<uikit::TextInput*>(input->get());
    auto range =
        editor->textRangeFromPosition(*editor->beginningOfDocument(), *editor->endOfDocument());
    // With the full range selected, a single deleteBackward removes everything. An empty document
    // has nothing to select and goes straight to the insertion.
    if (range && !range->isEmpty()) {
      editor->setSelectedTextRange(range);
      editor->deleteBackward();
    }
    if (!text.empty()) editor->insertText(text);
    // The name is read before the reset, since this may be the last reference to the object.
    std::string n = className(**input);
    input->reset();
    return n;
  });
  settle(kSettleAfterFill);
  // Reports a count in graphemes, not bytes, so an accented letter made of two code points counts
  // once. The text itself stays out of the detail.
  return "typed " + std::to_string(graphemeCount(text)) + " characters into " + name;
}

std::expected<std::string, HarnessError> focus(Node& node, const WindowRef& window) {
  auto input = focusInput(node, window);
  if (!input) return std::unexpected(input.error());
  return onMain([&] {
    std::string detail = "focused " + className(**input);
    input->reset();
    return detail;
  });
}

// Tries the keyboard first, then the text field's delegate and control events, and last a plain
// newline for other responders such as a text view.
std::string pressReturn(uikit::Responder& input) {
  if (OculetKeyboardType("\n")) return "pressed return via the keyboard";
  if (auto* field = dynamic_cast<uikit::TextField*>(&input)) {
    // Return goes ahead when there is no delegate or the delegate does not implement the method.
    // Once it has been asked, only a true answer lets the events through; an answer of another
    // type counts as a no.
    bool go = true;
    const auto delegate = field->delegate();
    if (delegate && delegate->respondsToSelector("textFieldShouldReturn:")) {
      const auto answer =
          delegate->performSelector("textFieldShouldReturn:", {field->shared_from_this()});
      const bool* b = std::get_if<bool>(&answer);
      go = b != nullptr && *b;
    }
    if (go) {
      field->sendActionsForControlEvents(uikit::controlEvent::editingDidEndOnExit);
      field->sendActionsForControlEvents(uikit::controlEvent::primaryActionTriggered);
    }
    return "pressed return on UITextField";
  }
  if (auto* keys = dynamic_cast<uikit::KeyInput*>(&input)) keys->insertText("\n");
  return "inserted a newline";
}

// The order of the checks matters: command shortcuts come first, then other modifiers are refused,
// then single characters are typed, and named keys come last.
std::expected<std::string, HarnessError> sendKey(const std::string& key, Modifiers modifiers) {
  const auto responder = findFirstResponder();
  if (!responder) {
    return std::unexpected(
        HarnessError::failed("nothing has keyboard focus; fill or focus a field first"));
  }
  const bool oneCharacter = graphemeCount(key) == 1;
  if (modifiers.contains(Modifiers::cmd) && oneCharacter) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCommands{
        {{"a", "selectAll:"}, {"c", "copy:"}, {"x", "cut:"}, {"v", "paste:"}}};
    // Lowering the letter makes "A" and "a" the same shortcut.
    const std::string lower = lowerCased(key);
    for (const auto& [letter, action] : kCommands) {
      // An action the responder cannot perform is not an error here. The code falls through, and
      // the modifier check below reports it as unsupported, as it does for cmd+z with nothing to
      // undo.
      if (letter == lower && responder->canPerformAction(action, nullptr)) {
        responder->performSelector(action, {platform::foundation::Id()});
        return "performed cmd+" + lower;
      }
    }
    if (lower == "z") {
      if (auto* undo = responder->undoManager(); undo != nullptr && undo->canUndo()) {
        undo->undo();
        return "undo";
      }
    }
  }
  // Only shift may pass this point, and any command key not handled above ends here too.
  if ((modifiers.rawValue & ~Modifiers::shift) != 0) {
    return std::unexpected(HarnessError::unsupported(
        "on iOS, keys go through the text-input path; only cmd+a/c/x/v/z are supported with "
        "modifiers"));
  }
  const auto lacks = [&] {
    return std::unexpected(
        HarnessError::unsupported(className(*responder) + " does not accept text input"));
  };
  const std::optional<KeyName> name = keyName(key);
  if (!name) {
    if (!oneCharacter) {
      return std::unexpected(HarnessError::invalid(
          "unknown key \"" + key +
          "\"; use Enter, Tab, Escape, Backspace, Delete, Space, arrows, Home, End, PageUp, "
          "PageDown, or one character"));
    }
    // Typing one character needs only KeyInput, while the named keys below need the wider
    // TextInput for positions and ranges.
    auto* input = dynamic_cast<uikit::KeyInput*>(responder.get());
    if (input == nullptr) return lacks();
    input->insertText(modifiers.contains(Modifiers::shift) ? upperCased(key) : key);
    // A character typed into a secure field is part of the secret: the detail does not repeat it.
    auto* field = dynamic_cast<uikit::TextField*>(responder.get());
    const std::string typed = field != nullptr && field->isSecureTextEntry() ? "a character" : key;
    return "typed " + typed + " into " + className(*responder);
  }
  // Handled before the cast below, because giving up focus needs no text interface.
  if (*name == KeyName::escape) {
    responder->resignFirstResponder();
    return "dismissed the keyboard";
  }
  auto* input = dynamic_cast<uikit::TextInput*>(responder.get());
  if (input == nullptr) return lacks();
  // A range with equal ends places the caret without selecting anything. A null position, as when
  // a step would leave the document, keeps the current selection.
  const auto caretAt = [&](const std::shared_ptr<uikit::TextPosition>& position) {
    if (!position) return;
    if (auto range = input->textRangeFromPosition(*position, *position)) {
      input->setSelectedTextRange(range);
    }
  };
  // Read once before any edit. It can be null, and then the movement keys and forward delete
  // change nothing.
  const auto selection = input->selectedTextRange();
  switch (*name) {
    case KeyName::enter:
      return pressReturn(*responder);
    case KeyName::tab:
      input->insertText("\t");
      break;
    case KeyName::space:
      input->insertText(" ");
      break;
    case KeyName::backspace:
      input->deleteBackward();
      break;
    case KeyName::deleteKey:
      if (!selection) break;
      // With a bare caret, the range to delete reaches one position ahead: a caret at 2 in "abcd"
      // removes "c" and leaves "abd". At the end of the text there is no next position, so nothing
      // is replaced.
      if (selection->isEmpty()) {
        auto next = input->positionFromPosition(*selection->start(), 1);
        auto range = next ? input->textRangeFromPosition(*selection->start(), *next) : nullptr;
        if (range) input->replaceRange(*range, "");
      } else {
        input->replaceRange(*selection, "");
      }
      break;
    // Up measures from the start of the selection and down from its end. When no line lies that
    // way, the caret goes to the beginning or the end of the document.
    case KeyName::up:
      if (selection) {
        auto above =
            input->positionFromPosition(*selection->start(), uikit::TextLayoutDirection::up, 1);
        caretAt(above ? above : input->beginningOfDocument());
      }
      break;
    case KeyName::down:
      if (selection) {
        auto below =
            input->positionFromPosition(*selection->end(), uikit::TextLayoutDirection::down, 1);
        caretAt(below ? below : input->endOfDocument());
      }
      break;
    // Left steps from the start and right from the end, so with 2 to 5 selected the caret goes to
    // 1 or to 6.
    case KeyName::left:
      if (selection) caretAt(input->positionFromPosition(*selection->start(), -1));
      break;
    case KeyName::right:
      if (selection) caretAt(input->positionFromPosition(*selection->end(), 1));
      break;
    case KeyName::home:
    case KeyName::pageUp:
      if (selection) caretAt(input->beginningOfDocument());
      break;
    case KeyName::end:
    case KeyName::pageDown:
      if (selection) caretAt(input->endOfDocument());
      break;
    // Already answered above; listed so that the switch names this key too.
    case KeyName::escape:
      break;
  }
  return "sent " + key + " to " + className(*responder);
}

}  // namespace Oculet::IOS
