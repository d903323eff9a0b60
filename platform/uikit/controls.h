// UIKit's controls and lists: labels, buttons, text fields (secure ones draw bullets), text
// views, switches, sliders, image views, activity indicators, scroll views, and table and
// collection views with their cells.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/text_input.h"
#include "platform/uikit/view.h"

namespace platform::uikit {

// UIControlEvents.
using ControlEvents = std::uint64_t;
namespace controlEvent {
inline constexpr ControlEvents touchDown = 0x1;
inline constexpr ControlEvents touchUpInside = 0x40;
inline constexpr ControlEvents touchUpOutside = 0x80;
inline constexpr ControlEvents touchCancel = 0x100;
inline constexpr ControlEvents valueChanged = 0x1000;
inline constexpr ControlEvents primaryActionTriggered = 0x2000;
inline constexpr ControlEvents editingDidBegin = 0x10000;
inline constexpr ControlEvents editingChanged = 0x20000;
inline constexpr ControlEvents editingDidEnd = 0x40000;
inline constexpr ControlEvents editingDidEndOnExit = 0x80000;
}  // namespace controlEvent

// A control tracks a touch that begins in it: lifted within 70 points of its bounds it sends
// touch-up-inside and then the events of its own action (`touchUpActions`), else
// touch-up-outside. A disabled control ignores touches.
class Control : public View {
 public:
  using Action = std::function<void(Control&, ControlEvents)>;
  using View::View;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { selected_ = selected; }
  bool isHighlighted() const { return highlighted_; }
  // addTarget:action:forControlEvents: (or addAction:forControlEvents:).
  void addAction(ControlEvents events, Action action);
  // The union of the events that have actions.
  ControlEvents allControlEvents() const;
  void sendActionsForControlEvents(ControlEvents events);
  AccessibilityTraits accessibilityTraits() const override;
  void touchesBegan(Touch& touch) override;
  void touchesMoved(Touch& touch) override;
  void touchesEnded(Touch& touch) override;
  void touchesCancelled(Touch& touch) override;
  std::string_view className() const override { return "UIControl"; }

 protected:
  // What a touch lifted inside does after touch-up-inside.
  virtual void touchUpInside() {}

 private:
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  std::vector<std::pair<ControlEvents, Action>> actions_;
};

class Label : public View {
 public:
  explicit Label(cg::Rect frame = {});
  std::optional<std::string> text() const { return text_; }
  void setText(std::optional<std::string> text);
  std::optional<Font> font() const { return font_; }
  void setFont(std::optional<Font> font) { font_ = font; }
  bool adjustsFontForContentSizeCategory() const { return dynamicType_; }
  void setAdjustsFontForContentSizeCategory(bool adjusts) { dynamicType_ = adjusts; }
  Color textColor() const { return textColor_; }
  void setTextColor(Color color) { textColor_ = color; }

  bool isAccessibilityElement() const override { return element_.value_or(true); }
  std::optional<std::string> accessibilityLabel() const override { return label_ ? label_ : text_; }
  AccessibilityTraits accessibilityTraits() const override {
    return traits_.value_or(traitStaticText);
  }
  void drawRect(cg::Context& context, cg::Rect rect) override;
  std::string_view className() const override { return "UILabel"; }

 private:
  std::optional<std::string> text_;
  std::optional<Font> font_ = Font{17};
  bool dynamicType_ = false;
  Color textColor_ = Color::labelColor();
};

// A button's tap is its primary action.
class Button : public Control {
 public:
  explicit Button(cg::Rect frame = {});
  std::optional<std::string> currentTitle() const { return title_; }
  void setTitle(std::optional<std::string> title);
  // The title as a configuration sets it, read when the button has no title of its own.
  std::optional<std::string> configurationTitle() const { return configurationTitle_; }
  void setConfigurationTitle(std::optional<std::string> title) { configurationTitle_ = title; }
  // The label the title is drawn with; it stays out of the subviews.
  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

  bool isAccessibilityElement() const override { return element_.value_or(true); }
  std::optional<std::string> accessibilityLabel() const override;
  AccessibilityTraits accessibilityTraits() const override;
  void drawRect(cg::Context& context, cg::Rect rect) override;
  std::string_view className() const override { return "UIButton"; }

 protected:
  void touchUpInside() override;

