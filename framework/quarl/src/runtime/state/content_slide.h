// Content slides: a child that jumps to its new place inside a growing container is offset by
// the jump, and the offset runs out while the container's growth continues.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "growth/track.h"
#include "quarl_motion/props.h"

namespace quarl::runtime::content_slide {

using quarl_motion::props::NodeId;

struct Slide {
  std::uint32_t tracking = 1;  // still follows the owner's growth
  float base = 0;              // the owner's height when it last followed
  NodeId node;
  NodeId owner;
  float offset = 0;
  float velocity = 0;
};

class ContentSlides {
 public:
  // Attaches a jump of `node` to its growing `owner`: the offset the caller applies itself (0
  // when a slide carries it).
  float follow(NodeId node, NodeId owner, const growth::GrowTrack& track, float offset);
  // Advances the owner's slides by `steps` steps of 1/240 s (at most 240); whether any remain.
  bool step(NodeId owner, const growth::GrowTrack& track, int steps, float duration, float bounce);
  // Drops the slides whose owner is not listed.
  void keep(std::span<const NodeId> owners);
  void land(NodeId owner);
  // The offset of `node`'s slide, 0 without one.
  float offset(NodeId node) const;
  const std::vector<Slide>& slides() const { return slides_; }
  std::vector<Slide>& slides() { return slides_; }

 private:
  std::vector<Slide> slides_;
};

}  // namespace quarl::runtime::content_slide
