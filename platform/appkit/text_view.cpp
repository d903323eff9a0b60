/*
 * Keeps text as UTF-8 while selections count UTF-16 units, and converts between the two for each
 * edit. keyDown turns keys into editing actions, and those that change the text end in replace,
 * which clamps the range, edits the bytes, moves the insertion point and tells the delegate. A
 * field editor hands Return, Tab and backtab to the delegate instead of typing them. Drawing and
 * the accessibility value both read shownText, the hook through which a secure view shows bullets.
 */
#include "platform/appkit/text_view.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/text.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/window.h"
#include "platform/cg/text.h"
#include "platform/foundation/objects.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {
namespace {

// Code points from U+10000 up take a surrogate pair in UTF-16: U+1F600 counts 2, U+00E9 counts 1.
std::size_t unitsOf(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// The byte offset of a UTF-16 index, clamped to the text.
std::size_t byteOffset(std::string_view text, std::size_t index) {
  // `rest` shrinks as characters are decoded, so the difference in size is the bytes passed. In
  // "a" + U+1F600, index 1 gives byte 1 and index 3 gives byte 5. Index 2, inside the surrogate
  // pair, also gives 5, so a UTF-8 sequence is never split.
  std::string_view rest = text;
  std::size_t units = 0;
  while (!rest.empty() && units < index) {
    units += unitsOf(oculet::text::next_char(rest));
  }
  return text.size() - rest.size();
}

// Characters that attach to the one before them: combining marks, variation selectors, the zero
// width joiner and the emoji skin tones.
bool joins(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D ||
         (c >= 0x1F3FB && c <= 0x1F3FF);
}

// The code points of a text with their UTF-16 starts.
std::vector<std::pair<std::size_t, char32_t>> codePoints(std::string_view text) {
  std::vector<std::pair<std::size_t, char32_t>> out;
  std::size_t at = 0;
  while (!text.empty()) {
    char32_t c = oculet::text::next_char(text);
    out.emplace_back(at, c);
    at += unitsOf(c);
  }
  return out;
}

// The UTF-16 start of the composed character sequence that ends at `index`.
std::size_t previousBoundary(std::string_view text, std::size_t index) {
  // Finds the last code point that starts before `index`, then steps back to its base. For "e" +
  // U+0301 and index 2 it first lands on the accent at 1, then on the letter at 0, so Backspace
  // removes both.
  auto points = codePoints(text);
  std::size_t i = 0;
  while (i < points.size() && points[i].first < index) ++i;
  if (i == 0) return 0;
  --i;
  // Back over marks and joined characters to their base.
  while (i > 0 && (joins(points[i].second) || points[i - 1].second == 0x200D)) --i;
  return points[i].first;
}

// The UTF-16 end of the composed character sequence that starts at `index`.
std::size_t nextBoundary(std::string_view text, std::size_t index) {
  // Passes the code point at `index` and whatever is joined to it: "e" + U+0301 + "x" from 0 gives
  // 2. At or past the end the result is the text's length.
  auto points = codePoints(text);
  std::size_t total = utf16Length(text);
  std::size_t i = 0;
  while (i < points.size() && points[i].first < index) ++i;
  if (i >= points.size()) return total;
  ++i;
  while (i < points.size() && (joins(points[i].second) || points[i - 1].second == 0x200D)) ++i;
  return i < points.size() ? points[i].first : total;
}

}  // namespace

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  while (!text.empty()) units += unitsOf(oculet::text::next_char(text));
  return units;
}

// The count comes from cg::glyphCount, not from bytes or UTF-16 units, so selection offsets do not
// index into the result.
std::string bulletsFor(std::string_view text) {
  std::string out;
  for (std::size_t i = 0, n = cg::glyphCount(text); i < n; ++i) out += "\u2022";
  return out;
}

Text::Text(cg::Rect frame)
    : View(frame),
      font_(Font::systemFontOfSize(Font::systemFontSize())),
      textColor_(Color::textColor()),
      backgroundColor_(Color::textBackgroundColor()) {}

// Leaves the insertion point at the end and does not call textDidChange, which is sent for edits
// made through replace.
void Text::setString(std::string string) {
  string_ = std::move(string);
  selection_ = {utf16Length(string_), 0};
  setNeedsDisplay(true);
}

