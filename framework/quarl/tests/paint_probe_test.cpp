// The paint probe: each gate channel follows its own property, tints composite over the fill, and
// opacity, shadows and key paths as the motion gate reads them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/visual.h"
#include "motion_gate/check/paint.h"
#include "node_tree.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/paint/probe.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace paint_probe_test {

using quarl::motion_gate::check::paint::at_once;
using quarl::motion_gate::check::paint::Paint;

// A node tree that tests fill by hand and then read through the probe. Nodes and scene values are
// written first and probe() comes last, since it runs the frame that the returned records
// describe.
struct ProbeTree : quarl_tests::NodeTree {
  std::uint32_t add_node(std::optional<std::uint32_t> parent, std::string path) {
    const auto i = add(parent, std::move(path), {0, 0, 10, 10});
    // Reindexing after every add lets the returned index be used straight away, both to reach the
    // node and as the parent of a later one.
    quarl_test::drive::reindex(rt);
    return i;
  }
  quarl::motion_gate::check::paint::PaintMap probe() {
    // The frame has to be stepped and presented before the paints are read, because a node the
    // scene does not present yields no record. A test may probe again after further changes, and
    // each call steps another frame.
    quarl_test::drive::hand_scene(rt).frame();
    quarl_test::drive::hand_scene(rt).present();
    return quarl::runtime::paints(quarl_test::drive::motion(rt), quarl_test::drive::layout(rt),
                                  quarl_test::drive::paint(rt));
  }
};

// The tolerance leaves room for float rounding in composited colours. The failing component's
// index is printed.
void expect_colour(const std::array<float, 4>& got, const std::array<float, 4>& want) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << k;
}

TEST(PaintProbe, EachChannelFollowsItsOwnProperty) {
  struct Case {
    std::string name;
    quarl_motion::props::PropId prop;
    // A pointer to member lets one loop read any channel of a record, so a new channel needs just
    // a new row in the table.
    std::array<float, 4> Paint::*channel;
  };
  // The property ids are raw numbers, so a renumbering of the properties has to be carried over
  // here by hand.
  const std::vector<Case> cases = {
      {"fill", {64}, &Paint::fill},
      {"border", {65}, &Paint::border},
      {"text colour", {66}, &Paint::text_color},
      {"shadow", {69}, &Paint::shadow},
      {"gradient", {75}, &Paint::gradient_from},
      {"outline", {77}, &Paint::outline},
  };
  // All six channels start from this same grey, so a channel that turns red can only have got it
  // from the property set in that round.
  const std::array<float, 4> base{0.25f, 0.25f, 0.25f, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeTree t;
    const auto n = t.add_node(std::nullopt, "card");
    auto& node = quarl_test::drive::hand_node(t.rt, n);
    node.paint.fill_color = node.paint.border_color = {0.25f, 0.25f, 0.25f, 1};
    node.paint.border_width = 1;
    node.text.emplace(quarl::el::text_spec::TextSpec("t"));
    node.text->make_mut().color = {0.25f, 0.25f, 0.25f, 1};
    auto& v = node.paint.visual.make_mut();
    v.shadows.push_back({{0.25f, 0.25f, 0.25f, 1}, {3, -5, 4, -2}, false});
    v.gradient.emplace({{0.25f, 0.25f, 0.25f, 1}, {0.25f, 0.25f, 0.25f, 1}});
    v.outline = quarl::el::Outline{{0.25f, 0.25f, 0.25f, 1}, 2, 0};
    // One property is driven to red through the scene while the node's own colours stay grey.
    quarl_test::drive::hand_scene(t.rt).set(node.id, c.prop, 5, quarl::color::Color{1, 0, 0, 1});
    const auto paints = t.probe();
    // This must be an assert: the next line dereferences begin(), which is invalid on an empty
    // map.
    ASSERT_EQ(paints.size(), 1u);
    const Paint& p = paints.begin()->second;
    // All six channels are checked in every round, so a property that leaks into a second channel
    // fails too. In the fill round, fill must be red and the other five still grey.
    for (const Case& other : cases) {
      expect_colour(p.*other.channel,
                    other.prop == c.prop ? std::array<float, 4>{1, 0, 0, 1} : base);
    }
    // The reported blur takes in more than the shadow's own blur radius, which is 4 here.
    EXPECT_FLOAT_EQ(p.shadow_blur, 11);  // offset (3, -5), blur 4, spread -2
  }
}

