// Text views: editable text with a selection (ranges in UTF-16 code units). A text view that is a
// field editor edits a text field on its behalf: the window lends its one field editor to the
// field being edited, which is then the window's first responder. Typing reaches a text view as
// key-down events: characters are inserted, Backspace and Delete delete, the arrow keys move the
// insertion point; in a field editor Return and Tab end the editing (the field sends its action
// or the window moves to the next key view), elsewhere they are typed.
#pragma once

#include <memory>
#include <string>

#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/view.h"
#include "platform/foundation/range.h"

namespace platform::appkit {

class Text;

enum class TextMovement { other = 0, return_ = 0x10, tab = 0x11, backtab = 0x12, cancel = 0x17 };

// NSTextDelegate, as a text field is to its field editor.
class TextDelegate {
 public:
  virtual ~TextDelegate() = default;
  virtual bool textShouldEndEditing(Text& /*text*/) { return true; }
  virtual void textDidChange(Text& /*text*/) {}
  virtual void textDidEndEditing(Text& /*text*/, TextMovement /*movement*/) {}
};

class Text : public View {
 public:
  explicit Text(cg::Rect frame);

  const std::string& string() const { return string_; }
  void setString(std::string string);
  foundation::Range selectedRange() const { return selection_; }
  void setSelectedRange(foundation::Range range);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  bool isSelectable() const { return selectable_ || editable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  bool isFieldEditor() const { return fieldEditor_; }
  void setFieldEditor(bool fieldEditor) { fieldEditor_ = fieldEditor; }
  std::shared_ptr<Font> font() const { return font_; }
  void setFont(std::shared_ptr<Font> font);
  std::shared_ptr<Color> textColor() const { return textColor_; }
  void setTextColor(std::shared_ptr<Color> color);
  std::shared_ptr<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<Color> color);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);
  // Held weakly; must be a TextDelegate.
  std::shared_ptr<foundation::Object> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<foundation::Object>& delegate) { delegate_ = delegate; }

  // Editing actions.
  void selectAll();
  // Replaces `replacementRange` (the selection when its location is notFound) with `text` and
  // puts the insertion point after it.
  void insertText(std::string_view text, foundation::Range replacementRange);
  void insertText(std::string_view text);
  void deleteBackward();
  void deleteForward();
  void moveLeft();
  void moveRight();
  void insertNewline();
  void insertTab();
  void insertBacktab();
  void cancelOperation();

  bool isFlipped() const override { return true; }
  bool acceptsFirstResponder() const override { return isSelectable(); }
  bool resignFirstResponder() override;
  void keyDown(const Event& event) override;
  void mouseDown(const Event& event) override;
  void drawRect(cg::Rect dirtyRect) override;

  bool isAccessibilityElement() const override;
  std::optional<std::string> accessibilityRole() const override;
  foundation::Id accessibilityValue() const override;
  std::string_view className() const override { return "NSText"; }

 protected:
  // The text as drawn: the string itself, or one bullet per character when it is secret.
  virtual std::string shownText() const { return string_; }

 private:
  TextDelegate* textDelegate() const;
  void changed();
  void replace(foundation::Range range, std::string_view text);
  std::string string_;
  foundation::Range selection_;
  bool editable_ = true;
  bool selectable_ = true;
  bool fieldEditor_ = false;
  bool drawsBackground_ = true;
  std::shared_ptr<Font> font_;
  std::shared_ptr<Color> textColor_;
  std::shared_ptr<Color> backgroundColor_;
  std::weak_ptr<foundation::Object> delegate_;
};

class TextView : public Text {
 public:
  static std::shared_ptr<TextView> make(cg::Rect frame) {
    return std::make_shared<TextView>(frame);
  }
  using Text::Text;
  std::string_view className() const override { return "NSTextView"; }
};

// The field editor of secure text fields: it draws bullets in place of the characters.
class SecureTextView : public TextView {
 public:
  using TextView::TextView;
  std::string_view className() const override { return "NSSecureTextView"; }

 protected:
  std::string shownText() const override;
};

// The number of UTF-16 code units of a UTF-8 text.
std::size_t utf16Length(std::string_view text);
// One bullet per user-perceived character.
std::string bulletsFor(std::string_view text);

}  // namespace platform::appkit
