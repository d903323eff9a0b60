#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "el/input.h"
#include "el/text_spec.h"
#include "quarl_motion/spring.h"
#include "runtime/runtime.h"

namespace {

namespace types = quarl::runtime::types;
namespace scene = quarl_motion::scene;
using quarl::runtime::Runtime;

types::Node node(std::uint64_t id, std::array<float, 4> box = {0, 0, 10, 10}) {
  types::Node n;
  n.id = types::NodeId{id};
  n.layout_box = box;
  return n;
}

TEST(RuntimeApply, NodeCleanForApply) {
  Runtime rt;
  rt.scene.insert(types::NodeId{1}, scene::Insertion{}, false);
  rt.scene.insert(types::NodeId{2}, scene::Insertion{}, false);
  rt.scene.remove(types::NodeId{2});
  ASSERT_TRUE(rt.scene.phase(types::NodeId{2})->is_exiting());
  rt.scene.insert(types::NodeId{3}, scene::Insertion{}, false);
  rt.scene.animate(types::NodeId{3}, scene::kOpacity, 0, 0.0f, quarl_motion::spring::Spring(0.3f, 0));
  ASSERT_TRUE(rt.scene.store().is_node_animating(types::NodeId{3}));

  const types::Node a = node(1);
  EXPECT_TRUE(rt.node_clean_for_apply(a, node(1), true));
  EXPECT_FALSE(rt.node_clean_for_apply(a, node(9), true));  // another id
  EXPECT_FALSE(rt.node_clean_for_apply(a, node(1, {0, 0, 10, 10.001f}), true));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(rt.node_clean_for_apply(node(1, {nan, 0, 1, 1}), node(1, {nan, 0, 1, 1}), true));
  EXPECT_FALSE(rt.node_clean_for_apply(node(2), node(2), false));  // leaving
  EXPECT_FALSE(rt.node_clean_for_apply(node(7), node(7), false));  // the scene holds no such node
  EXPECT_FALSE(rt.node_clean_for_apply(node(3), node(3), true));   // animating
  EXPECT_TRUE(rt.node_clean_for_apply(node(3), node(3), false));   // ... unless that is allowed

  types::Node held = node(1);
  held.state_b = 1;
  EXPECT_FALSE(rt.node_clean_for_apply(a, held, true));
  EXPECT_TRUE(rt.node_clean_for_apply(held, a, true));  // only the previous node's hold counts

  types::Node named = node(1);
  named.cold.make_mut().named_spring.emplace(quarl::make_rc<const std::string>("n"), std::nullopt);
  EXPECT_FALSE(rt.node_clean_for_apply(named, a, true));
  types::Node looping = node(1);
  looping.cold.make_mut().looping.emplace(quarl_motion::looping::LoopSpec{});
  EXPECT_FALSE(rt.node_clean_for_apply(looping, a, true));
  types::Node labelled = node(1);
  labelled.cold.make_mut().label = "rare but harmless";
  EXPECT_TRUE(rt.node_clean_for_apply(labelled, a, true));

  rt.entering_restarts.emplace_back(types::NodeId{1}, std::array<float, 4>{});
  EXPECT_FALSE(rt.node_clean_for_apply(a, a, true));
  rt.entering_restarts.clear();
  rt.aspect_changed.push_back(types::NodeId{1});
  EXPECT_FALSE(rt.node_clean_for_apply(a, a, true));
  rt.aspect_changed.clear();

  // Text: clean unless width-limited; then only with an empty record of the same length.
  types::Node text = node(1);
  text.text.emplace(quarl::el::text_spec::TextSpec("hello"));
  EXPECT_TRUE(rt.node_clean_for_apply(text, a, true));
  text.text->make_mut().line_factor = 80;
  EXPECT_FALSE(rt.node_clean_for_apply(text, a, true));  // no record
  rt.text_records[1] = {{}, 5};
  EXPECT_TRUE(rt.node_clean_for_apply(text, a, true));
  rt.text_records[1] = {{}, 4};
  EXPECT_FALSE(rt.node_clean_for_apply(text, a, true));
  rt.text_records[1] = {{7}, 5};
  EXPECT_FALSE(rt.node_clean_for_apply(text, a, true));
}

TEST(RuntimeCaret, CaretMovedKeepsTheFirstFocusedInput) {
  Runtime rt;
  std::vector<types::Node> nodes(3);
  nodes[1].path = "#0/#0";
  nodes[2].path = "#0/#1";
  for (int i : {1, 2}) {
    nodes[i].input.emplace(quarl::el::InputSpec{});
    nodes[i].input->edit.focused = true;
  }
  std::array<float, 4> rect{10, 2, 1.5f, 14};
  auto rect_of = [&](const std::vector<types::Node>&, std::size_t i) -> std::optional<std::array<float, 4>> {
    if (i != 1) ADD_FAILURE() << "asked for node " << i;
    return rect;
  };
  EXPECT_TRUE(rt.caret_moved(nodes, rect_of));
  EXPECT_EQ(rt.caret, (quarl::runtime::Caret{{"#0/#0", rect}}));
  EXPECT_FALSE(rt.caret_moved(nodes, rect_of));
  rect[0] = 11;
  EXPECT_TRUE(rt.caret_moved(nodes, rect_of));
  EXPECT_FALSE(rt.caret_moved(nodes, rect_of));
  // A focused input without a caret rectangle counts as no caret.
  EXPECT_TRUE(rt.caret_moved(nodes, [](const auto&, std::size_t) { return std::optional<std::array<float, 4>>(); }));
  EXPECT_FALSE(rt.caret);
  nodes[1].input->edit.focused = nodes[2].input->edit.focused = false;
  EXPECT_FALSE(rt.caret_moved(nodes, rect_of));
  rect[0] = std::numeric_limits<float>::quiet_NaN();
  nodes[1].input->edit.focused = true;
  EXPECT_TRUE(rt.caret_moved(nodes, rect_of));
  EXPECT_TRUE(rt.caret_moved(nodes, rect_of));  // a NaN rectangle never equals the stored one
}

}  // namespace
