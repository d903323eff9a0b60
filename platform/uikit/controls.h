// UIKit's controls and lists: labels, buttons, text fields (secure ones draw bullets), text
// views, switches, sliders, image views, activity indicators, scroll views, and table and
// collection views with their cells.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/view.h"

namespace platform::uikit {

class Control : public View {
 public:
  using View::View;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { selected_ = selected; }
  AccessibilityTraits accessibilityTraits() const override;
  std::string_view className() const override { return "UIControl"; }

 private:
  bool enabled_ = true;
  bool selected_ = false;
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
  // UIControlEventTouchUpInside's actions.
  void addAction(std::function<void(Button&)> action) { actions_.push_back(std::move(action)); }
  void sendActions();

  bool isAccessibilityElement() const override { return element_.value_or(true); }
  std::optional<std::string> accessibilityLabel() const override;
  AccessibilityTraits accessibilityTraits() const override;
  void drawRect(cg::Context& context, cg::Rect rect) override;
  std::string_view className() const override { return "UIButton"; }

 private:
  std::optional<std::string> title_;
  std::optional<std::string> configurationTitle_;
  std::shared_ptr<Label> titleLabel_;
  std::vector<std::function<void(Button&)>> actions_;
};

class TextField : public Control {
 public:
  using Control::Control;
  std::optional<std::string> text() const { return text_; }
  void setText(std::optional<std::string> text);
  std::optional<std::string> placeholder() const { return placeholder_; }
  void setPlaceholder(std::optional<std::string> placeholder) { placeholder_ = placeholder; }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure) { secure_ = secure; }
  std::optional<Font> font() const { return font_; }
  bool adjustsFontForContentSizeCategory() const { return false; }

  bool canBecomeFirstResponder() const override { return true; }
  bool isAccessibilityElement() const override { return element_.value_or(true); }
  // A secure field answers with one bullet a character, never its text.
  std::optional<std::string> accessibilityValue() const override;
  void drawRect(cg::Context& context, cg::Rect rect) override;
  std::string_view className() const override { return "UITextField"; }

 private:
  std::optional<std::string> text_;
  std::optional<std::string> placeholder_;
  bool secure_ = false;
  std::optional<Font> font_ = Font{17};
};

class TextView : public View {
 public:
  using View::View;
  std::optional<std::string> text() const { return text_; }
  void setText(std::optional<std::string> text);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  std::optional<Font> font() const { return font_; }
  bool canBecomeFirstResponder() const override { return editable_; }
  bool isAccessibilityElement() const override { return element_.value_or(true); }
  void drawRect(cg::Context& context, cg::Rect rect) override;
  std::string_view className() const override { return "UITextView"; }

 private:
  std::optional<std::string> text_;
  bool editable_ = true;
  std::optional<Font> font_ = Font{17};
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

class ScrollView : public View {
 public:
  explicit ScrollView(cg::Rect frame = {});
  cg::Point contentOffset() const { return bounds().origin; }
  void setContentOffset(cg::Point offset) { setBoundsOrigin(offset); }
  cg::Size contentSize() const { return contentSize_; }
  void setContentSize(cg::Size size) { contentSize_ = size; }
  std::string_view className() const override { return "UIScrollView"; }

 private:
  cg::Size contentSize_;
};

class TableViewCell : public View {
 public:
  explicit TableViewCell(cg::Rect frame = {});
  // Holds the cell's content; its label is the text label.
  const std::shared_ptr<View>& contentView() const { return content_; }
  const std::shared_ptr<Label>& textLabel() const { return label_; }
  std::string_view className() const override { return "UITableViewCell"; }

 private:
  std::shared_ptr<View> content_;
  std::shared_ptr<Label> label_;
};

// A plain table whose rows are cells showing one text each, all laid out at once.
class TableView : public ScrollView {
 public:
  using ScrollView::ScrollView;
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  void setRows(const std::vector<std::string>& texts);
  const std::vector<std::shared_ptr<TableViewCell>>& visibleCells() const { return cells_; }
  std::string_view className() const override { return "UITableView"; }

 private:
  double rowHeight_ = 44;
  std::vector<std::shared_ptr<TableViewCell>> cells_;
};

class CollectionViewCell : public View {
 public:
  using View::View;
  std::string_view className() const override { return "UICollectionViewCell"; }
};

class CollectionView : public ScrollView {
 public:
  using ScrollView::ScrollView;
  std::string_view className() const override { return "UICollectionView"; }
};

}  // namespace platform::uikit
