// Event delivery: clicks reach the deepest view and the mouse-up follows the mouse-down; posted
// events wait for the event loop; the scroll wheel moves clip views within their range; keys go
// to the first responder and through the field editor; key equivalents reach buttons and the main
// menu; tables select by click, keys and accessibility; windows keep their size rules.
#include <gtest/gtest.h>

#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/toolbar.h"
#include "platform/appkit/window.h"
#include "platform/foundation/run_loop.h"
#include "platform/switches.h"
#include "support/flipped_view.h"

namespace {

using namespace platform;
using appkit::Event;
using appkit::EventType;
using appkit::View;
using cg::Point;
using cg::Rect;

using oculet_test::FlippedView;

// Each test gets a fresh 400 by 300 window whose whole content is a flipped view, so the points
// given to the helpers count downwards from the top left. The application object is shared by the
// whole process and outlives the fixture; only the window and the content view are made anew.
class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    switches::resetAll();
    app = &appkit::Application::sharedApplication();
    window = appkit::Window::make(Rect::make(100, 100, 400, 300),
                                  appkit::windowStyleMaskTitled | appkit::windowStyleMaskResizable);
    content = std::make_shared<FlippedView>(Rect::make(0, 0, 400, 300));
    window->setContentView(content);
    window->makeKeyAndOrderFront();
  }
  void TearDown() override {
    window.reset();
    content.reset();
    // Tests switch things on and leave them so, such as full keyboard access or the failing event
    // factories. This reset, with the one in SetUp, keeps that from reaching the next test.
    switches::resetAll();
  }

  // Takes a point in the content view's coordinates and converts it to the window's (a null target
  // view), which is what an event carries. The pressure is 1 for a press and 0 for every other
  // type. The result is null while the mouse event failure switch is on.
  std::shared_ptr<Event> mouse(EventType type, Point inContent) {
    return Event::mouseEvent(type, content->convertPointToView(inContent, nullptr), 0,
                             Event::systemUptime(), window->windowNumber(), nullptr, 0, 1,
                             type == EventType::leftMouseDown ? 1.0f : 0.0f);
  }
  // The same string serves as the characters with and without modifiers, so a shifted key is given
  // as the plain letter plus the shift flag. The window number ties the event to the fixture's
  // window. The result is null while the key event failure switch is on.
  std::shared_ptr<Event> key(std::string characters, std::uint16_t code, std::uint64_t flags = 0,
                             EventType type = EventType::keyDown) {
    std::string ignoring = characters;
    return Event::keyEvent(type, {0, 0}, flags, Event::systemUptime(), window->windowNumber(),
                           nullptr, characters, ignoring, false, code);
  }
  // Both halves go straight to sendEvent, so the click has been handled when this returns and no
  // event loop needs to run.
  void click(Point inContent) {
    app->sendEvent(mouse(EventType::leftMouseDown, inContent));
    app->sendEvent(mouse(EventType::leftMouseUp, inContent));
  }
  // Sends the press and the release without modifiers; a test that needs Command or Shift sends
  // key() itself.
  void type(const std::string& characters, std::uint16_t code = 0) {
    app->sendEvent(key(characters, code));
    app->sendEvent(key(characters, code, 0, EventType::keyUp));
  }

  appkit::Application* app = nullptr;
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<FlippedView> content;
};

TEST_F(EventsTest, AClickReachesTheControlUnderItAndOnlyWhenReleasedInside) {
  int clicks = 0;
  auto button = appkit::Button::buttonWithTitle("Go", [&](appkit::Control&) { ++clicks; });
  button->setFrame(Rect::make(10, 10, 80, 24));
  content->addSubview(button);
  click({50, 20});
  EXPECT_EQ(clicks, 1);
  app->sendEvent(mouse(EventType::leftMouseDown, {50, 20}));
  // The button covers x 10 to 90 and y 10 to 34, so (200, 200) is well outside it. The release
  // still belongs to the button that took the press, and it ends the tracking without running the
  // action.
  app->sendEvent(mouse(EventType::leftMouseUp, {200, 200}));
  EXPECT_EQ(clicks, 1);
  // Disabling has to hold on both paths: the mouse and the programmatic performClick.
  button->setEnabled(false);
  click({50, 20});
  button->performClick();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(switches::journalHas("NSWindow sendEvent: leftMouseDown w"));
}

