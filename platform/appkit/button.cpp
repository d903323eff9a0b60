/*
 * Implements one button class whose type decides its size, drawing, state changes and
 * accessibility role. Key equivalents and accessibility presses both go through performClick(),
 * which updates the state and then sends the action. Checkboxes and radio buttons share a layout
 * of box and title, while the other types draw as a filled rectangle with a centred title.
 */
#include "platform/appkit/button.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/appkit/application.h"
#include "platform/appkit/cell.h"
#include "platform/appkit/font.h"
#include "platform/appkit/graphics.h"
#include "platform/foundation/objects.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {

std::shared_ptr<Button> Button::buttonWithTitle(std::string title, Action action) {
  auto button = std::make_shared<Button>(cg::Rect::make(0, 0, 60, 24));
  button->setTitle(std::move(title));
  button->setAction(std::move(action));
  // Comes last, because the size is measured from the title.
  button->sizeToFit();
  return button;
}

std::shared_ptr<Button> Button::checkboxWithTitle(std::string title, Action action) {
  auto button = std::make_shared<Button>(cg::Rect::make(0, 0, 60, 18));
  // Set before sizeToFit(), which picks the checkbox layout by type.
  button->setButtonType(ButtonType::switchButton);
  button->setTitle(std::move(title));
  button->setAction(std::move(action));
  button->sizeToFit();
  return button;
}

std::shared_ptr<Button> Button::radioButtonWithTitle(std::string title, Action action) {
  auto button = checkboxWithTitle(std::move(title), std::move(action));
  // No second sizeToFit() is needed: both types use the same width and height.
  button->setButtonType(ButtonType::radio);
  return button;
}

Button::Button(cg::Rect frame) : Control(frame) { setAlignment(TextAlignment::center); }

void Button::setTitle(std::string title) {
  title_ = std::move(title);
  setNeedsDisplay(true);
}

void Button::setButtonType(ButtonType type) {
  type_ = type;
  // Changing the type resets the alignment, so a custom alignment has to be set afterwards.
  setAlignment(isCheckboxLike() ? TextAlignment::left : TextAlignment::center);
}

void Button::setState(ControlStateValue state) {
  // A button that does not allow the mixed state turns on instead.
  if (state == controlStateValueMixed && !allowsMixed_) state = controlStateValueOn;
  state_ = state;
  setNeedsDisplay(true);
}

void Button::setKeyEquivalent(std::string key) {
  keyEquivalent_ = std::move(key);
  setNeedsDisplay(true);
}

void Button::sizeToFit() {
  double text = sizeWithAttributes(title_, {font(), nullptr}).width;
  cg::Rect f = frame();
  if (isCheckboxLike()) {
    // The title is drawn 20 points in, which leaves 2 to spare: a text width of 30.2 gives 31 + 22
    // = 53.
    setFrameSize({std::ceil(text) + 22, 18});
  } else {
    // A text width of 30.2 gives 31 + 24 = 55, raised to the minimum of 60; 50.5 gives 75. A
    // height already set is kept.
    setFrameSize({std::max(60.0, std::ceil(text) + 24), f.height() > 0 ? f.height() : 24});
  }
}

void Button::performClick() {
  foundation::checkMainThread("-[NSButton performClick:]");
  // Recorded even when the button is disabled and the click does nothing more.
  foundation::record(fmt::format("NSButton performClick: {}", title_));
  if (!isEnabled()) return;
  switch (type_) {
    case ButtonType::switchButton:
    case ButtonType::pushOnPushOff:
    case ButtonType::toggle:
    case ButtonType::onOff:
      if (allowsMixed_) {
        // Cycles off, on, mixed, off. Without the mixed state, off turns on and anything else
        // turns off.
        setState(state_ == controlStateValueOff  ? controlStateValueOn
                 : state_ == controlStateValueOn ? controlStateValueMixed
                                                 : controlStateValueOff);
      } else {
        setState(state_ == controlStateValueOff ? controlStateValueOn : controlStateValueOff);
      }
      break;
    case ButtonType::radio:
      // Clicking a radio button that is already on leaves it on, yet the action is still sent.
      setState(controlStateValueOn);
      break;
    default:
      break;
  }
  // Sent after the state change, so the action reads the new state.
  sendAction();
}

