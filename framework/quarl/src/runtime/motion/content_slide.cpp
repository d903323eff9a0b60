/*
 * Keeps per-node offsets that fade out while the growth track of their owner runs. follow turns an
 * offset into a slide or hands it back to the caller, and step shrinks the slides of one owner,
 * first in proportion to the growth left and then by a spring to zero once they stop tracking.
 */
#include "runtime/state/content_slide.h"

#include <algorithm>
#include <cmath>

#include "quarl_motion/spring.h"

namespace quarl::runtime::content_slide {

// A slide already held for the node is folded into the new offset, so a node has at most one.
// Returning 0 means a slide took the offset over; otherwise the caller gets the whole total.
float ContentSlides::follow(NodeId node, NodeId owner, const growth::GrowTrack& track,
                            float offset) {
  float total = offset;
  if (const auto it = std::ranges::find(slides_, node, &Slide::node); it != slides_.end()) {
    total += it->offset;
    *it = slides_.back();
    slides_.pop_back();
  }
  const float remaining = track.target - track.height;
  if (total * remaining < 0 && std::abs(remaining) > 1.0f / 64) {
    slides_.push_back({1, track.height, node, owner, total, 0});
    return 0;
  }
  return total;
}

bool ContentSlides::step(NodeId owner, const growth::GrowTrack& track, int steps, float duration,
                         float bounce) {
  const int n = std::clamp(steps, 0, growth::kMaxSteps);
  const float dt = static_cast<float>(n) * growth::kStep;
  const float current = track.height, target = track.target;
  for (Slide& s : slides_) {
    if (s.owner != owner) continue;
    if (s.tracking) {
      const float rel = target - s.base;
      // A growth that landed ends the slide with it, however little it moved since the last
      // frame: a spring would carry the slide's speed past the place the growth stopped at.
      const bool landed = target == current;
      if ((std::abs(rel) > 1.0f / 64 || landed) && rel * s.offset < 0) {
        // With base 100, height 120, target 200 and offset -50, the ratio is 80 / 100 and the
        // offset becomes -40.
        const float ratio = landed ? 0.0f : std::clamp((target - current) / rel, 0.0f, 1.0f);
        const float next = s.offset * ratio;
        if (dt > 0) s.velocity = (next - s.offset) / dt;
        s.offset = next;
        s.base = current;
        continue;
      }
      s.tracking = 0;
    }
    if (n == 0) continue;
    const quarl_motion::spring::Spring spring(duration, bounce);
    for (int i = 0; i < n; ++i) {
      const auto next = spring.sample(s.offset, s.velocity, 0.0f, growth::kStep);
      s.offset = next.value;
      s.velocity = next.velocity;
    }
  }
  // A sprung slide must also be slow, or it would be dropped while swinging through zero.
  std::erase_if(slides_, [](const Slide& s) {
    return std::abs(s.offset) <= 1.0f / 128 && (s.tracking || std::abs(s.velocity) <= 0.5f);
  });
  return std::ranges::any_of(slides_, [&](const Slide& s) { return s.owner == owner; });
}

void ContentSlides::keep(std::span<const NodeId> owners) {
  std::erase_if(slides_,
                [&](const Slide& s) { return std::ranges::find(owners, s.owner) == owners.end(); });
}

void ContentSlides::land(NodeId owner) {
  std::erase_if(slides_, [&](const Slide& s) { return s.owner == owner; });
}

float ContentSlides::offset(NodeId node) const {
  const auto it = std::ranges::find(slides_, node, &Slide::node);
  return it == slides_.end() ? 0.0f : it->offset;
}

}  // namespace quarl::runtime::content_slide
