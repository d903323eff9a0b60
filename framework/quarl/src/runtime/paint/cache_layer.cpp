/*
 * Closes a cached layer in the draw list. The records after the layer's marker are measured and
 * hashed relative to the layer's origin; when the hash equals the one held for the layer's id and
 * no surface was added since, they are dropped and the marker alone stands for them. A layer that
 * was elided has its box worked out from the stored entry instead. Both ways finish in
 * seal_cache_marker, which fills in the marker and appends the scope end, while empty and
 * oversized layers lose their entry and are not sealed. Spring ids are trimmed or filled along
 * with the draw list.
 */
#include "runtime/state/cache_layer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "native_surface/surface.h"
#include "quarl_base/fatal.h"
#include "quarl_base/numeric.h"
#include "render/instance.h"
#include "runtime/state/turn.h"

namespace quarl::runtime::cache_layer {

namespace {

// A layer whose box is wider or taller than this is not cached.
constexpr float kMaxSide = 4096;
constexpr float kFar = 1000000;

std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// 1/64 of a device pixel as an integer, saturating; NaN gives 0.
std::uint64_t quantised(float v) {
  // A negative value saturates as signed and then wraps: -0.5 gives -32, which enters the hash as
  // 2^64 - 32.
  return static_cast<std::uint64_t>(quarl::saturate<std::int64_t>(quarl::round_half_away(v * 64)));
}

// A near clip edge is taken relative to the origin, so it hashes the same when it moves with the
// layer. Edges at kFar or beyond, infinities and NaN fail the comparison and are hashed as they
// are.
std::uint64_t clip_word(float v, float origin) {
  return std::fabs(v) < kFar ? quantised(v - origin) : bits(v);
}

// Three times the blur, with the blur held to 0..64: 5.5 gives 17, and the most is 192.
float blur_reach(float blur) { return std::ceil(std::min(std::max(blur, 0.0f), 64.0f) * 3); }

render::Edges grown(const render::Vec4& r, float m) {
  return {r.x - m, r.y - m, r.x + r.z + m, r.y + r.w + m};
}

// How far a record of the kind reaches past its rectangle.
float reach(const render::Instance& r) {
  // What params.z adds depends on the kind: with z = 4 a shadow reaches 13, a rect 9, an effect 5
  // and a glyph 0.
  const float z = r.params.z;
  if (r.is(render::kind::kShadow)) return 3 * z + 1;
  if (r.is(render::kind::kEffect)) return z + 1;
  if (r.is(render::kind::kRect) || r.is(render::kind::kGradient) ||
      r.is(render::kind::kDashedBorder) || r.is(render::kind::kGradientStop))
    return 2 * z + 1;
  if (r.is(render::kind::kGlyph)) return 0;
  return 1;
}

}  // namespace

std::uint64_t mix(std::uint64_t state, std::string_view text) {
  // The cast keeps bytes above 127 from being sign-extended, and the closing 0xff separates
  // neighbouring strings, so "ab" then "c" is fed differently from "a" then "bc".
  for (const char c : text) state = mix(state, static_cast<unsigned char>(c));
  return mix(state, 0xff);
}

void seal_cache_marker(Lists& lists, std::size_t marker, const Rect& rect, std::uint64_t key,
                       std::uint64_t signature) {
  if (marker >= lists.draw.size()) quarl::fatal("quarl: seal_cache_marker: no such marker");
  render::Instance& m = lists.draw[marker];
  // A float holds whole numbers exactly only up to 2^24, so the 64 bits travel as four 16-bit
  // parts, lowest first: 0x0001000200030004 becomes {4, 3, 2, 1}.
  const auto parts = [](std::uint64_t v) {
    return render::Vec4{static_cast<float>(v & 0xffff), static_cast<float>(v >> 16 & 0xffff),
                        static_cast<float>(v >> 32 & 0xffff), static_cast<float>(v >> 48)};
  };
  m.rect = {rect.x, rect.y, rect.w, rect.h};
  m.radii = parts(key);
  m.uv = parts(signature);
  m.params.w = 1;
  render::Instance end;
  end.params.y = render::kind::kScopeEnd;
  // This may move the list's storage, so `m` must not be used from here on.
  lists.draw.push_back(end);
  if (lists.springs) {
    const std::uint32_t own = marker < lists.spring_ids.size() ? lists.spring_ids[marker] : 0;
    lists.spring_ids.resize(lists.draw.size(), own);
  }
}

void close_cached_layer(Lists& lists, const OpenCache& open, std::size_t marker,
                        std::size_t first_surface, std::uint64_t& running) {
  if (marker >= lists.draw.size()) quarl::fatal("quarl: close_cached_layer: no such marker");
  const auto [ox, oy] = open.origin;
  if (open.elided) {
    const auto it = lists.entries.find(open.id);
    if (it == lists.entries.end()) quarl::fatal("elided cache entry");
    NodeCache& entry = it->second;
    entry.extra[0] = open.extra[0];
    entry.tag_a = open.tag_a;
    // Stored bounds are in the scale they were painted at: painted at 2 and shown at 3 they grow
    // by 1.5. Scales within 0.0001 count as equal, and the floor on the divisor avoids a division
    // by zero.
    const float v = std::fabs(open.scale - entry.paint_scale) <= 0.0001f
                        ? 1.0f
                        : open.scale / std::max(entry.paint_scale, 0.0001f);
    const float x = std::floor(entry.bounds.left * v + ox);
    const float y = std::floor(entry.bounds.top * v + oy);
    seal_cache_marker(lists, marker,
                      {x, y, std::max(std::ceil(entry.bounds.right * v + ox) - x, 0.0f),
                       std::max(std::ceil(entry.bounds.bottom * v + oy) - y, 0.0f)},
                      open.id, entry.signature);
    // Counts the records the elided layer stands for, so an enclosing layer's own count still
    // includes them.
    running += open.elided_records;
    return;
  }
  // Nothing was recorded since the marker, which is therefore the last record and can simply be
  // popped.
  if (marker + 1 == lists.draw.size() && first_surface == lists.surfaces.size()) {
    lists.draw.pop_back();
    if (lists.spring_ids.size() > lists.draw.size()) lists.spring_ids.resize(lists.draw.size());
    lists.entries.erase(open.id);
    lists.signatures.erase(open.id);
    return;
  }

  const render::Instance& head = lists.draw[marker];
  const float marker_blur = head.params.z;
  std::uint64_t sig = 0;
  sig = mix(sig, open.id);
  sig = mix(sig, bits(marker_blur));
  sig = mix(sig, lists.appearance);
  sig = mix(sig, bits(open.paint_scale));
  sig = mix(sig, bits(open.size[0]));
  sig = mix(sig, bits(open.size[1]));
  // The 1 or 0 in front tells an absent key from a present one. The records are hashed below in
  // either case.
  sig = open.own_key ? mix(mix(sig, 1), *open.own_key) : mix(sig, 0);
  sig = mix(sig, open.state);

  // Starting from the layer's own box, the bounds can only grow.
  render::Edges bounds{ox, oy, ox + open.size[0], oy + open.size[1]};
  const auto join = [&](const render::Edges& e) {
    bounds = {std::min(bounds.left, e.left), std::min(bounds.top, e.top),
              std::max(bounds.right, e.right), std::max(bounds.bottom, e.bottom)};
  };
  // The turns of the nested layers open at each record; none for an unturned one.
  std::vector<std::optional<turn::Turn>> stack;
  for (std::size_t k = marker + 1; k < lists.draw.size(); ++k) {
    const render::Instance& r = lists.draw[k];
    const std::optional<turn::Turn> enclosing = stack.empty() ? std::nullopt : stack.back();
    render::Edges extent;
    bool turned_already = false;
    if (r.is(render::kind::kScopeEnd)) {
      if (!stack.empty()) stack.pop_back();
    } else if (r.is(render::kind::kLayer)) {
      std::optional<turn::Turn> own = enclosing;
      if (r.border.y != 0) {
        const turn::Turn t = turn::Turn::single(r.border.y, {r.border.z, r.border.w});
        own = enclosing ? enclosing->after(t) : t;
      }
      stack.push_back(own);
      extent = grown(r.rect, blur_reach(r.params.z));
      // The nested layer's combined turn already includes the enclosing one, so the flag stops it
      // being applied again below.
      if (own) {
        extent = own->bbox(extent);
        turned_already = true;
      }
    } else {
      render::Vec4 rect = r.rect;
      if (r.is(render::kind::kGlyph) && r.params.x != 0) {
        const render::Edges turned =
            turn::Turn::single(r.params.x, {rect.x + rect.z / 2, rect.y + rect.w / 2})
                .bbox({rect.x, rect.y, rect.x + rect.z, rect.y + rect.w});
        rect = {turned.left, turned.top, turned.right - turned.left, turned.bottom - turned.top};
      }
      extent = grown(rect, reach(r));
    }
    if (!r.is(render::kind::kScopeEnd)) {
      const render::Edges clip = r.clip_edges();
      render::Edges e{std::max(extent.left, clip.left), std::max(extent.top, clip.top),
                      std::min(extent.right, clip.right), std::min(extent.bottom, clip.bottom)};
      // A record clipped to nothing leaves the bounds alone but still counts in the signature.
      if (e.left < e.right && e.top < e.bottom) {
        if (enclosing && !turned_already) e = enclosing->bbox(e);
        join(e);
      }
    }
    // Positions are relative to the origin: a layer at 10 with a record at 14.5 hashes 4.5 * 64 =
    // 288, and so it does after both move by 20.
    sig = mix(sig, quantised(r.rect.x - ox));
    sig = mix(sig, quantised(r.rect.y - oy));
    sig = mix(sig, quantised(r.rect.z));
    sig = mix(sig, quantised(r.rect.w));
    for (const render::Vec4* v : {&r.radii, &r.fill, &r.border, &r.params, &r.uv}) {
      for (const float f : {v->x, v->y, v->z, v->w}) sig = mix(sig, bits(f));
    }
    sig = mix(sig, clip_word(r.clip.x, ox));
    sig = mix(sig, clip_word(r.clip.y, oy));
    sig = mix(sig, clip_word(r.clip.z, ox));
    sig = mix(sig, clip_word(r.clip.w, oy));
    for (const std::uint32_t w : r.fade) sig = mix(sig, w);
  }

  const float m = blur_reach(marker_blur);
  const float x0 = std::floor(bounds.left - m), y0 = std::floor(bounds.top - m);
  const float x1 = std::ceil(bounds.right + m), y1 = std::ceil(bounds.bottom + m);
  const float w = std::max(x1 - x0, 0.0f), h = std::max(y1 - y0, 0.0f);
  if (w > kMaxSide || h > kMaxSide) {
    lists.entries.erase(open.id);
    lists.signatures.erase(open.id);
    render::end_layer(lists.draw, lists.surfaces, lists.spring_ids, marker, first_surface);
    return;
  }
  if (sig == 0) sig = 1;
  // The signatures are only compared or erased here; this function does not store the new one.
  const auto held = lists.signatures.find(open.id);
  const bool unchanged = held != lists.signatures.end() && held->second == sig;
  lists.entries[open.id] = NodeCache{sig,
                                     open.tag_a,
                                     {x0 - ox, y0 - oy, x1 - ox, y1 - oy},
                                     running - open.count_at_open,
                                     lists.commit,
                                     open.tag_b,
                                     open.paint_scale,
                                     open.extra,
                                     0};
  if (unchanged && first_surface == lists.surfaces.size()) {
    lists.draw.resize(marker + 1);
    if (lists.spring_ids.size() > lists.draw.size()) lists.spring_ids.resize(lists.draw.size());
  }
  seal_cache_marker(lists, marker, {x0, y0, w, h}, open.id, sig);
}

}  // namespace quarl::runtime::cache_layer