 private:
  std::optional<std::string> title_;
  std::optional<std::string> configurationTitle_;
  std::shared_ptr<Label> titleLabel_;
};

// A text field edits while it is first responder. Its delegate (an object answering
// textFieldShouldBeginEditing:, textFieldDidBeginEditing:, textFieldShouldReturn:,
// textFieldDidEndEditing:, textFieldDidChangeSelection: as it chooses) is held weakly; its
// control events are editing-did-begin, editing-changed, editing-did-end and, on Return,
// editing-did-end-on-exit and the primary action.
class TextField : public Control, public TextEditor {
 public:
  using Control::Control;
  std::optional<std::string> text() const { return editorText(); }
  void setText(std::optional<std::string> text);
  std::optional<std::string> placeholder() const { return placeholder_; }
  void setPlaceholder(std::optional<std::string> placeholder) { placeholder_ = placeholder; }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure) { secure_ = secure; }
  std::optional<Font> font() const { return font_; }
  bool adjustsFontForContentSizeCategory() const { return false; }
  foundation::Id delegate() const { return delegate_.lock(); }
  void setDelegate(const foundation::Id& delegate) { delegate_ = delegate; }
  // Return typed on the keyboard: textFieldShouldReturn:, then (unless it said no)
  // editing-did-end-on-exit and the primary action.
  void returnKeyPressed();

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool canPerformAction(std::string_view selector, const foundation::Id& sender) const override;
  const foundation::Implementation* instanceMethod(std::string_view selector) const override;
  bool isAccessibilityElement() const override { return element_.value_or(true); }
  // A secure field answers with one bullet a character, never its text.
  std::optional<std::string> accessibilityValue() const override;
  void drawRect(cg::Context& context, cg::Rect rect) override;
  std::string_view className() const override { return "UITextField"; }

 protected:
  void touchUpInside() override { becomeFirstResponder(); }
  bool isMultiline() const override { return false; }
  bool isSecure() const override { return secure_; }
  UndoManager* editorUndoManager() const override { return undoManager(); }
  void textDidChange() override;
  void selectionDidChange() override;

 private:
  bool tellDelegate(std::string_view selector, bool otherwise);
  std::optional<std::string> placeholder_;
  bool secure_ = false;
  std::optional<Font> font_ = Font{17};
  std::weak_ptr<foundation::Object> delegate_;
};

class Switch : public Control {
 public:
  explicit Switch(cg::Rect frame = {}) : Control(cg::Rect{frame.origin, {51, 31}}) {}
  bool isOn() const { return on_; }
  void setOn(bool on);
  bool isAccessibilityElement() const override { return element_.value_or(true); }
  std::optional<std::string> accessibilityValue() const override { return on_ ? "1" : "0"; }
  AccessibilityTraits accessibilityTraits() const override {
    return Control::accessibilityTraits() | traitButton;
  }
  void drawRect(cg::Context& context, cg::Rect rect) override;
  std::string_view className() const override { return "UISwitch"; }

 protected:
  // A tap toggles it: value-changed, then the primary action.
  void touchUpInside() override;

 private:
  bool on_ = false;
};

class Slider : public Control {
 public:
  using Control::Control;
  float value() const { return position_; }
  void setValue(float value);
  float minimumValue() const { return minimum_; }
  float maximumValue() const { return maximum_; }
  bool isAccessibilityElement() const override { return element_.value_or(true); }
  // The position as a whole percentage of the travel.
  std::optional<std::string> accessibilityValue() const override;
  AccessibilityTraits accessibilityTraits() const override {
    return Control::accessibilityTraits() | traitAdjustable;
  }
  void drawRect(cg::Context& context, cg::Rect rect) override;
  std::string_view className() const override { return "UISlider"; }

 private:
  float position_ = 0;
  float minimum_ = 0;
  float maximum_ = 1;
};

class ImageView : public View {
 public:
  explicit ImageView(cg::Rect frame = {}) : View(frame) { setUserInteractionEnabled(false); }
  std::string_view className() const override { return "UIImageView"; }
};

class ActivityIndicatorView : public View {
 public:
  using View::View;
  // Spins for ever: an endless rotation animation on the layer.
  void startAnimating();
  void stopAnimating();
  std::string_view className() const override { return "UIActivityIndicatorView"; }
};

// A scroll view follows a finger (see touch.h); its offset ranges from minus the adjusted
// inset to the content's far edge plus the inset.
class ScrollView : public View {
 public:
  explicit ScrollView(cg::Rect frame = {});
  cg::Point contentOffset() const { return bounds().origin; }
  void setContentOffset(cg::Point offset) { setBoundsOrigin(offset); }
  void setContentOffset(cg::Point offset, bool animated);
  cg::Size contentSize() const { return contentSize_; }
  void setContentSize(cg::Size size) { contentSize_ = size; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  EdgeInsets contentInset() const { return inset_; }
  void setContentInset(EdgeInsets inset) { inset_ = inset; }
  // The content inset; the safe area is not added here.
  EdgeInsets adjustedContentInset() const { return inset_; }
  // `offset` clamped into the range the content allows.
  cg::Point clampedOffset(cg::Point offset) const;
  // The delegate hears scrollViewWillBeginDragging: and
  // scrollViewDidEndDragging:willDecelerate: (never decelerating here).
  foundation::Id delegate() const { return scrollDelegate_.lock(); }
  void setDelegate(const foundation::Id& delegate) { scrollDelegate_ = delegate; }
  // Where the finger of the last drag went down and where it was lifted (window points).
  cg::Point dragStart() const { return dragStart_; }
  cg::Point dragEnd() const { return dragEnd_; }
  void beginDragging(cg::Point fingerDown);
  void endDragging(cg::Point fingerUp);
  std::string_view className() const override { return "UIScrollView"; }

 private:
  std::weak_ptr<foundation::Object> scrollDelegate_;
  cg::Point dragStart_;
  cg::Point dragEnd_;
  cg::Size contentSize_;
  bool scrollEnabled_ = true;
  EdgeInsets inset_;
};

// A text view is a scroll view over its text, as on the platform: its content is as tall as its
// lines (with the text container's inset of 8 points above and below), and its delegate is the
// scroll view's, which also answers textViewDidBeginEditing:, textViewDidChange:,
// textViewDidChangeSelection: as it chooses. A tap in an editable text view starts editing.
class TextView : public ScrollView, public TextEditor {
 public:
  using ScrollView::ScrollView;
  std::optional<std::string> text() const { return editorText(); }
  void setText(std::optional<std::string> text);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  std::optional<Font> font() const { return font_; }
  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool canPerformAction(std::string_view selector, const foundation::Id& sender) const override;
  const foundation::Implementation* instanceMethod(std::string_view selector) const override;
  void touchesEnded(Touch& touch) override;
  bool isAccessibilityElement() const override { return element_.value_or(true); }
  void drawRect(cg::Context& context, cg::Rect rect) override;
  std::string_view className() const override { return "UITextView"; }

