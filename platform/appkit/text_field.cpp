/*
 * Shows a string and edits it through a field editor borrowed from the window. selectText installs
 * the editor as a subview with the field as its delegate; textDidChange then copies each edit into
 * the string value, and endEditing takes the editor out again. editor_ is non-null exactly while
 * the field is being edited, and drawing, sizing of focus and writes to the value depend on it.
 * The secure variant swaps in bullets through shownText and its accessibility value.
 */
#include "platform/appkit/text_field.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/appkit/cell.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/window.h"
#include "platform/foundation/objects.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {

std::shared_ptr<TextField> TextField::textFieldWithString(std::string text) {
  auto field = std::make_shared<TextField>(cg::Rect::make(0, 0, 96, 22));
  field->setStringValue(std::move(text));
  return field;
}

std::shared_ptr<TextField> TextField::labelWithString(std::string text) {
  auto field = std::make_shared<TextField>(cg::Rect::make(0, 0, 10, 16));
  // Both flags must be cleared, because isSelectable is also true for an editable field.
  field->setEditable(false);
  field->setSelectable(false);
  field->setBezeled(false);
  field->setStringValue(std::move(text));
  // Comes after the bezel is removed and the text set, since the size depends on both.
  field->sizeToFit();
  return field;
}

TextField::TextField(cg::Rect frame)
    : Control(frame),
      backgroundColor_(Color::textBackgroundColor()),
      textColor_(Color::labelColor()) {}

// An edit in progress keeps the editability its editor was given in selectText.
void TextField::setEditable(bool editable) {
  editable_ = editable;
  setNeedsDisplay(true);
}

void TextField::setBezeled(bool bezeled) {
  bezeled_ = bezeled;
  setNeedsDisplay(true);
}

void TextField::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  setNeedsDisplay(true);
}

void TextField::setBackgroundColor(std::shared_ptr<Color> color) {
  backgroundColor_ = std::move(color);
  setNeedsDisplay(true);
}

void TextField::setTextColor(std::shared_ptr<Color> color) {
  textColor_ = std::move(color);
  setNeedsDisplay(true);
}

void TextField::setPlaceholderString(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  setNeedsDisplay(true);
}

void TextField::setBackgroundStyle(BackgroundStyle style) {
  backgroundStyle_ = style;
  setNeedsDisplay(true);
}

void TextField::sizeToFit() {
  cg::Size text = sizeWithAttributes(shownText(), {font(), nullptr});
  double pad = bezeled_ ? 8 : 4;
  setFrameSize({std::ceil(text.width) + pad, std::ceil(text.height) + (bezeled_ ? 6 : 0)});
}

void TextField::setStringValue(std::string value) {
  Control::setStringValue(value);
  // A value set from code during an edit must reach the editor too, which is drawing the text.
  // syncing_ stops the editor's own change from being written back to it.
  if (editor_ && !syncing_) editor_->setString(std::move(value));
}

void TextField::selectText() {
  foundation::record(fmt::format("{} selectText:", className()));
  if (!isSelectable()) return;
  auto owner = window();
  if (!owner) return;
  // If an edit is already running, the setup is skipped and the text is just selected again.
  if (!editor_) {
    auto editor = owner->fieldEditor(true, this);
    if (!editor) return;
    editor->setFieldEditor(true);
    // A field that is selectable but not editable gets an editor that can't change the text.
    editor->setEditable(editable_);
    editor->setFont(font());
    editor->setTextColor(textColor_);
    editor->setDrawsBackground(false);
    editor->setString(stringValue());
    editor->setFrame(bounds().insetBy(2, 2));
    // Stored before the editor becomes first responder, so a nested call to selectText finds it
    // and doesn't install a second one.
    editor_ = editor;
    addSubview(editor);
    editor->setDelegate(foundation::retain(this));
    owner->makeFirstResponder(editor.get());
  }
  editor_->selectAll();
}

// Text typed so far stays, as textDidChange has already stored it; the earlier value is not
// restored.
void TextField::abortEditing() { endEditing(); }

// The field holds first responder status only briefly: selectText passes it on to the editor.
bool TextField::becomeFirstResponder() {
  if (isSelectable()) selectText();
  return true;
}

// A label passes the click on, which is how a click on a table cell's text reaches the table. A
// selectable field keeps it.
void TextField::mouseDown(const Event& event) {
  if (!isSelectable()) Responder::mouseDown(event);
}

void TextField::mouseUp(const Event& event) {
  if (!isSelectable()) Responder::mouseUp(event);
}

