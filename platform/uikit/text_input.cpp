/*
 * Edits UTF-8 text whose positions are all counted in UTF-16 units, and feeds it from a pasteboard
 * and a keyboard class looked up by name. Insertions, deletions and range replacements meet in
 * `replace`, which changes the bytes, moves the caret, registers the undo and then reports the
 * change. Typed strings wait in one shared queue until `drain` hands them to the key window's
 * first responder, either from the main queue or when a caller waits for the tasks.
 * `defineKeyboardClass` has to run before the keyboard class can be found.
 */
#include "platform/uikit/text_input.h"

#include <fmt/format.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "platform/dispatch/queue.h"
#include "platform/foundation/classes.h"
#include "platform/foundation/objects.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/window.h"

namespace platform::uikit {

namespace {

using foundation::Argument;
using foundation::Arguments;
using foundation::Id;

// Continuation bytes have the form 10xxxxxx; passing over them counts each code point once, at its
// lead byte.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Units of the code point that starts with `lead`.
long units16(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

// The start of each line and its UTF-16 offset.
struct LineColumn {
  long line = 0;
  long column = 0;
};

// The UTF-16 offset where the user-perceived character (extended grapheme cluster) that ends
// at `offset16` begins.
long characterStart(std::string_view utf8, long offset16) {
  // ICU strings are indexed in UTF-16 units, so offsets pass in and out of the iterator without
  // conversion.
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator, step back one unit. If that lands inside a surrogate pair, `utf8Index`
  // rounds it down to the pair's start, so the whole code point is still deleted.
  if (U_FAILURE(status) || !characters) return offset16 - 1;
  characters->setText(text);
  // The last boundary strictly before the offset: for "e" followed by a combining accent, offset 2
  // gives 0, so one backspace removes both.
  const std::int32_t start = characters->preceding(static_cast<std::int32_t>(offset16));
  return start == icu::BreakIterator::DONE ? 0 : start;
}

}  // namespace

// Four-byte sequences become surrogate pairs: a letter and an emoji, five bytes in UTF-8, count 1
// + 2 = 3.
long utf16Length(std::string_view utf8) {
  long n = 0;
  for (unsigned char c : utf8) {
    if (!isContinuation(c)) n += units16(c);
  }
  return n;
}

// Rounds down to a code point's start, so edits never cut a sequence of valid UTF-8. For a letter
// and an emoji, offset 1 gives byte 1, offset 2 (inside the pair) also 1, and offset 3 gives 5.
// Negative offsets give 0, those past the end the text's size.
std::size_t utf8Index(std::string_view utf8, long offset16) {
  long n = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const long units = units16(c);
    if (n + units > offset16) break;
    n += units;
    ++i;
    while (i < utf8.size() && isContinuation(static_cast<unsigned char>(utf8[i]))) ++i;
  }
  return i;
}

// Bypasses `replace`: no undo is registered and `textDidChange` is not called. An existing
// selection collapses to the new end, since its old offsets may lie outside the new text.
void TextEditor::setEditorText(std::string text) {
  text_ = std::move(text);
  if (selection_) selection_ = std::pair{length16(), length16()};
}

void TextEditor::beginEditing() {
  // An existing selection is kept, so beginning twice does not move the caret.
  if (!selection_) selection_ = std::pair{length16(), length16()};
}

void TextEditor::endEditing() { selection_.reset(); }

long TextEditor::length16() const { return utf16Length(text_); }

void TextEditor::insertText(std::string_view text) {
  // With no selection the text is appended, and `replace` leaves the selection unset.
  const auto [start, end] = selection_.value_or(std::pair{length16(), length16()});
  replace(start, end, text, true);
}

void TextEditor::deleteBackward() {
  auto [start, end] = selection_.value_or(std::pair{length16(), length16()});
  // A bare caret widens to the character before it; a real selection is deleted as it stands. At
  // the start of the text nothing happens, not even a change report.
  if (start == end) {
    if (start == 0) return;
    start = characterStart(text_, start);
  }
  replace(start, end, "", true);
}

std::shared_ptr<TextPosition> TextEditor::beginningOfDocument() const {
  return std::make_shared<TextPosition>(0);
}

std::shared_ptr<TextPosition> TextEditor::endOfDocument() const {
  return std::make_shared<TextPosition>(length16());
}

std::shared_ptr<TextRange> TextEditor::selectedTextRange() const {
  if (!selection_) return nullptr;
  return std::make_shared<TextRange>(selection_->first, selection_->second);
}

void TextEditor::setSelectedTextRange(const std::shared_ptr<TextRange>& range) {
  if (!range) {
    selection_.reset();
  } else {
    // Offsets outside the text are clamped and reversed ends sorted, so the stored pair keeps 0 <=
    // first <= second <= length.
    const long n = length16();
    const long a = std::clamp(range->start()->offset(), 0L, n);
    const long b = std::clamp(range->end()->offset(), 0L, n);
    selection_ = std::pair{std::min(a, b), std::max(a, b)};
  }
  selectionDidChange();
}

std::shared_ptr<TextRange> TextEditor::textRangeFromPosition(const TextPosition& from,
                                                             const TextPosition& to) const {
  const long n = length16();
  // Out-of-range ends are refused here, where `setSelectedTextRange` clamps them.
  if (from.offset() < 0 || to.offset() < 0 || from.offset() > n || to.offset() > n) return nullptr;
  return std::make_shared<TextRange>(std::min(from.offset(), to.offset()),
                                     std::max(from.offset(), to.offset()));
}

std::shared_ptr<TextPosition> TextEditor::positionFromPosition(const TextPosition& position,
                                                               long offset) const {
  const long at = position.offset() + offset;
  // The length itself is a valid position: the caret after the last character.
  if (at < 0 || at > length16()) return nullptr;
  return std::make_shared<TextPosition>(at);
}

std::shared_ptr<TextPosition> TextEditor::positionFromPosition(const TextPosition& position,
                                                               TextLayoutDirection direction,
                                                               long offset) const {
  if (direction == TextLayoutDirection::left) return positionFromPosition(position, -offset);
  if (direction == TextLayoutDirection::right) return positionFromPosition(position, offset);
  // Up and down: lines are the text between line feeds; the column is kept where the line has it.
  if (!isMultiline()) return nullptr;
  // Each entry is the offset just after a line feed: "abcd\nef" gives 0 and 5, and `n` ends as the
  // full length, 7.
  std::vector<long> starts{0};
  long n = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const auto c = static_cast<unsigned char>(text_[i]);
    if (isContinuation(c)) continue;
    n += units16(c);
    if (c == '\n') starts.push_back(n);
  }
  const long at = position.offset();
  // The last start not beyond `at` is its line; a position exactly on a start belongs to the line
  // it opens.
  const auto line =
      static_cast<long>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
  const long target = line + (direction == TextLayoutDirection::up ? -offset : offset);
  if (target < 0 || target >= static_cast<long>(starts.size())) return nullptr;
  const long column = at - starts[static_cast<std::size_t>(line)];
  // A line ends before its line feed, the last one at the text's end. In "abcd\nef", down from 4
  // wants 5 + 4 = 9 and stops at 7; up from 7 has column 2 and lands on 2.
  const long lineEnd = target + 1 < static_cast<long>(starts.size())
                           ? starts[static_cast<std::size_t>(target) + 1] - 1
                           : n;
  return std::make_shared<TextPosition>(
      std::min(starts[static_cast<std::size_t>(target)] + column, lineEnd));
}

