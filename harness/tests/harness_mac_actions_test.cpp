// The press strategy, row selection and element description, in process on the platform layer:
// the cases the fixture's scenes have no window for.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/json.h"
#include "core/model.h"
#include "mac/actions.h"
#include "mac/description.h"
#include "mac/element_access.h"
#include "mac/keys.h"
#include "mac/mac_platform.h"
#include "mac/roles.h"
#include "mac/scroll.h"
#include "mac/tree_walk.h"
#include "main_loop.h"
#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/failures.h"
#include "platform/foundation/objects.h"
#include "platform/switches.h"
#include "support/flipped_view.h"

namespace {

using namespace platform;
namespace json = oculet::json;
using cg::Rect;
using Oculet::MacPlatform;
using Oculet::Node;
using Oculet::testing::offMain;

using oculet_test::FlippedView;

// Rows that only the program may select: a user's selection (a click, accessibility) is refused.
class Picky : public appkit::TableViewDataSource, public appkit::TableViewDelegate {
 public:
  // Three rows are enough for the test to pick a middle one, so that selecting the wrong neighbour
  // on either side would show up.
  long numberOfRowsInTableView(appkit::TableView&) override { return 3; }
  std::string objectValue(appkit::TableView&, const appkit::TableColumn&, long row) override {
    // The row index is added to 'A', so row 0 reads "A", row 1 "B" and row 2 "C". The row test
    // looks its node up by this text.
    return std::string(1, static_cast<char>('A' + row));
  }
  // Refusing each row makes a user-style selection fail, which leaves a selection made by the
  // program as the way in.
  bool shouldSelectRow(appkit::TableView&, long) override { return false; }
};

// Each test gets a key window with an empty flipped content view and adds the views it needs. The
// switches are reset both before and after a test, so a failure switched on in one, as the key
// event test does, does not reach the next.
class HarnessMacActions : public ::testing::Test {
 protected:
  void SetUp() override {
    switches::resetAll();
    auto& app = appkit::Application::sharedApplication();
    app.finishLaunching();
    window = appkit::Window::make(Rect::make(100, 100, 400, 300),
                                  appkit::windowStyleMaskTitled | appkit::windowStyleMaskResizable);
    window->setContentView(std::make_shared<FlippedView>(Rect::make(0, 0, 400, 300)));
    window->makeKeyAndOrderFront();
  }
  void TearDown() override {
    window.reset();
    switches::resetAll();
  }

  std::string id() { return MacPlatform::windowId(*window); }
  // The id of the first node with this role and name in a fresh tree.
  std::string nodeId(const std::string& role, const std::string& name) {
    // Building the tree on each call picks up views added since the last one. The result is an
    // empty string when nothing matches, so a test that depends on the node should check for that
    // before pressing it.
    const Oculet::Tree tree = Oculet::Mac::build(*window);
    std::string found;
    tree.root->walk([&](Node& n) {
      // The walk goes on after a match; the empty check is what keeps the first id from being
      // overwritten by a later node with the same role and name.
      if (found.empty() && n.role == role && n.name == name) found = n.id;
    });
    return found;
  }
  // Sends a press through act from inside offMain and hands back what act returned: a text saying
  // how the press was done, or a HarnessError. The window is named by its id, so the target does
  // not depend on which window is key.
  std::expected<std::string, Oculet::HarnessError> press(const std::string& node) {
    return offMain([&] {
      return mac->act(json::Object{{"action", "press"}, {"node", node}, {"window", id()}});
    });
  }

  std::shared_ptr<MacPlatform> mac = std::make_shared<MacPlatform>();
  std::shared_ptr<appkit::Window> window;
};

// The delegate turns the row down, yet the press has to succeed. The returned text names the table
// as the route taken, and the selection is read back from the table itself, so both the report and
// the effect are checked.
TEST_F(HarnessMacActions, RowRefusedThroughAccessibilityIsSelectedThroughTheTable) {
  auto scroll = appkit::ScrollView::make(Rect::make(10, 10, 200, 100));
  auto table = appkit::TableView::make(Rect::make(0, 0, 200, 100));
  table->addTableColumn(std::make_shared<appkit::TableColumn>("letter", 200));
  // One object serves as data source and delegate; the local pointer keeps it alive until the test
  // ends.
  auto picky = std::make_shared<Picky>();
  table->setDataSource(picky);
  table->setDelegate(picky);
  scroll->setDocumentView(table);
  table->reloadData();
  window->contentView()->addSubview(scroll);

  const std::string row = nodeId("row", "B");
  // Stops here if the tree has no such row, rather than letting the press fail later on an empty
  // id.
  ASSERT_FALSE(row.empty());
  auto detail = press(row);
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(*detail, "selected row \"B\" through its NSTableView");
  // "B" is 'A' + 1, hence index 1.
  EXPECT_EQ(table->selectedRowIndexes(), appkit::IndexSet{1});
}

// Two ways for a press to fail before anything is pressed: the node exists but is disabled, or no
// node has the id. The second message also carries the window id and the advice to inspect again,
// so its wording is part of the contract.
TEST_F(HarnessMacActions, DisabledAndMissingNodes) {
  auto off = appkit::Button::buttonWithTitle("Off");
  off->setFrame(Rect::make(10, 10, 80, 24));
  off->setEnabled(false);
  window->contentView()->addSubview(off);
  auto detail = press(nodeId("button", "Off"));
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error(), Oculet::HarnessError::failed("button \"Off\" is disabled"));