void TextField::endEditing() {
  if (!editor_) return;
  // The member is emptied first, so a call back into endEditing returns at once, while the local
  // pointer keeps the editor alive until it is detached. The delegate is cleared before the
  // removal so that the removal doesn't report to this field.
  auto editor = std::move(editor_);
  editor_.reset();
  editor->setDelegate(nullptr);
  editor->removeFromSuperview();
  setNeedsDisplay(true);
}

// With no check installed, editing may end.
bool TextField::textShouldEndEditing(Text& /*text*/) { return !shouldEnd_ || shouldEnd_(*this); }

void TextField::textDidChange(Text& text) {
  syncing_ = true;
  // The qualified call skips the override in this class; the flag covers any setStringValue call
  // made while it runs.
  Control::setStringValue(text.string());
  syncing_ = false;
}

void TextField::textDidEndEditing(Text& /*text*/, TextMovement movement) {
  // The action or a change of key view may release the last outside reference to the field, so it
  // is held until the method returns.
  auto keep = foundation::retain(this);
  auto owner = window();
  switch (movement) {
    case TextMovement::return_:
      sendAction();
      // Return doesn't end the edit. The action may have ended it, hence the test before selecting
      // the text again.
      if (editor_) editor_->selectAll();
      return;
    case TextMovement::tab:
      // Tab and backtab only move to another key view; the editor is not removed here.
      if (owner) owner->selectNextKeyView();
      return;
    case TextMovement::backtab:
      if (owner) owner->selectPreviousKeyView();
      return;
    default:
      endEditing();
      return;
  }
}

void TextField::drawRect(cg::Rect /*dirtyRect*/) {
  cg::Rect b = bounds();
  // A bezeled field is filled even when drawsBackground_ is false.
  if (drawsBackground_ || bezeled_) {
    backgroundColor_->setFill();
    rectFill(b);
  }
  if (bezeled_) {
    Color::separatorColor()->setFill();
    frameRectWithWidth(b, 1);
  }
  if (editor_) return;  // the field editor draws the text
  double inset = bezeled_ ? 4 : 2;
  cg::Rect area = cg::Rect::make(b.minX() + inset, b.minY(), b.width() - 2 * inset, b.height());
  std::string shown = shownText();
  if (shown.empty() && !placeholder_.empty()) {
    drawInRect(placeholder_, area, {font(), Color::placeholderTextColor()}, false);
    return;
  }
  std::shared_ptr<Color> color = textColor_;
  if (!isEnabled()) color = Color::disabledControlTextColor();
  // Tested after the disabled state, so a disabled label in a selected row still takes the
  // selected text colour.
  if (backgroundStyle_ == BackgroundStyle::emphasized) {
    color = Color::alternateSelectedControlTextColor();
  }
  drawInRect(shown, area, {font(), color}, alignment() == TextAlignment::center);
}

// A field that is selectable but not editable counts as static text.
std::optional<std::string> TextField::accessibilityRole() const {
  if (auto role = Accessible::accessibilityRole()) return role;
  return editable_ ? "AXTextField" : "AXStaticText";
}

foundation::Id TextField::accessibilityValue() const {
  if (auto value = Accessible::accessibilityValue()) return value;
  return foundation::StringObject::make(stringValue());
}

std::optional<std::string> TextField::accessibilityPlaceholderValue() const {
  if (auto text = Accessible::accessibilityPlaceholderValue()) return text;
  if (placeholder_.empty()) return std::nullopt;
  return placeholder_;
}

// Returning no children keeps the field editor, a subview during editing, from appearing as a
// separate element.
std::vector<foundation::Id> TextField::accessibilityChildren() const {
  if (hasChildrenSetting()) return Accessible::accessibilityChildren();
  return {};
}

// During an edit the window's first responder is the editor, so both it and the field count as
// focus.
bool TextField::isAccessibilityFocused() const {
  auto owner = window();
  if (!owner) return false;
  return owner->firstResponder() == this || (editor_ && owner->firstResponder() == editor_.get());
}

std::shared_ptr<Cell> TextField::makeCell() const {
  return std::make_shared<Cell>("NSTextFieldCell");
}

std::optional<std::string> SecureTextField::accessibilitySubrole() const {
  if (auto subrole = Accessible::accessibilitySubrole()) return subrole;
  return "AXSecureTextField";
}

// Unlike the base class, this ignores an explicitly set accessibility value and builds the bullets
// from the string value.
foundation::Id SecureTextField::accessibilityValue() const {
  return foundation::StringObject::make(bulletsFor(stringValue()));
}

std::shared_ptr<Cell> SecureTextField::makeCell() const {
  return std::make_shared<Cell>("NSSecureTextFieldCell");
}

}  // namespace platform::appkit
