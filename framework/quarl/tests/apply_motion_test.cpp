// The operations apply and the motion step share (drew-nothing marks, time scales, loop catch-up,
// layered paint order) against brute-force models, and the snap-or-animate rules with their
// curves, on the real motion scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/motion/order.h"
#include "runtime/motion/reconcile.h"
#include "runtime/motion/tracks.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::runtime::PaintRecord;
using quarl::runtime::WindowState;
using quarl::runtime::types::Node;
namespace node_flag = quarl::runtime::types::node_flag;
namespace reconcile = quarl::runtime::reconcile;
using quarl_motion::curve::Curve;
using quarl_motion::looping::LoopSpec;
using quarl_motion::looping::LoopTrack;
using quarl_motion::props::NodeId;
using quarl_motion::props::PropId;
using quarl_motion::spring::Spring;

// The parent is an index into the node list, not an id. Fields not set here keep their defaults,
// and tests change them later through drive::hand_node.
Node make_node(std::optional<std::uint32_t> parent, std::uint64_t id, std::string path) {
  Node n;
  n.parent = parent;
  n.id = NodeId{id};
  n.path = std::move(path);
  return n;
}

// A random tree in pre-order: every parent comes before its children.
std::vector<Node> random_tree(std::mt19937& rng, std::uint32_t n) {
  std::vector<Node> out;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::optional<std::uint32_t> parent;
    // The first node has no parent, and the i > 0 test also keeps the modulo from dividing by
    // zero. Later nodes are roots about one time in five. The parent can be any earlier node, so a
    // subtree need not be one unbroken run of indexes.
    if (i > 0 && rng() % 5 != 0) parent = static_cast<std::uint32_t>(rng() % i);
    // Ids start at 100 while indexes start at 0, so code that mixes up the two gives a wrong
    // answer instead of passing by luck.
    out.push_back(make_node(parent, 100 + i, "n" + std::to_string(i)));
  }
  return out;
}

void insert_in_scene(WindowState& rt, const Node& n) {
  quarl_motion::scene::Insertion ins;
  // The parent index is turned into an id through the window's node list, so that list must be set
  // before a child is inserted; at() throws on a bad index. A root does not touch the list.
  if (n.parent) ins.parent = drive::nodes(rt).at(*n.parent).id;
  ins.frame = {0, 0, 10, 10};
  drive::hand_scene(rt).insert(n.id, ins, false);
}

// ---- drew_nothing ----

TEST(DrewNothing, MatchesSubtreeModelOnRandomTrees) {
  // A fixed seed, so a failing round comes back the same on the next run.
  std::mt19937 rng(7);
  // The values sit around the limit of 1/512: exactly 1/512 still counts as drawn, while 1/513 and
  // 0 do not. 1/512 is a power of two and exact in a float, so the comparison at the limit does
  // not depend on rounding.
  const float opacities[] = {1, 0.5f, 1.0f / 512.0f, 1.0f / 513.0f, 0};
  for (int round = 0; round < 300; ++round) {
    WindowState rt;
    // Without this the function returns an empty list and there is nothing to compare.
    drive::retire_unseen(rt, true);
    drive::hand_nodes(rt, random_tree(rng, 1 + rng() % 14));
    const std::size_t n = drive::nodes(rt).size();
    std::vector<std::uint8_t> painted(n);
    std::vector<quarl::runtime::PaintRecord> drawn(n);
    for (std::size_t i = 0; i < n; ++i) {
      painted[i] = rng() % 3 == 0;
      drawn[i].opacity = opacities[rng() % std::size(opacities)];
    }
    drive::painted(rt, std::move(painted));
    drive::drawn(rt, std::move(drawn));
    const std::vector<bool> got = quarl::runtime::motion_order::drew_nothing(
        drive::layout(rt), drive::motion(rt), drive::paint(rt));
    ASSERT_EQ(got.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      bool any = false;  // it or some descendant painted
      for (std::size_t j = 0; j < n; ++j) {
        // Walks from j up through its parents. If i is met on the way, j is i itself or lies below
        // it, so paint on j counts for i.
        for (std::optional<std::uint32_t> at = static_cast<std::uint32_t>(j); at;
             at = drive::nodes(rt)[*at].parent) {
          if (*at == i && drive::paint(rt).painted[j]) any = true;
        }
      }
      // Only the node's own opacity is looked at. A painted node with opacity 1 under an invisible
      // parent is still expected to count as drawn.
      EXPECT_EQ(got[i], drive::paint(rt).drawn[i].opacity < 1.0f / 512.0f || !any)
          << "round " << round << " node " << i;
    }
  }
}

