// Cells: the objects that hold a control's look and answer for it. A cell belongs to one control
// view; it answers both accessibility interfaces for its control (role, title, value, enabled
// state, press) but has no label or identifier of its own unless one is set, and its frame is its
// control's.
#pragma once

#include <memory>

#include "platform/appkit/accessibility.h"
#include "platform/appkit/view.h"

namespace platform::appkit {

class Cell : public foundation::Object, public Accessible {
 public:
  explicit Cell(std::string className) : className_(std::move(className)) {}

  std::shared_ptr<View> controlView() const { return controlView_.lock(); }
  void setControlView(const std::shared_ptr<View>& view) { controlView_ = view; }

  bool isAccessibilityElement() const override;
  std::optional<std::string> accessibilityRole() const override;
  std::optional<std::string> accessibilitySubrole() const override;
  std::optional<std::string> accessibilityTitle() const override;
  foundation::Id accessibilityValue() const override;
  cg::Rect accessibilityFrame() const override;
  foundation::Id accessibilityParent() const override;
  bool isAccessibilityEnabled() const override;
  bool accessibilityPerformPress() override;
  const foundation::Implementation* instanceMethod(std::string_view selector) const override;
  std::string_view className() const override { return className_; }

 protected:
  foundation::Object& accessibilityObject() override { return *this; }

 private:
  Accessible* control() const;
  std::string className_;
  std::weak_ptr<View> controlView_;
};

}  // namespace platform::appkit
