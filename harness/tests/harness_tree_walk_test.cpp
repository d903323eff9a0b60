// The tree walk over accessibility objects made in process: flattening, clipping, skipped roles,
// the older attribute interface, the depth limit and covering by a sheet.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/model.h"
#include "mac/mac_platform.h"
#include "mac/tree_walk.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/foundation/objects.h"
#include "platform/switches.h"
#include "support/flipped_view.h"

namespace {

using namespace platform;
namespace json = oculet::json;
using cg::Rect;
using foundation::Id;
using Oculet::Node;

using oculet_test::FlippedView;

// Puts accessibility elements under the content view of a real window, builds the tree from that
// window and compares it as text. Tests give frames in the content view's coordinates and expect
// the same numbers back from the tree.
class HarnessTreeWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    switches::resetAll();
    appkit::Application::sharedApplication().finishLaunching();
    // The window lies away from the screen's origin, so a walk that failed to convert screen
    // coordinates back would show shifted frames.
    window = appkit::Window::make(Rect::make(100, 100, 400, 300), appkit::windowStyleMaskTitled);
    content = std::make_shared<FlippedView>(Rect::make(0, 0, 400, 300));
    window->setContentView(content);
    window->makeKeyAndOrderFront();
  }
  void TearDown() override {
    window.reset();
    switches::resetAll();
  }

  // A rectangle of window coordinates on the screen, where accessibility frames live.
  Rect onScreen(Rect r) {
    // Two steps: a null view means the window's base coordinates, and the window then adds its
    // place on the screen.
    return window->convertRectToScreen(content->convertRectToView(r, nullptr));
  }
  std::shared_ptr<appkit::AccessibilityElement> element(std::string role, std::string label,
                                                        Rect frame, std::vector<Id> children = {}) {
    auto e = appkit::AccessibilityElement::make(std::move(role), std::move(label));
    e->setAccessibilityFrame(onScreen(frame));
    // An element without children keeps its default instead of being given an empty list.
    if (!children.empty()) e->setAccessibilityChildren(children);
    return e;
  }
  // The outline-like listing of the tree: depth, role, name and frame.
  std::string walk() {
    const Oculet::Tree tree = Oculet::Mac::build(*window);
    std::string out;
    // A std::function rather than auto, because the lambda has to call itself by name.
    std::function<void(const Node&, int)> line = [&](const Node& n, int depth) {
      // Two spaces of indent for each level, so a button directly below the root reads "  button
      // Inside {...}". A node without a name leaves only the role and the frame.
      out += std::string(2 * depth, ' ') + n.role + (n.name ? " " + *n.name : "") + " " +
             json::dump(n.json()["frame"]) + (n.covered ? " covered" : "") + "\n";
      for (const auto& child : n.children) line(*child, depth + 1);
    };
    line(*tree.root, 0);
    return out;
  }

  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<FlippedView> content;
};

TEST_F(HarnessTreeWalk, FlatteningClippingAndSkippedRoles) {
  // A group of no size gets no node of its own, but its child is kept and moves up to the group's
  // parent.
  auto flat = element("AXGroup", "Flat", Rect::make(10, 10, 0, 0),
                      {element("AXButton", "Inside", Rect::make(10, 10, 50, 20))});
  // A scroll bar is left out together with everything in it: unlike the flat group's child,
  // "Arrow" is not moved up.
  auto scrollBar = element("AXScrollBar", "Bar", Rect::make(380, 0, 15, 300),
                           {element("AXButton", "Arrow", Rect::make(380, 0, 15, 15))});
  // The area ends at x 200 and y 150. "Half" begins at 150, 130, so it overlaps and stays, with
  // its full 100 by 40 frame rather than the visible part. "Out" begins at y 160 and is dropped,
  // although it lies inside the window.
  auto area = element("AXScrollArea", "Area", Rect::make(100, 100, 100, 50),
                      {element("AXButton", "Half", Rect::make(150, 130, 100, 40)),
                       element("AXButton", "Out", Rect::make(100, 160, 50, 20))});
  // Starts at x 500 in a window 400 wide, so no part of it shows.
  auto outside = element("AXButton", "Gone", Rect::make(500, 10, 50, 20));
  content->setAccessibilityChildren(std::vector<Id>{flat, scrollBar, area, outside});
  EXPECT_EQ(walk(),
            "window {\"h\":300,\"w\":400,\"x\":0,\"y\":0}\n"
            "  button Inside {\"h\":20,\"w\":50,\"x\":10,\"y\":10}\n"
            "  scrollview Area {\"h\":50,\"w\":100,\"x\":100,\"y\":100}\n"
            "    button Half {\"h\":40,\"w\":100,\"x\":150,\"y\":130}\n");
}