// The location is clamped first, because the room left for the length depends on it: in a text of
// 5 units {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
void Text::setSelectedRange(foundation::Range range) {
  std::size_t total = utf16Length(string_);
  range.location = std::min(range.location, total);
  range.length = std::min(range.length, total - range.location);
  selection_ = range;
  setNeedsDisplay(true);
}

void Text::setFont(std::shared_ptr<Font> font) {
  font_ = std::move(font);
  setNeedsDisplay(true);
}

void Text::setTextColor(std::shared_ptr<Color> color) {
  textColor_ = std::move(color);
  setNeedsDisplay(true);
}

void Text::setBackgroundColor(std::shared_ptr<Color> color) {
  backgroundColor_ = std::move(color);
  setNeedsDisplay(true);
}

void Text::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  setNeedsDisplay(true);
}

// The returned pointer owns nothing, since `owner` is released on return. Callers lock delegate_
// into `keep` first, so the delegate lives through the callback.
TextDelegate* Text::textDelegate() const {
  auto owner = delegate_.lock();
  return dynamic_cast<TextDelegate*>(owner.get());
}

void Text::changed() {
  setNeedsDisplay(true);
  auto keep = delegate_.lock();
  if (auto* d = textDelegate()) d->textDidChange(*this);
}

void Text::selectAll() {
  foundation::checkMainThread("-[NSText selectAll:]");
  foundation::record(fmt::format("{} selectAll:", className()));
  selection_ = {0, utf16Length(string_)};
  setNeedsDisplay(true);
}

void Text::insertText(std::string_view text, foundation::Range range) {
  foundation::checkMainThread("-[NSTextView insertText:replacementRange:]");
  // The text itself is not recorded: it may be secret.
  foundation::record(fmt::format("{} insertText:replacementRange:", className()));
  if (!editable_) {
    foundation::record("NSBeep");
    return;
  }
  if (range.location == foundation::notFound) range = selection_;
  replace(range, text);
}

void Text::replace(foundation::Range range, std::string_view text) {
  std::size_t total = utf16Length(string_);
  range.location = std::min(range.location, total);
  range.length = std::min(range.length, total - range.location);
  std::size_t from = byteOffset(string_, range.location);
  std::size_t to = byteOffset(string_, range.end());
  string_.replace(from, to - from, text);
  // Set before changed(), so the delegate already sees the new insertion point.
  selection_ = {range.location + utf16Length(text), 0};
  changed();
}

void Text::insertText(std::string_view text) { insertText(text, {foundation::notFound, 0}); }

void Text::deleteBackward() {
  foundation::checkMainThread("-[NSText deleteBackward:]");
  foundation::record(fmt::format("{} deleteBackward:", className()));
  if (!editable_) return;
  foundation::Range range = selection_;
  if (range.length == 0) {
    // At the start there is nothing to delete, and the delegate hears of no change.
    if (range.location == 0) return;
    std::size_t start = previousBoundary(string_, range.location);
    range = {start, range.location - start};
  }
  replace(range, "");
}

void Text::deleteForward() {
  if (!editable_) return;
  foundation::Range range = selection_;
  if (range.length == 0) {
    std::size_t end = nextBoundary(string_, range.location);
    if (end == range.location) return;
    range = {range.location, end - range.location};
  }
  replace(range, "");
}

void Text::moveLeft() {
  // A selection collapses to its start without moving further; only a bare insertion point steps
  // by a character.
  std::size_t at =
      selection_.length > 0 ? selection_.location : previousBoundary(string_, selection_.location);
  selection_ = {at, 0};
  setNeedsDisplay(true);
}

void Text::moveRight() {
  std::size_t at =
      selection_.length > 0 ? selection_.end() : nextBoundary(string_, selection_.location);
  selection_ = {at, 0};
  setNeedsDisplay(true);
}

void Text::insertNewline() {
  // A field editor's text stays free of the typed newline; the delegate decides what follows from
  // the movement it is given.
  if (fieldEditor_) {
    auto keep = delegate_.lock();
    if (auto* d = textDelegate()) d->textDidEndEditing(*this, TextMovement::return_);
    return;
  }
  insertText("\n");
}

