// A scripted run of the motion scene at a virtual 60 frames per second, with a small host that
// plays the runtime's parts: the commit (keep-running, insertions, layout changes, removals,
// loop tracks), the frame step (clock, frame, loop shifts) and what paint reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/oracle.h"

namespace {

using namespace quarl_motion;
using looping::LoopSpec;
using looping::LoopTrack;
using props::NodeId;
using scene::LayoutAnim;
using scene::Scene;
using spring::Spring;
using transition::Transition;
using value::Rect;

constexpr double kFrame = 1.0 / 60;

struct StringSink : trace::Sink {
  std::string* out;
  explicit StringSink(std::string* o) : out(o) {}
  void write(std::string_view b) override { out->append(b); }
  void flush() override {}
};

// What the application declares for one element in a commit.
struct Declared {
  NodeId id;
  std::optional<NodeId> parent;
  Rect frame;
  Transition transition;
  float delay = 0;
  bool travel = false;
  bool width_leads = false;
  bool ride = false;
  std::optional<LoopSpec> loop;
  bool loop_on = true;
  const char* name = "";
};

// What paint took from the scene and the loops for one node in one frame.
struct Painted {
  Rect rect;
  float opacity = 0;
  float loop_factor = 1;
  bool own_layer = false;
  std::optional<double> loop_wake;
};

class Host {
 public:
  Host() {
    scene.set_pixel_scale(2);
    scene.set_trace(std::make_unique<trace::MotionTrace>(std::make_unique<StringSink>(&lines), 60.0,
                                                         2.0f, "quarl", "run"));
  }

  // The commit: re-declares every element; what is no longer declared leaves with its exit.
  void commit(const std::vector<Declared>& elements) {
    scene.set_keep_running(true);
    std::set<std::uint64_t> now;
    for (const Declared& e : elements) now.insert(e.id.value);
    for (auto it = declared.begin(); it != declared.end();) {
      if (!now.count(it->first)) {
        scene.remove(NodeId{it->first});
        loops.erase(it->first);
        it = declared.erase(it);
      } else {
        ++it;
      }
    }
    for (const Declared& e : elements) {
      if (!scene.contains(e.id) || scene.phase(e.id)->is_exiting()) {
        scene::Insertion in;
        in.parent = e.parent;
        in.frame = e.frame;
        in.radius = {6, 6, 6, 6};
        in.fill = {0.2f, 0.4f, 0.9f, 1};
        in.transition = e.transition;
        scene.insert_delayed(e.id, in, true, e.delay);
        scene.trace_name(e.id, std::string(e.name));
      } else {
        LayoutAnim anim;
        anim.x.curve = Spring(0.4f, 0);
        anim.y.curve = Spring(0.4f, 0);
        anim.travel = e.travel;
        if (e.width_leads) anim = anim.width_leads();
        scene.set_transition(e.id, e.transition);
        scene.set_frame_drawn(e.id, e.frame, anim);
      }
      scene.set_ride_trailing(e.id, e.ride);
      declared[e.id.value] = e;
      const double node_time = scene.store().node_time(e.id);
      if (e.loop) {
        auto it = loops.find(e.id.value);
        if (it == loops.end()) {
          loops.emplace(e.id.value, LoopTrack(*e.loop, node_time));
        } else {
          it->second.retime(*e.loop, node_time);
        }
        loops.at(e.id.value).enabled(e.loop_on, node_time);
      } else {
        loops.erase(e.id.value);
      }
    }
    scene.set_keep_running(false);
  }

  // A node's time scale changes: its loop follows the node's clock.
  void set_time_scale(NodeId id, float scale) {
    const double before = scene.store().node_time(id);
    scene.store().set_node_time_scale(id, scale);
    const double moved = scene.store().node_time(id) - before;
    if (auto it = loops.find(id.value); it != loops.end() && moved != 0) it->second.shift(moved);
  }

  // The runtime's motion clock lagged: loops catch up by the drift in their own time.
  void drift(double seconds) {
    for (auto& [id, loop] : loops) {
      loop.shift(seconds * scene.store().node_time_scale(NodeId{id}));
    }
  }

  scene::FrameReport step() {
    clock += kFrame;
    scene.set_time(clock);
    const scene::FrameReport report = scene.frame();
    painted.clear();
    for (const std::uint32_t s : scene.order()) {
      const scene::Node& n = scene.node(s);
      if (!n.presented) continue;
      Painted p;
      p.rect = n.presented->rect;
      p.opacity = n.presented->opacity;
      if (auto it = loops.find(n.id.value); it != loops.end()) {
        const double t = scene.store().node_time(n.id);
        const LoopTrack& loop = it->second;
        p.loop_wake = loop.pending_start(t);
        if (loop.active(t)) {
          if (const auto pose = loop.pose(scene.store().reduced_motion(), t)) {
            p.loop_factor = pose->b;
          }
          if (!std::holds_alternative<LoopSpec::Spin>(loop.loop().variant) &&
              !std::holds_alternative<LoopSpec::Offset>(loop.loop().variant)) {
            p.loop_factor *= loop.sample_at(scene.store().reduced_motion(), t, clock);
          }
        }
        p.opacity *= p.loop_factor;
        p.own_layer = p.loop_factor > 0.001f && p.loop_factor < 1.0f;
      }
      painted[n.id.value] = p;
    }
    return report;
  }

