// The pixel snapper: edges written out from the snapping rules frame by frame, layers that move and
// settle, and properties over seeded spring motions with retargets, at three window scales.
#include "runtime/state/pixel_snap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace snap = quarl::runtime::pixel_snap;
using quarl::Edges;
using quarl_motion::value::Rect;
using snap::NodeId;
using snap::SnapState;

Rect as_rect(const Edges& e) { return {e[0], e[1], e[2] - e[0], e[3] - e[1]}; }

// One frame of one box outside any layer, at scale 1: its drawn edges, its rest edges while a
// frame motion runs, and how far its reference lies to the right.
struct Frame {
  Edges drawn;
  std::optional<Edges> rest;
  Edges want;
  float apart = 0;
};

TEST(PixelSnap, EdgesFromTheRules) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
  };
  // Progress 1/4 of the way: the correction is a quarter of the way from the destination's
  // (+0.25) to the start's (-0.25).
  const float quarter_left = 40.75f - 7.125f + (0.25f + 0.25f * -0.5f);
  for (const Case& c : {
           Case{"a 0.4 pixel box keeps its exact horizontal edges",
                {{{10.3f, 5.2f, 10.7f, 15.2f}, {}, {10.3f, 5, 10.7f, 15}}}},
           Case{"10.3 to 10.9 is one whole pixel", {{{10.3f, 0, 10.9f, 4}, {}, {10, 0, 11, 4}}}},
           Case{"halves round up", {{{-2.5f, 3.5f, 3.5f, 10}, {}, {-2, 4, 4, 10}}}},
           Case{"rounded alone a centred growth would be 0 to 11",
                {{{-0.5f, 0, 10.5f, 10}, {}, {0, 0, 11, 10}}}},
           Case{
               "a centred growth by a pixel keeps the old edges",
               {{{0, 0, 10, 10}, {}, {0, 0, 10, 10}}, {{-0.5f, 0, 10.5f, 10}, {}, {0, 0, 10, 10}}}},
           Case{"a centred growth by two pixels takes one on each side",
                {{{0, 0, 10, 10}, {}, {0, 0, 10, 10}}, {{-1, 0, 11, 10}, {}, {-1, 0, 11, 10}}}},
           Case{"a move from rest: snapped first, corrected on the way, landing on pixels",
                {
                    {{10.25f, 0, 30.25f, 10}, {}, {10, 0, 30, 10}},
                    {{12.25f, 0, 32.25f, 10}, Edges{40.75f, 0, 60.75f, 10}, {12, 0, 32, 10}},
                    {{33.625f, 0, 53.625f, 10},
                     Edges{40.75f, 0, 60.75f, 10},
                     {quarter_left, 0, quarter_left + 20, 10}},
                    {{40.75f, 0, 60.75f, 10}, Edges{40.75f, 0, 60.75f, 10}, {41, 0, 61, 10}},
                    {{40.75f, 0, 60.75f, 10}, {}, {41, 0, 61, 10}},
                }},
           Case{"a new rest in mid-motion glides on from where the correction was",
                {
                    {{10.25f, 0, 30.25f, 10}, {}, {10, 0, 30, 10}},
                    {{12.25f, 0, 32.25f, 10}, Edges{40.75f, 0, 60.75f, 10}, {12, 0, 32, 10}},
                    {{33.625f, 0, 53.625f, 10},
                     Edges{40.75f, 0, 60.75f, 10},
                     {quarter_left, 0, quarter_left + 20, 10}},
                    {{33.625f, 0, 53.625f, 10},
                     Edges{50.75f, 0, 70.75f, 10},
                     {quarter_left, 0, quarter_left + 20, 10}},
                    {{50.75f, 0, 70.75f, 10}, Edges{50.75f, 0, 70.75f, 10}, {51, 0, 71, 10}},
                }},
           // Snapped, the reference would be drawn at 11 to 21.
           Case{"drawn half a pixel off its reference gets 8/15 of the snap",
                {{{10.25f, 0, 20.25f, 10}, {}, {10.25f + 0.4f, 0, 20.25f + 0.4f, 10}, 0.5f}}},
           Case{"drawn a pixel off its reference is not snapped",
                {{{10.25f, 0.5f, 20.25f, 10.5f}, {}, {10.25f, 0.5f, 20.25f, 10.5f}, 1}}},
       }) {
    snap::Glides glides;
    std::optional<SnapState> kept;
    int n = 0;
    for (const Frame& f : c.frames) {
      glides.begin_frame({800, 600}, n / 60.0);
      const Edges reference{f.drawn[0] + f.apart, f.drawn[1], f.drawn[2] + f.apart, f.drawn[3]};
      const auto motion =
          snap::motion(as_rect(f.drawn), f.rest ? std::optional(as_rect(*f.rest)) : std::nullopt,
                       false, false, 1);
      const snap::Snapped got =
          glides.snapped(NodeId{7}, motion, f.drawn, reference, {0, 0}, 1, 0, kept);
      for (std::size_t e = 0; e < 4; ++e) {
        EXPECT_NEAR(got.rect[e], f.want[e], 1e-4f) << c.name << ", frame " << n << ", edge " << e;
      }
      EXPECT_EQ(got.state.has_value(), f.apart < 1.0f / 16) << c.name;
      if (got.state) kept = got.state;
      ++n;
    }
  }
}

