/*
 * Builds the table's rows from its data source, keeps one set of selected row indexes and turns
 * clicks, keys and accessibility requests into changes of it. reloadData is the only place that
 * makes row and cell views, so new columns, widths or values show after the next call to it. Row
 * views store just their index and look up their selected state in the table. User paths go
 * through userSelectRow, which asks the delegate, while selectRowIndexes doesn't; both end in
 * selectionChanged, which restyles the labels and then reports.
 */
#include "platform/appkit/table_view.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/appkit/graphics.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {

TableCellView::TableCellView(cg::Rect frame) : View(frame) {
  label_ = TextField::labelWithString("");
  // The label is 16 points high and centred: in a 100 by 24 cell it gets y = 4 and width 92. This
  // replaces the size labelWithString gave it.
  label_->setFrame(cg::Rect::make(4, (frame.height() - 16) / 2, frame.width() - 8, 16));
  addSubview(label_);
}

bool TableCellView::isAccessibilityElement() const { return elementSetting().value_or(true); }

// A role set explicitly on the element wins over the built-in one; the other role and subrole
// overrides here follow the same order.
std::optional<std::string> TableCellView::accessibilityRole() const {
  if (auto role = Accessible::accessibilityRole()) return role;
  return "AXCell";
}

// Null once reloadData has taken the row out of the table, so a row view kept from before a reload
// reports itself unselected.
std::shared_ptr<TableView> TableRowView::tableView() const {
  auto* table = dynamic_cast<TableView*>(superview());
  return table ? foundation::retain(table) : nullptr;
}

bool TableRowView::isSelected() const {
  auto table = tableView();
  return table && table->selectedRowIndexes().contains(row_);
}

// An unselected row paints nothing, which lets the table's own background show through.
void TableRowView::drawRect(cg::Rect /*dirtyRect*/) {
  if (!isSelected()) return;
  Color::selectedContentBackgroundColor()->setFill();
  rectFill(bounds());
}

bool TableRowView::isAccessibilityElement() const { return elementSetting().value_or(true); }

std::optional<std::string> TableRowView::accessibilityRole() const {
  if (auto role = Accessible::accessibilityRole()) return role;
  return "AXRow";
}

std::optional<std::string> TableRowView::accessibilitySubrole() const {
  if (auto subrole = Accessible::accessibilitySubrole()) return subrole;
  return "AXTableRow";
}

bool TableRowView::isAccessibilitySelected() const { return isSelected(); }

// Deselecting goes through selectRowIndexes, so shouldSelectRow is not asked, though the delegate
// still hears of the change.
void TableRowView::setAccessibilitySelected(bool selected) {
  auto table = tableView();
  if (!table) return;
  if (selected) {
    table->userSelectRow(row_);
  } else if (isSelected()) {
    // A copy is needed: selectRowIndexes compares the new set with the table's current one to
    // detect a change.
    IndexSet rest = table->selectedRowIndexes();
    rest.erase(row_);
    table->selectRowIndexes(rest, false);
  }
}

TableView::TableView(cg::Rect frame) : Control(frame) {}

// columnElements_ and columns_ must stay parallel, since reloadData pairs them by index. The
// element's height stays 0 until then.
void TableView::addTableColumn(std::shared_ptr<TableColumn> column) {
  double x = 0;
  for (const auto& c : columns_) x += c->width();
  auto element = AccessibilityElement::make("AXColumn");
  element->setAccessibilityParent(foundation::retain(this));
  element->setAccessibilityFrameInParentSpace(cg::Rect::make(x, 0, column->width(), 0));
  columnElements_.push_back(element);
  columns_.push_back(std::move(column));
}

// Row frames are computed only in reloadData, so a new height needs a full rebuild, which also
// queries the data source again.
void TableView::setRowHeight(double height) {
  rowHeight_ = height;
  reloadData();
}

void TableView::reloadData() {
  foundation::checkMainThread("-[NSTableView reloadData]");
  for (auto& row : rows_) row->removeFromSuperview();
  rows_.clear();
  auto source = source_.lock();
  // Without a source the count is 0, so the loop below never dereferences a null source. A
  // negative answer also becomes 0.
  long count = source ? std::max(0L, source->numberOfRowsInTableView(*this)) : 0;
  double width = 0;
  for (const auto& c : columns_) width += c->width();
  // The frame's present width is a lower limit, so a reload never narrows the table: columns of
  // 100 and 150 in a 300 point frame give 300.
  width = std::max(width, frame().width());
  double height = rowHeight_ * static_cast<double>(count);
  if (auto clip = dynamic_cast<ClipView*>(superview())) {
    // A short table still fills its clip view: 3 rows of 24 need 72, but a clip 200 high makes the
    // table 200.
    height = std::max(height, clip->bounds().height());
  }
  setFrameSize({width, height});
  for (long r = 0; r < count; ++r) {
    auto row = std::make_shared<TableRowView>(
        cg::Rect::make(0, rowHeight_ * static_cast<double>(r), width, rowHeight_), r);
    double x = 0;
    for (const auto& column : columns_) {
      auto cell =
          std::make_shared<TableCellView>(cg::Rect::make(x, 0, column->width(), rowHeight_));
      cell->textField()->setStringValue(source->objectValue(*this, *column, r));
      row->addSubview(cell);
      x += column->width();
    }
    addSubview(row);
    rows_.push_back(row);
  }
  // Column elements run the table's height.
  double x = 0;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    auto* element = static_cast<AccessibilityElement*>(columnElements_[i].get());
    element->setAccessibilityFrameInParentSpace(
        cg::Rect::make(x, 0, columns_[i]->width(), frame().height()));
    x += columns_[i]->width();
  }
  // Entries are only removed here, so comparing sizes is enough to tell whether the selection
  // changed. selectionChanged runs either way because the new labels need their background style.
  std::size_t before = selection_.size();
  std::erase_if(selection_, [count](long r) { return r >= count; });
  selectionChanged(selection_.size() != before);
}

