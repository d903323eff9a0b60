/*
 * Selects a row by trying accessibility, then the table view, and clicks in either case. selectRow
 * picks a visible point shared by the row and the pressed node, and tableView finds the table
 * under it. readSelection first judges whether a means worked and later, inside the returned
 * closure, words the final detail.
 */
#include "mac/rows.h"

#include "mac/element_access.h"
#include "mac/walk_context.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"

namespace Oculet::Mac {

namespace appkit = platform::appkit;

namespace {

// The node and this many ancestors are looked at.
constexpr int kRowSearch = 5;

enum class Selection { selected, notSelected, unreadable };

Selection readSelection(const std::shared_ptr<appkit::TableView>& table, std::int64_t row,
                        const Id& element) {
  // The table's own selection is preferred; accessibility is asked only without a table or with a
  // negative row.
  if (table && row >= 0) {
    return table->selectedRowIndexes().contains(static_cast<long>(row)) ? Selection::selected
                                                                        : Selection::notSelected;
  }
  if (!element) return Selection::unreadable;
  auto selected = AXElement(element).selected();
  // No answer is kept apart from "not selected", so the detail doesn't report a failure it can't
  // know of.
  if (!selected) return Selection::unreadable;
  return *selected ? Selection::selected : Selection::notSelected;
}

}  // namespace

Node* enclosingRow(Node& node) {
  Node* at = &node;
  for (int looked = 0; at != nullptr && looked < kRowSearch; ++looked) {
    if (at->role == "row") return at;
    // Stopping at a list keeps a press inside a list nested in a row from selecting the outer row.
    if (at->role == "list" || at->role == "window") return nullptr;
    at = at->parent.lock().get();
  }
  return nullptr;
}

std::optional<std::int64_t> rowIndex(const platform::foundation::Id& element) {
  if (const auto* row = dynamic_cast<const appkit::TableRowView*>(element.get())) {
    if (row->tableView() && row->row() >= 0) return row->row();
  }
  return std::nullopt;
}

std::shared_ptr<appkit::TableView> tableView(CGPoint point, appkit::Window& window) {
  const auto content = window.contentView();
  if (!content) return nullptr;
  // Window points measure y from the top, so an unflipped view needs it turned over: in content
  // 400 high, 30 becomes 370. The next step is needed because hitTest expects its point in the
  // superview's coordinates.
  const double y = content->isFlipped() ? point.y : content->bounds().size.height - point.y;
  const auto inSuperview = content->convertPointToView({point.x, y}, content->superview());
  const std::shared_ptr<appkit::View> hit = content->hitTest(inSuperview);
  // Climbing from the deepest view hit makes the innermost table win.
  for (appkit::View* view = hit.get(); view != nullptr; view = view->superview()) {
    if (auto* table = dynamic_cast<appkit::TableView*>(view)) {
      return platform::foundation::retain(table);
    }
  }
  return nullptr;
}

std::expected<PressOutcome, HarnessError> selectRow(Node& row, Node& pressed,
                                                    appkit::Window& window) {
  const auto content = window.contentView();
  if (!content) return std::unexpected(HarnessError::failed("row is not visible"));
  const auto size = content->bounds().size;
  const CGRect bounds{0, 0, size.width, size.height};
  // Prefers a point on the pressed cell, and falls back to the row's visible part when the cell
  // has none.
  CGRect target = row.frame.intersection(pressed.frame).intersection(bounds);
  if (!target.isUsable()) target = row.frame.intersection(bounds);
  if (!target.isUsable()) return std::unexpected(HarnessError::failed("row is not visible"));
  const CGPoint point = target.center();

  const auto table = tableView(point, window);
  // Stays -1 without a table, and rowAtPoint also gives -1 where there is no row; both make
  // readSelection turn to accessibility.
  std::int64_t index = -1;
  if (table) {
    const auto base = windowPoint(point, window);
    index = table->rowAtPoint(table->convertPointFromView(base, nullptr));
  }
  // The detail names what actually selected the row: accessibility, the table, or else the click.
  std::string means = "with a click";
  const Id element = objectOf(row.element);
  // An accepted request isn't proof, so the selection is read back before accessibility gets the
  // credit.
  if (element && AXElement(element).setSelected(true) &&
      readSelection(table, index, element) == Selection::selected) {
    means = "via accessibility";
  } else if (table && index >= 0) {
    // Passing false replaces the current selection instead of extending it.
    table->selectRowIndexes({static_cast<long>(index)}, false);
    table->scrollRowToVisible(index);
    if (readSelection(table, index, element) == Selection::selected) {
      means = "through its " + className(*table);
    }
  }
  click(point, window);

  const std::string label = row.name ? " \"" + *row.name + "\"" : "";
  // Read back once the click has been delivered: a row that only the click selects counts.
  auto detail = [table, index, element, label, means]() -> std::string {
    switch (readSelection(table, index, element)) {
      case Selection::selected:
        return "selected row" + label + " " + means;
      case Selection::notSelected:
        return "clicked row" + label +
               ", but it isn't selected; try press_key ArrowDown/ArrowUp on its list";
      case Selection::unreadable:
        break;
    }
    return "clicked row" + label + "; its selection can't be read";
  };
  return PressOutcome{"", true, detail};
}

}  // namespace Oculet::Mac