TEST(PixelSnap, MotionFromDrawnAndRest) {
  const auto m = snap::motion({10, 20, 30, 40}, Rect{11, 19, 30, 42}, false, false, 2);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->remaining, (Edges{-2, 2, -2, -2}));
  EXPECT_EQ(m->rest_edges, (Edges{11, 19, 41, 61}));
  EXPECT_EQ(m->factor, 1);
  EXPECT_EQ(snap::motion({10, 20, 30, 40}, Rect{11, 19, 30, 42}, false, true, 2)->remaining,
            (Edges{-2, 2, -2, 2}));
  EXPECT_FALSE(snap::motion({}, Rect{}, true, false, 1));
  EXPECT_FALSE(snap::motion({}, std::nullopt, false, false, 1));
}

// A layer nudged by 0.3 pixels twice and then left alone, far from the caller's reference for it;
// inside it a box 10.25 pixels in, at rest on the layer.
TEST(PixelSnap, LayerContentKeepsItsRestAlignmentThenSettles) {
  snap::Glides glides;
  const float content_x = 10.25f;
  struct Step {
    double time;
    float layer_x;
  };
  const double stop = 2 / 64.0;
  std::vector<Step> steps{{0, 100}, {1 / 64.0, 100.3f}, {stop, 100.6f}};
  for (double v : {0.5, 0.8, 0.95, 1.5}) steps.push_back({stop + 0.1 * v, 100.6f});
  int n = 0;
  for (const Step& s : steps) {
    glides.begin_frame({800, 600}, s.time);
    const snap::LayerRects rects{{s.layer_x, 50}, {s.layer_x + 200, 250}, {0, 0, 5, 5}};
    const auto [index, closeness] = glides.layer(NodeId{1}, rects, {0, 0}, false);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(closeness, 0);
    const Edges drawn{s.layer_x + content_x, 60, s.layer_x + content_x + 20, 70};
    const snap::Snapped got =
        glides.snapped(NodeId{2}, std::nullopt, drawn, drawn, {0, 0}, 1, index, std::nullopt);
    EXPECT_FALSE(got.state);
    // From the rules: the rest correction (-0.25, weighted by how near the rest the layer is),
    // fading as the layer settles toward its own snap at 111.
    float want = 0;
    bool unsettled = false;
    if (n == 0) {
      want = 110;
    } else if (n <= 2) {
      const float near = 1 - (s.layer_x - 100);
      want = drawn[0] + near * -0.25f;
      unsettled = true;
    } else {
      const double v = std::min((s.time - stop) / 0.1, 1.0);
      const auto settle = static_cast<float>((3 - 2 * v) * v * v);
      want = drawn[0] + (1 - settle) * 0.4f * -0.25f + settle * (111 - drawn[0]);
      unsettled =
          settle < 1 && std::max((1 - settle) * 0.1f, (1 - settle) * (111 - drawn[0])) > 1 / 128.0f;
    }
    EXPECT_NEAR(got.rect[0], want, 1e-4f) << "frame " << n;
    EXPECT_NEAR(got.rect[2] - got.rect[0], 20, 1e-4f) << "frame " << n;
    EXPECT_EQ(got.rect[1], 60);
    EXPECT_EQ(glides.unsettled, unsettled) << "frame " << n;
    ++n;
  }
  EXPECT_EQ(glides.layers.size(), 1u);
}