  detail = press("_nothing");
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error().message, "no element with id \"_nothing\" in window " + id() +
                                        "; the UI may have changed, inspect again");
}

TEST_F(HarnessMacActions, KeysGoToTheFirstResponderOrTheWindow) {
  // No responder in the window: the window itself is first responder.
  auto sent = Oculet::sendKey("Tab", Oculet::Modifiers{}, *window);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, "sent to NSWindow");
  // With this switch on, the creation of the key event fails, and sendKey must return an error
  // instead of reporting a delivery. TearDown clears the switch.
  switches::setFailing(switches::Failure::keyEvent, true);
  sent = Oculet::sendKey("x", Oculet::Modifiers{Oculet::Modifiers::cmd}, *window);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), Oculet::HarnessError::failed("could not create key event"));
}

// A document that is not flipped, with insets: positive dy still moves towards the document's
// bottom, which lowers the clip view's origin, and the insets widen the range.
TEST_F(HarnessMacActions, ScrollingAnUnflippedDocumentWithInsets) {
  auto scroll = appkit::ScrollView::make(Rect::make(10, 10, 200, 100));
  auto document = appkit::View::make(Rect::make(0, 0, 185, 400));
  scroll->setDocumentView(document);
  // The insets run top, left, bottom, right, so 20 is at the top and 10 at the bottom. With a 400
  // point document in a 100 point clip view the origin can go from -10 to 400 - 100 + 20 = 320.
  scroll->setContentInsets({20, 0, 10, 0});
  window->contentView()->addSubview(scroll);
  auto clip = scroll->contentView();
  clip->scrollToPoint({0, 300});
  // No target is given, so scroll has to find a scroll view in the window by itself. Starting from
  // 300, a dy of 50 lowers the origin to 250.
  auto moved = Oculet::Mac::scroll(nullptr, 0, 50, *window);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(*moved, "scrolled NSScrollView by (0, 50)");
  EXPECT_EQ(clip->bounds().origin.y, 250);
  // Down to the bottom inset: the lowest origin is minus the bottom inset when not flipped.
  moved = Oculet::Mac::scroll(nullptr, 0, 1000, *window);
  // The text reports the distance really covered, not the one asked for: from 250 to -10 is 260,
  // although 1000 was requested.
  EXPECT_EQ(*moved, "scrolled NSScrollView by (0, 260)");
  EXPECT_EQ(clip->bounds().origin.y, -10);
  // Up to the top: document height minus clip height plus the top inset.
  moved = Oculet::Mac::scroll(nullptr, 0, -1000.7, *window);
  // The origin rises from -10 to 320, a move of 330, reported with the sign of dy. The fraction in
  // -1000.7 leaves no trace because the limit decides the distance.
  EXPECT_EQ(*moved, "scrolled NSScrollView by (0, -330)");
  EXPECT_EQ(clip->bounds().origin.y, 320);
  // A hidden scroll view is never chosen.
  scroll->setHidden(true);
  moved = Oculet::Mac::scroll(nullptr, 0, 10, *window);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), Oculet::HarnessError::unsupported("no scroll view on screen"));
}

