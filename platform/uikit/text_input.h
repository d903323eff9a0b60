// UIKit's text input: positions and ranges in UTF-16 code units, the UIKeyInput and UITextInput
// protocols, the editing both text fields and text views share (selection, replacement, undo,
// the edit actions selectAll:/copy:/cut:/paste:), the general pasteboard, and the system
// keyboard's implementation object (UIKeyboardImpl), which types strings into the first
// responder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/object.h"
#include "platform/uikit/view.h"

namespace platform::uikit {

// UITextPosition: an offset in UTF-16 code units.
class TextPosition : public foundation::Object {
 public:
  explicit TextPosition(long offset) : offset_(offset) {}
  long offset() const { return offset_; }
  std::string_view className() const override { return "UITextPosition"; }

 private:
  long offset_;
};

class TextRange : public foundation::Object {
 public:
  TextRange(long start, long end)
      : start_(std::make_shared<TextPosition>(start)), end_(std::make_shared<TextPosition>(end)) {}
  std::shared_ptr<TextPosition> start() const { return start_; }
  std::shared_ptr<TextPosition> end() const { return end_; }
  bool isEmpty() const { return start_->offset() == end_->offset(); }
  std::string_view className() const override { return "UITextRange"; }

 private:
  std::shared_ptr<TextPosition> start_;
  std::shared_ptr<TextPosition> end_;
};

// UITextLayoutDirection.
enum class TextLayoutDirection { right = 2, left = 3, up = 4, down = 5 };

// UIKeyInput.
class KeyInput {
 public:
  virtual ~KeyInput() = default;
  virtual bool hasText() const = 0;
  virtual void insertText(std::string_view text) = 0;
  virtual void deleteBackward() = 0;
};

// UITextInput (the parts that move the caret and edit ranges).
class TextInput : public KeyInput {
 public:
  virtual std::shared_ptr<TextPosition> beginningOfDocument() const = 0;
  virtual std::shared_ptr<TextPosition> endOfDocument() const = 0;
  // None while the input is not editing.
  virtual std::shared_ptr<TextRange> selectedTextRange() const = 0;
  virtual void setSelectedTextRange(const std::shared_ptr<TextRange>& range) = 0;
  virtual std::shared_ptr<TextRange> textRangeFromPosition(const TextPosition& from,
                                                           const TextPosition& to) const = 0;
  virtual std::shared_ptr<TextPosition> positionFromPosition(const TextPosition& position,
                                                             long offset) const = 0;
  virtual std::shared_ptr<TextPosition> positionFromPosition(const TextPosition& position,
                                                             TextLayoutDirection direction,
                                                             long offset) const = 0;
  virtual void replaceRange(const TextRange& range, std::string_view text) = 0;
  virtual std::string textInRange(const TextRange& range) const = 0;
};

// The editing a text field and a text view share, over UTF-8 text with a selection in UTF-16
// units. The owner says whether it takes several lines and is told of every change.
class TextEditor : public TextInput {
 public:
  const std::string& editorText() const { return text_; }
  // Replaces the text without undo or notifications (the text property's setter): the caret
  // goes to the end while editing.
  void setEditorText(std::string text);
  // Starts or ends editing: the caret at the end, or no selection.
  void beginEditing();
  void endEditing();
  long length16() const;

  bool hasText() const override { return !text_.empty(); }
  void insertText(std::string_view text) override;
  void deleteBackward() override;
  std::shared_ptr<TextPosition> beginningOfDocument() const override;
  std::shared_ptr<TextPosition> endOfDocument() const override;
  std::shared_ptr<TextRange> selectedTextRange() const override;
  void setSelectedTextRange(const std::shared_ptr<TextRange>& range) override;
  std::shared_ptr<TextRange> textRangeFromPosition(const TextPosition& from,
                                                   const TextPosition& to) const override;
  std::shared_ptr<TextPosition> positionFromPosition(const TextPosition& position,
                                                     long offset) const override;
  std::shared_ptr<TextPosition> positionFromPosition(const TextPosition& position,
                                                     TextLayoutDirection direction,
                                                     long offset) const override;
  void replaceRange(const TextRange& range, std::string_view text) override;
  std::string textInRange(const TextRange& range) const override;

  // The edit actions, and whether each can be done now.
  bool canEdit(std::string_view selector) const;
  void performEdit(std::string_view selector);

 protected:
  virtual bool isMultiline() const = 0;
  // A secure input lets nothing be copied out.
  virtual bool isSecure() const { return false; }
  virtual UndoManager* editorUndoManager() const = 0;
  // After every change of the text, and of the selection alone.
  virtual void textDidChange() = 0;
  virtual void selectionDidChange() {}

 private:
  void replace(long start, long end, std::string_view text, bool undoable);
  std::string text_;
  std::optional<std::pair<long, long>> selection_;
};

// UIPasteboard.generalPasteboard's string.
class Pasteboard {
 public:
  static Pasteboard& general();
  std::optional<std::string> string() const { return string_; }
  void setString(std::optional<std::string> string) { string_ = std::move(string); }

 private:
  std::optional<std::string> string_;
};

// Registers the class "UIKeyboardImpl": class methods activeInstance (the keyboard while the
// key window's first responder takes key input) and sharedInstance; the keyboard's
// addInputString: types into the first responder ("\n" is Return: a text field asks its
// delegate's textFieldShouldReturn: and sends editing-did-end-on-exit and the primary action),
// and taskQueue's waitUntilAllTasksAreFinished returns once the input is processed. Each of
// these selectors can be taken away, and the class too. Called by Application::shared().
void defineKeyboardClass();

// UTF-16 length of UTF-8 text, and the byte index of a UTF-16 offset (clamped, never inside a
// code point).
long utf16Length(std::string_view utf8);
std::size_t utf8Index(std::string_view utf8, long offset16);

}  // namespace platform::uikit
