#include "platform/uikit/controls.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/cg/text.h"

namespace platform::uikit {

namespace {

const Color kTint = Color::hex(0x007AFF);

// One line of text from the top-left corner of `box`, centred vertically.
void drawLine(cg::Context& context, std::string_view text, cg::Rect box, double size,
              cg::Color color) {
  const double top = box.minY() + std::max(0.0, (box.height() - cg::textLineHeight(size)) / 2);
  cg::drawText(context, text, {box.minX(), top}, size, color, true);
}

std::string bullets(std::string_view text) {
  std::string out;
  for (std::size_t i = cg::glyphCount(text); i > 0; --i) out += "\u2022";
  return out;
}

}  // namespace

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  contentsChanged();
}

AccessibilityTraits Control::accessibilityTraits() const {
  AccessibilityTraits traits = traits_.value_or(traitNone);
  if (!enabled_) traits |= traitNotEnabled;
  return traits;
}

Label::Label(cg::Rect frame) : View(frame) {
  setUserInteractionEnabled(false);
}

void Label::setText(std::optional<std::string> text) {
  text_ = std::move(text);
  contentsChanged();
}

void Label::drawRect(cg::Context& context, cg::Rect rect) {
  View::drawRect(context, rect);
  if (!text_ || !font_) return;
  drawLine(context, *text_, bounds(), font_->pointSize,
           textColor_.resolvedColorWithStyle(userInterfaceStyle()));
}

Button::Button(cg::Rect frame) : Control(frame), titleLabel_(makeView<Label>()) {}

void Button::setTitle(std::optional<std::string> title) {
  title_ = std::move(title);
  titleLabel_->setText(title_);
  contentsChanged();
}

void Button::sendActions() {
  auto actions = actions_;
  for (auto& action : actions) action(*this);
}

std::optional<std::string> Button::accessibilityLabel() const {
  if (label_) return label_;
  return title_ ? title_ : configurationTitle_;
}

AccessibilityTraits Button::accessibilityTraits() const {
  return Control::accessibilityTraits() | (traits_ ? traitNone : traitButton);
}

void Button::drawRect(cg::Context& context, cg::Rect rect) {
  View::drawRect(context, rect);
  const auto title = title_ ? title_ : configurationTitle_;
  if (!title) return;
  const auto font = titleLabel_->font().value_or(Font{17});
  drawLine(context, *title, bounds(), font.pointSize,
           kTint.resolvedColorWithStyle(userInterfaceStyle()));
}

void TextField::setText(std::optional<std::string> text) {
  text_ = std::move(text);
  contentsChanged();
}

std::optional<std::string> TextField::accessibilityValue() const {
  if (value_) return value_;
  if (secure_) return bullets(text_.value_or(""));
  return text_;
}

void TextField::drawRect(cg::Context& context, cg::Rect rect) {
  View::drawRect(context, rect);
  const double size = font_.value_or(Font{17}).pointSize;
  const UserInterfaceStyle style = userInterfaceStyle();
  if (text_ && !text_->empty()) {
    drawLine(context, secure_ ? bullets(*text_) : *text_, bounds(), size,
             Color::labelColor().resolvedColorWithStyle(style));
  } else if (placeholder_) {
    drawLine(context, *placeholder_, bounds(), size,
             Color::placeholderTextColor().resolvedColorWithStyle(style));
  }
}

void TextView::setText(std::optional<std::string> text) {
  text_ = std::move(text);
  contentsChanged();
}

void TextView::drawRect(cg::Context& context, cg::Rect rect) {
  View::drawRect(context, rect);
  if (text_) {
    drawLine(context, *text_, bounds(), font_.value_or(Font{17}).pointSize,
             Color::labelColor().resolvedColorWithStyle(userInterfaceStyle()));
  }
}

void Switch::setOn(bool on) {
  on_ = on;
  contentsChanged();
}

void Switch::drawRect(cg::Context& context, cg::Rect rect) {
  View::drawRect(context, rect);
  context.setFillColor(on_ ? cg::Color{0.2, 0.78, 0.35, 1} : cg::Color{0.47, 0.47, 0.5, 0.16});
  context.fillRect(bounds());
}

void Slider::setValue(float value) {
  position_ = std::clamp(value, minimum_, maximum_);
  contentsChanged();
}

std::optional<std::string> Slider::accessibilityValue() const {
  if (value_) return value_;
  const float travel = maximum_ - minimum_;
  const float share = travel > 0 ? (position_ - minimum_) / travel : 0;
  return std::to_string(static_cast<int>(std::lround(share * 100))) + "%";
}

void Slider::drawRect(cg::Context& context, cg::Rect rect) {
  View::drawRect(context, rect);
  const cg::Rect b = bounds();
  context.setFillColor(kTint.resolvedColorWithStyle(userInterfaceStyle()));
  const float travel = maximum_ - minimum_;
  const double share = travel > 0 ? (position_ - minimum_) / travel : 0;
  context.fillRect(cg::Rect::make(b.minX(), b.midY() - 2, b.width() * share, 4));
}

void ActivityIndicatorView::startAnimating() {
  layer().addAnimation("rotation", std::numeric_limits<double>::infinity());
}

void ActivityIndicatorView::stopAnimating() {
  layer().removeAnimationForKey("rotation");
}

ScrollView::ScrollView(cg::Rect frame) : View(frame) {
  setClipsToBounds(true);
}

TableViewCell::TableViewCell(cg::Rect frame)
    : View(frame),
      content_(makeView<View>(cg::Rect::make(0, 0, frame.width(), frame.height()))),
      label_(makeView<Label>(cg::Rect::make(16, 0, std::max(0.0, frame.width() - 32),
                                            frame.height()))) {
  addSubview(content_);
  content_->addSubview(label_);
}

void TableView::setRows(const std::vector<std::string>& texts) {
  for (const auto& cell : cells_) cell->removeFromSuperview();
  cells_.clear();
  const double width = frame().width();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto cell = makeView<TableViewCell>(
        cg::Rect::make(0, rowHeight_ * static_cast<double>(i), width, rowHeight_));
    cell->textLabel()->setText(texts[i]);
    addSubview(cell);
    cells_.push_back(cell);
  }
  setContentSize({width, rowHeight_ * static_cast<double>(texts.size())});
}

}  // namespace platform::uikit
