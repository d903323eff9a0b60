/*
 * Implements the toolkit's controls and lists on top of View. Touches arrive at a control, which
 * tracks them and turns them into control events; subclasses add their own meaning in
 * touchUpInside. Text field and text view share one editor and wrap its start, change and end with
 * drawing updates, delegate calls and, for the field, control events. Cells look up the view tree
 * for their list, which selects the row and then tells its delegate. Delegates are asked whether
 * they respond to a selector before it is sent. The file also answers which system version is
 * simulated.
 */
#include "platform/uikit/controls.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/cg/text.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/touch.h"
#include "platform/uikit/window.h"

namespace platform::uikit {

namespace {

const Color kTint = Color::hex(0x007AFF);

// One line of text from the top-left corner of `box`, centred vertically.
void drawLine(cg::Context& context, std::string_view text, cg::Rect box, double size,
              cg::Color color) {
  // Half the spare height goes above the line: a 30 point box with a 20 point line starts 5 points
  // down. A line taller than the box starts at its top edge, not above it.
  const double top = box.minY() + std::max(0.0, (box.height() - cg::textLineHeight(size)) / 2);
  cg::drawText(context, text, {box.minX(), top}, size, color, true);
}

std::string bullets(std::string_view text) {
  std::string out;
  // Counts glyphs rather than bytes, so a character of several bytes still gives one bullet.
  for (std::size_t i = cg::glyphCount(text); i > 0; --i) out += "\u2022";
  return out;
}

}  // namespace

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  contentsChanged();
}

void Control::addAction(ControlEvents events, Action action) {
  actions_.emplace_back(events, std::move(action));
}

// The union of all registered masks, 0 when there are no actions.
ControlEvents Control::allControlEvents() const {
  ControlEvents all = 0;
  for (const auto& [events, action] : actions_) all |= events;
  return all;
}

// Runs, in the order of registration, each action whose mask shares a bit with the events, and
// passes it only the shared bits. An action registered for two events thus learns which of them
// happened.
void Control::sendActionsForControlEvents(ControlEvents events) {
  foundation::record(fmt::format("sendActionsForControlEvents: {:#x} {}", events, className()));
  // An action may drop the last outside reference to this control; this one keeps it alive until
  // the loop is done.
  auto keep = shared_from_this();
  // Iterates over a copy, because an action that registers another would otherwise invalidate the
  // loop. One added meanwhile runs from the next event on.
  const auto actions = actions_;
  for (const auto& [mask, action] : actions) {
    if ((mask & events) != 0) action(*this, mask & events);
  }
}

namespace {

// How far outside its bounds a lifted finger still counts as inside a control.
constexpr double kTouchSlack = 70;

}  // namespace

void Control::touchesBegan(Touch& /*touch*/) {
  if (!enabled_) return;
  // Marks a touch that began while the control was enabled. Without this mark the end or
  // cancellation of a touch sends nothing.
  tracking_ = true;
  highlighted_ = true;
  sendActionsForControlEvents(controlEvent::touchDown);
}

// Movement changes neither tracking nor highlight; where the finger was counts only when it is
// lifted.
void Control::touchesMoved(Touch& /*touch*/) {}

void Control::touchesEnded(Touch& touch) {
  if (!enabled_ || !tracking_) return;
  tracking_ = false;
  highlighted_ = false;
  const cg::Rect b = bounds();
  // Widened on all four sides: for a 100 by 30 control, x from -70 to 170 and y from -70 to 100
  // count as inside.
  const cg::Rect slack = cg::Rect::make(b.minX() - kTouchSlack, b.minY() - kTouchSlack,
                                        b.width() + 2 * kTouchSlack, b.height() + 2 * kTouchSlack);
  if (slack.contains(touch.locationInView(this))) {
    sendActionsForControlEvents(controlEvent::touchUpInside);
    // The hook runs after the touchUpInside actions. On a switch, those actions therefore still
    // see the old state, while the valueChanged ones see the new.
    touchUpInside();
  } else {
    sendActionsForControlEvents(controlEvent::touchUpOutside);
  }
}