TEST_F(EventsTest, PostedEventsWaitForTheEventLoop) {
  int clicks = 0;
  auto button = appkit::Button::buttonWithTitle("Go", [&](appkit::Control&) { ++clicks; });
  button->setFrame(Rect::make(10, 10, 80, 24));
  content->addSubview(button);
  // With false as the second argument an event joins the end of the queue, so the press stays
  // ahead of the release.
  app->postEvent(mouse(EventType::leftMouseDown, {50, 20}), false);
  app->postEvent(mouse(EventType::leftMouseUp, {50, 20}), false);
  // Spinning the run loop delivers nothing: only the event loop does.
  foundation::RunLoop::main().runUntilDate(foundation::Date::withTimeIntervalSinceNow(0.05));
  EXPECT_EQ(clicks, 0);
  // The timer can fire only once run() is turning the loop. stop() by itself does not end run():
  // it takes effect after the next event, so the posted application event makes sure there is one
  // and run() cannot wait for ever.
  foundation::Timer::scheduledTimer(0, false, [&](foundation::Timer&) {
    app->stop();
    app->postEvent(Event::otherEvent(EventType::applicationDefined, {}, 0, 0, 0, 0, 0, 0), false);
  });
  app->run();
  EXPECT_EQ(clicks, 1);
}

TEST_F(EventsTest, ButtonsOfEachKindMoveToTheirNextState) {
  auto checkbox = appkit::Button::checkboxWithTitle("Check");
  auto radio = appkit::Button::radioButtonWithTitle("Radio");
  auto mixed = appkit::Button::checkboxWithTitle("Mixed");
  mixed->setAllowsMixedState(true);
  // All three start off, and the first click turns each of them on, the mixed one included.
  for (auto* b : {checkbox.get(), radio.get(), mixed.get()}) b->performClick();
  EXPECT_EQ(checkbox->state(), appkit::controlStateValueOn);
  EXPECT_EQ(radio->state(), appkit::controlStateValueOn);
  EXPECT_EQ(mixed->state(), appkit::controlStateValueOn);
  // The second press goes through accessibility and shows where the kinds differ: the checkbox
  // goes from on to off, the radio button stays on because pressing it never clears it, and the
  // box that allows the mixed state goes from on to mixed.
  for (auto* b : {checkbox.get(), radio.get(), mixed.get()}) b->accessibilityPerformPress();
  EXPECT_EQ(checkbox->state(), appkit::controlStateValueOff);
  EXPECT_EQ(radio->state(), appkit::controlStateValueOn);
  EXPECT_EQ(mixed->state(), appkit::controlStateValueMixed);
  EXPECT_EQ(checkbox->accessibilityRole(), "AXCheckBox");
  EXPECT_EQ(radio->accessibilityRole(), "AXRadioButton");
  EXPECT_FALSE(checkbox->acceptsFirstResponder());
  // The setting is changed after the checkbox was made, so acceptsFirstResponder has to consult it
  // at the time of the call.
  switches::setFullKeyboardAccess(true);
  EXPECT_TRUE(checkbox->acceptsFirstResponder());
}