TEST(PixelSnap, StaleEntriesGoAfter120Frames) {
  snap::Glides glides;
  glides.begin_frame({100, 100}, 0);
  const snap::GlideMotion m{{5, 0, 5, 0}, {0, 0, 10, 10}, 1};
  glides.glide(NodeId{3}, m, {5, 0, 15, 10}, {0, 0}, std::nullopt);
  glides.layer(NodeId{4}, {{0, 0}, {10, 10}, {0, 0, 10, 10}}, {0, 0}, false);
  for (int i = 0; i < 119; ++i) glides.begin_frame({100, 100}, 0);
  EXPECT_EQ(glides.glides.size(), 1u);
  EXPECT_EQ(glides.layer_states.size(), 1u);
  glides.begin_frame({100, 100}, 0);
  EXPECT_TRUE(glides.glides.empty());
  EXPECT_TRUE(glides.layer_states.empty());
}

TEST(PixelSnapDeathTest, OutOfBoundsAxisAndLayer) {
  EXPECT_DEATH(snap::resting(SnapState{}, 2, 0, 1), "axis");
  snap::Glides glides;
  glides.begin_frame({100, 100}, 0);
  glides.layer(NodeId{4}, {{0, 0}, {10, 10}, {0, 0, 10, 10}}, {0, 0}, false);
  EXPECT_DEATH(glides.snapped(NodeId{1}, std::nullopt, {}, {}, {0, 0}, 1, 2, std::nullopt),
               "layer index");
}

// --- Properties over seeded motions ---

// A spring with no overshoot from `from` to `to` (points), restarted at rest by each retarget.
struct Spring {
  Edges from{}, to{};
  double started = 0;
  Edges at(double t) const {
    const double k = 14 * (t - started);
    const double f = (1 + k) * std::exp(-k);
    if (f < 1e-6) return to;
    Edges out;
    for (std::size_t e = 0; e < 4; ++e) out[e] = static_cast<float>(to[e] + (from[e] - to[e]) * f);
    return out;
  }
};

struct Box {
  Spring spring;
  bool in_layer = false;
  std::optional<SnapState> kept;
  // Per edge, this segment's device-pixel edges: exact and drawn.
  std::vector<Edges> exact, drawn;
  bool moving = false;
  std::optional<Edges> last_drawn, last_exact;
};

Edges scaled(const Edges& e, float s) { return {e[0] * s, e[1] * s, e[2] * s, e[3] * s}; }

Edges random_rect(std::mt19937& rng, const Edges& near) {
  std::uniform_real_distribution<float> shift(-40, 40), grow(-8, 8);
  const float dx = shift(rng), dy = shift(rng);
  float gx = grow(rng), gy = grow(rng);
  if (rng() % 3 == 0) gx = gy = 0;
  Edges out{near[0] + dx - gx, near[1] + dy - gy, near[2] + dx + gx, near[3] + dy + gy};
  if (rng() % 4 == 0) out = {near[0] - gx, near[1] - gy, near[2] + gx, near[3] + gy};  // centred
  for (std::size_t a = 0; a < 2; ++a) out[a + 2] = std::max(out[a + 2], out[a] + 2);
  return out;
}

