// The ids of a table's rows follow the rows through scrolling: the id of "Row N" is always its
// table's id and ".rN", wherever the row shows, and a row off screen has no node at all.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/model.h"
#include "mac/tree_walk.h"
#include "platform/appkit/application.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/switches.h"
#include "support/flipped_view.h"

namespace {

using namespace platform;
using cg::Rect;

class ThousandRows : public appkit::TableViewDataSource {
 public:
  long numberOfRowsInTableView(appkit::TableView&) override { return 1000; }
  std::string objectValue(appkit::TableView&, const appkit::TableColumn&, long row) override {
    return fmt::format("Row {}", row + 1);
  }
};

class HarnessTableRows : public ::testing::Test {
 protected:
  void SetUp() override {
    switches::resetAll();
    appkit::Application::sharedApplication().finishLaunching();
    window = appkit::Window::make(Rect::make(100, 100, 400, 300), appkit::windowStyleMaskTitled);
    auto content = std::make_shared<oculet_test::FlippedView>(Rect::make(0, 0, 400, 300));
    window->setContentView(content);
    scroll = appkit::ScrollView::make(Rect::make(20, 20, 300, 200));
    scroll->setHasVerticalScroller(true);
    auto table = appkit::TableView::make(Rect::make(0, 0, 285, 200));
    table->addTableColumn(std::make_shared<appkit::TableColumn>("name", 285));
    table->setDataSource(rows);
    scroll->setDocumentView(table);
    table->reloadData();
    content->addSubview(scroll);
    window->makeKeyAndOrderFront();
  }
  void TearDown() override {
    window.reset();
    switches::resetAll();
  }

  // Checks every row of the tree against where row N lies at the scroll offset, and its name
  // when its label shows; gives the row numbers shown.
  std::set<int> shownRows(double offset) {
    const Oculet::Tree tree = Oculet::Mac::build(*window);
    std::set<int> shown;
    tree.root->walk([&](Oculet::Node& node) {
      if (node.role != "row") return;
      const std::string prefix = node.parent.lock()->id + ".r";
      ASSERT_TRUE(node.id.starts_with(prefix)) << node.id;
      const int number = std::stoi(node.id.substr(prefix.size()));
      EXPECT_DOUBLE_EQ(node.frame.origin.y, 20 + (number - 1) * 24 - offset) << node.id;
      if (node.name) {
        EXPECT_EQ(*node.name, fmt::format("Row {}", number));
      }
      shown.insert(number);
    });
    return shown;
  }

  std::shared_ptr<ThousandRows> rows = std::make_shared<ThousandRows>();
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<appkit::ScrollView> scroll;
};

TEST_F(HarnessTableRows, IdsStayWithTheirRowsThroughScrollsBothWays) {
  EXPECT_EQ(*shownRows(0).begin(), 1);
  // Steps of no whole number of rows, down and then up, so that rows show in part too.
  std::vector<double> offsets;
  double y = 0;
  for (int i = 0; i < 20; ++i) offsets.push_back(y += 1117.5);
  for (int i = 0; i < 20; ++i) offsets.push_back(y -= 983.25);
  std::set<int> seen;
  for (double offset : offsets) {
    scroll->contentView()->scrollToPoint({0, offset});
    scroll->reflectScrolledClipView(*scroll->contentView());
    const std::set<int> shown = shownRows(offset);
    ASSERT_FALSE(shown.empty()) << offset;
    // The first row shown is the one at the top of the clip view, whatever its place among them.
    EXPECT_EQ(*shown.begin(), static_cast<int>(offset / 24) + 1) << offset;
    seen.insert(shown.begin(), shown.end());
  }
  EXPECT_GT(seen.size(), 300u);
}

}  // namespace