// The element answers by attribute name only, and the walk must make an ordinary node of it.
TEST_F(HarnessTreeWalk, OlderAttributeInterface) {
  auto legacy = appkit::LegacyAccessibilityElement::make();
  legacy->setAttribute("AXRole", foundation::StringObject::make("AXCheckBox"));
  legacy->setAttribute("AXDescription", foundation::StringObject::make("Old"));
  // For a check box the number 1 is expected twice in the node, as the value true and as the
  // checked state.
  legacy->setAttribute("AXValue", foundation::NumberObject::makeInteger(1));
  // This interface gives position and size as two attributes, in screen coordinates like the
  // frames of the other elements.
  const Rect frame = onScreen(Rect::make(20, 30, 40, 18));
  legacy->setAttribute("AXPosition", foundation::GeometryValue::make(frame.origin));
  legacy->setAttribute("AXSize", foundation::GeometryValue::make(frame.size));
  content->setAccessibilityChildren(std::vector<Id>{legacy});
  const Oculet::Tree tree = Oculet::Mac::build(*window);
  ASSERT_EQ(tree.root->children.size(), 1u);
  // The id is taken from the node itself, so this check fixes the remaining fields and not how ids
  // are formed.
  EXPECT_EQ(json::dump(tree.root->children[0]->json()),
            R"({"frame":{"h":18,"w":40,"x":20,"y":30},"id":")" + tree.root->children[0]->id +
                R"(","name":"Old","role":"checkbox","states":{"checked":true},"value":true})");
}

TEST_F(HarnessTreeWalk, DepthLimit) {
  // 70 nested groups: the walk visits depths 1 to 63 below the root.
  Id inner;
  // Built from the inside out: g70 comes first and g1 last, so at the end the variable holds the
  // outermost group.
  for (int depth = 70; depth >= 1; --depth) {
    std::vector<Id> children;
    // On the first pass there is no inner group yet, and g70 is left without children.
    if (inner) children.push_back(inner);
    // Each group has a real size and the same frame as its parent, so none is flattened or clipped
    // and only the limit can shorten the chain.
    inner = element("AXGroup", "g" + std::to_string(depth), Rect::make(0, 0, 100, 100), children);
  }
  content->setAccessibilityChildren(std::vector<Id>{inner});
  const Oculet::Tree tree = Oculet::Mac::build(*window);
  int deepest = 0;
  std::function<void(const Node&, int)> measure = [&](const Node& n, int depth) {
    deepest = std::max(deepest, depth);
    for (const auto& child : n.children) measure(*child, depth + 1);
  };
  measure(*tree.root, 0);
  // The root counts as depth 0 and g1 as depth 1, so g63 is the last one present and g64 to g70
  // are cut off.
  EXPECT_EQ(deepest, 63);
}

TEST_F(HarnessTreeWalk, AttachedSheetCoversEverything) {
  content->setAccessibilityChildren(
      std::vector<Id>{element("AXGroup", "Box", Rect::make(10, 10, 100, 100),
                              {element("AXButton", "Go", Rect::make(20, 20, 50, 20))})});
  auto sheet = appkit::Window::make(Rect::make(0, 0, 200, 100), appkit::windowStyleMaskTitled);
  sheet->setContentView(std::make_shared<FlippedView>(Rect::make(0, 0, 200, 100)));
  window->beginSheet(sheet);
  // The window's own node is not marked, but everything below it is, at each level. The sheet is a
  // window of its own and adds no nodes here.
  EXPECT_EQ(walk(),
            "window {\"h\":300,\"w\":400,\"x\":0,\"y\":0}\n"
            "  group Box {\"h\":100,\"w\":100,\"x\":10,\"y\":10} covered\n"
            "    button Go {\"h\":20,\"w\":50,\"x\":20,\"y\":20} covered\n");
  // Detaches the sheet before the fixture lets go of the window.
  window->endSheet(sheet);
}

}  // namespace