cg::Rect TableView::rectOfRow(long row) const {
  return cg::Rect::make(0, rowHeight_ * static_cast<double>(row), bounds().width(), rowHeight_);
}

// Rows include their top edge but not their bottom one: with 3 rows of 24, y = 50 gives row 2 and
// y = 72 gives -1, as does the empty space below the last row.
long TableView::rowAtPoint(cg::Point point) const {
  if (point.y < 0 || point.x < bounds().minX() || point.x >= bounds().maxX()) return -1;
  auto row = static_cast<long>(std::floor(point.y / rowHeight_));
  return row < numberOfRows() ? row : -1;
}

std::shared_ptr<TableRowView> TableView::rowViewAtRow(long row) const {
  // The range check must come before the cast, which would turn a negative row into a huge index.
  if (row < 0 || row >= numberOfRows()) return nullptr;
  return rows_[static_cast<std::size_t>(row)];
}

// Out-of-range indexes are dropped: with 3 rows, {1, 9} selects {1}. An unchanged result returns
// early without telling the delegate.
void TableView::selectRowIndexes(const IndexSet& indexes, bool extend) {
  foundation::checkMainThread("-[NSTableView selectRowIndexes:byExtendingSelection:]");
  std::string list;
  for (long r : indexes) list += (list.empty() ? "" : ",") + std::to_string(r);
  // Records the request as given, before filtering, for example "{1,9} 0".
  foundation::record(fmt::format("NSTableView selectRowIndexes:byExtendingSelection: {{{}}} {}",
                                 list, extend ? 1 : 0));
  IndexSet next = extend ? selection_ : IndexSet{};
  for (long r : indexes) {
    if (r >= 0 && r < numberOfRows()) next.insert(r);
  }
  if (next == selection_) return;
  selection_ = std::move(next);
  selectionChanged();
}

void TableView::deselectAll() { selectRowIndexes({}, false); }

// Replaces the whole selection with this row. A row already selected alone still asks the delegate
// and returns true, but reports no change.
bool TableView::userSelectRow(long row) {
  if (row < 0 || row >= numberOfRows()) return false;
  if (auto delegate = delegate_.lock(); delegate && !delegate->shouldSelectRow(*this, row)) {
    return false;
  }
  if (selection_ != IndexSet{row}) {
    selection_ = {row};
    selectionChanged();
  }
  return true;
}

// Expects selection_ to be final already. The delegate is called last, when the rows and labels
// agree with the new selection.
void TableView::selectionChanged(bool notify) {
  for (const auto& row : rows_) {
    bool selected = selection_.contains(row->row());
    row->setNeedsDisplay(true);
    for (const auto& cell : row->subviews()) {
      if (auto* c = dynamic_cast<TableCellView*>(cell.get())) {
        c->textField()->setBackgroundStyle(selected ? BackgroundStyle::emphasized
                                                    : BackgroundStyle::normal);
      }
    }
  }
  if (!notify) return;
  if (auto delegate = delegate_.lock()) delegate->selectionDidChange(*this);
}

void TableView::scrollRowToVisible(long row) {
  foundation::record(fmt::format("NSTableView scrollRowToVisible: {}", row));
  if (row < 0 || row >= numberOfRows()) return;
  scrollRectToVisible(rectOfRow(row));
}

// clickedRow_ is set before the selection and the action so that both callbacks can read it. The
// action is sent even when the delegate refuses the row or the click misses all rows; a miss
// leaves the selection as it was.
void TableView::mouseDown(const Event& event) {
  if (!isEnabled()) return;
  // A click on a row's contents reaches the table through the responder chain.
  if (auto owner = window(); owner && owner->firstResponder() != this) {
    owner->makeFirstResponder(this);
  }
  long row = rowAtPoint(convertPointFromView(event.locationInWindow(), nullptr));
  clickedRow_ = row;
  if (row >= 0) userSelectRow(row);
  sendAction();
}

// Code 125 steps down a row and 126 up; other keys go to Control.
void TableView::keyDown(const Event& event) {
  long step = event.keyCode() == 125 ? 1 : event.keyCode() == 126 ? -1 : 0;
  if (step == 0) {
    Control::keyDown(event);
    return;
  }
  long current = selectedRow();
  // With nothing selected, down starts at row 0 and up at the last row; in an empty table both
  // fall outside the range. selectedRow is the highest index, so down from {1, 4} tries row 5
  // alone.
  long next = current < 0 ? (step > 0 ? 0 : numberOfRows() - 1) : current + step;
  if (next < 0 || next >= numberOfRows()) return;
  // A refused row stops the move: the next one is not tried and nothing scrolls.
  if (userSelectRow(next)) scrollRowToVisible(next);
}

void TableView::drawRect(cg::Rect dirtyRect) {
  Color::controlBackgroundColor()->setFill();
  rectFill(dirtyRect.intersection(bounds()));
}

std::optional<std::string> TableView::accessibilityRole() const {
  if (auto role = Accessible::accessibilityRole()) return role;
  return "AXTable";
}

// Explicitly set children replace the whole list; otherwise the column elements follow the
// subviews' elements.
std::vector<foundation::Id> TableView::accessibilityChildren() const {
  if (hasChildrenSetting()) return Accessible::accessibilityChildren();
  auto out = unignoredSubviewElements();
  out.insert(out.end(), columnElements_.begin(), columnElements_.end());
  return out;
}

}  // namespace platform::appkit