 protected:
  bool isMultiline() const override { return true; }
  UndoManager* editorUndoManager() const override { return undoManager(); }
  void textDidChange() override;
  void selectionDidChange() override;

 private:
  void tellDelegate(std::string_view selector);
  // The content's size follows the text's lines.
  void fitContent();
  bool editable_ = true;
  std::optional<Font> font_ = Font{17};
};

// NSIndexPath of a list: a section and a row (or item).
class IndexPath : public foundation::Object {
 public:
  IndexPath(long section, long row) : section_(section), row_(row) {}
  long section() const { return section_; }
  long row() const { return row_; }
  long item() const { return row_; }
  std::string_view className() const override { return "NSIndexPath"; }

 private:
  long section_;
  long row_;
};

class TableViewCell : public View {
 public:
  explicit TableViewCell(cg::Rect frame = {});
  // Holds the cell's content; its label is the text label.
  const std::shared_ptr<View>& contentView() const { return content_; }
  const std::shared_ptr<Label>& textLabel() const { return label_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { selected_ = selected; }
  // A tap on the cell selects its row in its table.
  void touchesEnded(Touch& touch) override;
  std::string_view className() const override { return "UITableViewCell"; }

 private:
  std::shared_ptr<View> content_;
  std::shared_ptr<Label> label_;
  bool selected_ = false;
};

// A plain table of one section whose rows are cells showing one text each, all laid out at
// once. A tap selects a row and tells the delegate (tableView:didSelectRowAtIndexPath:);
// selecting by program does not.
class TableView : public ScrollView {
 public:
  using ScrollView::ScrollView;
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  void setRows(const std::vector<std::string>& texts);
  const std::vector<std::shared_ptr<TableViewCell>>& visibleCells() const { return cells_; }
  // Null for a cell the table does not show.
  std::shared_ptr<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  std::shared_ptr<IndexPath> indexPathForSelectedRow() const;
  void selectRowAtIndexPath(const std::shared_ptr<IndexPath>& path, bool animated,
                            long scrollPosition);
  // A tap on the cell: select, then tell the delegate.
  void userSelected(const TableViewCell& cell);
  std::string_view className() const override { return "UITableView"; }

 private:
  double rowHeight_ = 44;
  std::vector<std::shared_ptr<TableViewCell>> cells_;
  std::optional<long> selected_;
};

class CollectionViewCell : public View {
 public:
  explicit CollectionViewCell(cg::Rect frame = {});
  const std::shared_ptr<Label>& label() const { return label_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { selected_ = selected; }
  void touchesEnded(Touch& touch) override;
  std::string_view className() const override { return "UICollectionViewCell"; }

 private:
  std::shared_ptr<Label> label_;
  bool selected_ = false;
};

// A collection of one section whose items are cells of one size, laid out in rows. A tap
// selects an item and tells the delegate (collectionView:didSelectItemAtIndexPath:).
class CollectionView : public ScrollView {
 public:
  using ScrollView::ScrollView;
  void setItems(const std::vector<std::string>& texts, cg::Size itemSize);
  const std::vector<std::shared_ptr<CollectionViewCell>>& visibleCells() const { return cells_; }
  std::shared_ptr<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
  std::vector<std::shared_ptr<IndexPath>> indexPathsForSelectedItems() const;
  void selectItemAtIndexPath(const std::shared_ptr<IndexPath>& path, bool animated,
                             long scrollPosition);
  void userSelected(const CollectionViewCell& cell);
  std::string_view className() const override { return "UICollectionView"; }

 private:
  std::vector<std::shared_ptr<CollectionViewCell>> cells_;
};

// UIDevice.currentDevice.systemVersion: the iOS version the app runs on, "17.5" unless
// OCULET_PLATFORM_IOS_VERSION or the switch says otherwise.
class Device {
 public:
  static std::string systemVersion();
  // The major version of systemVersion (#available's test).
  static bool isAtLeast(long major);
};

}  // namespace platform::uikit

namespace platform::switches {
void setIOSVersion(std::optional<std::string> version);
}  // namespace platform::switches