void Control::touchesCancelled(Touch& /*touch*/) {
  // Does not ask whether the control is enabled, so one that was disabled during the touch still
  // gives up its highlight.
  if (!tracking_) return;
  tracking_ = false;
  highlighted_ = false;
  sendActionsForControlEvents(controlEvent::touchCancel);
}

AccessibilityTraits Control::accessibilityTraits() const {
  AccessibilityTraits traits = traits_.value_or(traitNone);
  // Added even to traits that were set explicitly, so a disabled control reports itself as
  // disabled whatever traits it was given.
  if (!enabled_) traits |= traitNotEnabled;
  return traits;
}

// Labels let touches pass to the view behind them; a button's or cell's text would otherwise
// swallow them. The setting can be turned on again for a single label.
Label::Label(cg::Rect frame) : View(frame) { setUserInteractionEnabled(false); }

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
  // The title label mirrors the title for callers that read it; drawing uses the title itself and
  // takes only the font from the label.
  titleLabel_->setText(title_);
  contentsChanged();
}

// A completed tap gives two events in this order: touchUpInside from the base class, then this
// one.
void Button::touchUpInside() { sendActionsForControlEvents(controlEvent::primaryActionTriggered); }

// An explicitly set label wins, then the plain title, then the one from the configuration.
std::optional<std::string> Button::accessibilityLabel() const {
  if (label_) return label_;
  return title_ ? title_ : configurationTitle_;
}

AccessibilityTraits Button::accessibilityTraits() const {
  // The button trait is only a default: traits that were set explicitly replace it.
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
  // The editor has no notion of a missing text, so none becomes the empty string.
  setEditorText(text.value_or(""));
  contentsChanged();
}

std::optional<std::string> TextField::accessibilityValue() const {
  // A value set explicitly is returned as it is, before the secure setting is looked at.
  if (value_) return value_;
  if (secure_) return bullets(editorText());
  return editorText();
}

// Sends the selector with the field as its argument and returns the answer. The fallback is used
// when the delegate is gone, does not implement the selector or answers with something other than
// a bool. Callers that only notify ignore the result.
bool TextField::tellDelegate(std::string_view selector, bool otherwise) {
  auto delegate = delegate_.lock();
  if (!delegate || !delegate->respondsToSelector(selector)) return otherwise;
  const auto answer = delegate->performSelector(selector, {shared_from_this()});
  if (const bool* b = std::get_if<bool>(&answer)) return *b;
  return otherwise;
}

bool TextField::becomeFirstResponder() {
  // Asking again while editing succeeds without repeating the delegate calls and events.
  if (isFirstResponder()) return true;
  // The delegate is asked before anything changes, so a refusal leaves nothing to undo.
  if (!canBecomeFirstResponder() || !tellDelegate("textFieldShouldBeginEditing:", true)) {
    return false;
  }
  if (!Control::becomeFirstResponder()) return false;
  // Editing has started before the delegate and the actions hear of it, so they may already work
  // with the selection.
  beginEditing();
  tellDelegate("textFieldDidBeginEditing:", true);
  sendActionsForControlEvents(controlEvent::editingDidBegin);
  return true;
}

bool TextField::resignFirstResponder() {
  // Read before the base class gives up the status. A field that was not editing must not report
  // an end.
  const bool was = isFirstResponder();
  Control::resignFirstResponder();
  if (was) {
    endEditing();
    tellDelegate("textFieldDidEndEditing:", true);
    sendActionsForControlEvents(controlEvent::editingDidEnd);
  }
  return true;
}

void TextField::returnKeyPressed() {
  // Without a delegate method the answer is true and both events go out; a delegate that answers
  // false suppresses both.
  if (!tellDelegate("textFieldShouldReturn:", true)) return;
  sendActionsForControlEvents(controlEvent::editingDidEndOnExit);
  sendActionsForControlEvents(controlEvent::primaryActionTriggered);
}

void TextField::textDidChange() {
  contentsChanged();
  sendActionsForControlEvents(controlEvent::editingChanged);
}

// A notification only; no control event goes with it.
void TextField::selectionDidChange() { tellDelegate("textFieldDidChangeSelection:", true); }