void TextEditor::replaceRange(const TextRange& range, std::string_view text) {
  replace(range.start()->offset(), range.end()->offset(), text, true);
}

std::string TextEditor::textInRange(const TextRange& range) const {
  const std::size_t a = utf8Index(text_, range.start()->offset());
  const std::size_t b = utf8Index(text_, range.end()->offset());
  return text_.substr(a, b - a);
}

void TextEditor::replace(long start, long end, std::string_view text, bool undoable) {
  // Offsets past the text stop at its end, and an `end` before `start` makes this a plain
  // insertion at `start`.
  const std::size_t a = utf8Index(text_, start);
  const std::size_t b = utf8Index(text_, std::max(start, end));
  std::string old = text_.substr(a, b - a);
  const auto oldSelection = selection_;
  text_.replace(a, b - a, text);
  // Measured after the change, as inserted bytes and UTF-16 units can differ in number.
  const long caret = utf16Length(std::string_view(text_).substr(0, a + text.size()));
  if (selection_) selection_ = std::pair{caret, caret};
  if (undoable) {
    if (UndoManager* undo = editorUndoManager()) {
      // Taken from the byte index rather than `start`, which may have been rounded down or cut to
      // the text's length.
      const long insertedStart = utf16Length(std::string_view(text_).substr(0, a));
      // The undo entry must not keep the editor alive, and may outlast it, so `this` is used only
      // after the weak pointer is checked. The concrete editor must also be a `foundation::Object`
      // for the cast to reach one.
      std::weak_ptr<foundation::Object> weak =
          dynamic_cast<foundation::Object*>(this)->weak_from_this();
      undo->registerUndo([weak, this, insertedStart, caret, old, oldSelection] {
        if (weak.expired()) return;
        // Replacing "b" in "abc" with "xyz" records 1 to 4 and "b". Being undoable itself, this
        // call registers its own reverse in turn.
        replace(insertedStart, caret, old, true);
        // `replace` has just put a caret after the restored text; the selection from before the
        // edit takes its place, unless editing has ended since.
        if (selection_ && oldSelection) selection_ = oldSelection;
      });
    }
  }
  // Comes last, so overrides see the new text and caret with the undo already registered.
  textDidChange();
}