// Names, values and states chosen by role, for elements that answer the current protocol.
TEST(HarnessDescription, ByRole) {
  using foundation::Id;
  // One element and the part of its wire form that is checked. A null subrole means the element
  // has none, and an empty label or title means that attribute is unset.
  struct Case {
    const char* role;
    const char* subrole;
    std::optional<std::string> label;
    std::optional<std::string> title;
    Id value;
    const char* expected;
  };
  auto text = [](std::string s) -> Id { return foundation::StringObject::make(std::move(s)); };
  auto number = [](double v) -> Id { return foundation::NumberObject::make(v); };
  // The value is used differently by role. It becomes the name of static text and buttons without
  // a label, but stays a value on a group. Blank text gives way to the title, a secure field
  // reports "" in place of its text, and a cell's value is dropped when it equals the name. A
  // checkbox turns 2 into true and adds a checked state, while a tab button with 1 gets a true
  // value and no state.
  const Case cases[] = {
      {"AXStaticText", nullptr, {}, "Title", text("   "), R"({"name":"Title"})"},
      {"AXStaticText", nullptr, {}, {}, text("Shown"), R"({"name":"Shown"})"},
      {"AXTextField", nullptr, {}, {}, nullptr, R"({"value":""})"},
      {"AXTextField",
       "AXSecureTextField",
       "Secret",
       {},
       text("hunter2"),
       R"({"name":"Secret","value":""})"},
      {"AXCheckBox", nullptr, "Tick", {}, nullptr, R"({"name":"Tick","value":false})"},
      {"AXCheckBox",
       nullptr,
       "Tick",
       {},
       number(2),
       R"({"name":"Tick","states":{"checked":true},"value":true})"},
      {"AXSlider", nullptr, "Level", {}, number(0.25), R"({"name":"Level","value":0.25})"},
      {"AXButton", nullptr, {}, {}, text("Go"), R"({"name":"Go"})"},
      {"AXGroup", nullptr, {}, {}, text("Go"), R"({"value":"Go"})"},
      {"AXCell", nullptr, "Same", {}, text("Same"), R"({"name":"Same"})"},
      {"AXRadioButton", "AXTabButton", "Tab", {}, number(1), R"({"name":"Tab","value":true})"},
      {"AXLink", nullptr, "Link", {}, number(1), R"({"name":"Link"})"},
  };
  for (const Case& c : cases) {
    auto element = appkit::AccessibilityElement::make(c.role);
    if (c.subrole) element->setAccessibilitySubrole(std::string(c.subrole));
    element->setAccessibilityLabel(c.label);
    element->setAccessibilityTitle(c.title);
    element->setAccessibilityValue(c.value);
    // The subrole is wrapped with care because building a std::string from a null pointer is
    // undefined.
    auto node = Node::make(
        Oculet::mapRole(c.role, c.subrole ? std::optional<std::string>(c.subrole) : std::nullopt),
        {0, 0, 10, 10});
    Oculet::Mac::Context ctx;
    Oculet::Mac::describe(*node, Oculet::AXElement(element), c.role, ctx);
    json::Value wire = node->json();
    json::Object shown;
    // Just these three keys are compared, so other fields of the node, such as its frame, do not
    // affect the result. In the dump "states" comes before "value", whatever the order of
    // insertion here.
    for (const char* key : {"name", "value", "states"}) {
      if (wire.contains(key)) shown.emplace(key, wire[key]);
    }
    EXPECT_EQ(json::dump(json::Value(shown)), c.expected) << c.role;
  }
}

// Some flags are left out on purpose of the expected states: selected on the disabled button,
// disabled on static text and focused on the row. Adding one of them to the output would break
// these cases.
TEST(HarnessDescription, States) {
  auto disabled = appkit::AccessibilityElement::make("AXButton", "Off");
  disabled->setAccessibilityEnabled(false);
  disabled->setAccessibilitySelected(true);
  auto text = appkit::AccessibilityElement::make("AXStaticText", "Quiet");
  text->setAccessibilityEnabled(false);
  auto row = appkit::AccessibilityElement::make("AXRow", "Line");
  row->setAccessibilityFocused(true);
  row->setAccessibilitySelected(true);
  row->setAccessibilityExpanded(true);
  struct Case {
    std::shared_ptr<appkit::AccessibilityElement> element;
    const char* role;
    const char* states;
  };
  for (const Case& c :
       {Case{disabled, "AXButton", R"({"enabled":false})"}, Case{text, "AXStaticText", "null"},
        Case{row, "AXRow", R"({"expanded":true,"selected":true})"}}) {
    auto node = Node::make(Oculet::mapRole(c.role, std::nullopt), {0, 0, 10, 10});
    Oculet::Mac::Context ctx;
    // Asks describe to fill the node's a11y details as well; the last two checks read them through
    // node->a11y.
    ctx.a11y = true;
    Oculet::Mac::describe(*node, Oculet::AXElement(c.element), c.role, ctx);
    // A node with no states to report dumps as "null" here, which is what the static text case
    // expects.
    EXPECT_EQ(json::dump(node->json()["states"]), c.states) << c.role;
    EXPECT_EQ(node->a11y->at("element"), json::Value(true));
    EXPECT_EQ(node->a11y->at("role"), json::Value(c.role));
  }
}

}  // namespace