TEST_F(EventsTest, TheScrollWheelMovesTheClipViewWithinItsRange) {
  for (bool flipped : {true, false}) {
    SCOPED_TRACE(flipped ? "flipped" : "unflipped");
    auto scroll = appkit::ScrollView::make(Rect::make(0, 0, 200, 150));
    scroll->setHasVerticalScroller(true);
    std::shared_ptr<View> document = flipped
                                         ? std::make_shared<FlippedView>(Rect::make(0, 0, 185, 600))
                                         : View::make(Rect::make(0, 0, 185, 600));
    scroll->setDocumentView(document);
    content->addSubview(scroll);
    auto clip = scroll->contentView();
    // The document is 600 high and the clip 150, so the origin may run from 0 to 450. In a flipped
    // document the top is at 0; in an unflipped one y grows upwards and the top is at 450.
    double top = flipped ? 0 : 450;
    clip->scrollToPoint({0, top});
    // Sends one wheel event over the middle of the scroll view and returns the clip's new vertical
    // origin. A negative dy moves towards the document's end: from the top, -100 gives 0 + 100 =
    // 100 when flipped and 450 - 100 = 350 when not.
    auto wheel = [&](double dy) {
      app->sendEvent(Event::scrollWheelEvent(content->convertPointToView({100, 75}, nullptr), 0, 0,
                                             window->windowNumber(), 0, dy, true));
      return clip->bounds().origin.y;
    };
    // Towards the bottom of the document, then past its end, then back past its top.
    EXPECT_EQ(wheel(-100), flipped ? 100 : 350);
    EXPECT_EQ(wheel(-1000), flipped ? 450 : 0);
    // The scroller's value runs from 0 at the top to 1 at the bottom whichever way the document is
    // flipped, though the origin here is 450 in one case and 0 in the other.
    EXPECT_GT(scroll->verticalScroller()->doubleValue(), 0.99);
    EXPECT_EQ(wheel(1000), top);
    EXPECT_EQ(clip->isFlipped(), flipped);
    scroll->removeFromSuperview();
  }
  // scrollToPoint does not hold the position to the range; constrainBoundsRect does.
  auto scroll = appkit::ScrollView::make(Rect::make(0, 0, 200, 150));
  scroll->setDocumentView(std::make_shared<FlippedView>(Rect::make(0, 0, 200, 600)));
  // A top inset of 20 widens the range upwards, so the lowest origin becomes -20 and the proposed
  // -50 is pulled back to it.
  scroll->setContentInsets({20, 0, 0, 0});
  scroll->contentView()->scrollToPoint({0, 9999});
  EXPECT_EQ(scroll->contentView()->bounds().origin.y, 9999);
  EXPECT_EQ(scroll->contentView()->constrainBoundsRect(Rect::make(0, -50, 200, 150)).origin.y, -20);
}

TEST_F(EventsTest, TypingGoesThroughTheFieldEditorToTheField) {
  std::string acted;
  auto field = appkit::TextField::textFieldWithString("old");
  field->setFrame(Rect::make(10, 10, 200, 22));
  field->setAction([&](appkit::Control& sender) { acted = sender.stringValue(); });
  content->addSubview(field);
  // The field does not stay first responder itself. It puts a field editor inside itself as a
  // subview, becomes that editor's delegate, and the editor takes the keys; accessibility still
  // reports the field as the focused element.
  EXPECT_TRUE(window->makeFirstResponder(field.get()));
  auto editor = field->currentEditor();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->isFieldEditor());
  EXPECT_EQ(window->firstResponder(), editor.get());
  EXPECT_EQ(editor->superview(), field.get());
  EXPECT_EQ(editor->delegate(), field);
  EXPECT_TRUE(field->isAccessibilityFocused());
  // The whole text is selected: typing replaces it.
  type("a", 0);
  // An e and a combining acute accent: two code points but one character to the user, so the
  // second delete below has to remove both and leave "a".
  type("e\u0301", 14);
  // Three emoji held together by two zero-width joiners, five code points in all that count as a
  // single character.
  type("\U0001F468\u200D\U0001F469\u200D\U0001F467", 0);
  EXPECT_EQ(field->stringValue(), "ae\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467");
  type("\x7f", 51);  // the family goes as one character
  EXPECT_EQ(field->stringValue(), "ae\u0301");
  type("\x7f", 51);
  EXPECT_EQ(field->stringValue(), "a");
  // Return runs the field's action with the text typed so far but does not end the editing: the
  // editor is still first responder afterwards.
  type("\r", 36);
  EXPECT_EQ(acted, "a");
  EXPECT_EQ(window->firstResponder(), editor.get());
  // Typed text never reaches the record.
  for (const auto& entry : switches::journal())
    EXPECT_EQ(entry.find("\U0001F468"), std::string::npos);
  // Another first responder ends the editing.
  window->makeFirstResponder(nullptr);
  EXPECT_FALSE(field->currentEditor());
  EXPECT_EQ(window->firstResponder(), window.get());
  EXPECT_EQ(field->stringValue(), "a");
}