TEST(PaintProbe, TintsOpacityShadowsAndKeys) {
  ProbeTree t;
  const auto parent = t.add_node(std::nullopt, "root");
  const auto card = t.add_node(parent, "root/card");
  const auto inset = t.add_node(parent, "root/inset");
  quarl_test::drive::hand_node(t.rt, card).paint.fill_color = {1, 1, 1, 1};
  quarl_test::drive::hand_node(t.rt, card).paint.hover_color = {0, 0, 1, 0.5f};
  // Hover is set through the scene, not on the node, which holds just the tint colour.
  quarl_test::drive::hand_scene(t.rt).set(quarl_test::drive::nodes(t.rt)[card].id,
                                          quarl_motion::props::PropId{73}, 0, 1.0f);
  quarl_test::drive::hand_node(t.rt, inset).paint.fill_color = {1, 0, 0, 1};
  quarl_test::drive::hand_node(t.rt, inset).paint.opacity = 0.5f;
  // The last field marks the shadow as inset. Its colour is opaque and its numbers are non-zero,
  // so it would show in the record if it were counted.
  quarl_test::drive::hand_node(t.rt, inset)
      .paint.visual.make_mut()
      .shadows.push_back({{0, 0, 0, 1}, {1, 1, 1, 1}, true});
  quarl_test::drive::hand_scene(t.rt).set(quarl_test::drive::nodes(t.rt)[parent].id,
                                          quarl_motion::scene::kOpacity, 0, 0.5f);
  auto paints = t.probe();
  ASSERT_EQ(paints.size(), 3u);
  // Half-opaque blue at hover 1 over white: half tinted and opaque. Opacity stays out of the
  // colours, the parent's as the node's own: the gate weighs it apart.
  const Paint& c = paints.at({"root/card", false});
  // The mix is the hover amount, 1, and not the tint's alpha of 0.5.
  EXPECT_FLOAT_EQ(c.fill_mix, 1);
  // Red and green are 1 x 0.5 + 0 x 0.5 = 0.5, blue is 0.5 + 0.5 = 1, and alpha is 0.5 + 1 x 0.5 =
  // 1.
  expect_colour(c.fill, {0.5f, 0.5f, 1, 1});
  // An inset shadow only: no shadow.
  const Paint& i = paints.at({"root/inset", false});
  // Were opacity multiplied in, the alpha here would be 0.5 x 0.5 = 0.25, from the node and its
  // parent.
  expect_colour(i.fill, {1, 0, 0, 1});
  expect_colour(i.shadow, {0, 0, 0, 0});
  EXPECT_EQ(i.shadow_blur, 0);
  // With no layer order given, the place in paint order is the node's index.
  EXPECT_EQ(i.z_order, inset);

  // Where layered nodes paint apart from their tree position, the place in paint order.
  const auto id = [&](std::uint32_t n) { return quarl_test::drive::nodes(t.rt)[n].id.value; };
  // The inset node was added after the card but is listed before it, so the places 1 and 2 below
  // can't come from the tree indices.
  quarl_test::drive::layer_order(t.rt, {id(parent), id(inset), id(card)});
  const auto ordered = t.probe();
  EXPECT_EQ(ordered.at({"root/inset", false}).z_order, 1u);
  EXPECT_EQ(ordered.at({"root/card", false}).z_order, 2u);

  // A node the scene does not present gives no record.
  t.add_unpresented(parent, "root/unseen");
  EXPECT_FALSE(t.probe().contains({"root/unseen", false}));
}