// Failures (the first few reported) and how often each property was put to the test.
struct Tally {
  int failures = 0, smooth_edges = 0, landings = 0, retargets = 0, rests = 0;
  bool fail() { return ++failures <= 5; }
};

// Positions are quantised to 1/64 pixel before snapping, so smoothness holds to that step.
constexpr float kQuantum = 1.0f / 64 + 1e-4f;

// Checks one finished stretch of a box's frames outside layers: monotonic edges stay monotonic
// when they travel more than a pixel.
void check_monotonic(const Box& b, const std::string& where, Tally& tally) {
  for (std::size_t e = 0; e < 4 && b.exact.size() > 1; ++e) {
    const float travel = b.exact.back()[e] - b.exact.front()[e];
    if (std::fabs(travel) <= 1) continue;
    bool exact_monotonic = true;
    for (std::size_t i = 1; i < b.exact.size(); ++i) {
      exact_monotonic &= (b.exact[i][e] - b.exact[i - 1][e]) * travel >= 0;
    }
    if (!exact_monotonic) continue;
    ++tally.smooth_edges;
    for (std::size_t i = 1; i < b.drawn.size(); ++i) {
      if ((b.drawn[i][e] - b.drawn[i - 1][e]) * (travel > 0 ? 1 : -1) < -kQuantum && tally.fail()) {
        ADD_FAILURE() << where << " edge " << e << " steps back at " << i << ": "
                      << b.drawn[i - 1][e] << " then " << b.drawn[i][e];
      }
    }
  }
}