TEST_F(EventsTest, AFieldThatRefusesToEndEditingKeepsTheFocus) {
  auto first = appkit::TextField::textFieldWithString("");
  auto second = appkit::TextField::textFieldWithString("");
  second->setFrameOrigin({10, 40});
  content->addSubview(first);
  content->addSubview(second);
  first->setShouldEndEditing([](appkit::TextField&) { return false; });
  window->makeFirstResponder(first.get());
  // The refusal comes from the field that is being left. makeFirstResponder then returns false and
  // the first field's editor remains in place.
  EXPECT_FALSE(window->makeFirstResponder(second.get()));
  EXPECT_EQ(window->firstResponder(), first->currentEditor().get());
  // An empty function lifts the veto; without this the Tab below would be refused as well.
  first->setShouldEndEditing({});
  // Tab moves to the next key view.
  type("\t", 48);
  EXPECT_TRUE(second->currentEditor());
  EXPECT_FALSE(first->currentEditor());
  // A label takes no first responder and gets no editor.
  auto label = appkit::TextField::labelWithString("Label");
  content->addSubview(label);
  EXPECT_FALSE(label->acceptsFirstResponder());
  window->makeFirstResponder(label.get());
  EXPECT_FALSE(label->currentEditor());
}

TEST_F(EventsTest, KeyEquivalentsReachButtonsAndTheMainMenu) {
  std::vector<std::string> log;
  auto menu = appkit::Menu::make("Main");
  auto file = appkit::Menu::make("File");
  file->addItem(
      appkit::MenuItem::make("New", "n", [&](appkit::MenuItem&) { log.push_back("new"); }));
  // The capital letter stands for Shift: this item answers to Command-Shift-b and not to
  // Command-b.
  file->addItem(
      appkit::MenuItem::make("Big", "B", [&](appkit::MenuItem&) { log.push_back("big"); }));
  auto top = appkit::MenuItem::make("File");
  top->setSubmenu(file);
  menu->addItem(top);
  app->setMainMenu(menu);
  auto ok = appkit::Button::buttonWithTitle("OK", [&](appkit::Control&) { log.push_back("ok"); });
  ok->setKeyEquivalent("\r");
  content->addSubview(ok);

  app->sendEvent(key("n", 45, appkit::eventModifierFlagCommand));
  app->sendEvent(key("b", 11, appkit::eventModifierFlagCommand | appkit::eventModifierFlagShift));
  app->sendEvent(key("b", 11, appkit::eventModifierFlagCommand));  // not shift: no item
  EXPECT_EQ(log, (std::vector<std::string>{"new", "big"}));
  // The call returns whether an item took the key, and it also runs that item, which is where the
  // second "new" in the final log comes from.
  EXPECT_TRUE(menu->performKeyEquivalent(*key("n", 45, appkit::eventModifierFlagCommand)));
  EXPECT_FALSE(menu->performKeyEquivalent(*key("n", 45)));
  // Return without a modifier is offered by the window, not by the application.
  EXPECT_TRUE(window->performKeyEquivalent(*key("\r", 36)));
  // Command-b above found no taker and may have left a beep in the journal. Clearing it ties the
  // beep looked for below to the keys typed from here on.
  switches::clearJournal();
  type("\r", 36);  // the window is first responder: the end of the chain tries key equivalents
  EXPECT_EQ(log, (std::vector<std::string>{"new", "big", "new", "ok", "ok"}));
  // No view takes this key and no equivalent matches it, so it falls off the end of the responder
  // chain, which beeps.
  type("x", 7);
  EXPECT_TRUE(switches::journalHas("NSBeep"));
}