// Marks gather up the chain; the instant flag and the transition curve give the at-once mask; the
// class byte is the node's own.
TEST(PaintProbe, MarksAtOnceAndClass) {
  using quarl_motion::curve::Curve;
  ProbeTree t;
  const auto root = t.add_node(std::nullopt, "root");
  const auto group = t.add_node(root, "root/group");
  struct Case {
    const char* path;
    std::uint16_t marks;
    std::uint8_t instant;
    std::optional<Curve> curve;
    std::uint8_t klass;
    std::uint16_t want_marks;
    std::uint16_t want_at_once;
  };
  // The mask has two parts. A curve that lands at once, still or an instant spring, gives 0x100;
  // the instant flag gives 0x47B. With the flag and no curve both apply, 0x100 | 0x47B = 0x57B,
  // while a real spring beside the flag keeps 0x100 out.
  const std::vector<Case> cases = {
      {"root/group/plain", 0, 0, std::nullopt, 0, 0x11, 0},
      {"root/group/own", 0x40, 0, std::nullopt, 0, 0x51, 0},
      {"root/group/instant", 0, 1, std::nullopt, 2, 0x11, 0x57B},
      {"root/group/still", 0, 0, Curve(quarl_motion::curve::Still{}), 0, 0x11, 0x100},
      {"root/group/instant spring", 0, 0, Curve(quarl_motion::spring::Spring::instant()), 0, 0x11,
       0x100},
      {"root/group/sprung", 0, 1, Curve(quarl_motion::spring::Spring()), 1, 0x11, 0x47B},
      {"root/group/sprung slow", 0, 0, Curve(quarl_motion::spring::Spring()), 0, 0x11, 0},
  };
  // Root and group carry different bits, so a leaf's 0x11 shows that both levels were gathered. A
  // leaf with its own 0x40 reads 0x51, and its siblings stay at 0x11.
  quarl_test::drive::hand_node(t.rt, root).paint.visual.make_mut().gate_marks = 0x01;
  quarl_test::drive::hand_node(t.rt, group).paint.visual.make_mut().gate_marks = 0x10;
  for (const Case& c : cases) {
    const auto n = t.add_node(group, c.path);
    // The plain case leaves its visual untouched, so gathering marks is also tested on a node that
    // never had any written.
    if (c.marks || c.instant || c.curve) {
      auto& v = quarl_test::drive::hand_node(t.rt, n).paint.visual.make_mut();
      v.gate_marks = c.marks;
      v.instant = c.instant;
      v.transition_curve = c.curve;
    }
    quarl_test::drive::hand_node(t.rt, n).class_byte = c.klass;
  }
  const auto paints = t.probe();
  EXPECT_EQ(paints.at({"root", false}).inherited_flags, 0x01);
  EXPECT_EQ(paints.at({"root/group", false}).inherited_flags, 0x11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Paint& p = paints.at({c.path, false});
    EXPECT_EQ(p.inherited_flags, c.want_marks);
    EXPECT_EQ(p.at_once, c.want_at_once);
    // The node's class byte comes through unchanged in this field, for example 2 for the instant
    // case.
    EXPECT_EQ(p.unjudged, c.klass);
  }
}

// The mask function on its own: the first argument is the instant flag, the second whether the
// node's curve lands at once, empty when it has no curve.
TEST(PaintProbe, AtOnce) {
  EXPECT_EQ(at_once(false, std::nullopt), 0);
  EXPECT_EQ(at_once(true, std::nullopt), 0x100 | 0x47B);
  EXPECT_EQ(at_once(false, true), 0x100);
  // A curve that takes time overrides the flag for the 0x100 bit alone; the rest of the mask
  // stays.
  EXPECT_EQ(at_once(true, false), 0x47B);
  EXPECT_EQ(at_once(true, true), 0x100 | 0x47B);
}

}  // namespace paint_probe_test
