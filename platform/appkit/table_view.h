// Table views (view-based): one row view per row, each holding a cell view per column with a
// label showing the data source's value. The table is flipped; row r lies at y = r * rowHeight.
// Selection: clicking a row, the arrow keys and an accessibility selection of a row ask the
// delegate (`shouldSelectRow`) as a user's selection does; `selectRowIndexes` selects whatever it
// is told, as the platform's programmatic selection does. A selection change tells the delegate.
// Accessibility: the table is a table ("AXTable") whose children are its rows ("AXRow") and
// columns ("AXColumn"); a row's children are its cells ("AXCell"), each holding its label.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

namespace platform::appkit {

class TableView;

using IndexSet = std::set<long>;

class TableColumn : public foundation::Object {
 public:
  TableColumn(std::string identifier, double width)
      : identifier_(std::move(identifier)), width_(width) {}
  const std::string& identifier() const { return identifier_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  double width() const { return width_; }
  void setWidth(double width) { width_ = width; }
  std::string_view className() const override { return "NSTableColumn"; }

 private:
  std::string identifier_;
  std::string title_;
  double width_;
};

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual long numberOfRowsInTableView(TableView& table) = 0;
  virtual std::string objectValue(TableView& table, const TableColumn& column, long row) = 0;
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  virtual bool shouldSelectRow(TableView& /*table*/, long /*row*/) { return true; }
  virtual void selectionDidChange(TableView& /*table*/) {}
};

class TableCellView : public View {
 public:
  explicit TableCellView(cg::Rect frame);
  std::shared_ptr<TextField> textField() const { return label_; }
  bool isAccessibilityElement() const override;
  std::optional<std::string> accessibilityRole() const override;
  std::string_view className() const override { return "NSTableCellView"; }

 private:
  std::shared_ptr<TextField> label_;
};

class TableRowView : public View {
 public:
  TableRowView(cg::Rect frame, long row) : View(frame), row_(row) {}
  long row() const { return row_; }
  bool isSelected() const;
  std::shared_ptr<TableView> tableView() const;

  void drawRect(cg::Rect dirtyRect) override;
  bool isAccessibilityElement() const override;
  std::optional<std::string> accessibilityRole() const override;
  std::optional<std::string> accessibilitySubrole() const override;
  bool isAccessibilitySelected() const override;
  // Selects (or deselects) the row through the table, as a user's selection: the delegate may
  // refuse.
  void setAccessibilitySelected(bool selected) override;
  std::string_view className() const override { return "NSTableRowView"; }

 private:
  long row_;
};

class TableView : public Control {
 public:
  static std::shared_ptr<TableView> make(cg::Rect frame) {
    return std::make_shared<TableView>(frame);
  }
  explicit TableView(cg::Rect frame);

  void addTableColumn(std::shared_ptr<TableColumn> column);
  const std::vector<std::shared_ptr<TableColumn>>& tableColumns() const { return columns_; }
  // Held weakly.
  void setDataSource(const std::shared_ptr<TableViewDataSource>& source) { source_ = source; }
  void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) { delegate_ = delegate; }
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  // Asks the data source again and rebuilds the rows; the table's height becomes that of its
  // rows (at least its clip view's).
  void reloadData();
  long numberOfRows() const { return static_cast<long>(rows_.size()); }
  cg::Rect rectOfRow(long row) const;
  // The row at a point in the table's coordinates, or -1.
  long rowAtPoint(cg::Point point) const;
  std::shared_ptr<TableRowView> rowViewAtRow(long row) const;

  const IndexSet& selectedRowIndexes() const { return selection_; }
  long selectedRow() const { return selection_.empty() ? -1 : *selection_.rbegin(); }
  void selectRowIndexes(const IndexSet& indexes, bool extend);
  void deselectAll();
  bool allowsMultipleSelection() const { return multiple_; }
  void setAllowsMultipleSelection(bool allows) { multiple_ = allows; }
  // A selection the way a user makes it: the delegate is asked first; false when it refused.
  bool userSelectRow(long row);
  void scrollRowToVisible(long row);
  long clickedRow() const { return clickedRow_; }

  bool isFlipped() const override { return true; }
  bool acceptsFirstResponder() const override { return true; }
  void mouseDown(const Event& event) override;
  void mouseUp(const Event& /*event*/) override {}
  void keyDown(const Event& event) override;
  void drawRect(cg::Rect dirtyRect) override;

  std::optional<std::string> accessibilityRole() const override;
  std::vector<foundation::Id> accessibilityChildren() const override;
  std::string_view className() const override { return "NSTableView"; }

 private:
  // Redraws the rows; tells the delegate when `notify`.
  void selectionChanged(bool notify = true);
  std::vector<std::shared_ptr<TableColumn>> columns_;
  std::vector<std::shared_ptr<TableRowView>> rows_;
  mutable std::vector<foundation::Id> columnElements_;
  std::weak_ptr<TableViewDataSource> source_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double rowHeight_ = 24;
  IndexSet selection_;
  bool multiple_ = false;
  long clickedRow_ = -1;
};

}  // namespace platform::appkit
