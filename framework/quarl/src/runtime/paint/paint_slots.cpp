/*
 * Appends records that hold a place in the draw list for effects and backdrop blurs, with what
 * their passes need packed into the ordinary record fields. An effect below full opacity becomes
 * three records, a layer start, the slot and a scope end, which must stay together in that order.
 * A blur resolves the pending rounded clip into its own record and leaves the caller's clip state
 * unchanged.
 */
#include "runtime/paint/paint_slots.h"

#include <algorithm>
#include <cmath>

namespace quarl::runtime::paint_slots {

std::optional<std::size_t> push_effect(std::vector<render::Instance>& draw,
                                       const EffectSpec& effect, const SlotBox& box, float scale,
                                       float opacity) {
  render::Instance slot;
  slot.rect = box.rect;
  slot.radii = box.radii;
  slot.fill = {0, 0, 0, 1};
  // The id travels as two 16-bit halves because a float holds whole numbers exactly only up to
  // 2^24. An id of 65541 becomes 5 and 1.
  slot.border = {static_cast<float>(effect.id & 0xFFFFu), static_cast<float>(effect.id >> 16), 0,
                 0};
  slot.params = {effect.backdrop ? 1.0f : 0.0f, render::kind::kEffect, effect.value * scale, scale};
  slot.uv = effect.params;
  slot.fade = box.fade;
  if (opacity >= 1) {
    slot.clip = render::as_vec(box.clip);
    draw.push_back(slot);
    return std::nullopt;
  }
  render::Instance begin;
  begin.rect = box.rect;
  begin.fill = {0, 0, 0, std::fmax(opacity, 0.0f)};
  begin.params = {0, render::kind::kLayer, 0, 0};
  begin.clip = render::as_vec(box.clip);
  begin.fade = box.fade;
  draw.push_back(begin);
  slot.clip = render::as_vec(render::kUnclipped);  // the layer clips it
  draw.push_back(slot);
  render::Instance end;
  end.params.y = render::kind::kScopeEnd;
  draw.push_back(end);
  // The slot lies just before the scope end: in a list that was empty, size 3 gives index 1.
  return draw.size() - 2;
}

float push_backdrop_blur(std::vector<render::Instance>& draw, const BlurRegion& region,
                         const ClipState& state, float radius, float scale, float opacity) {
  render::Edges clip = state.clip;
  bool rounded = false;
  if (state.pending) {
    const render::Edges& p = state.pending->rect;
    clip = {std::max(clip.left, p.left), std::max(clip.top, p.top), std::min(clip.right, p.right),
            std::min(clip.bottom, p.bottom)};
    // The corners are kept only if the pending rectangle lies wholly inside the current clip; once
    // an edge is cut, the clip is a plain rectangle.
    rounded = clip == p;
  }
  const float sign = region.continuous ? -1.0f : 1.0f;
  render::Instance out;
  out.rect = region.rect;
  // The sign carries the corner style, so magnitudes are negated for continuous corners.
  out.radii = {sign * region.radii.x, sign * region.radii.y, sign * region.radii.z,
               sign * region.radii.w};
  out.fill = {0, 0, 0, opacity};
  out.params = {radius * scale, render::kind::kBackdropBlur, 0, scale};
  out.clip = render::as_vec(clip);
  out.fade = render::pack_fade(state.widths, state.origin, clip);
  if (rounded) out.fade[3] = render::pack_clip_radii(clip, state.pending->radii);
  draw.push_back(out);

  const render::Vec4& r = region.radii;
  const float largest = std::fmax(std::fmax(std::fmax(r.x, r.y), std::fmax(r.z, r.w)), 0.0f);
  const float half = 0.5f * std::fmin(region.rect.z, region.rect.w);
  // A corner cannot exceed half the shorter side: radius 30 on a 100 by 40 region answers 20, or
  // -20 when continuous.
  return sign * std::fmax(std::fmin(largest, half), 0.0f);
}

}  // namespace quarl::runtime::paint_slots