bool Button::performKeyEquivalent(const Event& event) {
  // Returning false leaves the key to others; true tells the caller it was used, even if the
  // action did nothing.
  if (!isEnabled() || isHiddenOrHasHiddenAncestor()) return false;
  if (!matchesKeyEquivalent(event, keyEquivalent_, keyMask_)) return false;
  performClick();
  return true;
}

bool Button::acceptsFirstResponder() const { return Application::isFullKeyboardAccessEnabled(); }

void Button::drawRect(cg::Rect /*dirtyRect*/) {
  cg::Rect b = bounds();
  auto textColor = isEnabled() ? Color::controlTextColor() : Color::disabledControlTextColor();
  bool flipped = isFlipped();
  if (isCheckboxLike()) {
    // A 14-point box at the left, the title after it.
    double top = flipped ? b.minY() + (b.height() - 14) / 2 : b.maxY() - (b.height() - 14) / 2 - 14;
    // The box is centred in height: in bounds 18 points high it starts 2 points from the edge,
    // whichever way the view is flipped.
    cg::Rect box = cg::Rect::make(b.minX() + 1, top, 14, 14);
    bool on = state_ != controlStateValueOff;
    (on ? Color::controlAccentColor() : Color::controlColor())->setFill();
    rectFill(box);
    Color::colorWithHex(0x8C8C8C)->setFill();
    frameRectWithWidth(box, 1);
    if (on) {
      Color::whiteColor()->setFill();
      if (state_ == controlStateValueMixed || type_ == ButtonType::radio) {
        // Mixed and radio share this mark, a 6-point square left after insetting the 14-point box
        // by 4 on each side.
        rectFill(box.insetBy(4, 4));
      } else {
        // A tick of 2-point squares, from the top-left corner of the box.
        const double path[][2] = {{2, 6}, {3, 7}, {4, 8}, {5, 9},  {6, 8},
                                  {7, 7}, {8, 6}, {9, 5}, {10, 4}, {11, 3}};
        for (const auto& p : path) {
          // The path counts down from the top. In an unflipped view y grows upwards and a square's
          // origin is its lower edge, hence the extra 2: with the box from 2 to 16, the point {5,
          // 9} lands at 5, against 11 when flipped.
          double y = flipped ? box.minY() + p[1] : box.maxY() - p[1] - 2;
          rectFill(cg::Rect::make(box.minX() + p[0], y, 2, 2));
        }
      }
    }
    drawInRect(title_, cg::Rect::make(b.minX() + 20, b.minY(), b.width() - 20, b.height()),
               {font(), textColor}, false);
    return;
  }
  // A disabled default button loses its accent fill and draws like a plain one.
  bool primary = keyEquivalent_ == "\r" && isEnabled();
  (primary || isHighlighted() ? Color::controlAccentColor() : Color::controlColor())->setFill();
  rectFill(b);
  Color::separatorColor()->setFill();
  frameRectWithWidth(b, 1);
  if (primary || isHighlighted()) textColor = Color::alternateSelectedControlTextColor();
  drawInRect(title_, b, {font(), textColor}, true);
}

std::optional<std::string> Button::accessibilityRole() const {
  // A role set explicitly wins over the one derived from the type.
  if (auto role = Accessible::accessibilityRole()) return role;
  if (type_ == ButtonType::switchButton) return "AXCheckBox";
  if (type_ == ButtonType::radio) return "AXRadioButton";
  return "AXButton";
}

std::optional<std::string> Button::accessibilityTitle() const {
  if (auto title = Accessible::accessibilityTitle()) return title;
  if (title_.empty()) return std::nullopt;
  return title_;
}

foundation::Id Button::accessibilityValue() const {
  if (auto value = Accessible::accessibilityValue()) return value;
  // Only checkboxes and radio buttons report a value: 0 off, 1 on, -1 mixed. Toggles keep a state
  // too but report null.
  if (!isCheckboxLike()) return nullptr;
  return foundation::NumberObject::makeInteger(state_);
}

bool Button::accessibilityPerformPress() {
  // Checked here as well, because performClick() returns nothing and could not tell the caller
  // that the press was refused.
  if (!isEnabled()) return false;
  performClick();
  return true;
}

std::shared_ptr<Cell> Button::makeCell() const { return std::make_shared<Cell>("NSButtonCell"); }

}  // namespace platform::appkit
