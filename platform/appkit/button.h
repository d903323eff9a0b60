// Buttons: push buttons, checkboxes (the switch type), radio buttons and toggles. Clicking a
// button (performClick, a click with the mouse, its key equivalent, or an accessibility press)
// moves a checkbox or radio button to its next state and sends the action. Key equivalents are
// matched by the window's performKeyEquivalent (command-less ones like Return too).
#pragma once

#include <memory>
#include <string>

#include "platform/appkit/view.h"

namespace platform::appkit {

enum class ButtonType {
  momentaryLight = 0,
  pushOnPushOff = 1,
  toggle = 2,
  switchButton = 3,  // a checkbox
  radio = 4,
  momentaryChange = 5,
  onOff = 6,
  momentaryPushIn = 7,
};

using ControlStateValue = long;
inline constexpr ControlStateValue controlStateValueMixed = -1;
inline constexpr ControlStateValue controlStateValueOff = 0;
inline constexpr ControlStateValue controlStateValueOn = 1;

class Button : public Control {
 public:
  // A push button sized to its title, 24 points high.
  static std::shared_ptr<Button> buttonWithTitle(std::string title, Action action = {});
  // A checkbox sized to its title, 18 points high.
  static std::shared_ptr<Button> checkboxWithTitle(std::string title, Action action = {});
  static std::shared_ptr<Button> radioButtonWithTitle(std::string title, Action action = {});
  explicit Button(cg::Rect frame);

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  ButtonType buttonType() const { return type_; }
  void setButtonType(ButtonType type);
  ControlStateValue state() const { return state_; }
  void setState(ControlStateValue state);
  bool allowsMixedState() const { return allowsMixed_; }
  void setAllowsMixedState(bool allows) { allowsMixed_ = allows; }
  // "\r" makes the window's default button.
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key);
  std::uint64_t keyEquivalentModifierMask() const { return keyMask_; }
  void setKeyEquivalentModifierMask(std::uint64_t mask) { keyMask_ = mask; }
  void sizeToFit();

  void performClick() override;
  bool performKeyEquivalent(const Event& event) override;
  // With full keyboard access on (a system setting), as the platform's buttons.
  bool acceptsFirstResponder() const override;
  void drawRect(cg::Rect dirtyRect) override;

  std::optional<std::string> accessibilityRole() const override;
  std::optional<std::string> accessibilityTitle() const override;
  foundation::Id accessibilityValue() const override;
  bool accessibilityPerformPress() override;
  std::string_view className() const override { return "NSButton"; }

 protected:
  std::shared_ptr<Cell> makeCell() const override;

 private:
  bool isCheckboxLike() const {
    return type_ == ButtonType::switchButton || type_ == ButtonType::radio;
  }
  std::string title_;
  ButtonType type_ = ButtonType::momentaryPushIn;
  ControlStateValue state_ = controlStateValueOff;
  bool allowsMixed_ = false;
  std::string keyEquivalent_;
  std::uint64_t keyMask_ = 0;
};

}  // namespace platform::appkit
