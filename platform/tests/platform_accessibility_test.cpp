// The object runtime by selector name and the two accessibility interfaces: which objects answer
// which, the older interface bridged to the current one, unignored children, cells, hit tests.
#include <gtest/gtest.h>

#include "platform/appkit/accessibility.h"
#include "platform/appkit/button.h"
#include "platform/appkit/cell.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/toolbar.h"
#include "platform/appkit/window.h"
#include "platform/foundation/objects.h"
#include "platform/switches.h"
#include "support/flipped_view.h"

namespace {

using namespace platform;
using appkit::View;
using cg::Rect;
using foundation::Id;
using foundation::objectOf;
using foundation::stringOf;

using oculet_test::FlippedView;

// Every test starts from a reset platform with a titled window at (100, 100) and a flipped 400 by
// 300 content view, which is not an accessibility element itself. The numbers in the frame and hit
// tests build on this layout.
class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    switches::resetAll();
    window = appkit::Window::make(Rect::make(100, 100, 400, 300), appkit::windowStyleMaskTitled);
    content = std::make_shared<FlippedView>(Rect::make(0, 0, 400, 300));
    window->setContentView(content);
  }
  void TearDown() override {
    // The fixture lets go of its window before the platform's state is reset.
    window.reset();
    switches::resetAll();
  }

  // Unwraps the selector's result to an object and then to a string; none when there is no string
  // to be had.
  static std::optional<std::string> text(foundation::Object& o, std::string_view selector) {
    return stringOf(objectOf(o.performSelector(selector)));
  }
  // Goes through the older interface, whose argument has to be a boxed string. Null means that the
  // attribute has no value.
  static Id attribute(foundation::Object& o, std::string_view name) {
    return objectOf(o.performSelector("accessibilityAttributeValue:",
                                      {Id(foundation::StringObject::make(std::string(name)))}));
  }

  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<FlippedView> content;
};

// The four objects cover every combination: a button answers both interfaces, the modern element
// the current one, the legacy element the older one, and a plain object neither.
TEST_F(AccessibilityTest, ObjectsAnswerOneInterfaceTheOtherBothOrNeither) {
  auto button = appkit::Button::buttonWithTitle("Go");
  auto modern = appkit::AccessibilityElement::make("AXButton", "Modern");
  auto legacy = appkit::LegacyAccessibilityElement::make();
  legacy->setAttribute("AXRole", foundation::StringObject::make("AXButton"));
  auto plain = std::make_shared<foundation::Object>();
  // Borrows raw pointers; the shared pointers above keep the objects alive through the loop.
  struct Row {
    foundation::Object* object;
    bool current;
    bool older;
  };
  for (auto [object, current, older] :
       {Row{button.get(), true, true}, Row{modern.get(), true, false},
        Row{legacy.get(), false, true}, Row{plain.get(), false, false}}) {
    SCOPED_TRACE(object->className());
    EXPECT_EQ(object->respondsToSelector("accessibilityRole"), current);
    EXPECT_EQ(object->respondsToSelector("isAccessibilityEnabled"), current);
    EXPECT_EQ(object->respondsToSelector("accessibilityAttributeValue:"), older);
    EXPECT_EQ(object->instanceMethod("accessibilityRole") != nullptr, current);
  }
  EXPECT_EQ(text(*modern, "accessibilityLabel"), "Modern");
  EXPECT_EQ(stringOf(attribute(*legacy, "AXRole")), "AXButton");
  // An attribute that was never set answers null instead of failing.
  EXPECT_EQ(attribute(*legacy, "AXTitle"), nullptr);
}