namespace {

bool isEditAction(std::string_view selector) {
  return selector == "selectAll:" || selector == "copy:" || selector == "cut:" ||
         selector == "paste:";
}

// The edit actions as methods of an editing view's class.
const foundation::MethodTable& editMethods() {
  // Built once on first use and shared by text fields and text views.
  static const foundation::MethodTable table = [] {
    foundation::MethodTable t;
    for (const char* selector : {"selectAll:", "copy:", "cut:", "paste:"}) {
      // The captured pointer stays valid because it points at a string literal. The cast goes
      // sideways from the object to its editor part, and an object without one is left alone.
      t.add(selector, [selector](foundation::Object& o, foundation::Arguments) {
        if (auto* editor = dynamic_cast<TextEditor*>(&o)) editor->performEdit(selector);
        return foundation::Argument{};
      });
    }
    return t;
  }();
  return table;
}

}  // namespace

bool TextField::canPerformAction(std::string_view selector, const foundation::Id& sender) const {
  // The edit actions are decided here alone: the view must be first responder and the editor must
  // agree. Other selectors go to the base class.
  if (isEditAction(selector)) return isFirstResponder() && canEdit(selector);
  return Control::canPerformAction(selector, sender);
}

const foundation::Implementation* TextField::instanceMethod(std::string_view selector) const {
  // The edit table is searched before the base class, which is how performSelector("copy:") ends
  // up in the editor.
  if (auto* method = editMethods().find(selector)) return method;
  return Control::instanceMethod(selector);
}

void TextField::drawRect(cg::Context& context, cg::Rect rect) {
  View::drawRect(context, rect);
  const double size = font_.value_or(Font{17}).pointSize;
  const UserInterfaceStyle style = userInterfaceStyle();
  if (hasText()) {
    // Draws the same bullets that accessibility reports, so a secure field shows its length but
    // not its text.
    drawLine(context, secure_ ? bullets(editorText()) : editorText(), bounds(), size,
             Color::labelColor().resolvedColorWithStyle(style));
  } else if (placeholder_) {
    drawLine(context, *placeholder_, bounds(), size,
             Color::placeholderTextColor().resolvedColorWithStyle(style));
  }
}

void TextView::setText(std::optional<std::string> text) {
  setEditorText(text.value_or(""));
  // A new text may have another number of lines, so the scrollable height is worked out again.
  fitContent();
  contentsChanged();
}

void TextView::fitContent() {
  constexpr double kTextInset = 8;
  // Only newlines make lines. Empty text counts as one line, and "ab\ncdef\ng" has two newlines
  // and so three lines, giving 16 points of inset plus three line heights.
  const auto lines = std::count(editorText().begin(), editorText().end(), '\n') + 1;
  const double lineHeight = cg::textLineHeight(font_.value_or(Font{17}).pointSize);
  setContentSize({bounds().width(), 2 * kTextInset + static_cast<double>(lines) * lineHeight});
}

void TextView::tellDelegate(std::string_view selector) {
  auto d = delegate();
  // The text view has only notifications to send, so unlike the field's version there is no answer
  // to hand back.
  if (d && d->respondsToSelector(selector)) d->performSelector(selector, {shared_from_this()});
}

bool TextView::becomeFirstResponder() {
  // Also reached by tapping a view that is being edited already, which must not announce a second
  // beginning.
  if (isFirstResponder()) return true;
  if (!View::becomeFirstResponder()) return false;
  beginEditing();
  tellDelegate("textViewDidBeginEditing:");
  return true;
}

bool TextView::resignFirstResponder() {
  // Remembered before the base class clears it, so that the end of editing is told only after a
  // beginning.
  const bool was = isFirstResponder();
  View::resignFirstResponder();
  if (was) {
    endEditing();
    tellDelegate("textViewDidEndEditing:");
  }
  return true;
}

void TextView::textDidChange() {
  // The size is brought up to date before the delegate is told, so its handler reads the new
  // content height.
  fitContent();
  contentsChanged();
  tellDelegate("textViewDidChange:");
}

void TextView::selectionDidChange() { tellDelegate("textViewDidChangeSelection:"); }

bool TextView::canPerformAction(std::string_view selector, const foundation::Id& sender) const {
  if (isEditAction(selector)) return isFirstResponder() && canEdit(selector);
  return View::canPerformAction(selector, sender);
}

