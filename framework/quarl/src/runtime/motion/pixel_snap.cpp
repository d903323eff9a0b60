/*
 * Aligns boxes to whole pixels without jumps while they move, resize or sit in a moving layer. A
 * frame starts with `begin_frame`, then `layer` registers the layers, and `snapped` takes the
 * index it returned, or 0 for a box outside them. `snapped` uses `at_rest` for a still box and
 * `glide` for a travelling one, which eases from the correction at the start to the one at the
 * destination. Per-node glides and layer states last across frames, while the layer list and
 * `unsettled` are per frame. The caller hands the returned state back as `previous`.
 */
#include "runtime/state/pixel_snap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quarl_base/fatal.h"
#include "quarl_base/numeric.h"

namespace quarl::runtime::pixel_snap {

namespace {

// Travels at or below this are too short to divide by.
constexpr float kShortTravel = 1.0f / 64;
// Sizes at or below this are too small to divide by.
constexpr float kTinySize = 0.001f;
constexpr double kSettleSeconds = 0.1;
constexpr std::uint32_t kStaleFrames = 119;

float to_64ths(float v) { return round_half_away(v * 64.0f) / 64.0f; }
float round_pixel(float v) { return round_half_up(v); }

// NaN counts as 0, so a broken rectangle blends nothing in.
float unit_weight(float v) { return v > 0 ? std::min(v, 1.0f) : 0.0f; }

// How much of a snap a box gets when its drawn and reference rectangles differ: all at 1/16 pixel
// or less, none from one pixel.
float agreement_weight(const Edges& a, const Edges& b) {
  // The largest difference of the four edges decides: 0.53125 pixel gives (1 - 0.53125) / 0.9375 =
  // 0.5.
  float m = 0;
  for (std::size_t e = 0; e < 4; ++e) m = std::max(m, std::fabs(a[e] - b[e]));
  return unit_weight((1 - m) / 0.9375f);
}

// The plain snap of a quantised axis; none under half a pixel (or NaN).
std::optional<std::pair<float, float>> plain_snap(float qs, float qe) {
  if (!(qe - qs >= 0.5f)) return std::nullopt;
  const float s = round_pixel(qs);
  // A snapped axis keeps at least one pixel: 10.6 to 11.3 would round to 11 at both ends, so the
  // end becomes 12.
  return std::pair{s, std::max(round_pixel(qe), s + 1)};
}

// A quantised axis snapped, keeping a centred resize centred on `previous` when it can.
std::optional<std::pair<float, float>> snap_axis(const std::optional<SnapState>& previous,
                                                 std::size_t axis, float qs, float qe) {
  if (!(qe - qs >= 0.5f)) return std::nullopt;
  if (previous) {
    if (auto kept = resting(*previous, axis, qs, qe)) return kept;
  }
  return plain_snap(qs, qe);
}

Point rounded_origin(Point origin) { return {round_pixel(origin[0]), round_pixel(origin[1])}; }

struct SnapGrid {
  Edges rect{};  // absolute: snapped axes on the rounded origin's grid, others as given
  Edges quantised{};
  Edges pixels{};  // relative; the quantised edges on an axis not snapped
  std::array<bool, 2> snapped{};
};

// `rect` (absolute) snapped on `origin`'s grid by the shared rules.
SnapGrid snap_rect(const Edges& rect, Point origin, const std::optional<SnapState>& previous) {
  // Edges are rounded relative to the origin and then put on the rounded origin, so boxes sharing
  // an origin keep their pixel distances while it moves. With origin 3.4, an axis from 13.6 to
  // 23.6 is 10.2 to 20.2 inside, snaps to 10 and 20, and lands on 13 and 23.
  SnapGrid g;
  const Point ro = rounded_origin(origin);
  for (std::size_t a = 0; a < 2; ++a) {
    const float qs = to_64ths(rect[a] - origin[a]), qe = to_64ths(rect[a + 2] - origin[a]);
    g.quantised[a] = qs;
    g.quantised[a + 2] = qe;
    if (const auto s = snap_axis(previous, a, qs, qe)) {
      g.pixels[a] = s->first;
      g.pixels[a + 2] = s->second;
      g.rect[a] = s->first + ro[a];
      g.rect[a + 2] = s->second + ro[a];
      g.snapped[a] = true;
    } else {
      g.pixels[a] = qs;
      g.pixels[a + 2] = qe;
      g.rect[a] = rect[a];
      g.rect[a + 2] = rect[a + 2];
    }
  }
  return g;
}

Edges mix_toward(const Edges& from, const Edges& to, float w) {
  Edges out;
  for (std::size_t e = 0; e < 4; ++e) out[e] = from[e] + w * (to[e] - from[e]);
  return out;
}

// Expects `v` from 0 to 1; 0.25 gives 0.15625 and 0.5 gives 0.5.
float smoothstep_of(double v) { return static_cast<float>((3 - 2 * v) * v * v); }

}  // namespace

std::optional<GlideMotion> motion(const quarl_motion::value::Rect& drawn,
                                  const std::optional<quarl_motion::value::Rect>& rest,
                                  bool excluded, bool bottom_follows_top, float scale) {
  // Without a motion, `snapped` treats the box as standing still.
  if (excluded || !rest) return std::nullopt;
  GlideMotion m;
  const float top = (drawn.y - rest->y) * scale;
  // Each edge keeps how far it is drawn past its rest place, in scaled units: x drawn at 12,
  // resting at 10, with scale 2 leaves 4. When the bottom follows the top, a height still changing
  // does not count as travel.
  m.remaining = {(drawn.x - rest->x) * scale, top,
                 ((drawn.x + drawn.w) - (rest->x + rest->w)) * scale,
                 bottom_follows_top ? top : ((drawn.y + drawn.h) - (rest->y + rest->h)) * scale};
  // Left unscaled: `glide` compares these edges to tell whether the same motion goes on.
  m.rest_edges = {rest->x, rest->y, rest->x + rest->w, rest->y + rest->h};
  m.factor = 1;
  return m;
}

std::optional<std::pair<float, float>> resting(const SnapState& previous, std::size_t axis,
                                               float start, float end) {
  if (axis > 1) quarl::fatal("quarl: pixel_snap::resting: axis out of bounds");
  const float x0 = to_64ths(start), x1 = to_64ths(end);
  const float p0 = previous.target_edges[axis], p1 = previous.target_edges[axis + 2];
  const float s0 = previous.target_pixels[axis], s1 = previous.target_pixels[axis + 2];
  auto is_whole = [](float v) { return std::isfinite(v) && v == std::floor(v); };
  // An axis that was not snapped stores its quantised edges here, and fractional ones give no
  // pixels to hold on to.
  if (!is_whole(s0) || !is_whole(s1)) return std::nullopt;
  // Both ends must have moved inwards, or outwards, by the same amount to within 1/16 pixel; a
  // plain move fails this.
  if (!(std::fabs((x0 - p0) - (p1 - x1)) < 0.0625f)) return std::nullopt;
  // Half the width change, in whole pixels, comes off each side. From 10 to 20 down to 11.5 to
  // 18.5, k is 2 and the result is 12 to 18, where rounding each edge half up would give a
  // lopsided 12 to 19.
  const float k = std::floor(((s1 - s0) - (x1 - x0)) * 0.5f + 0.5f);
  if (!((s1 - s0) - 2 * k >= 1)) return std::nullopt;
  return std::pair{s0 + k, s1 - k};
}

void Glides::begin_frame(Point new_extent, double new_time) {
  ++frame;
  time = new_time;
  extent = new_extent;
  // Layer indices count into this list, so one returned in an earlier frame must not be used after
  // this.
  layers.clear();
  unsettled = false;
  // Unsigned differences stay right across the counter's wrap.
  std::erase_if(glides, [&](const auto& e) { return frame - e.second.stamp > kStaleFrames; });
  std::erase_if(layer_states, [&](const auto& e) { return frame - e.second.stamp > kStaleFrames; });
}

Snap Glides::at_rest(NodeId node, const Edges& rect, Point origin,
                     const std::optional<SnapState>& previous) {
  if (previous && previous->progress != Edges{}) {
    // A centred resize in mid-glide keeps gliding rather than jumping to a fresh snap.
    if (resting(*previous, 0, rect[0] - origin[0], rect[2] - origin[0]) ||
        resting(*previous, 1, rect[1] - origin[1], rect[3] - origin[1])) {
      // No distance remains, so `glide` has no travel to measure and, unless it continues a stored
      // glide, takes its progress from `previous`.
      return glide(node, GlideMotion{{}, rect, 1}, rect, origin, previous);
    }
  }
  // A later motion of this node then begins with a fresh start correction instead of carrying on
  // from an old glide.
  glides.erase(node);
  const SnapGrid g = snap_rect(rect, origin, previous);
  Snap out;
  out.rect = g.rect;
  out.state.target_edges = out.state.drawn_edges = g.quantised;
  out.state.target_pixels = out.state.drawn_pixels = g.pixels;
  return out;
}

namespace {

// Where a running glide's start correction stands: its own when the same motion goes on, else
// where the other motion's glide has got to.
Edges carried_start(const Glide& g, bool continues, const Edges& d,
                    const std::optional<SnapState>& previous) {
  Edges a{};
  // The box's target has changed since this glide was last stored.
  const bool rebased = previous && previous->target_edges != g.base_edges;
  for (std::size_t e = 0; e < 4; ++e) {
    const float spread = g.start_offset[e] - g.end_offset[e];
    if (continues) {
      a[e] = rebased && std::fabs(g.travel[e]) <= kShortTravel
                 ? g.end_offset[e] + g.progress[e] * spread
                 : g.start_offset[e];
    } else {
      // The share of the old travel that the box's present place stands for. With offsets 0.4 at
      // the start and -0.2 at the end, a share of 0.5 gives 0.1, so the new motion takes over
      // without a jump.
      const float t = std::fabs(g.travel[e]) > kShortTravel
                          ? std::clamp((d[e] - g.destination[e]) / g.travel[e], -1.0f, 1.0f)
                          : g.progress[e];
      a[e] = g.end_offset[e] + t * spread;
    }
  }
  return a;
}

// A new glide's start correction: the box's own snap, leaning toward keeping it centred when it
// is close to a symmetric change of the previous box.
Edges fresh_start(const Edges& rect, Point origin, const Edges& d,
                  const std::optional<SnapState>& previous) {
  Edges a{};
  const SnapGrid own = snap_rect(rect, origin, std::nullopt);
  for (std::size_t ax = 0; ax < 2; ++ax) {
    if (!own.snapped[ax]) continue;
    const std::size_t l = ax, r = ax + 2;
    a[l] = own.pixels[l] - own.quantised[l];
    a[r] = own.pixels[r] - own.quantised[r];
    if (!previous) continue;
    const Edges& pe = previous->drawn_edges;
    const Edges& pp = previous->drawn_pixels;
    // How far the change from the previous drawn box is from symmetric; 0 means that both ends
    // moved in or out equally.
    const float shift = (d[l] - pe[l]) - (pe[r] - d[r]);
    if (!(std::fabs(shift) < 1)) continue;
    const float span = pp[r] - pp[l];
    const float k = std::floor((span - (d[r] - d[l])) * 0.5f + 0.5f);
    if (!(span - 2 * k >= 1)) continue;
    // The pull towards the centred pixels weakens as symmetry is lost: a shift of 0.25 pulls by
    // 0.75, and from one pixel on nothing is pulled.
    const float pull = 1 - std::fabs(shift);
    a[l] += pull * ((pp[l] + k - d[l]) - a[l]);
    a[r] += pull * ((pp[r] - k - d[r]) - a[r]);
  }
  return a;
}

}  // namespace

// The box is drawn at its quantised destination plus the remaining distance plus a correction
// running from `a` to `b`. At the first step the share `t` is 1 for an edge with enough travel, so
// the box starts with correction `a`; at the end it is 0 and the box rests on the destination's
// pixels.
Snap Glides::glide(NodeId node, const GlideMotion& m, const Edges& rect, Point origin,
                   const std::optional<SnapState>& previous) {
  const Point ro = rounded_origin(origin);
  Edges d;
  for (std::size_t e = 0; e < 4; ++e) d[e] = rect[e] - origin[e % 2];

  // The start correction.
  const auto found = glides.find(node);
  const bool continues = found != glides.end() && found->second.rest_edges == m.rest_edges &&
                         found->second.factor == m.factor;
  const Edges a = found != glides.end() ? carried_start(found->second, continues, d, previous)
                                        : fresh_start(rect, origin, d, previous);

  // The destination and its correction.
  Edges dest;
  for (std::size_t e = 0; e < 4; ++e) dest[e] = d[e] - m.remaining[e];
  Edges qd, pix, b;
  std::array<bool, 2> snapped{};
  for (std::size_t ax = 0; ax < 2; ++ax) {
    const std::size_t l = ax, r = ax + 2;
    qd[l] = to_64ths(dest[l]);
    qd[r] = to_64ths(dest[r]);
    if (const auto s = snap_axis(previous, ax, qd[l], qd[r])) {
      pix[l] = s->first;
      pix[r] = s->second;
      b[l] = pix[l] - qd[l];
      b[r] = pix[r] - qd[r];
      snapped[ax] = true;
    } else {
      pix[l] = qd[l];
      pix[r] = qd[r];
      // An axis too small to snap has no correction to run towards, so both ends get the same one
      // and the edges are drawn as given.
      b[l] = a[l];
      b[r] = a[r];
    }
  }

  // A continuing glide measures progress against the travel it began with; using the present
  // remainder would hold `t` at 1. The pointer refers to the entry that is replaced below, so its
  // values are copied into `stored` first.
  const Glide* kept = continues ? &found->second : nullptr;
  const Edges& travel = kept ? kept->travel : m.remaining;
  Snap out;
  for (std::size_t e = 0; e < 4; ++e) {
    // With 5 left of 10, `t` is 0.5; an overshoot turns it negative, down to -1. Edges with too
    // little travel keep their previous progress.
    const float t = std::fabs(travel[e]) > kShortTravel
                        ? std::clamp(m.remaining[e] / travel[e], -1.0f, 1.0f)
                        : (previous ? previous->progress[e] : 0.0f);
    out.state.progress[e] = t;
    if (!snapped[e % 2]) {
      out.rect[e] = rect[e];
      continue;
    }
    const float c = b[e] + t * (a[e] - b[e]);
    // When the correction equals `b` the pixel value itself is used, since adding the difference
    // back to the quantised edge could miss the whole pixel by a rounding error.
    out.rect[e] = (c == b[e] ? pix[e] : qd[e] + c) + ro[e % 2] + m.remaining[e];
  }

  Glide stored;
  stored.rest_edges = m.rest_edges;
  stored.factor = m.factor;
  stored.destination = kept ? kept->destination : dest;
  stored.travel = kept ? kept->travel : m.remaining;
  stored.start_offset = a;
  stored.end_offset = b;
  if (previous) {
    stored.progress = previous->progress;
    stored.base_edges = previous->target_edges;
  }
  stored.stamp = frame;
  glides.insert_or_assign(node, stored);

  // The target is where the box will rest and the drawn values are where it is now: `resting`
  // reads the former, `fresh_start` the latter.
  out.state.target_edges = qd;
  out.state.target_pixels = pix;
  out.state.drawn_edges = d;
  for (std::size_t e = 0; e < 4; ++e) out.state.drawn_pixels[e] = out.rect[e] - ro[e % 2];
  return out;
}

LayerIndex Glides::layer(NodeId node, const LayerRects& rects, Point origin, bool snap_now) {
  const Edges now{rects.corner0[0] - origin[0], rects.corner0[1] - origin[1],
                  rects.corner1[0] - origin[0], rects.corner1[1] - origin[1]};
  const auto [it, fresh] = layer_states.try_emplace(node);
  Layer& l = it->second;
  if (fresh) {
    l.last = l.rest_a = l.rest_b = now;
    l.moved_at = time;
    // An infinitely old settling start makes a new layer count as settled at once.
    l.settle_from = -std::numeric_limits<double>::infinity();
  }
  // How far the viewport's near and far corners move under the change from `last`.
  float movement = 0;
  // The change from `last` is a scale and a shift per axis, measured at both ends of the viewport.
  // A layer going from 0..100 to 0..101 in an extent of 500 has s = 1.01 and z = 0, so the far end
  // moves 5 pixels.
  for (std::size_t ax = 0; ax < 2; ++ax) {
    const float old = l.last[ax + 2] - l.last[ax], size = now[ax + 2] - now[ax];
    const float s = std::fabs(old) > kTinySize ? size / old : 1;
    const float z = now[ax] - l.last[ax] * s;
    movement = std::max({movement, std::fabs(z), std::fabs((s - 1) * extent[ax] + z)});
  }
  auto eased = [&] {
    const double v = snap_now ? 1.0 : std::clamp((time - l.settle_from) / kSettleSeconds, 0.0, 1.0);
    return smoothstep_of(v);
  };
  float settle = 0;
  if (movement > 1.0f / 256) {
    if (!l.moving) {
      // Remember where it rested, by how settled each place was.
      const float e = eased();
      // If a layer moves again halfway through settling, `e` is 0.5: the place it just left gets
      // 0.5 and the older places share the rest by their weights. The two heaviest are kept.
      std::array<std::pair<Edges, float>, 3> rests{
          {{l.last, e}, {l.rest_a, (1 - e) * l.weight_a}, {l.rest_b, (1 - e) * l.weight_b}}};
      std::stable_sort(rests.begin(), rests.end(),
                       [](const auto& x, const auto& y) { return x.second > y.second; });
      std::tie(l.rest_a, l.weight_a) = rests[0];
      std::tie(l.rest_b, l.weight_b) = rests[1];
      l.moving = true;
    }
    // Updated on moving frames alone, so a slow creep adds up against the same place until it
    // passes the threshold.
    l.last = now;
    l.moved_at = time;
  } else {
    if (l.moving) {
      l.moving = false;
      // Settling is timed from the last movement, not from the frame that noticed the stop.
      l.settle_from = l.moved_at;
    }
    settle = eased();
    if (settle == 1) {
      l.rest_a = l.rest_b = now;
      l.weight_a = l.weight_b = 0;
    }
  }
  l.stamp = frame;

  LayerMap map;
  auto mapping = [&](const Edges& rest, float weight) {
    LayerMap::Mapping out;
    if (!(weight > 0)) return out;
    std::array<float, 2> scale{}, offset{};
    for (std::size_t ax = 0; ax < 2; ++ax) {
      const float size = now[ax + 2] - now[ax];
      // Takes present layer coordinates back to the resting place: a rest of 0..100 and a present
      // 10..210 give scale 0.5 and offset -5, so 10 maps to 0 and 210 to 100. A layer too small to
      // divide by is just shifted.
      scale[ax] = std::fabs(size) > kTinySize ? (rest[ax + 2] - rest[ax]) / size : 1;
      offset[ax] = rest[ax] - now[ax] * scale[ax];
    }
    return LayerMap::Mapping{scale[0], offset[0], scale[1], offset[1], (1 - settle) * weight};
  };
  map.a = mapping(l.rest_a, l.weight_a);
  map.b = mapping(l.rest_b, l.weight_b);
  map.origin = origin;
  map.settle = settle;
  map.closeness = agreement_weight(
      {rects.corner0[0], rects.corner0[1], rects.corner1[0], rects.corner1[1]}, rects.second);
  layers.push_back(map);
  // The index counts from 1, as 0 tells `snapped` that there is no layer.
  return {static_cast<std::uint32_t>(layers.size()), map.closeness};
}

Snapped Glides::snapped(NodeId node, const std::optional<GlideMotion>& m, const Edges& drawn,
                        const Edges& reference, Point origin, float blend, std::uint32_t layer,
                        const std::optional<SnapState>& previous) {
  static const std::optional<SnapState> kNone;
  if (layer == 0) {
    const float w = agreement_weight(drawn, reference);
    if (w == 0) return {drawn, std::nullopt};
    // Under partial agreement the box is a mix of drawn and snapped edges, so it neither uses nor
    // returns a state.
    const std::optional<SnapState>& prev = w == 1 ? previous : kNone;
    Snap s = m ? glide(node, *m, reference, origin, prev) : at_rest(node, reference, origin, prev);
    if (w == 1) return {s.rect, s.state};
    return {mix_toward(drawn, s.rect, w), std::nullopt};
  }
  if (layer > layers.size()) quarl::fatal("quarl: pixel_snap: the layer index is past the frame's");
  const LayerMap lm = layers[layer - 1];

  // Snapped on its own, as far as the layer agrees with the caller's reference and has not
  // settled.
  Edges result = drawn;
  if (lm.closeness > 0 && lm.settle < 1) {
    Edges own;
    if (!m) {
      own = at_rest(node, reference, origin, kNone).rect;
    } else if (lm.settle == 0) {
      own = glide(node, *m, reference, origin, kNone).rect;
    } else {
      // `glide` keeps one entry per node and the settling step below runs it in this same call, so
      // here the destination is snapped directly and moved by the remaining distance.
      Edges dest;
      for (std::size_t e = 0; e < 4; ++e) dest[e] = reference[e] - m->remaining[e];
      own = snap_rect(dest, origin, std::nullopt).rect;
      for (std::size_t e = 0; e < 4; ++e) own[e] += m->remaining[e];
    }
    result = mix_toward(drawn, own, lm.closeness * (1 - lm.settle));
  }

  // A blend of 0 snaps on the layer's origin and 1 on the caller's.
  const Point blended{lm.origin[0] + blend * (origin[0] - lm.origin[0]),
                      lm.origin[1] + blend * (origin[1] - lm.origin[1])};
  float worst = 0;
  // Aligned as the content was where the layer rested.
  if (lm.closeness < 1) {
    for (const LayerMap::Mapping* mp : {&lm.a, &lm.b}) {
      if (!(mp->weight > 0)) continue;
      const std::array<float, 2> scale{mp->scale_x, mp->scale_y},
          offset{mp->offset_x, mp->offset_y};
      Edges mapped;
      float apart = 0;
      for (std::size_t e = 0; e < 4; ++e) {
        const std::size_t ax = e % 2;
        mapped[e] = (drawn[e] - lm.origin[ax]) * scale[ax] + offset[ax] + lm.origin[ax];
        apart = std::max(apart, std::fabs(drawn[e] - mapped[e]));
      }
      // The correction fades as the mapped box gets further from the drawn one: 0.25 pixel apart
      // gives 0.75, one pixel or more gives 0.
      const float k = unit_weight(1 - apart);
      const Edges there = snap_rect(mapped, blended, std::nullopt).rect;
      for (std::size_t e = 0; e < 4; ++e) {
        const float add = mp->weight * (1 - lm.closeness) * k * (there[e] - mapped[e]);
        result[e] += add;
        worst = std::max(worst, std::fabs(add));
      }
    }
  }

  // Its own snapping as the layer settles.
  Edges settled;
  if (lm.settle > 0) {
    if (m) {
      GlideMotion scaled = *m;
      for (std::size_t e = 0; e < 4; ++e) scaled.remaining[e] *= blend;
      // The factor is part of what identifies a glide, so a changed blend is not taken for the
      // same motion with its old travel.
      scaled.factor = blend;
      settled = glide(node, scaled, drawn, blended, kNone).rect;
    } else {
      settled = at_rest(node, drawn, blended, kNone).rect;
    }
    if (lm.settle == 1) return {settled, std::nullopt};
    for (std::size_t e = 0; e < 4; ++e) result[e] += lm.settle * (settled[e] - drawn[e]);
  } else {
    // Not mixed into the result while `settle` is 0; it serves to measure the correction still to
    // come.
    settled = snap_rect(drawn, blended, std::nullopt).rect;
  }
  for (std::size_t e = 0; e < 4; ++e) {
    // Counts the part of the final snap not yet applied. `unsettled` is set but not cleared here,
    // so one such box marks the whole frame until `begin_frame`.
    worst = std::max(worst, std::fabs((1 - lm.settle) * (settled[e] - drawn[e])));
  }
  if (worst > 1.0f / 128) unsettled = true;
  return {result, std::nullopt};
}

}  // namespace quarl::runtime::pixel_snap