void Text::insertTab() {
  if (fieldEditor_) {
    auto keep = delegate_.lock();
    if (auto* d = textDelegate()) d->textDidEndEditing(*this, TextMovement::tab);
    return;
  }
  insertText("\t");
}

void Text::insertBacktab() {
  if (!fieldEditor_) return;
  auto keep = delegate_.lock();
  if (auto* d = textDelegate()) d->textDidEndEditing(*this, TextMovement::backtab);
}

void Text::cancelOperation() {}

// The delegate may veto by returning false from textShouldEndEditing, and then no end is reported.
// Without a delegate the view always gives way.
bool Text::resignFirstResponder() {
  auto keep = delegate_.lock();
  auto* d = textDelegate();
  if (d == nullptr) return true;
  if (!d->textShouldEndEditing(*this)) return false;
  d->textDidEndEditing(*this, TextMovement::other);
  return true;
}

void Text::keyDown(const Event& event) {
  constexpr std::uint64_t commands = eventModifierFlagCommand | eventModifierFlagControl;
  if ((event.modifierFlags() & commands) != 0 || event.characters().empty()) {
    Responder::keyDown(event);
    return;
  }
  std::string_view chars = event.characters();
  // Decoding consumes `rest`, while `chars` stays whole for the insertion at the end: the first
  // character alone decides which action runs.
  std::string_view rest = chars;
  char32_t c = oculet::text::next_char(rest);
  switch (c) {
    case U'\r':
    case U'\n':
    case 0x03:
      insertNewline();
      return;
    case U'\t':
      insertTab();
      return;
    case 0x19:
      insertBacktab();
      return;
    case 0x1B:
      cancelOperation();
      return;
    case 0x7F:
    case 0x08:
      deleteBackward();
      return;
    case 0xF728:
      deleteForward();
      return;
    case 0xF702:
      moveLeft();
      return;
    case 0xF703:
      moveRight();
      return;
    // Up and Down go to the start and end of the whole text, not to a neighbouring line.
    case 0xF700:
      selection_ = {0, 0};
      return;
    case 0xF701:
      selection_ = {utf16Length(string_), 0};
      return;
    default:
      break;
  }
  // Other control characters and the private-use codes that AppKit assigns to function keys must
  // not end up in the text.
  if (c < 0x20 || (c >= 0xF700 && c <= 0xF8FF)) return;
  insertText(chars);
}

// The position of the click is not used: the insertion point goes to the end.
void Text::mouseDown(const Event& /*event*/) {
  selection_ = {utf16Length(string_), 0};
  setNeedsDisplay(true);
}

void Text::drawRect(cg::Rect dirtyRect) {
  if (drawsBackground_ && backgroundColor_) {
    backgroundColor_->setFill();
    rectFill(dirtyRect.intersection(bounds()));
  }
  StringAttributes attributes{font_, textColor_};
  // An empty string is measured to get the height of one line, which then spaces all lines alike.
  double line = sizeWithAttributes("", attributes).height;
  // `rest` views into this string, so it has to live as long as the loop.
  std::string shown = shownText();
  std::string_view rest = shown;
  double y = bounds().minY() + 2;
  // The last piece is drawn before the loop ends, so "a\n" gives two lines, the second empty.
  while (true) {
    auto end = rest.find('\n');
    drawAtPoint(rest.substr(0, end), {bounds().minX() + 2, y}, attributes);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
    y += line;
  }
}

bool Text::isAccessibilityElement() const { return elementSetting().value_or(!fieldEditor_); }

std::optional<std::string> Text::accessibilityRole() const {
  if (auto role = Accessible::accessibilityRole()) return role;
  return "AXTextArea";
}

foundation::Id Text::accessibilityValue() const {
  if (auto value = Accessible::accessibilityValue()) return value;
  // Goes through shownText, so a secure view reports bullets to accessibility clients and not its
  // characters.
  return foundation::StringObject::make(shownText());
}

std::string SecureTextView::shownText() const { return bulletsFor(string()); }

}  // namespace platform::appkit