const foundation::Implementation* TextView::instanceMethod(std::string_view selector) const {
  if (auto* method = editMethods().find(selector)) return method;
  return View::instanceMethod(selector);
}

void TextView::touchesEnded(Touch& /*touch*/) {
  // Lifting the finger starts editing; a view that is not editable ignores the tap.
  if (editable_) becomeFirstResponder();
}

void TextView::drawRect(cg::Context& context, cg::Rect rect) {
  View::drawRect(context, rect);
  if (hasText()) {
    drawLine(context, editorText(), bounds(), font_.value_or(Font{17}).pointSize,
             Color::labelColor().resolvedColorWithStyle(userInterfaceStyle()));
  }
}

void Switch::setOn(bool on) {
  on_ = on;
  contentsChanged();
}

void Switch::touchUpInside() {
  // Flips first, so that actions for valueChanged read the new state. Calling setOn directly sends
  // no events.
  setOn(!on_);
  sendActionsForControlEvents(controlEvent::valueChanged);
  sendActionsForControlEvents(controlEvent::primaryActionTriggered);
}

void Switch::drawRect(cg::Context& context, cg::Rect rect) {
  View::drawRect(context, rect);
  context.setFillColor(on_ ? cg::Color{0.2, 0.78, 0.35, 1} : cg::Color{0.47, 0.47, 0.5, 0.16});
  context.fillRect(bounds());
}

void Slider::setValue(float value) {
  // Values outside the range are pulled to its nearer end: 12 in a range of 0 to 10 becomes 10.
  // The minimum must not exceed the maximum, as std::clamp requires.
  position_ = std::clamp(value, minimum_, maximum_);
  contentsChanged();
}

std::optional<std::string> Slider::accessibilityValue() const {
  if (value_) return value_;
  const float travel = maximum_ - minimum_;
  // The share of the way from minimum to maximum: 2.5 in a range of 0 to 10 reads "25%". A range
  // without width counts as 0 and avoids dividing by zero.
  const float share = travel > 0 ? (position_ - minimum_) / travel : 0;
  return std::to_string(static_cast<int>(std::lround(share * 100))) + "%";
}

void Slider::drawRect(cg::Context& context, cg::Rect rect) {
  View::drawRect(context, rect);
  const cg::Rect b = bounds();
  context.setFillColor(kTint.resolvedColorWithStyle(userInterfaceStyle()));
  const float travel = maximum_ - minimum_;
  const double share = travel > 0 ? (position_ - minimum_) / travel : 0;
  // A bar 4 points high around the vertical middle, filled from the left edge up to the current
  // share.
  context.fillRect(cg::Rect::make(b.minX(), b.midY() - 2, b.width() * share, 4));
}

void ActivityIndicatorView::startAnimating() {
  // An endless duration keeps the key in the layer until stopAnimating removes it.
  layer().addAnimation("rotation", std::numeric_limits<double>::infinity());
}

void ActivityIndicatorView::stopAnimating() { layer().removeAnimationForKey("rotation"); }