  Scene scene;
  std::string lines;
  double clock = 0;
  std::map<std::uint64_t, Declared> declared;
  std::unordered_map<std::uint64_t, LoopTrack> loops;
  std::map<std::uint64_t, Painted> painted;
};

Declared element(NodeId id, std::optional<NodeId> parent, Rect frame, Transition t,
                 const char* name) {
  Declared d;
  d.id = id;
  d.parent = parent;
  d.frame = frame;
  d.transition = t;
  d.name = name;
  return d;
}

const NodeId kPanel{1}, kCard{2}, kBadge{3}, kRow{4}, kRider{5}, kGroup{6}, kFirst{7}, kSecond{8},
    kLate{9}, kMover{10}, kOld{11}, kNew{12}, kLaunched{13}, kCalm{14};

Transition fade_up() {
  Transition t;
  t.enter.opacity = 0;
  t.enter.offset = {0, 8};
  t.exit.opacity = 0;
  t.exit.scale = 0.95f;
  return t;
}

Transition fade() {
  Transition t;
  t.enter.opacity = 0;
  t.exit.opacity = 0;
  return t;
}

struct Frame {
  std::map<std::uint64_t, std::pair<Rect, float>> shown;
  std::map<std::uint64_t, std::pair<float, float>> speed;  // origin and size speed, points/s
};

TEST(MotionRun, ScriptedRunAtSixtyFramesPerSecond) {
  Host host;
  Scene& scene = host.scene;
  Declared panel = element(kPanel, std::nullopt, {0, 0, 400, 300}, {}, "panel");
  panel.loop = LoopSpec{LoopSpec::Spin{}, 1.0, 0};
  Declared card = element(kCard, kPanel, {20, 20, 100, 40}, fade_up(), "card");
  card.delay = 0.2f;
  Declared badge = element(kBadge, kPanel, {20, 80, 100, 40}, fade(), "badge");
  badge.loop = LoopSpec{LoopSpec::Pulse{0.4f, 1}, 0.8, 0.1};
  const Declared row = element(kRow, kPanel, {20, 140, 360, 40}, {}, "row");
  Declared rider = element(kRider, kRow, {320, 0, 40, 40}, {}, "row/rider");
  rider.ride = true;
  const Declared group = element(kGroup, kPanel, {200, 200, 100, 60}, fade(), "group");
  const Declared first = element(kFirst, kGroup, {0, 0, 40, 20}, fade_up(), "group/first");
  const Declared second = element(kSecond, kGroup, {50, 0, 40, 20}, fade_up(), "group/second");
  const Declared late = element(kLate, kGroup, {0, 30, 40, 20}, fade_up(), "group/late");
  Declared mover = element(kMover, kPanel, {20, 200, 60, 30}, {}, "mover");
  mover.travel = true;
  const Declared old_one = element(kOld, kPanel, {10, 240, 30, 30}, {}, "old");
  const Declared calm = element(kCalm, kPanel, {300, 250, 40, 20}, fade_up(), "calm");

  std::vector<Declared> tree = {panel, card, badge, row, rider, old_one};
  auto without = [&](NodeId id) {
    std::erase_if(tree, [&](const Declared& d) { return d.id == id; });
  };
  auto replace = [&](const Declared& d) {
    for (Declared& e : tree) {
      if (e.id == d.id) e = d;
    }
  };

  std::map<std::uint64_t, int> removed_in;  // id -> frame reports naming it
  std::vector<Frame> frames;
  std::set<int> discontinuities;  // frames after a deliberate snap
  int at_rest_line = -1;

  for (int f = 0; f < 240; ++f) {
    switch (f) {
      case 0:
        host.commit(tree);
        break;
      case 3:  // the card is removed while its delayed entrance has not begun: gone at once
        without(kCard);
        host.commit(tree);
        EXPECT_FALSE(scene.contains(kCard));
        break;
      case 10:  // the badge leaves mid-entrance ...
        without(kBadge);
        host.commit(tree);
        EXPECT_EQ(scene.phase(kBadge)->kind, scene::Phase::Kind::kExiting);
        break;
      case 14:  // ... and comes back before its exit ends
        tree.push_back(badge);
        host.commit(tree);
        EXPECT_EQ(scene.phase(kBadge)->kind, scene::Phase::Kind::kEntering);
        break;
      case 20:  // a group enters; its first child rides the entrance
        tree.push_back(group);
        tree.push_back(first);
        host.commit(tree);
        EXPECT_EQ(scene.phase(kFirst)->kind, scene::Phase::Kind::kPresent);
        break;
      case 30:  // past half of the group's entrance a new child enters by itself
        tree.push_back(second);
        host.commit(tree);
        EXPECT_EQ(scene.phase(kSecond)->kind, scene::Phase::Kind::kEntering);
        break;
      case 40:  // the group leaves; a child declared under it now is present at once
        without(kGroup);
        without(kFirst);
        without(kSecond);
        host.commit(tree);
        scene.insert(kLate, {kGroup, late.frame, {}, {}, late.transition, 1}, true);
        EXPECT_EQ(scene.phase(kLate)->kind, scene::Phase::Kind::kPresent);
        break;
      case 44:  // the rest of the group's subtree goes at once
        scene.unmount(kGroup);
        EXPECT_FALSE(scene.contains(kLate));
        break;
      case 50: {  // the row narrows with its width leading; the rider keeps to its edge
        Declared narrow = row;
        narrow.frame.w = 200;
        narrow.width_leads = true;
        replace(narrow);
        Declared rode = rider;
        rode.frame.x = 160;
        replace(rode);
        host.commit(tree);
        break;
      }
      case 60:
        tree.push_back(mover);
        host.commit(tree);
        break;
      case 62: {  // a layout change carried by travel ...
        Declared moved = mover;
        moved.frame = {200, 220, 60, 30};
        replace(moved);
        host.commit(tree);
        EXPECT_EQ(scene.travelling().size(), 1u);
        break;
      }
      case 70: {  // ... interrupted by a second one
        Declared moved = mover;
        moved.frame = {100, 100, 60, 30};
        replace(moved);
        host.commit(tree);
        break;
      }
      case 90: {  // a matched pair and a launch, in the commit that declares the new nodes
        without(kOld);
        host.commit(tree);
        scene::Insertion in{kPanel, {300, 20, 60, 60}, {12, 12, 12, 12}, {0.9f, 0.2f, 0.1f, 1}, {},
                            1};
        scene.insert(kNew, in, false);
        scene.trace_name(kNew, std::string("new"));
        LayoutAnim anim;
        anim.x.curve = Spring(0.45f, 0);
        anim.y.curve = Spring(0.45f, 0);
        scene.match_geometry_offset(kOld, kNew, anim, 0, 0);
        in.frame = {100, 250, 20, 20};
        scene.insert(kLaunched, in, false);
        scene.trace_name(kLaunched, std::string("launched"));
        scene.launch(kLaunched, {380, 10, 20, 20}, anim);
        break;
      }
      case 100:  // the new node's clock runs at half speed mid-flight
        host.set_time_scale(kNew, 0.5f);
        host.set_time_scale(kBadge, 0.5f);
        break;
      case 105: {  // the pulse changes its period and keeps its phase
        const double t = scene.store().node_time(kBadge);
        const double phase = host.loops.at(kBadge.value).phase(t);
        Declared slower = badge;
        slower.loop = LoopSpec{LoopSpec::Pulse{0.4f, 1}, 1.6, 0.1};
        replace(slower);
        host.commit(tree);
        EXPECT_NEAR(host.loops.at(kBadge.value).phase(t), phase, 1e-9);
        break;
      }
      case 110: {  // switched off, it fades out and then needs no frames
        Declared off = badge;
        off.loop = LoopSpec{LoopSpec::Pulse{0.4f, 1}, 1.6, 0.1};
        off.loop_on = false;
        replace(off);
        host.commit(tree);
        break;
      }
      case 115:  // the new node pauses mid-flight ...
        host.set_time_scale(kNew, 0.0f);
        host.set_time_scale(kBadge, 0.0f);
        host.drift(0.05);
        break;
      case 125:  // ... and goes on at half speed, then at full
        host.set_time_scale(kNew, 0.5f);
        break;
      case 130:
        host.set_time_scale(kBadge, 1.0f);
        host.set_time_scale(kNew, 1.0f);
        break;
      case 140:  // reduced motion from here: an entrance fades in place
        scene.set_reduced_motion(true);
        tree.push_back(calm);
        host.commit(tree);
        break;
      default:
        break;
    }
    const std::size_t before = host.lines.size();
    const scene::FrameReport report = host.step();
    for (const NodeId id : report.removed) removed_in[id.value] += 1;
    EXPECT_LT(scene.sampling_error().second, 1.0f / 64) << "frame " << f;

    Frame frame;
    for (const auto& [id, p] : host.painted) {
      frame.shown[id] = {p.rect, scene.presented(NodeId{id})->opacity};
      const auto s = *scene.slot(NodeId{id});
      const scene::OriginDual o = scene.origin_dual(s);
      const scene::RectDual w = scene.world_dual(s);
      frame.speed[id] = {std::hypot(o[0].velocity, o[1].velocity),
                         std::hypot(w[2].velocity - w[0].velocity, w[3].velocity - w[1].velocity)};
    }
    frames.push_back(std::move(frame));

    if (f == 239) {
      EXPECT_TRUE(report.presented.empty());
      EXPECT_FALSE(report.animating);
      at_rest_line = static_cast<int>(before);
    }
    if (f == 141) {
      const auto p = *scene.presented(kCalm);
      EXPECT_EQ(p.rect, (Rect{300, 250, 40, 20}));  // no offset under reduced motion
      EXPECT_GT(p.opacity, 0.0f);
      EXPECT_LT(p.opacity, 1.0f);
    }
    if (f == 25) {
      // The pulse, once started, paints its node on its own layer while it swings.
      EXPECT_TRUE(host.painted.at(kBadge.value).own_layer);
    }
    if (f == 63) {  // paint reads where the travelling node comes to rest
      EXPECT_EQ(scene.rest(kMover), (Rect{200, 220, 60, 30}));
      EXPECT_EQ(scene.phase(kMover)->kind, scene::Phase::Kind::kPresent);
    }
    if (f == 118) {
      const Rect paused = host.painted.at(kNew.value).rect;
      EXPECT_EQ(frames[f - 1].shown.at(kNew.value).first, paused);
      EXPECT_TRUE(scene.rest(kNew).has_value());
    }
    if (f == 160) {  // the switched-off pulse has faded out (its clock paused a while)
      EXPECT_FALSE(host.loops.at(kBadge.value).active(scene.store().node_time(kBadge)));
      EXPECT_FALSE(host.painted.at(kBadge.value).own_layer);
    }
    if (f == 239) {
      EXPECT_FALSE(scene.rest(kMover).has_value());
      EXPECT_EQ(scene.world(kMover), (Rect{100, 100, 60, 30}));
    }
    if (f == 2) {
      EXPECT_TRUE(host.painted.at(kBadge.value).loop_wake.has_value());
    }
  }
  (void)discontinuities;

  // No presented rectangle or opacity jumps: each frame's change stays within the motion's speed.
  for (std::size_t f = 1; f < frames.size(); ++f) {
    for (const auto& [id, now] : frames[f].shown) {
      const auto prev = frames[f - 1].shown.find(id);
      if (prev == frames[f - 1].shown.end()) continue;
      const auto [speed_now, size_now] = frames[f].speed.at(id);
      const auto [speed_prev, size_prev] = frames[f - 1].speed.at(id);
      const float move =
          std::hypot(now.first.x - prev->second.first.x, now.first.y - prev->second.first.y);
      const float grow =
          std::hypot(now.first.w - prev->second.first.w, now.first.h - prev->second.first.h);
      const float allowed = 1.5f * std::max(speed_now, speed_prev) * kFrame + 1.0f / 16;
      const float allowed_size = 1.5f * std::max(size_now, size_prev) * kFrame + 1.0f / 16;
      EXPECT_LE(move, allowed) << "node " << id << " frame " << f;
      EXPECT_LE(grow, allowed_size) << "node " << id << " frame " << f;
      EXPECT_LE(std::fabs(now.second - prev->second.second), 0.2f)
          << "node " << id << " frame " << f;
    }
  }

  // Every removed id is reported exactly once.
  for (const NodeId id : {kCard, kGroup, kFirst, kSecond, kLate, kOld}) {
    EXPECT_EQ(removed_in[id.value], 1) << id.debug();
  }
  EXPECT_EQ(removed_in.size(), 6u);

  // A scene at rest: the line holds only the clock.
  ASSERT_GE(at_rest_line, 0);
  const std::string last = host.lines.substr(static_cast<std::size_t>(at_rest_line));
  EXPECT_EQ(last, "{\"t\":4000,\"n\":1,\"sc\":2}\n");

  // Every line is JSON.
  const std::string parsed = quarl_test::python(R"(
import json, sys
n = 0
for line in sys.stdin:
    json.loads(line)
    n += 1
print(n)
)",
                                                host.lines);
  EXPECT_EQ(parsed, "240\n");

  // The trace, reviewed against the rules once and kept.
  const std::string golden_path =
      OCULET_SOURCE_DIR "/framework/quarl-motion/tests/golden/scripted_run.jsonl";
  if (std::getenv("OCULET_UPDATE_GOLDEN")) {
    std::ofstream(golden_path) << host.lines;
  }
  std::ifstream golden(golden_path);
  std::stringstream want;
  want << golden.rdbuf();
  EXPECT_EQ(host.lines, want.str());
}

}  // namespace
