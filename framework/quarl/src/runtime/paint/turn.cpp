/*
 * Builds the turns of rotated layers and maps boxes and points through them. A matrix {a, b, c, d,
 * e, f} sends (x, y) to (ax + by + e, cx + dy + f); bbox goes from the layer to the screen and
 * unturned goes back. compose_turn chains a node's turn onto its parent's and appends it to a list
 * whose positions, counted from 1, are the handles, so a parent must be composed before its
 * children. open_turned_layer writes the layer's draw records and leaves the clip state empty for
 * the content.
 */
#include "runtime/state/turn.h"

#include <algorithm>
#include <cmath>

#include "quarl_base/fatal.h"

namespace quarl::runtime::turn {

namespace {

// fmax and fmin let a NaN side lose.
Edges intersect(const Edges& a, const Edges& b) {
  return {std::fmax(a.left, b.left), std::fmax(a.top, b.top), std::fmin(a.right, b.right),
          std::fmin(a.bottom, b.bottom)};
}

}  // namespace

// The unclipped value is a marker, not a box to turn, so the layer's own clip is the answer.
Edges clip_through(const Turn& turn, const Edges& clip) {
  if (clip == render::kUnclipped) return turn.clip;
  return intersect(turn.bbox(clip), turn.clip);
}

// The shift is chosen so that the pivot maps to itself. A quarter turn about (10, 0) has the shift
// (10, -10): (10, 0) stays and (20, 0) goes to (10, 10). The caller fills in `rect` and `clip`.
Turn Turn::single(float angle, std::array<float, 2> pivot) {
  const double c = std::cos(static_cast<double>(angle));
  const double s = std::sin(static_cast<double>(angle));
  const double px = pivot[0], py = pivot[1];
  Turn t;
  t.matrix = {static_cast<float>(c),
              static_cast<float>(-s),
              static_cast<float>(s),
              static_cast<float>(c),
              static_cast<float>(px - px * c + py * s),
              static_cast<float>(py - px * s - py * c)};
  t.pivot = pivot;
  t.angle = angle;
  return t;
}

Turn Turn::after(const Turn& inner) const {
  // Products of two floats are exact in double, so each entry is rounded about once.
  const std::array<float, 6>& o = matrix;
  const std::array<float, 6>& i = inner.matrix;
  auto dot = [](float a, float b, float c, float d, float e = 0) {
    return static_cast<float>(static_cast<double>(a) * b + static_cast<double>(c) * d + e);
  };
  // `inner` is applied first, then this turn. The copy keeps the inner rectangle, pivot and angle;
  // only the matrix and the clip are combined.
  Turn out = inner;
  out.matrix = {dot(o[0], i[0], o[1], i[2]),       dot(o[0], i[1], o[1], i[3]),
                dot(o[2], i[0], o[3], i[2]),       dot(o[2], i[1], o[3], i[3]),
                dot(o[0], i[4], o[1], i[5], o[4]), dot(o[2], i[4], o[3], i[5], o[5])};
  out.clip = clip_through(*this, inner.clip);
  return out;
}

Edges Turn::bbox(const Edges& box) const {
  const std::array<float, 6>& m = matrix;
  // Starts inside out, so the first corner sets all four sides. A quarter turn about the origin
  // takes the box (0, 0, 20, 10) to (-10, 0, 0, 20).
  Edges out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const auto [x, y] : {std::array{box.left, box.top}, std::array{box.right, box.top},
                            std::array{box.left, box.bottom}, std::array{box.right, box.bottom}}) {
    const float mx = m[0] * x + m[1] * y + m[4];
    const float my = m[2] * x + m[3] * y + m[5];
    out = {std::min(out.left, mx), std::min(out.top, my), std::max(out.right, mx),
           std::max(out.bottom, my)};
  }
  return out;
}

std::array<float, 2> Turn::unturned(std::array<float, 2> p) const {
  const std::array<float, 6>& m = matrix;
  // Rounded entries leave the determinant slightly off 1 even for a pure rotation, so the inverse
  // divides by it.
  const double det = static_cast<double>(m[0]) * m[3] - static_cast<double>(m[1]) * m[2];
  const double u = static_cast<double>(p[0]) - m[4];
  const double v = static_cast<double>(p[1]) - m[5];
  return {static_cast<float>((m[3] * u - m[1] * v) / det),
          static_cast<float>((m[0] * v - m[2] * u) / det)};
}

Composed compose_turn(std::vector<Turn>& turns, std::uint32_t parent, bool turned,
                      const TurnGeometry& geometry, float angle) {
  if (parent > turns.size())
    quarl::fatal("quarl: compose_turn: the parent turn is not in the list");
  std::optional<Turn> outer;
  if (parent != 0) outer = turns[parent - 1];
  if (!turned) return {outer, parent};
  Turn own = Turn::single(angle, geometry.pivot);
  own.rect = geometry.rect;
  own.clip = geometry.clip;
  if (outer) own = outer->after(own);
  turns.push_back(own);
  // The size after the push is the new handle: with two turns in the list the new one is 3, at
  // index 2. An unturned node passes its parent's handle on.
  return {own, static_cast<std::uint32_t>(turns.size())};
}

void open_turned_layer(std::vector<render::Instance>& draw, std::vector<Scope>& scopes,
                       std::uint32_t node, std::size_t first_surface, const render::Vec4& rect,
                       const TurnParams& params, ClipState& clip) {
  auto push = [&](render::Instance record) {
    // Notes the size before the push, which is the index of the record about to be added.
    scopes.push_back({node, draw.size(), first_surface});
    draw.push_back(record);
  };
  auto begin = [&] {
    render::Instance r;
    r.rect = rect;
    r.fill = {0, 0, 0, 1};
    r.params = {0, render::kind::kLayer, 0, 0};
    r.clip = render::as_vec(clip.clip);
    r.fade = render::pack_fade(clip.fade_widths, clip.fade_origin, clip.clip);
    return r;
  };
  auto reset = [&] {
    clip.clip = render::kUnclipped;
    clip.fade_origin = render::kUnclipped;
    clip.fade_widths = {};
  };
  if (clip.pending) {
    const Edges& p = clip.pending->rect;
    const Edges& c = clip.clip;
    // The rounded corners would be clipped by the square clip inside the turned layer.
    if (p.left < c.left || p.top < c.top || p.right > c.right || p.bottom > c.bottom) {
      // With a clip of 0 to 100 and a rounded box of 50 to 150, the first layer cuts to 100 and
      // the second keeps the whole rounded box, so its corners stay in place. The state is emptied
      // in between, or the second layer would be cut as well.
      push(begin());
      reset();
    }
    clip.clip = intersect(clip.clip, p);
  }
  render::Instance layer = begin();
  layer.border = {0, params.angle, params.pivot[0], params.pivot[1]};
  if (clip.pending) layer.round_clip_corners(clip.pending->radii);
  push(layer);
  // Must follow begin, which reads the clip; from here on the layer itself does the clipping.
  reset();
  clip.pending.reset();
}

}  // namespace quarl::runtime::turn