TEST_F(EventsTest, TablesSelectByClickKeysAndAccessibility) {
  // One object serves as data source and delegate. It refuses row 3 and notes the selected row at
  // each change, so that the order of changes can be compared at the end.
  struct Data : appkit::TableViewDataSource, appkit::TableViewDelegate {
    long numberOfRowsInTableView(appkit::TableView&) override { return 10; }
    std::string objectValue(appkit::TableView&, const appkit::TableColumn&, long row) override {
      return "Row " + std::to_string(row);
    }
    bool shouldSelectRow(appkit::TableView&, long row) override { return row != 3; }
    void selectionDidChange(appkit::TableView& t) override { changes.push_back(t.selectedRow()); }
    std::vector<long> changes;
  };
  auto data = std::make_shared<Data>();
  auto scroll = appkit::ScrollView::make(Rect::make(0, 0, 200, 100));
  scroll->setHasVerticalScroller(true);
  auto table = appkit::TableView::make(Rect::make(0, 0, 185, 100));
  table->addTableColumn(std::make_shared<appkit::TableColumn>("c", 185));
  table->setDataSource(data);
  table->setDelegate(data);
  scroll->setDocumentView(table);
  table->reloadData();
  content->addSubview(scroll);
  // Ten rows of 24 points each: reloadData sizes the table to its rows, past the height of 100 it
  // was made with.
  EXPECT_EQ(table->frame().size.height, 240);

  // Row n covers 24n up to but not including 24n + 24, so y = 53 falls in row 2 (48 to 72).
  click({50, 24 * 2 + 5});
  EXPECT_EQ(table->selectedRow(), 2);
  EXPECT_TRUE(table->rowViewAtRow(2)->isAccessibilitySelected());
  // The click has to leave the table as first responder, or the arrow keys sent below would not
  // reach it.
  EXPECT_EQ(window->firstResponder(), table.get());
  // The delegate refuses row 3 to a click, to the keys and to accessibility ...
  click({50, 24 * 3 + 5});
  // U+F701 is AppKit's character for the down arrow. From row 2 the key aims at row 3; the refusal
  // leaves the selection at 2 and does not skip on to row 4.
  app->sendEvent(key("\uF701", 125));
  table->rowViewAtRow(3)->setAccessibilitySelected(true);
  EXPECT_EQ(table->selectedRow(), 2);
  // ... but not to the program.
  table->selectRowIndexes({3}, false);
  EXPECT_EQ(table->selectedRow(), 3);
  app->sendEvent(key("\uF701", 125));
  app->sendEvent(key("\uF701", 125));
  EXPECT_EQ(table->selectedRow(), 5);
  // Row 5 (120 to 144) was scrolled into the 100-point clip.
  EXPECT_EQ(scroll->contentView()->bounds().origin.y, 44);
  table->rowViewAtRow(0)->setAccessibilitySelected(true);
  EXPECT_EQ(table->selectedRow(), 0);
  // The last row covers 216 to 240 with the end left out, so 239 is still row 9 and 240 gives -1,
  // no row.
  EXPECT_EQ(table->rowAtPoint({10, 239}), 9);
  EXPECT_EQ(table->rowAtPoint({10, 240}), -1);
  // Row 2 came from the click, 3 from the program, 4 and 5 from the keys and 0 from accessibility.
  // A selection made by the program notifies the delegate too, while the refused attempts leave no
  // entry.
  EXPECT_EQ(data->changes, (std::vector<long>{2, 3, 4, 5, 0}));
  EXPECT_TRUE(switches::journalHas("NSTableView selectRowIndexes:byExtendingSelection: {3} 0"));
}

