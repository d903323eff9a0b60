// The UIKit-like toolkit: geometry and hit testing in its flipped coordinates, animations that
// end on the run loop, secure fields, drawing through the image renderer, and the private
// images that the accessibility switch opens.
#include <gtest/gtest.h>

#include "platform/cg/text.h"
#include "platform/dispatch/queue.h"
#include "platform/dyld/images.h"
#include "platform/switches.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/graphics.h"
#include "platform/uikit/window.h"

namespace {

using namespace platform;
using R = cg::Rect;

// Images, symbols and the journal are shared by the whole process, so they are reset around each
// test.
class UIKit : public ::testing::Test {
 protected:
  void SetUp() override { switches::resetAll(); }
  void TearDown() override { switches::resetAll(); }
};

TEST_F(UIKit, GeometryAndHitTesting) {
  auto window = uikit::Window::make(R::make(0, 100, 390, 600), nullptr);
  auto scroll = uikit::makeView<uikit::ScrollView>(R::make(10, 20, 200, 100));
  window->addSubview(scroll);
  auto label = uikit::makeView<uikit::Label>(R::make(5, 50, 100, 20));
  scroll->addSubview(label);
  scroll->setContentOffset({0, 30});
  // The scroll view's offset is subtracted on the way up: y is 50 - 30 + 20 = 40, and x is 5 + 10
  // = 15.
  EXPECT_EQ(label->convertRectToWindow(label->bounds()), R::make(15, 40, 100, 20));
  // Accessibility frames are in screen coordinates, so the window's own origin of y 100 is added:
  // 40 + 100 = 140.
  EXPECT_EQ(label->accessibilityFrame(), R::make(15, 140, 100, 20));
  // The label takes no touches: its superview does.
  EXPECT_EQ(window->hitTest({20, 45}), scroll);
  label->setUserInteractionEnabled(true);
  // The point lies in the label's window rectangle, x 15 to 115 and y 40 to 60. Only the
  // interaction setting changed since the last check.
  EXPECT_EQ(window->hitTest({20, 45}), label);
  EXPECT_TRUE(label->isDescendantOfView(window.get()));
  // Outside the scroll view but still within the window's 390 by 600, so the window itself
  // answers.
  EXPECT_EQ(window->hitTest({300, 500}), window);
  // Points are in the window's own coordinates: 700 is below its height of 600, and nothing is
  // hit.
  EXPECT_EQ(window->hitTest({300, 700}), nullptr);
}

TEST_F(UIKit, ASubviewOutlivesItsSuperview) {
  // The test holds its own reference, so the child survives the parent that is destroyed at the
  // end of the inner block.
  auto child = uikit::View::make(R::make(0, 0, 10, 10));
  {
    auto parent = uikit::View::make(R::make(0, 0, 100, 100));
    parent->addSubview(child);
    EXPECT_EQ(child->layer().superlayer(), &parent->layer());
  }
  // The links upwards do not own the parent; they must be cleared when it goes, for the view and
  // for its layer, or they would dangle.
  EXPECT_EQ(child->superview(), nullptr);
  EXPECT_EQ(child->layer().superlayer(), nullptr);
  auto other = uikit::View::make(R::make(0, 0, 100, 100));
  // An orphaned view can be added elsewhere like a new one, and its layer follows.
  other->addSubview(child);
  EXPECT_EQ(child->layer().superlayer(), &other->layer());
}

TEST_F(UIKit, AnimationsEndOnTheRunLoop) {
  auto view = uikit::View::make(R::make(0, 0, 10, 10));
  uikit::View::animateWithDuration(0.05, [&] { view->setAlpha(0.5); });
  // The animation is listed under the layer's property, opacity, not the view's alpha, and it is
  // still there because the run loop has not turned yet.
  EXPECT_EQ(view->layer().animationKeys(), std::vector<std::string>{"opacity"});
  // Spinning lets the 0.05 second animation finish; the 5 seconds are only a limit for slow
  // machines.
  EXPECT_TRUE(switches::spinUntil([&] { return view->layer().animationKeys().empty(); }, 5));
  auto spinner = uikit::makeView<uikit::ActivityIndicatorView>(R::make(0, 0, 20, 20));
  spinner->startAnimating();
  // A spinner's animation has no end, so here the wait is expected to run out.
  EXPECT_FALSE(switches::spinUntil([&] { return spinner->layer().animationKeys().empty(); }, 0.2));
  spinner->stopAnimating();
  // Stopping removes the key at once, without a turn of the run loop.
  EXPECT_TRUE(spinner->layer().animationKeys().empty());
}

TEST_F(UIKit, SecureFieldsAnswerWithBullets) {
  auto field = uikit::makeView<uikit::TextField>(R::make(0, 0, 100, 30));
  field->setText("h\u00e9llo");
  EXPECT_EQ(field->accessibilityValue(), "h\u00e9llo");
  field->setSecureTextEntry(true);
  // One bullet for each of the five characters, although the accented letter takes two bytes in
  // UTF-8.
  EXPECT_EQ(field->accessibilityValue(), "\u2022\u2022\u2022\u2022\u2022");
}

TEST_F(UIKit, TheRendererDrawsAtItsScale) {
  auto window = uikit::Window::make(R::make(0, 0, 100, 50), nullptr);
  auto box = uikit::View::make(R::make(10, 10, 20, 10));
  box->setBackgroundColor(uikit::Color::rgb(1, 0, 0));
  window->addSubview(box);
  // At scale 2 the 100 by 50 points become 200 by 100 pixels.
  uikit::GraphicsImageRenderer renderer(R::make(0, 0, 100, 50), {2, false});
  auto image = renderer.image(
      [&](cg::Context&) { window->drawViewHierarchyInRect(window->bounds(), true); });
  ASSERT_TRUE(image);
  const auto& pixels = *image->CGImage();
  EXPECT_EQ(pixels.width(), 200u);
  EXPECT_EQ(pixels.height(), 100u);
  // Rows are found through bytesPerRow, since an image's rows may be longer than four bytes times
  // its width.
  auto at = [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = pixels.data().data() + y * pixels.bytesPerRow() + x * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // The top-left corner of the box, y downwards.
  EXPECT_EQ(at(20, 20), (std::vector<int>{255, 0, 0, 255}));
  // The box covers points 10 to 30 across and 10 to 20 down, which is pixels 20 to 59 and 20 to
  // 39. The four probes are the first and last pixel inside and a neighbour just outside each;
  // outside, the image stays transparent.
  EXPECT_EQ(at(19, 20), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(at(59, 39), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(at(60, 40), (std::vector<int>{0, 0, 0, 0}));
  auto png = uikit::pngData(*image);
  ASSERT_TRUE(png);
  // A PNG signature spells its name from the second byte on.
  EXPECT_EQ((*png)[1], 'P');
}

TEST_F(UIKit, PrivateImagesOpenByPathUnlessTakenAway) {
  const char* utilities =
      "/System/Library/PrivateFrameworks/AccessibilityUtilities.framework/AccessibilityUtilities";
  EXPECT_NE(dyld::open(utilities), nullptr);
  EXPECT_EQ(dyld::open("/usr/lib/libNothing.dylib"), nullptr);
  void* library = dyld::open("/usr/lib/libAccessibility.dylib");
  // The handle is used by all the symbol lookups that follow, so a null one ends the test.
  ASSERT_NE(library, nullptr);
  EXPECT_NE(dyld::symbol(library, "_AXSSetAutomationEnabled"), nullptr);
  EXPECT_EQ(dyld::symbol(library, "_AXSOther"), nullptr);
  // Hiding a name also works on lookups through a library handle, not only on the process-wide
  // one.
  switches::hideSymbol("_AXSSetAutomationEnabled");
  EXPECT_EQ(dyld::symbol(library, "_AXSSetAutomationEnabled"), nullptr);
  switches::removeImage(utilities);
  EXPECT_EQ(dyld::open(utilities), nullptr);
  // Brings a removed image back in the middle of a test, where opening by path succeeds again.
  switches::resetImages();
  EXPECT_NE(dyld::open(utilities), nullptr);
}

// Positions count UTF-16 units: an emoji outside the basic plane is two of them.
TEST_F(UIKit, TextPositionsInUTF16Units) {
  auto window = uikit::Window::make(R::make(0, 0, 390, 844), nullptr);
  auto field = uikit::makeView<uikit::TextField>(R::make(0, 0, 200, 30));
  window->addSubview(field);
  field->setText("a\U0001F600b");
  // Editing starts here; the selection checks below need a field that is first responder.
  ASSERT_TRUE(field->becomeFirstResponder());
  // One unit for "a", two for the emoji and one for "b". The caret stands at this end as well.
  EXPECT_EQ(field->endOfDocument()->offset(), 4);
  EXPECT_EQ(field->selectedTextRange()->start()->offset(), 4);
  // Offsets 1 to 3 enclose both halves of the surrogate pair.
  const uikit::TextRange emoji(1, 3);
  EXPECT_EQ(field->textInRange(emoji), "\U0001F600");
  // A step beyond either end gives null instead of stopping at the end.
  EXPECT_EQ(field->positionFromPosition(*field->endOfDocument(), 1), nullptr);
  EXPECT_EQ(field->positionFromPosition(*field->beginningOfDocument(), -1), nullptr);
  // A single line has nothing above or below.
  EXPECT_EQ(field->positionFromPosition(*field->endOfDocument(), uikit::TextLayoutDirection::up, 1),
            nullptr);
  field->replaceRange(emoji, "");
  EXPECT_EQ(field->text(), "ab");
  // The caret lands where the removed text began, so the deletion that follows takes the "a"
  // before it.
  EXPECT_EQ(field->selectedTextRange()->start()->offset(), 1);
  field->deleteBackward();
  EXPECT_EQ(field->text(), "b");
  // Deleting backward takes a whole character: a joined family, a letter with its accent.
  const std::pair<std::string, std::string> characters[] = {
      {"x\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", "x"},
      {"cafe\u0301", "caf"},
      {"\U0001F1EB\U0001F1F7\U0001F1EB\U0001F1F7", "\U0001F1EB\U0001F1F7"},
      {"\u0301", ""}};
  // The family is seven code points held together by joiners and goes in one step. Two flags are
  // four regional indicators, and only the last pair goes. An accent without a letter counts as a
  // character by itself.
  for (const auto& [text, left] : characters) {
    field->setText(text);
    field->deleteBackward();
    EXPECT_EQ(field->text(), left) << text;
  }

  // Lines keep the column where the next line is long enough.
  auto notes = uikit::makeView<uikit::TextView>(R::make(0, 40, 200, 90));
  window->addSubview(notes);
  notes->setText("ab\ncdef\ng");
  // A text view scrolls over its lines and the text container's inset.
  EXPECT_EQ(notes->contentSize().height, 16 + 3 * cg::textLineHeight(17));
  // Moves one line and gives the new offset, or -1 when there is no line in that direction.
  const auto at = [&](long offset, uikit::TextLayoutDirection direction) {
    auto p = notes->positionFromPosition(uikit::TextPosition(offset), direction, 1);
    return p ? p->offset() : -1;
  };
  // Lines start at offsets 0, 3 and 8. Offset 6 is column 3 of "cdef", and "ab" has only two
  // columns, so the caret stops at its end, offset 2.
  EXPECT_EQ(at(6, uikit::TextLayoutDirection::up), 2);
  // Column 1 exists on the next line, so it is kept: 3 + 1 = 4.
  EXPECT_EQ(at(1, uikit::TextLayoutDirection::down), 4);
  // "g" is one character long, so column 3 becomes the end of the text, offset 9.
  EXPECT_EQ(at(6, uikit::TextLayoutDirection::down), 9);
  EXPECT_EQ(at(1, uikit::TextLayoutDirection::up), -1);
  EXPECT_EQ(at(9, uikit::TextLayoutDirection::down), -1);
}

// Edits made while one main-queue block runs are undone together.
TEST_F(UIKit, UndoGroupsTheEditsOfOneEvent) {
  auto window = uikit::Window::make(R::make(0, 0, 390, 844), nullptr);
  auto field = uikit::makeView<uikit::TextField>(R::make(0, 0, 200, 30));
  window->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  bool done = false;
  // Both insertions run in one block and therefore form a single undo step.
  dispatch::Queue::main().async([&] {
    field->insertText("one");
    field->insertText(" two");
    done = true;
  });
  ASSERT_TRUE(switches::spinUntil([&] { return done; }));
  done = false;
  // A second block opens a second group, so this deletion can be undone without touching the
  // insertions.
  dispatch::Queue::main().async([&] {
    field->deleteBackward();
    done = true;
  });
  ASSERT_TRUE(switches::spinUntil([&] { return done; }));
  EXPECT_EQ(field->text(), "one tw");
  uikit::UndoManager* undo = field->undoManager();
  ASSERT_NE(undo, nullptr);
  // Groups come back newest first: this one only restores the deleted "o".
  undo->undo();
  EXPECT_EQ(field->text(), "one two");
  undo->undo();
  EXPECT_EQ(field->text(), "");
  // Two groups were made and both are undone, so the stack is empty.
  EXPECT_FALSE(undo->canUndo());
  // Redo works by group too and brings both insertions back together.
  undo->redo();
  EXPECT_EQ(field->text(), "one two");
  // Copy and paste go through the general pasteboard; a secure field copies nothing.
  EXPECT_TRUE(field->canPerformAction("selectAll:", nullptr));
  field->performSelector("selectAll:", {foundation::Id()});
  // With everything selected already, the action is no longer offered.
  EXPECT_FALSE(field->canPerformAction("selectAll:", nullptr));
  field->performSelector("copy:", {foundation::Id()});
  EXPECT_EQ(uikit::Pasteboard::general().string(), "one two");
  field->setSecureTextEntry(true);
  // Selecting first makes sure that the refusal to copy comes from the secure setting and not from
  // an empty selection.
  field->performSelector("selectAll:", {foundation::Id()});
  EXPECT_FALSE(field->canPerformAction("copy:", nullptr));
  field->resignFirstResponder();
  // The pasteboard still holds text; it is the lost first responder status that turns the action
  // off.
  EXPECT_FALSE(field->canPerformAction("paste:", nullptr));
}

}  // namespace