// Content is usually larger than the view and must not be drawn outside it.
ScrollView::ScrollView(cg::Rect frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentOffset(cg::Point offset, bool animated) {
  foundation::record(
      fmt::format("setContentOffset:({}, {}) animated:{}", offset.x, offset.y, animated ? 1 : 0));
  // Whether the move is animated reaches only the record; the offset is handed on without it.
  setContentOffset(offset);
}

void ScrollView::beginDragging(cg::Point fingerDown) {
  // Start and end begin at the same point, so a drag that has not moved yet has no length.
  dragStart_ = fingerDown;
  dragEnd_ = fingerDown;
  auto d = delegate();
  if (d && d->respondsToSelector("scrollViewWillBeginDragging:")) {
    d->performSelector("scrollViewWillBeginDragging:", {shared_from_this()});
  }
}

// The end point is stored before the delegate is called. It is always told that no deceleration
// follows.
void ScrollView::endDragging(cg::Point fingerUp) {
  dragEnd_ = fingerUp;
  auto d = delegate();
  if (d && d->respondsToSelector("scrollViewDidEndDragging:willDecelerate:")) {
    d->performSelector("scrollViewDidEndDragging:willDecelerate:", {shared_from_this(), false});
  }
}

// Limits an offset to the scrollable range. With content 300 high in a view 100 high and no
// insets, y runs from 0 to 200; a top inset of 20 lets it start at -20.
cg::Point ScrollView::clampedOffset(cg::Point offset) const {
  const EdgeInsets in = adjustedContentInset();
  const cg::Size size = bounds().size;
  // The outer maximum covers content smaller than the view: the range shrinks to one point at the
  // leading edge instead of turning around.
  const double maxX = std::max(-in.left, contentSize_.width - size.width + in.right);
  const double maxY = std::max(-in.top, contentSize_.height - size.height + in.bottom);
  return {std::min(std::max(offset.x, -in.left), maxX),
          std::min(std::max(offset.y, -in.top), maxY)};
}

// The label sits in the content view with a margin of 16 on both sides: 390 wide gives 358. A cell
// narrower than 32 gets a label of width 0, not a negative one.
TableViewCell::TableViewCell(cg::Rect frame)
    : View(frame),
      content_(makeView<View>(cg::Rect::make(0, 0, frame.width(), frame.height()))),
      label_(makeView<Label>(
          cg::Rect::make(16, 0, std::max(0.0, frame.width() - 32), frame.height()))) {
  addSubview(content_);
  content_->addSubview(label_);
}

namespace {

// The nearest ancestor of `view` of type T (the view itself is not one).
template <typename T>
T* ancestor(const View& view) {
  // Searches upwards through any number of views between, and returns null when the cell is in no
  // such list.
  for (View* v = view.superview(); v != nullptr; v = v->superview()) {
    if (auto* found = dynamic_cast<T*>(v)) return found;
  }
  return nullptr;
}

void tellListDelegate(const foundation::Id& delegate, std::string_view selector,
                      const foundation::Id& list, const std::shared_ptr<IndexPath>& path) {
  if (delegate && delegate->respondsToSelector(selector)) {
    delegate->performSelector(selector, {list, foundation::Id(path)});
  }
}

}  // namespace

void TableViewCell::touchesEnded(Touch& /*touch*/) {
  // The cell holds no pointer to its table, so one that has been removed from it simply finds none
  // and ignores the touch.
  if (auto* table = ancestor<TableView>(*this)) table->userSelected(*this);
}

void TableView::setRows(const std::vector<std::string>& texts) {
  // The old cells have to leave the view tree before the list is cleared; otherwise they would
  // stay behind as subviews that no index path reaches.
  for (const auto& cell : cells_) cell->removeFromSuperview();
  cells_.clear();
  // The selection is a row number, which would point at an unrelated text in the new rows.
  selected_.reset();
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

// Compares by identity, not by text, so rows with equal texts stay distinct. There is a single
// section, 0; a cell that is not in the table gives null.
std::shared_ptr<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i].get() == cell) return std::make_shared<IndexPath>(0, static_cast<long>(i));
  }
  return nullptr;
}

std::shared_ptr<IndexPath> TableView::indexPathForSelectedRow() const {
  return selected_ ? std::make_shared<IndexPath>(0, *selected_) : nullptr;
}

// Leaves exactly the given row selected. A null path clears the selection and is recorded as row
// -1; a row beyond the end also leaves nothing selected. The delegate is not told: only
// userSelected does that.
void TableView::selectRowAtIndexPath(const std::shared_ptr<IndexPath>& path, bool animated,
                                     long scrollPosition) {
  foundation::record(fmt::format("selectRowAtIndexPath:{} animated:{} scrollPosition:{}",
                                 path ? path->row() : -1, animated ? 1 : 0, scrollPosition));
  selected_.reset();
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const bool on = path && path->row() == static_cast<long>(i);
    cells_[i]->setSelected(on);
    if (on) selected_ = path->row();
  }
}

void TableView::userSelected(const TableViewCell& cell) {
  auto path = indexPathForCell(&cell);
  // A cell that is no longer among the rows is ignored, without touching the current selection.
  if (!path) return;
  // The selection is made before the delegate hears of it, so it can already ask the table for the
  // selected row.
  selectRowAtIndexPath(path, false, 0);
  tellListDelegate(delegate(), "tableView:didSelectRowAtIndexPath:", shared_from_this(), path);
}

