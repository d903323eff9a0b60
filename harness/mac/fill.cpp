/*
 * Puts text into an input, or moves keyboard focus to a node, by going through AppKit's responder
 * chain. Both operations rely on editor, which turns a node into the text view that receives
 * typing and changes focus as it does so. Nodes without a usable view are reached through their
 * accessibility element instead.
 */
#include "mac/fill.h"

#include "core/graphemes.h"
#include "mac/actions.h"
#include "mac/element_access.h"
#include "mac/walk_context.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/window.h"

namespace Oculet::Mac {

namespace appkit = platform::appkit;
namespace foundation = platform::foundation;

namespace {

bool isTextRole(std::string_view role) {
  return role == "textfield" || role == "securefield" || role == "textarea";
}

// The first responder comes as a raw pointer; retain makes it an owning one that the caller can
// keep.
std::shared_ptr<appkit::TextView> firstResponderEditor(appkit::Window& window) {
  return foundation::retain(dynamic_cast<appkit::TextView*>(window.firstResponder()));
}

}  // namespace

std::shared_ptr<appkit::TextView> editor(Node& node, appkit::Window& window) {
  const Id view = objectOf(node.view);
  if (auto text = std::dynamic_pointer_cast<appkit::TextView>(view)) {
    (void)window.makeFirstResponder(text.get());
    return text;
  }
  if (auto field = std::dynamic_pointer_cast<appkit::TextField>(view)) {
    // A text field types through an editor that exists only while the field is being edited, so
    // focus must come first. A field already in editing is left alone, which keeps its session
    // running.
    if (!field->currentEditor()) (void)window.makeFirstResponder(field.get());
    return std::dynamic_pointer_cast<appkit::TextView>(field->currentEditor());
  }
  // With no text view or field to use, focus is requested through accessibility and the window's
  // first responder is then read.
  if (const Id element = objectOf(node.element)) (void)AXElement(element).setFocused(true);
  return firstResponderEditor(window);
}

std::expected<std::string, HarnessError> fill(Node& node, std::string_view text,
                                              appkit::Window& window) {
  const Id view = objectOf(node.view);
  // The role or the view's class is enough, so a text view is accepted even when its node has
  // another role.
  const bool textInput = isTextRole(node.role) || dynamic_cast<appkit::Text*>(view.get()) ||
                         dynamic_cast<appkit::TextField*>(view.get());
  if (!textInput) {
    return std::unexpected(HarnessError::unsupported(nodeLabel(node) + " is not a text field"));
  }
  auto target = editor(node, window);
  if (!target) {
    return std::unexpected(
        HarnessError::unsupported("could not get a text editor for " + nodeLabel(node)));
  }
  // Selecting everything first makes the insertion below replace the old text. For empty text the
  // selection is deleted instead, and an input that is already empty is left untouched.
  target->selectAll();
  if (text.empty()) {
    if (!target->string().empty()) target->deleteBackward();
  } else {
    target->insertText(text, target->selectedRange());
  }
  // Counts user-perceived characters, not bytes: an e followed by a combining accent is one.
  return "typed " + std::to_string(graphemeCount(text)) + " characters";
}

std::expected<std::string, HarnessError> focus(Node& node, appkit::Window& window) {
  // A text role whose editor can't be found is not an error yet: the view and then the
  // accessibility element are still tried.
  if (isTextRole(node.role) && editor(node, window)) return "focused " + node.role;
  // The content view is passed over even if it accepts focus, so such a node goes on to the
  // accessibility attempt.
  if (auto view = std::dynamic_pointer_cast<appkit::View>(objectOf(node.view));
      view && view->acceptsFirstResponder() && view != window.contentView() &&
      window.makeFirstResponder(view.get())) {
    return "focused " + className(*view);
  }
  if (const Id element = objectOf(node.element); element && AXElement(element).setFocused(true)) {
    return std::string("focused via accessibility");
  }
  return std::unexpected(HarnessError::unsupported(nodeLabel(node) + " can't take focus"));
}

}  // namespace Oculet::Mac