// An empty list means there is no answer, which differs from a list of false entries. It is
// returned when retirement is off, or when the painted marks or the drawn records do not match the
// node list in length.
TEST(DrewNothing, EmptyWhenOffOrTheBuildDoesNotMatch) {
  WindowState rt;
  drive::hand_nodes(rt, {make_node(std::nullopt, 1, "a")});
  drive::painted(rt, {1});
  drive::drawn(rt, std::vector<quarl::runtime::PaintRecord>(1));
  EXPECT_TRUE(quarl::runtime::motion_order::drew_nothing(drive::layout(rt), drive::motion(rt),
                                                         drive::paint(rt))
                  .empty());  // retirement off
  drive::retire_unseen(rt, true);
  EXPECT_EQ(quarl::runtime::motion_order::drew_nothing(drive::layout(rt), drive::motion(rt),
                                                       drive::paint(rt)),
            std::vector<bool>{false});
  drive::painted(rt, {});
  EXPECT_TRUE(quarl::runtime::motion_order::drew_nothing(drive::layout(rt), drive::motion(rt),
                                                         drive::paint(rt))
                  .empty());
  // The painted marks are put back to one entry, so the two drawn records are the only mismatch
  // left.
  drive::painted(rt, {1});
  drive::drawn(rt, std::vector<quarl::runtime::PaintRecord>(2));
  EXPECT_TRUE(quarl::runtime::motion_order::drew_nothing(drive::layout(rt), drive::motion(rt),
                                                         drive::paint(rt))
                  .empty());
}

// ---- update_layer_paint_order ----