CollectionViewCell::CollectionViewCell(cg::Rect frame)
    : View(frame), label_(makeView<Label>(cg::Rect::make(0, 0, frame.width(), frame.height()))) {
  addSubview(label_);
}

void CollectionViewCell::touchesEnded(Touch& /*touch*/) {
  if (auto* list = ancestor<CollectionView>(*this)) list->userSelected(*this);
}

void CollectionView::setItems(const std::vector<std::string>& texts, cg::Size itemSize) {
  for (const auto& cell : cells_) cell->removeFromSuperview();
  cells_.clear();
  const double width = frame().width();
  // As many whole items as fit across, but at least one, so an item wider than the list still gets
  // a row and nothing divides by zero below. At 390 wide, items of 100 go three to a row.
  const auto perRow = std::max<std::size_t>(1, static_cast<std::size_t>(width / itemSize.width));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto cell = makeView<CollectionViewCell>(cg::Rect::make(
        itemSize.width * static_cast<double>(i % perRow),
        itemSize.height * static_cast<double>(i / perRow), itemSize.width, itemSize.height));
    cell->label()->setText(texts[i]);
    addSubview(cell);
    cells_.push_back(cell);
  }
  // Rounds up so that a partly filled last row counts: 7 items at three to a row give (7 + 2) / 3
  // = 3. No items give no rows.
  const std::size_t rows = (texts.size() + perRow - 1) / perRow;
  setContentSize({width, itemSize.height * static_cast<double>(rows)});
}

std::shared_ptr<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i].get() == cell) return std::make_shared<IndexPath>(0, static_cast<long>(i));
  }
  return nullptr;
}

// The selection lives in the cells themselves, so the paths are collected anew on each call, in
// ascending order.
std::vector<std::shared_ptr<IndexPath>> CollectionView::indexPathsForSelectedItems() const {
  std::vector<std::shared_ptr<IndexPath>> out;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i]->isSelected())
      out.push_back(std::make_shared<IndexPath>(0, static_cast<long>(i)));
  }
  return out;
}

void CollectionView::selectItemAtIndexPath(const std::shared_ptr<IndexPath>& path, bool animated,
                                           long scrollPosition) {
  foundation::record(fmt::format("selectItemAtIndexPath:{} animated:{} scrollPosition:{}",
                                 path ? path->item() : -1, animated ? 1 : 0, scrollPosition));
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    // Sets every cell, not just the chosen one, so the previous selection goes away; a null path
    // clears them all.
    cells_[i]->setSelected(path && path->item() == static_cast<long>(i));
  }
}

void CollectionView::userSelected(const CollectionViewCell& cell) {
  auto path = indexPathForCell(&cell);
  if (!path) return;
  // Same order as in the table: select first, then tell the delegate.
  selectItemAtIndexPath(path, false, 0);
  tellListDelegate(delegate(), "collectionView:didSelectItemAtIndexPath:", shared_from_this(),
                   path);
}

namespace {

// Holds the version set by the switch at the end of this file. Being in an unnamed namespace, it
// can be reached only from here, which is why that switch is defined here too.
std::optional<std::string>& iosVersionOverride() {
  static std::optional<std::string> version;
  return version;
}

}  // namespace

std::string Device::systemVersion() {
  // The switch wins over the environment, and the environment over the default. A variable that is
  // set but empty counts as not set.
  if (iosVersionOverride()) return *iosVersionOverride();
  const char* value = std::getenv("OCULET_PLATFORM_IOS_VERSION");
  return value != nullptr && *value != '\0' ? value : "17.5";
}

bool Device::isAtLeast(long major) {
  // Reading stops at the first dot, so "17.5" compares as 17 and is not at least 18. A text that
  // does not start with a number compares as 0.
  return std::strtol(systemVersion().c_str(), nullptr, 10) >= major;
}

}  // namespace platform::uikit

namespace platform::switches {

// Passing nullopt removes the override and lets the environment or the default decide again.
void setIOSVersion(std::optional<std::string> version) {
  uikit::iosVersionOverride() = std::move(version);
}

}  // namespace platform::switches