TEST_F(EventsTest, WindowsKeepTheirSizeRulesAndFullScreen) {
  window->setMinSize({300, 200});
  // setFrame is not held to the minimum, as documented; setContentSize is.
  window->setFrame(Rect::make(100, 100, 100, 100), true, false);
  EXPECT_EQ(window->frame().size, (cg::Size{100, 100}));
  // The size asked for is raised to the minimum of 300 by 200. The top edge stays where it was, at
  // 100 + 100 = 200, so the origin drops to 200 - 200 = 0.
  window->setContentSize({50, 50});
  EXPECT_EQ(window->frame(), Rect::make(100, 0, 300, 200));
  EXPECT_TRUE(switches::journalHas("NSWindow setFrame:display: w"));

  // Even with no animation time the style mask is not assumed to change within toggleFullScreen;
  // the waits below turn the run loop until it does, for at most 20 seconds.
  switches::setWindowAnimationDuration(0);
  Rect before = window->frame();
  window->toggleFullScreen();
  ASSERT_TRUE(switches::spinUntil(
      [&] { return (window->styleMask() & appkit::windowStyleMaskFullScreen) != 0; }, 20));
  EXPECT_EQ(window->frame(), Rect::make(0, 0, 1440, 900));
  window->toggleFullScreen();
  ASSERT_TRUE(switches::spinUntil(
      [&] { return (window->styleMask() & appkit::windowStyleMaskFullScreen) == 0; }, 20));
  // Leaving full screen brings back the exact frame held before entering it, origin included.
  EXPECT_EQ(window->frame(), before);
}

TEST_F(EventsTest, AToolbarGrowsTheFrameDownwardsAndKeepsTheContent) {
  Rect before = window->frame();
  auto toolbar = appkit::Toolbar::make("t");
  auto item = std::make_shared<appkit::ToolbarItem>("share");
  item->setLabel("Share");
  int shared = 0;
  item->setAction([&] { ++shared; });
  toolbar->insertItem(item, 0);
  window->setToolbar(toolbar);
  // Window frames count from the bottom left, so growing downwards by the bar's 38 points means
  // lowering y by 38 and adding 38 to the height. The top edge does not move.
  EXPECT_EQ(window->frame(),
            Rect::make(before.minX(), before.minY() - 38, before.width(), before.height() + 38));
  EXPECT_EQ(window->contentView()->frame().size, (cg::Size{400, 300}));
  auto bar = window->toolbarView();
  ASSERT_TRUE(bar);
  // The bar sits directly on top of the 300-point content, from 300 to 338.
  EXPECT_EQ(bar->frame(), Rect::make(0, 300, 400, 38));
  // The item was given only a label and an action, and no view; the button found here was made for
  // it and runs that action.
  auto button = std::dynamic_pointer_cast<appkit::Button>(item->view());
  ASSERT_TRUE(button);
  button->performClick();
  EXPECT_EQ(shared, 1);
  // Hiding the toolbar gives the 38 points back and drops its view, although the toolbar is still
  // set on the window.
  toolbar->setVisible(false);
  EXPECT_EQ(window->frame(), before);
  EXPECT_FALSE(window->toolbarView());
}

TEST_F(EventsTest, EventFactoriesRefuseOtherTypesAndFailBySwitch) {
  // A factory answers a type outside its own family with null, so callers have to check the
  // result.
  EXPECT_FALSE(Event::mouseEvent(EventType::keyDown, {}, 0, 0, 1, nullptr, 0, 1, 1));
  EXPECT_FALSE(Event::keyEvent(EventType::leftMouseDown, {}, 0, 0, 1, nullptr, "a", "a", false, 0));
  // From here even a well-formed request gives null, which lets a test drive the path where an
  // event cannot be made. Each factory has its own switch.
  switches::setFailing(switches::Failure::keyEvent, true);
  EXPECT_FALSE(key("a", 0));
  switches::setFailing(switches::Failure::mouseEvent, true);
  EXPECT_FALSE(mouse(EventType::leftMouseDown, {1, 1}));
}

}  // namespace