TEST_F(AccessibilityTest, TheOlderInterfaceIsBridgedToTheCurrentOne) {
  auto button = appkit::Button::buttonWithTitle("Go");
  button->setFrame(Rect::make(10, 20, 80, 24));
  button->setAccessibilityIdentifier("go");
  content->addSubview(button);
  EXPECT_EQ(text(*button, "accessibilityRole"), "AXButton");
  EXPECT_EQ(stringOf(attribute(*button, "AXRole")), "AXButton");
  EXPECT_EQ(stringOf(attribute(*button, "AXTitle")), "Go");
  EXPECT_EQ(stringOf(attribute(*button, "AXIdentifier")), "go");
  EXPECT_EQ(attribute(*button, "AXDescription"), nullptr);
  // Screen coordinates with the origin at the bottom-left: the content is flipped, 300 high,
  // and starts at the window's origin.
  Rect frame = std::get<Rect>(button->performSelector("accessibilityFrame"));
  // The button's bottom edge lies 20 + 24 = 44 below the content's top, which is at 100 + 300 =
  // 400 on the screen, so y is 356; x is 100 + 10 = 110.
  EXPECT_EQ(frame, Rect::make(110, 100 + 300 - 44, 80, 24));
  auto position =
      std::dynamic_pointer_cast<foundation::GeometryValue>(attribute(*button, "AXPosition"));
  auto size = std::dynamic_pointer_cast<foundation::GeometryValue>(attribute(*button, "AXSize"));
  ASSERT_TRUE(position && size);
  // The older interface splits the frame into two boxed values; together they must equal the one
  // rectangle of the current interface.
  EXPECT_EQ(position->pointValue(), frame.origin);
  EXPECT_EQ(size->sizeValue(), frame.size);
  EXPECT_EQ(std::get<bool>(button->performSelector("isAccessibilityEnabled")), true);
  button->setEnabled(false);
  // The attribute follows the control's present state, and a false boolean reads as the number 0.
  EXPECT_EQ(foundation::numberOf(attribute(*button, "AXEnabled")), 0);
}

// The tree is content, group, then inner and hidden, with the label inside inner. Only inner is
// made an element by hand; the label and the button are elements by themselves.
TEST_F(AccessibilityTest, ChildrenSkipViewsThatAreNotElements) {
  auto group = std::make_shared<FlippedView>(Rect::make(0, 0, 200, 200));  // not an element
  auto inner = std::make_shared<FlippedView>(Rect::make(0, 0, 100, 100));
  inner->setAccessibilityElement(true);
  auto label = appkit::TextField::labelWithString("Hi");
  auto hidden = appkit::Button::buttonWithTitle("Hidden");
  hidden->setHidden(true);
  inner->addSubview(label);
  group->addSubview(inner);
  group->addSubview(hidden);
  content->addSubview(group);
  auto children = std::get<Id>(content->performSelector("accessibilityChildren"));
  auto items = std::dynamic_pointer_cast<foundation::ArrayObject>(children)->items();
  // The group is not an element: its element subviews stand in its place, hidden ones too.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], inner);
  EXPECT_EQ(items[1], hidden);
  EXPECT_EQ(inner->accessibilityChildren(), std::vector<Id>{label});
  EXPECT_EQ(label->accessibilityParent(), inner);
  // The climb passes both the group and the content view, as neither is an element, and ends at
  // the window.
  EXPECT_EQ(inner->accessibilityParent(), window);
  // A text field shows no children (its field editor is not one).
  EXPECT_TRUE(label->accessibilityChildren().empty());
}

// The cell takes role, title and value from its button, while a label or identifier set on the
// button stays with the button.
TEST_F(AccessibilityTest, CellsAnswerForTheirControlWithoutItsLabelOrIdentifier) {
  auto button = appkit::Button::checkboxWithTitle("Remember");
  button->setAccessibilityIdentifier("remember");
  button->setAccessibilityLabel("Remember me");
  button->setState(appkit::controlStateValueOn);
  content->addSubview(button);
  auto cell = objectOf(button->performSelector("cell"));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->className(), "NSButtonCell");
  EXPECT_EQ(objectOf(cell->performSelector("controlView")), button);
  EXPECT_EQ(text(*cell, "accessibilityRole"), "AXCheckBox");
  EXPECT_EQ(text(*cell, "accessibilityTitle"), "Remember");
  EXPECT_EQ(text(*cell, "accessibilityLabel"), std::nullopt);
  EXPECT_EQ(text(*cell, "accessibilityIdentifier"), std::nullopt);
  EXPECT_EQ(foundation::numberOf(objectOf(cell->performSelector("accessibilityValue"))), 1);
  // Each selector belongs to one side: the cell answers "controlView", the button "cell", and a
  // plain view has no cell.
  EXPECT_FALSE(button->respondsToSelector("controlView"));
  EXPECT_FALSE(content->respondsToSelector("cell"));
}