// The order written out recursively: children sorted by (sticky rank, index), layered subtrees
// cut out and walked afterwards in ascending order.
std::vector<std::uint64_t> layer_model(const WindowState& rt,
                                       const std::set<std::uint32_t>& layered) {
  const std::uint32_t n = static_cast<std::uint32_t>(drive::nodes(rt).size());
  // The lowest rank comes first among siblings: 0 for a sticky candidate that is not bound, 1 for
  // a bound one, 2 for the rest. With sticky layering off, all nodes get 2 and the index alone
  // decides.
  const auto rank = [&](std::uint32_t i) {
    const Node& node = drive::nodes(rt)[i];
    if (!drive::paint(rt).sticky_layering || !node.has(node_flag::kStickyCandidate)) return 2;
    bool bound = static_cast<bool>(node.cold->sticky);
    // A keep that names the node's path binds it too, even if the node has no sticky of its own.
    for (const auto& k : drive::scrolling(rt).keeps) bound = bound || k.node_key == node.path;
    return bound ? 1 : 0;
  };
  const auto children = [&](std::optional<std::uint32_t> p) {
    std::vector<std::uint32_t> c;
    for (std::uint32_t i = 0; i < n; ++i) {
      // An empty optional equals another empty one, so passing nullopt collects the roots.
      if (drive::nodes(rt)[i].parent == p) c.push_back(i);
    }
    // The sort is stable, so siblings of equal rank stay in index order.
    std::stable_sort(c.begin(), c.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
    return c;
  };
  std::vector<std::uint32_t> out;
  std::function<void(std::optional<std::uint32_t>)> below = [&](std::optional<std::uint32_t> p) {
    for (std::uint32_t c : children(p)) {
      // Skips the layered node with everything below it. That subtree is written when the node's
      // own turn comes, so a layered node inside another layered one is not listed twice.
      if (layered.count(c)) continue;
      out.push_back(c);
      below(c);
    }
  };
  below(std::nullopt);
  for (std::uint32_t l : layered) {
    out.push_back(l);
    below(l);
  }
  // If the result is 0, 1, 2 and so on, the list of ids stays empty: an empty order stands for
  // plain tree order.
  bool plain = out.size() == n;
  for (std::uint32_t i = 0; plain && i < n; ++i) plain = out[i] == i;
  std::vector<std::uint64_t> ids;
  if (!plain) {
    for (std::uint32_t i : out) ids.push_back(drive::nodes(rt)[i].id.value);
  }
  return ids;
}

TEST(LayerPaintOrder, MatchesModelOnRandomTrees) {
  std::mt19937 rng(11);
  int reordered = 0;
  for (int round = 0; round < 600; ++round) {
    WindowState rt;
    drive::hand_nodes(rt, random_tree(rng, 1 + rng() % 16));
    drive::reindex(rt);
    const std::uint32_t n = static_cast<std::uint32_t>(drive::nodes(rt).size());
    drive::sticky_layers(rt, rng() % 2);
    // Set before the loop, because the loop reads it back to decide whether a node with its own
    // layer counts as layered.
    drive::own_layers(rt, rng() % 2);
    std::set<std::uint32_t> layered;
    for (std::uint32_t i = 0; i < n; ++i) {
      Node& node = drive::hand_node(rt, i);
      // The flag is set whether or not own layers are switched on, so the rounds also cover flags
      // that must have no effect.
      if (rng() % 6 == 0) node.motion_flags |= node_flag::kOwnLayer;
      if (rng() % 4 == 0) node.motion_flags |= node_flag::kStickyCandidate;
      if (rng() % 5 == 0) node.cold.make_mut().sticky.emplace(quarl::el::sticky::Sticky{});
      // Given to nodes without the candidate flag as well; for those a keep must not change the
      // rank.
      if (rng() % 5 == 0) drive::ask_keep(rt, {node.path, "scroller", std::nullopt, 0});
      if (rng() % 7 == 0) {
        // A travelling node is layered even when own layers are off.
        drive::travels(rt, node.id);
        layered.insert(i);
      }
      if (drive::paint(rt).own_layers && node.has(node_flag::kOwnLayer)) layered.insert(i);
    }
    // The tree has at most 16 nodes, with ids from 100 to 115, so this id matches none of them.
    drive::travels(rt, NodeId{999999});  // gone from the list: ignored
    drive::layer_order(rt, {1, 2, 3});   // rebuilt from scratch
    quarl::runtime::motion_order::update_layer_paint_order(drive::of(rt).paint(), drive::layout(rt),
                                                           drive::scrolling(rt));
    const auto want = layer_model(rt, layered);
    EXPECT_EQ(drive::paint(rt).layer_order, want) << "round " << round;
    reordered += !want.empty();
  }
  // The expected order is empty when nothing moves, and comparing empty lists would prove little.
  // This makes sure enough rounds had a real reordering.
  EXPECT_GT(reordered, 100);  // the model is not trivially empty
}

TEST(LayerPaintOrder, EmptyInPlainTreeOrderAndTravellersPaintLast) {
  WindowState rt;
  drive::hand_nodes(rt, {make_node(std::nullopt, 1, "a"), make_node(0, 2, "a/b"),
                         make_node(1, 3, "a/b/c"), make_node(0, 4, "a/d")});
  drive::reindex(rt);
  quarl::runtime::motion_order::update_layer_paint_order(drive::of(rt).paint(), drive::layout(rt),
                                                         drive::scrolling(rt));
  EXPECT_TRUE(drive::paint(rt).layer_order.empty());
  // b travels and c inside it too: c paints after b's subtree, not inside it.
  drive::travelling(rt, {{NodeId{2}, {}}, {NodeId{3}, {}}});
  quarl::runtime::motion_order::update_layer_paint_order(drive::of(rt).paint(), drive::layout(rt),
                                                         drive::scrolling(rt));
  // These are ids. With b and its subtree cut out, a and d come first as 1 and 4; then the two
  // travellers follow in index order as 2 and 3.
  EXPECT_EQ(drive::paint(rt).layer_order, (std::vector<std::uint64_t>{1, 4, 2, 3}));
}

// The list has two nodes and the second names parent 5. The process must stop instead of reading
// past the list or treating the node as a root.
TEST(LayerPaintOrderDeathTest, ParentOutsideTheListIsFatal) {
  WindowState rt;
  drive::hand_nodes(rt, {make_node(std::nullopt, 1, "a"), make_node(5, 2, "a/b")});
  drive::reindex(rt);
  EXPECT_DEATH(quarl::runtime::motion_order::update_layer_paint_order(
                   drive::of(rt).paint(), drive::layout(rt), drive::scrolling(rt)),
               "outside a node list");
}

// ---- catch_loops_up ----

struct Loops {
  WindowState rt;
  // Loop 1 repeats, loop 2 plays a sequence once, and loop 3 repeats on a node with time scale 2.
  // Only node 3 is put into the scene, so loop 1 shows what happens without a node there: its lag
  // counts at scale 1.
  Loops() {
    LoopSpec spin;
    drive::loop(rt, 1, LoopTrack(spin, 0));
    LoopSpec once;
    once.variant = LoopSpec::Sequence{};
    drive::loop(rt, 2, LoopTrack(once, 0));
    drive::loop(rt, 3, LoopTrack(spin, 0));
    quarl_motion::scene::Insertion ins;
    drive::hand_scene(rt).insert(NodeId{3}, ins, false);
    drive::hand_scene(rt).store().set_node_time_scale(NodeId{3}, 2);
  }
  // One frame: the wall clock moves by `wall`, the motion clock by `motion`.
  void frame(double wall, double motion) {
    // Both clocks move before the catch-up runs, since it works on the difference between them.
    drive::advance_clock(rt, wall);
    drive::advance_motion_clock(rt, motion);
    quarl::runtime::motion_order::catch_loops_up(drive::of(rt).motion());
  }
  // at() throws if the loop is gone, so a loop dropped by the catch-up cannot pass for one that
  // starts at 0.
  double start(std::uint64_t id) const { return drive::motion(rt).loops.at(id).start(); }
};

TEST(CatchLoopsUp, ALagOfATenthMovesRepeatingLoopsBackByItTimesTheirScale) {
  Loops l;
  // The first frame only gives later frames something to measure from, so every test here begins
  // with it.
  l.frame(0, 0);  // starts the drift
  l.frame(0.1, 0);
  EXPECT_NEAR(l.start(1), -0.1, 1e-12);
  EXPECT_NEAR(l.start(3), -0.2, 1e-12);  // node time scale 2
  EXPECT_EQ(l.start(2), 0);              // played once: left alone
  // The whole lag has been handed to the loops, so nothing is carried into the next frame.
  EXPECT_EQ(drive::motion(l.rt).loop_drift.drift, 0);
  l.frame(1.0 / 60, 1.0 / 60);  // in step: nothing more
  EXPECT_NEAR(l.start(1), -0.1, 1e-12);
}

TEST(CatchLoopsUp, SixtiethLagsWaitUntilTheyAddUpPastAThirtieth) {
  Loops l;
  l.frame(0, 0);
  double lag = 0;
  int frames = 0;
  while (true) {
    l.frame(1.0 / 60, 0);
    ++frames;
    // Added up in the same steps as the drift, so the total can be compared with how far the loop
    // moved.
    lag += 1.0 / 60;
    if (l.start(1) != 0) break;
    ASSERT_LE(drive::motion(l.rt).loop_drift.drift, 1.0 / 30) << frames;
    // Two lags of 1/60 come to about 1/30, and rounding decides whether that is already over the
    // limit. The move may therefore come in the second or third frame, but no later.
    ASSERT_LT(frames, 3);
  }
  EXPECT_GE(frames, 2);
  // The loop moves by the full sum of the waiting lags, not just by the part above the limit.
  EXPECT_NEAR(l.start(1), -lag, 1e-12);
  EXPECT_EQ(drive::motion(l.rt).loop_drift.drift, 0);
}

TEST(CatchLoopsUp, MotionAheadIsFlooredAtMinusAThirtieth) {
  Loops l;
  l.frame(0, 0);
  l.frame(0, 1);  // motion clock a second ahead
  // The difference is a whole second, but only 1/30 of it is kept. Without the floor, a later lag
  // would first have to make up for that entire second.
  EXPECT_NEAR(drive::motion(l.rt).loop_drift.drift, -1.0 / 30, 1e-15);
  EXPECT_EQ(l.start(1), 0);
  // Owed motion counts as motion; the wall clock counts at the runtime's time scale.
  drive::pending_motion(l.rt, 0.5);
  drive::settings(l.rt, {.time_scale = 0.5f});
  // The wall clock counts 1.2 * 0.5 = 0.6, and the owed motion takes off 0.5, leaving 0.1. Added
  // to the floor of -1/30 this gives about 0.067, which is over 1/30, so the loops move by it.
  l.frame(1.2, 0);  // lag 0.6 - 0.5 on top of the floor
  EXPECT_NEAR(l.start(1), -(0.1 - 1.0 / 30), 1e-12);
  EXPECT_EQ(drive::motion(l.rt).loop_drift.drift, 0);
}

// ---- sync_time_scales ----

TEST(SyncTimeScales, ProductsDownTheTreeFromTheGivenLength) {
  WindowState rt;
  drive::hand_nodes(rt, {make_node(std::nullopt, 1, "a"), make_node(0, 2, "a/b"),
                         make_node(1, 3, "a/b/c"), make_node(std::nullopt, 4, "d")});
  const float own[] = {2, 0.5f, 3, 1};
  for (std::size_t i = 0; i < 4; ++i) drive::hand_node(rt, i).time_scale = own[i];
  // In list order, so a parent is in the scene before its children.
  for (const Node& n : drive::nodes(rt)) insert_in_scene(rt, n);

  std::vector<float> scales;
  quarl::runtime::motion_order::sync_time_scales(drive::of(rt).motion(), drive::nodes(rt), scales,
                                                 false);
  // From an empty list each node gets its parent's product times its own scale: 2, then 2 * 0.5 =
  // 1, then 1 * 3 = 3. The second root starts afresh with 1.
  EXPECT_EQ(scales, (std::vector<float>{2, 1, 3, 1}));
  EXPECT_EQ(drive::scene(rt).store().node_time_scale(NodeId{3}), 3);

  std::vector<float> partial{5};  // the first entry is taken as given
  quarl::runtime::motion_order::sync_time_scales(drive::of(rt).motion(), drive::nodes(rt), partial,
                                                 false);
  // The given 5 replaces a's own 2 and carries down: 5 * 0.5 = 2.5 and 2.5 * 3 = 7.5. Node d has
  // no parent, so it stays at 1.
  EXPECT_EQ(partial, (std::vector<float>{5, 2.5f, 7.5f, 1}));

  std::vector<float> ignored;
  quarl::runtime::motion_order::sync_time_scales(drive::of(rt).motion(), drive::nodes(rt), ignored,
                                                 true);
  // The last argument switches the nodes' own scales off, which also puts the scene's stored scale
  // back to 1.
  EXPECT_EQ(ignored, (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(drive::scene(rt).store().node_time_scale(NodeId{3}), 1);
}

TEST(SyncTimeScales, AClockJumpShiftsRevealAndLoopTimes) {
  WindowState rt;
  drive::hand_nodes(rt, {make_node(std::nullopt, 1, "a")});
  insert_in_scene(rt, drive::nodes(rt)[0]);
  drive::hand_node(rt, 0).time_scale = 0.5f;
  std::vector<float> scales;
  // Runs while the scene is still at time 0, so installing the scale of 0.5 moves no node time.
  quarl::runtime::motion_order::sync_time_scales(drive::of(rt).motion(), drive::nodes(rt), scales,
                                                 false);
  drive::hand_scene(rt).set_time(1.0);  // node time 0.5
  ASSERT_EQ(drive::scene(rt).store().node_time(NodeId{1}), 0.5);
  drive::reveal_words(rt, 1, {{0, 0.25}, {4, 0.75}});
  drive::loop(rt, 1, LoopTrack(LoopSpec{}, 0.25));
  // Read back instead of assumed, so the later check measures only the shift.
  const double loop_start = drive::motion(rt).loops.at(1).start();

  drive::hand_node(rt, 0).time_scale = 1;
  // Entries already in the list are taken as given, so without clearing it the new scale of node 1
  // would not be picked up.
  scales.clear();
  quarl::runtime::motion_order::sync_time_scales(drive::of(rt).motion(), drive::nodes(rt), scales,
                                                 false);  // node time jumps from 0.5 to 1.0
  // The node's time jumps forward by 0.5, so stored times move with it: 0.25 becomes 0.75. The
  // word's age stays 0.25 before and after, and its reveal goes on from where it was.
  EXPECT_EQ(drive::motion(rt).reveal_states[1].words[0].second, 0.75);
  EXPECT_EQ(drive::motion(rt).reveal_states[1].words[1].second, 1.25);
  EXPECT_EQ(drive::motion(rt).loops.at(1).start(), loop_start + 0.5);

  // The list must be cleared here too, or the sync would have no entry to work out and the check
  // would prove nothing.
  scales.clear();
  quarl::runtime::motion_order::sync_time_scales(drive::of(rt).motion(), drive::nodes(rt), scales,
                                                 false);  // no jump: nothing moves
  EXPECT_EQ(drive::motion(rt).reveal_states[1].words[0].second, 0.75);
}

TEST(SyncTimeScales, IgnoringOwnScalesSkipsNodesOutsideTheScene) {
  WindowState rt;
  drive::hand_nodes(rt, {make_node(std::nullopt, 1, "a")});
  // The node is in the list but was not inserted into the scene. Its stored scale of 4 must
  // therefore survive, although the returned list says 1.
  drive::hand_scene(rt).store().set_node_time_scale(NodeId{1}, 4);
  std::vector<float> scales;
  quarl::runtime::motion_order::sync_time_scales(drive::of(rt).motion(), drive::nodes(rt), scales,
                                                 true);
  EXPECT_EQ(scales, std::vector<float>{1});
  EXPECT_EQ(drive::scene(rt).store().node_time_scale(NodeId{1}), 4);
}

TEST(SyncTimeScalesDeathTest, MoreScalesThanNodesIsFatal) {
  WindowState rt;
  drive::hand_nodes(rt, {make_node(std::nullopt, 1, "a")});
  // Two scales for one node cannot be the start of a valid list, so the call must stop the
  // process.
  std::vector<float> scales{1, 1};
  EXPECT_DEATH(quarl::runtime::motion_order::sync_time_scales(drive::of(rt).motion(),
                                                              drive::nodes(rt), scales, false),
               "time scales for 2 nodes");
}

// ---- snap_or_animate and the curves ----

constexpr PropId kRotation{4};
constexpr PropId kChannel89{89};

// Two equal root nodes, so one can be disturbed while the other runs on as a reference. They are
// inserted without a node list, which works because roots do not look up a parent.
struct Scene1 {
  WindowState rt;
  Scene1() {
    for (std::uint64_t id : {1, 2}) insert_in_scene(rt, make_node(std::nullopt, id, "n"));
  }
  // The value shown once the store has stepped to the scene's time.
  float value(std::uint64_t id, PropId prop) {
    // Setting the scene's time does not by itself bring the stored values up to date, so the store
    // is stepped first. The result is dereferenced unchecked: the channel must have been given a
    // value before.
    drive::hand_scene(rt).store().tick();
    return *drive::scene(rt).get<float>(NodeId{id}, prop);
  }
  // Reads where the channel is heading without stepping the store, so it can be called on a const
  // scene.
  std::optional<float> target(std::uint64_t id, PropId prop) const {
    return drive::scene(rt).store().target<float>(NodeId{id}, prop);
  }
};

TEST(SnapOrAnimate, EdgeCases) {
  // An equal target starts nothing: a running animation keeps running as if untouched.
  {
    Scene1 s;
    for (std::uint64_t id : {1, 2})
      reconcile::snap_or_animate(drive::of(s.rt).motion(), NodeId{id}, kRotation, 2, false,
                                 std::nullopt, 90, 0, 0.4f, 0);
    drive::hand_scene(s.rt).set_time(0.1);
    // Only node 1 is asked for the same target again at 0.1. Node 2 is left alone.
    reconcile::snap_or_animate(drive::of(s.rt).motion(), NodeId{1}, kRotation, 2, false,
                               std::nullopt, 90, 0, 0.4f, 0);
    drive::hand_scene(s.rt).set_time(0.2);
    EXPECT_GT(s.value(1, kRotation), 0);
    EXPECT_LT(s.value(1, kRotation), 90);
    // Exact equality at 0.2 shows that the second request did not restart the motion; a restart at
    // 0.1 would leave node 1 behind node 2.
    EXPECT_EQ(s.value(1, kRotation), s.value(2, kRotation));
  }
  // First sight: rotation from 0, channel 89 from 1, never from the target.
  {
    Scene1 s;
    reconcile::snap_or_animate(drive::of(s.rt).motion(), NodeId{1}, kRotation, 2, false,
                               std::nullopt, 90, 0, 0.4f, 0);
    reconcile::snap_or_animate(drive::of(s.rt).motion(), NodeId{1}, kChannel89, 1, false,
                               std::nullopt, 0.25f, 1, 0.4f, 0);
    // No time has passed, so this is the starting value given in the call: 0 for rotation and 1
    // for channel 89.
    EXPECT_EQ(s.value(1, kRotation), 0);
    EXPECT_EQ(s.value(1, kChannel89), 1);
    EXPECT_EQ(s.target(1, kRotation), 90);
    EXPECT_EQ(s.target(1, kChannel89), 0.25f);
    drive::hand_scene(s.rt).set_time(0.1);
    EXPECT_LT(s.value(1, kChannel89), 1);
    EXPECT_GT(s.value(1, kChannel89), 0.25f);
    // A later value animates from where the channel is, not from 1 again.
    reconcile::snap_or_animate(drive::of(s.rt).motion(), NodeId{1}, kChannel89, 1, false,
                               std::nullopt, 0.5f, 1, 0.4f, 0);
    // The time is still 0.1, so this is the value at the very start of the new motion. A start
    // from 1 would fail here.
    EXPECT_LT(s.value(1, kChannel89), 1);
  }
  // The instant spring is the still curve: the value is there at once.
  {
    Scene1 s;
    reconcile::snap_or_animate(drive::of(s.rt).motion(), NodeId{1}, kChannel89, 1, false,
                               std::nullopt, 0.25f, 1, 0.000001f, 0);
    EXPECT_EQ(s.value(1, kChannel89), 0.25f);
  }
  // Snap sets at once even with a running track; a curve given is used in place of the spring.
  {
    Scene1 s;
    reconcile::snap_or_animate(drive::of(s.rt).motion(), NodeId{1}, kRotation, 2, false,
                               std::nullopt, 90, 0, 0.4f, 0);
    // The snap flag is true while the move towards 90 is still running, and 45 must be there
    // without any time passing.
    reconcile::snap_or_animate(drive::of(s.rt).motion(), NodeId{1}, kRotation, 2, true,
                               std::nullopt, 45, 0, 0.4f, 0);
    EXPECT_EQ(s.value(1, kRotation), 45);
    quarl_motion::curve::Anim still;
    still.curve = quarl_motion::curve::Still{};
    // The still curve is passed along with a spring duration of 0.4. Had the spring been used, the
    // value would still be on its way from 45.
    reconcile::snap_or_animate(drive::of(s.rt).motion(), NodeId{1}, kRotation, 2, false, still, 10,
                               0, 0.4f, 0);
    EXPECT_EQ(s.value(1, kRotation), 10);
  }
}

TEST(Reconcile, CurvesAndThresholds) {
  // The tiny duration counts as instant only when there is no bounce; with a bounce of 0.1 it
  // stays a spring.
  EXPECT_EQ(reconcile::layout_curve(0.000001f, 0).curve.kind(), Curve::Kind::kStill);
  EXPECT_EQ(reconcile::layout_curve(0.000001f, 0.1f).curve.kind(), Curve::Kind::kSpring);
  EXPECT_EQ(reconcile::layout_curve(0.3f, 0).curve, Curve(Spring(0.3f, 0)));

  // The duration is halved but does not go below 0.1: 0.6 gives 0.3, while 0.1 and the instant
  // duration both give 0.1. The bounce is passed on unchanged.
  const std::pair<float, float> halves[] = {
      {0.6f, 0.3f}, {0.2f, 0.1f}, {0.1f, 0.1f}, {0.000001f, 0.1f}};
  for (const auto& [duration, want] : halves) {
    EXPECT_EQ(reconcile::half_spring(duration, 0.2f).duration(), want) << duration;
    EXPECT_EQ(reconcile::half_spring(duration, 0.2f).bounce(), 0.2f);
  }

  const auto curve = reconcile::layout_curve(0.5f, 0);
  const auto plain =
      reconcile::layout_anim(curve, reconcile::half_spring(0.5f, 0), false, false, false);
  EXPECT_EQ(plain.x.curve, Curve(Spring(0.5f, 0)));
  ASSERT_TRUE(plain.edges);
  // One curve of the edges runs on the half spring, so it takes 0.25 where the layout itself takes
  // 0.5.
  EXPECT_EQ(plain.edges->second.curve, Curve(Spring(0.25f, 0)));
  const auto leads =
      reconcile::layout_anim(curve, reconcile::half_spring(0.5f, 0), false, false, true);
  // With the last flag set, x gets 0.78 of the duration and arrives before y, which keeps the full
  // 0.5.
  EXPECT_EQ(leads.x.curve, Curve(Spring(0.5f * 0.78f, 0)));
  EXPECT_EQ(leads.y.curve, Curve(Spring(0.5f, 0)));
  const auto x_instant =
      reconcile::layout_anim(curve, reconcile::half_spring(0.5f, 0), true, false, false);
  // The first flag makes x still even though the shared curve is a spring.
  EXPECT_EQ(x_instant.x.curve.kind(), Curve::Kind::kStill);
  // The half spring is still 0.1 long for this duration, yet the whole animation must count as
  // instant.
  EXPECT_TRUE(reconcile::layout_anim(reconcile::layout_curve(0.000001f, 0),
                                     reconcile::half_spring(0.000001f, 0), false, false, false)
                  .is_instant());

  // The limit is 1/64 in either direction, and a shift of exactly that size does not count as a
  // slide.
  const std::pair<float, bool> slides[] = {{0, false},
                                           {1.0f / 64, false},
                                           {-1.0f / 64, false},
                                           {1.0f / 64 + 1e-6f, true},
                                           {-0.5f, true}};
  for (const auto& [shift, want] : slides)
    EXPECT_EQ(reconcile::slides_content(shift), want) << shift;

  // The delay between words falls in a straight line from 0.02 at 0 words to 0.0055 at 24, so 12
  // words give the midpoint, 0.01275. Beyond 24 it stays at 0.0055.
  const std::pair<double, double> staggers[] = {
      {0, 0.02}, {12, 0.01275}, {24, 0.0055}, {500, 0.0055}};
  for (const auto& [n, want] : staggers) EXPECT_NEAR(reconcile::word_stagger(n), want, 1e-15) << n;
  EXPECT_EQ(reconcile::word_reveal_duration(0.4f, false), 0.4f);
  EXPECT_EQ(reconcile::word_reveal_duration(0.4f, true), 0.15f);
}

}  // namespace