bool TextEditor::canEdit(std::string_view selector) const {
  const bool selected = selection_ && selection_->first != selection_->second;
  if (selector == "selectAll:") {
    // Offered only while there is text that is not yet wholly selected.
    return !text_.empty() &&
           (!selection_ || selection_->first != 0 || selection_->second != length16());
  }
  if (selector == "copy:" || selector == "cut:") return selected && !isSecure();
  if (selector == "paste:") return Pasteboard::general().string().has_value() && selection_;
  return false;
}

void TextEditor::performEdit(std::string_view selector) {
  foundation::record("edit " + std::string(selector));
  if (selector == "selectAll:") {
    setSelectedTextRange(std::make_shared<TextRange>(0, length16()));
  } else if (selector == "copy:" || selector == "cut:") {
    // Tested here as well as in `canEdit`, so a direct call cannot put a secure field's text on
    // the pasteboard either.
    if (!selection_ || isSecure()) return;
    const TextRange range(selection_->first, selection_->second);
    Pasteboard::general().setString(textInRange(range));
    // The copy comes first, because this removes the text it reads.
    if (selector == "cut:") replaceRange(range, "");
  } else if (selector == "paste:") {
    if (auto s = Pasteboard::general().string()) insertText(*s);
  }
}

Pasteboard& Pasteboard::general() {
  static Pasteboard pasteboard;
  return pasteboard;
}

namespace {

// An object of a private class: methods by selector, each of which the switches can take away.
class PrivateObject : public foundation::Object {
 public:
  PrivateObject(std::string name, foundation::MethodTable methods)
      : name_(std::move(name)), methods_(std::move(methods)) {}
  const foundation::Implementation* instanceMethod(std::string_view selector) const override {
    return foundation::methodUnlessTakenAway(methods_, name_, selector);
  }
  std::string_view className() const override { return name_; }