TEST_F(AccessibilityTest, SecureFieldsNeverAnswerWithTheirCharacters) {
  auto field = appkit::SecureTextField::make(Rect::make(0, 0, 100, 22));
  field->setStringValue("hunter2");
  EXPECT_EQ(text(*field, "accessibilitySubrole"), "AXSecureTextField");
  // One bullet for each of the seven characters: the mask gives away the length but not the text,
  // which stringValue still returns to the app's own code.
  EXPECT_EQ(stringOf(objectOf(field->performSelector("accessibilityValue"))),
            "\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  EXPECT_EQ(field->stringValue(), "hunter2");
}

TEST_F(AccessibilityTest, ActionsThroughBothInterfacesAreRecorded) {
  int pressed = 0;
  auto button = appkit::Button::buttonWithTitle("Go", [&](appkit::Control&) { ++pressed; });
  content->addSubview(button);
  EXPECT_EQ(std::get<bool>(button->performSelector("accessibilityPerformPress")), true);
  button->performSelector("accessibilityPerformAction:",
                          {Id(foundation::StringObject::make("AXPress"))});
  // One press came through each interface, and both ran the same action.
  EXPECT_EQ(pressed, 2);
  // An entry holds the selector, then the action name for the older interface, then the receiver's
  // class. SetUp cleared the journal, so these entries come from this test.
  EXPECT_TRUE(switches::journalHas("accessibilityPerformPress NSButton"));
  EXPECT_TRUE(switches::journalHas("accessibilityPerformAction: AXPress NSButton"));

  auto legacy = appkit::LegacyAccessibilityElement::make();
  bool selected = false;
  // Registering a handler is what makes the attribute settable; "AXFocused" has none and so is
  // refused below. The handler gets the boxed value, where true reads as 1.
  legacy->setSettable("AXSelected", [&](const Id& v) { selected = foundation::numberOf(v) == 1; });
  EXPECT_TRUE(std::get<bool>(legacy->performSelector(
      "accessibilityIsAttributeSettable:", {Id(foundation::StringObject::make("AXSelected"))})));
  EXPECT_FALSE(std::get<bool>(legacy->performSelector(
      "accessibilityIsAttributeSettable:", {Id(foundation::StringObject::make("AXFocused"))})));
  // The arguments follow the selector's order: the value first, then the attribute name.
  legacy->performSelector("accessibilitySetValue:forAttribute:",
                          {Id(foundation::NumberObject::makeBool(true)),
                           Id(foundation::StringObject::make("AXSelected"))});
  EXPECT_TRUE(selected);
  // A plain view does not press.
  EXPECT_EQ(std::get<bool>(content->performSelector("accessibilityPerformPress")), false);
}

TEST_F(AccessibilityTest, ScriptedObjectsAndForwardingClaims) {
  auto o = foundation::ScriptedObject::make("Custom");
  o->addConstant("accessibilityRole", Id(foundation::StringObject::make("AXLink")));
  // A claim changes only what respondsToSelector answers. No method stands behind it, so
  // instanceMethod is null and performing the selector crashes.
  o->claimSelector("accessibilityLabel");
  EXPECT_TRUE(o->respondsToSelector("accessibilityRole"));
  EXPECT_TRUE(o->respondsToSelector("accessibilityLabel"));
  EXPECT_EQ(o->instanceMethod("accessibilityLabel"), nullptr);
  EXPECT_EQ(text(*o, "accessibilityRole"), "AXLink");
  // The death test runs the call in a child process, so the crash does not end this one.
  EXPECT_DEATH(o->performSelector("accessibilityLabel"), "unrecognized selector sent to instance");
}

TEST_F(AccessibilityTest, HitTestsFindTheTopmostElementAndClimbToElements) {
  window->makeKeyAndOrderFront();
  auto button = appkit::Button::buttonWithTitle("Under");
  button->setFrame(Rect::make(10, 10, 80, 24));
  auto overlay = appkit::TextField::labelWithString("Over");
  overlay->setFrame(Rect::make(0, 0, 100, 40));
  auto plain = std::make_shared<FlippedView>(Rect::make(200, 0, 100, 100));  // not an element
  auto spot = appkit::AccessibilityElement::make("AXImage", "Spot");
  spot->setAccessibilityParent(plain);
  // Relative to the plain view at (200, 0), so the spot covers x 210 to 230 and y 10 to 30 in the
  // content.
  spot->setAccessibilityFrameInParentSpace(Rect::make(10, 10, 20, 20));
  plain->setAccessibilityChildren(std::vector<Id>{spot});
  content->addSubview(button);
  content->addSubview(overlay);
  content->addSubview(plain);
  // A null target view means window coordinates, which the window then turns into the screen
  // coordinates that the accessibility hit test takes.
  auto screenPoint = [&](cg::Point p) {
    return window->convertPointToScreen(content->convertPointToView(p, nullptr));
  };
  auto hit = [&](cg::Point p) {
    return objectOf(window->performSelector("accessibilityHitTest:", {screenPoint(p)}));
  };
  // (50, 22) lies in both the button and the overlay; the overlay was added later and is on top.
  EXPECT_EQ(hit({50, 22}), overlay);
  EXPECT_EQ(hit({215, 15}), spot);
  // The plain view is no element: its window answers.
  EXPECT_EQ(hit({260, 80}), window);
  // A view's hitTest takes its point in the superview's coordinates, hence the conversion first.
  EXPECT_EQ(content->hitTest(content->convertPointToView({50, 22}, content->superview())), overlay);
  // Hit testing passes over hidden views, although accessibilityChildren lists them.
  overlay->setHidden(true);
  EXPECT_EQ(hit({50, 22}), button);
}

TEST_F(AccessibilityTest, TablesScrollAreasAndToolbarsHaveTheirRoles) {
  struct Source : appkit::TableViewDataSource {
    long numberOfRowsInTableView(appkit::TableView&) override { return 3; }
    std::string objectValue(appkit::TableView&, const appkit::TableColumn&, long row) override {
      return "r" + std::to_string(row);
    }
  };
  auto source = std::make_shared<Source>();
  auto scroll = appkit::ScrollView::make(Rect::make(0, 0, 200, 50));
  scroll->setHasVerticalScroller(true);
  auto table = appkit::TableView::make(Rect::make(0, 0, 185, 50));
  table->addTableColumn(std::make_shared<appkit::TableColumn>("c", 185));
  table->setDataSource(source);
  scroll->setDocumentView(table);
  table->reloadData();
  content->addSubview(scroll);
  // Writes "?" for an item without a role, so a gap shows up in the comparison instead of shifting
  // the list.
  auto roles = [](const std::vector<Id>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
      out.push_back(stringOf(objectOf(item->performSelector("accessibilityRole"))).value_or("?"));
    }
    return out;
  };
  EXPECT_EQ(roles(scroll->accessibilityChildren()),
            (std::vector<std::string>{"AXTable", "AXScrollBar"}));
  // The three rows from the data source come first, then the single column.
  EXPECT_EQ(roles(table->accessibilityChildren()),
            (std::vector<std::string>{"AXRow", "AXRow", "AXRow", "AXColumn"}));
  auto row = table->rowViewAtRow(1);
  EXPECT_EQ(roles(row->accessibilityChildren()), std::vector<std::string>{"AXCell"});
  auto* cell = dynamic_cast<appkit::Accessible*>(row->accessibilityChildren()[0].get());
  ASSERT_NE(cell, nullptr);
  // The full chain is row, cell, static text: the text is a child of the cell, not of the row.
  EXPECT_EQ(roles(cell->accessibilityChildren()), std::vector<std::string>{"AXStaticText"});

  auto toolbar = appkit::Toolbar::make("t");
  auto item = std::make_shared<appkit::ToolbarItem>("back");
  item->setLabel("Back");
  toolbar->insertItem(item, 0);
  window->setToolbar(toolbar);
  auto children = window->accessibilityChildren();
  ASSERT_FALSE(children.empty());
  EXPECT_EQ(children.front()->className(), "NSToolbarView");
  // The toolbar comes before the content. The content view is no element, so its scroll area
  // stands in its place as the window's child.
  EXPECT_EQ(roles(children), (std::vector<std::string>{"AXToolbar", "AXScrollArea"}));
}

}  // namespace
