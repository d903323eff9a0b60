// Text fields: editable fields and labels (not editable, not selectable, no bezel). An editable or
// selectable field that becomes first responder starts editing: the window's field editor (a text
// view) joins the field as a subview and becomes the window's first responder; what is typed
// there is the field's string value at once. Editing ends when the field editor resigns (another
// responder is made first), unless the field refuses (`setShouldEndEditing`). Return sends the
// field's action. Secure fields draw bullets and answer accessibility with bullets, never with
// their characters.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/text_view.h"
#include "platform/appkit/view.h"

namespace platform::appkit {

enum class BackgroundStyle { normal = 0, emphasized = 1 };

class TextField : public Control, public TextDelegate {
 public:
  // An editable, bezeled field.
  static std::shared_ptr<TextField> textFieldWithString(std::string text);
  // A label: not editable, not selectable, no bezel, no background; sized to its text.
  static std::shared_ptr<TextField> labelWithString(std::string text);
  explicit TextField(cg::Rect frame);

  bool isEditable() const { return editable_; }
  void setEditable(bool editable);
  bool isSelectable() const { return selectable_ || editable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  bool isBezeled() const { return bezeled_; }
  void setBezeled(bool bezeled);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);
  std::shared_ptr<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<Color> color);
  std::shared_ptr<Color> textColor() const { return textColor_; }
  void setTextColor(std::shared_ptr<Color> color);
  const std::string& placeholderString() const { return placeholder_; }
  void setPlaceholderString(std::string placeholder);
  BackgroundStyle backgroundStyle() const { return backgroundStyle_; }
  void setBackgroundStyle(BackgroundStyle style);
  // The control:textShouldEndEditing: answer of the field's delegate.
  void setShouldEndEditing(std::function<bool(TextField&)> check) { shouldEnd_ = std::move(check); }
  void sizeToFit();

  // The field editor while the field is being edited.
  std::shared_ptr<Text> currentEditor() const { return editor_; }
  // Starts editing and selects all of the text.
  void selectText();
  void abortEditing();

  void setStringValue(std::string value) override;
  bool acceptsFirstResponder() const override { return isSelectable(); }
  bool becomeFirstResponder() override;
  // A field that cannot be selected passes clicks on to its next responder.
  void mouseDown(const Event& event) override;
  void mouseUp(const Event& event) override;
  void drawRect(cg::Rect dirtyRect) override;

  // As the field editor's delegate.
  bool textShouldEndEditing(Text& text) override;
  void textDidChange(Text& text) override;
  void textDidEndEditing(Text& text, TextMovement movement) override;

  std::optional<std::string> accessibilityRole() const override;
  foundation::Id accessibilityValue() const override;
  std::optional<std::string> accessibilityPlaceholderValue() const override;
  std::vector<foundation::Id> accessibilityChildren() const override;
  bool isAccessibilityFocused() const override;
  std::string_view className() const override { return "NSTextField"; }

 protected:
  std::shared_ptr<Cell> makeCell() const override;
  // The text as drawn.
  virtual std::string shownText() const { return stringValue(); }
  void clicked() override {}

 private:
  void endEditing();
  bool editable_ = true;
  bool selectable_ = true;
  bool bezeled_ = true;
  bool drawsBackground_ = false;
  std::shared_ptr<Color> backgroundColor_;
  std::shared_ptr<Color> textColor_;
  std::string placeholder_;
  BackgroundStyle backgroundStyle_ = BackgroundStyle::normal;
  std::function<bool(TextField&)> shouldEnd_;
  std::shared_ptr<Text> editor_;
  bool syncing_ = false;
};

class SecureTextField : public TextField {
 public:
  static std::shared_ptr<SecureTextField> make(cg::Rect frame) {
    return std::make_shared<SecureTextField>(frame);
  }
  using TextField::TextField;
  std::optional<std::string> accessibilitySubrole() const override;
  foundation::Id accessibilityValue() const override;
  std::string_view className() const override { return "NSSecureTextField"; }

 protected:
  std::shared_ptr<Cell> makeCell() const override;
  std::string shownText() const override { return bulletsFor(stringValue()); }
};

}  // namespace platform::appkit