 private:
  std::string name_;
  foundation::MethodTable methods_;
};

std::shared_ptr<Responder> keyFirstResponder() {
  auto window = Application::shared().keyWindow();
  return window ? window->firstResponder() : nullptr;
}

// What the keyboard does with one piece of typed input.
void typeInto(std::string_view text) {
  // Looked up once for each string; the shared pointer keeps the responder alive even if a
  // delegate drops it midway.
  auto responder = keyFirstResponder();
  if (!responder) return;
  std::size_t from = 0;
  // Equality is allowed so that a trailing line feed ends normally: "ab\n" types "ab", presses
  // Return, then finds an empty piece at 3 and stops.
  while (from <= text.size()) {
    const std::size_t newline = text.find('\n', from);
    const std::string_view piece = text.substr(
        from, newline == std::string_view::npos ? std::string_view::npos : newline - from);
    auto* input = dynamic_cast<KeyInput*>(responder.get());
    if (!piece.empty() && input != nullptr) input->insertText(piece);
    if (newline == std::string_view::npos) break;
    // In a text field a line feed is the Return key, not text; other key inputs receive it as a
    // character.
    if (auto* field = dynamic_cast<TextField*>(responder.get())) {
      field->returnKeyPressed();
    } else if (input != nullptr) {
      input->insertText("\n");
    }
    from = newline + 1;
  }
}

// State shared by the keyboard's methods; `pending` holds typed strings, oldest first.
struct Keyboard {
  std::deque<std::string> pending;
  std::shared_ptr<PrivateObject> instance;
  std::shared_ptr<PrivateObject> queue;
  std::shared_ptr<PrivateObject> classObject;
};

Keyboard& keyboard() {
  static Keyboard k;
  return k;
}

void drain() {
  auto& k = keyboard();
  while (!k.pending.empty()) {
    std::string next = std::move(k.pending.front());
    // Removed before it is typed: typing can call delegates, and one that waits on the task queue
    // drains again from inside and must not meet this string twice.
    k.pending.pop_front();
    typeInto(next);
  }
}

}  // namespace

void defineKeyboardClass() {
  auto& k = keyboard();
  // A repeated call keeps the first objects and any input still queued.
  if (k.classObject) return;
  k.queue = std::make_shared<PrivateObject>(
      "UIKeyboardTaskQueue",
      foundation::MethodTable{{"waitUntilAllTasksAreFinished", [](foundation::Object&, Arguments) {
                                 // Types the pending strings at once, on the calling thread; the
                                 // drains already scheduled then find nothing left.
                                 drain();
                                 return Argument{};
                               }}});
  k.instance = std::make_shared<PrivateObject>(
      "UIKeyboardImpl",
      foundation::MethodTable{
          {"addInputString:",
           [](foundation::Object&, Arguments a) {
             const Id string = a.empty() ? nullptr : foundation::objectOf(a[0]);
             std::string text = foundation::stringOf(string).value_or("");
             // Records the byte count, not the typed text.
             foundation::record(fmt::format("UIKeyboardImpl addInputString: {}", text.size()));
             keyboard().pending.push_back(std::move(text));
             // The text reaches the responder in a later drain, so a caller that needs it now must
             // wait on the task queue.
             dispatch::Queue::main().async(drain);
             return Argument{};
           }},
          {"taskQueue",
           [](foundation::Object&, Arguments) { return Argument{Id(keyboard().queue)}; }},
      });
  k.classObject = std::make_shared<PrivateObject>(
      "UIKeyboardImpl",
      foundation::MethodTable{
          {"activeInstance",
           [](foundation::Object&, Arguments) {
             // The active instance exists only while the first responder takes key input;
             // `sharedInstance` answers regardless.
             auto responder = keyFirstResponder();
             const bool shown = responder && dynamic_cast<KeyInput*>(responder.get()) != nullptr;
             return Argument{shown ? Id(keyboard().instance) : Id()};
           }},
          {"sharedInstance",
           [](foundation::Object&, Arguments) { return Argument{Id(keyboard().instance)}; }},
      });
  foundation::defineClass("UIKeyboardImpl", k.classObject);
}

}  // namespace platform::uikit