TEST(PixelSnap, SeededMotionsStayCloseSmoothAndStill) {
  Tally tally;
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
      std::mt19937 rng(seed * 97 + static_cast<unsigned>(scale * 10));
      std::uniform_real_distribution<float> coord(0, 300), size(0.2f, 60);
      snap::Glides glides;
      std::vector<Box> boxes(8);
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Inside layers the grid's origin is fractional: a box under a pixel that the one-pixel
        // minimum widens could end further than a pixel off, so those are at least a pixel.
        const bool in_layer = i >= 6;
        const float x = coord(rng), y = coord(rng), grow = in_layer ? 1 : 0;
        const Edges r{x, y, x + size(rng) + grow, y + size(rng) + grow};
        boxes[i].spring = {r, r, -10};
        boxes[i].in_layer = in_layer;
      }
      // The layer's offset in points, moving along its own spring.
      Spring layer{{0, 0, 0, 0}, {0, 0, 0, 0}, -10};
      bool layer_settled_before = true;
      Edges last_offset{};
      for (int frame = 0; frame < 240; ++frame) {
        const double t = frame / 60.0;
        glides.begin_frame({800 * scale, 600 * scale}, t);
        if (frame % 80 == 20) {
          const float d = static_cast<float>(rng() % 2 ? 0.4 : 30.0);
          layer = {layer.at(t), {d, d / 2, d, d / 2}, t};
        }
        const Edges offset = layer.at(t);
        const float ox = offset[0] * scale, oy = offset[1] * scale;
        const Edges layer_rest = scaled(layer.to, scale);
        const float side = 400 * scale;
        const std::uint32_t index =
            glides
                .layer(NodeId{1000},
                       {{ox, oy},
                        {ox + side, oy + side},
                        {layer_rest[0], layer_rest[1], layer_rest[0] + side, layer_rest[1] + side}},
                       {0, 0}, false)
                .index;
        // Settled in this frame and the one before, and not moved even by a rounding step (a
        // layer arriving at x.5 moves its content's rounded grid by a pixel).
        const bool settled = glides.layers[index - 1].settle == 1;
        const bool layer_still = settled && layer_settled_before && offset == last_offset;
        layer_settled_before = settled;
        last_offset = offset;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
          Box& b = boxes[i];
          auto where = [&] {
            return "scale " + std::to_string(scale) + " seed " + std::to_string(seed) + " box " +
                   std::to_string(i) + " frame " + std::to_string(frame);
          };
          bool retarget = false;
          if (rng() % 50 == 0) {
            if (b.moving && !b.in_layer) check_monotonic(b, where(), tally);
            // The new path starts from the value presented in the frame before.
            b.spring = {b.spring.at(t - 1 / 60.0), random_rect(rng, b.spring.to), t};
            b.exact.clear();
            b.drawn.clear();
            retarget = b.moving;
            // From rest, the frame before counts as the segment's start.
            if (!b.moving && b.last_drawn) {
              b.exact.push_back(*b.last_exact);
              b.drawn.push_back(*b.last_drawn);
            }
            b.moving = true;
          }
          const Edges points = b.spring.at(t);
          const bool landed = points == b.spring.to;
          const std::optional<Rect> rest =
              b.moving ? std::optional(as_rect(b.spring.to)) : std::nullopt;
          const auto motion = snap::motion(as_rect(points), rest, false, false, scale);
          Edges exact = scaled(points, scale);
          if (b.in_layer) {
            for (std::size_t e = 0; e < 4; ++e) exact[e] += e % 2 ? oy : ox;
          }
          // Content snaps on its layer's grid, which moves with the layer.
          const snap::Point origin = b.in_layer ? snap::Point{ox, oy} : snap::Point{0, 0};
          const snap::Snapped got =
              glides.snapped(NodeId{i + 1}, motion, exact, exact, origin, 1, b.in_layer ? index : 0,
                             b.in_layer ? std::nullopt : b.kept);
          if (got.state) b.kept = got.state;
          for (std::size_t e = 0; e < 4; ++e) {
            if (std::fabs(got.rect[e] - exact[e]) > 1 + 1e-4f && tally.fail()) {
              ADD_FAILURE() << where() << " edge " << e << " drawn " << got.rect[e] << " exact "
                            << exact[e];
            }
          }
          if (retarget && (!b.in_layer || layer_still) && b.last_drawn) {
            ++tally.retargets;
            for (std::size_t e = 0; e < 4; ++e) {
              const float moved = std::fabs(got.rect[e] - (*b.last_drawn)[e]);
              const float exact_moved = std::fabs(exact[e] - (*b.last_exact)[e]);
              if (moved > exact_moved + 1 / 32.0f && tally.fail()) {
                ADD_FAILURE() << where() << " retarget moves edge " << e << " by " << moved
                              << ", its exact edge by " << exact_moved;
              }
            }
          }
          const bool still = !b.moving && b.last_exact == exact && (!b.in_layer || layer_still);
          tally.rests += still;
          if (still && b.last_drawn && *b.last_drawn != got.rect && tally.fail()) {
            ADD_FAILURE() << where() << " at rest but drawn elsewhere";
          }
          if (b.moving) {
            b.exact.push_back(exact);
            b.drawn.push_back(got.rect);
          }
          if (b.moving && landed) {
            if (!b.in_layer) {
              ++tally.landings;
              check_monotonic(b, where(), tally);
              for (std::size_t a = 0; a < 2; ++a) {
                const bool wide = b.kept->target_edges[a + 2] - b.kept->target_edges[a] >= 0.5f;
                for (std::size_t e : {a, a + 2}) {
                  if (wide && got.rect[e] != std::floor(got.rect[e]) && tally.fail()) {
                    ADD_FAILURE() << where() << " lands edge " << e << " off the grid at "
                                  << got.rect[e];
                  }
                }
              }
            }
            b.moving = false;
            b.exact.clear();
            b.drawn.clear();
          }
          b.last_drawn = got.rect;
          b.last_exact = exact;
        }
      }
    }
  }
  EXPECT_EQ(tally.failures, 0);
  EXPECT_GT(tally.smooth_edges, 1000);
  EXPECT_GT(tally.landings, 80);
  EXPECT_GT(tally.retargets, 300);
  EXPECT_GT(tally.rests, 8000);
}

}  // namespace
