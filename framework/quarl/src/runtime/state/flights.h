// Launched nodes in flight, as the motion record holds them: the launch requests a handler latched
// and the correction that keeps each launched node drawn where its launch source was seen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarl_motion/props.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/value.h"

namespace quarl::runtime::flights {

using quarl_motion::props::NodeId;
using quarl_motion::scene::Scene;
using quarl_motion::value::Rect;
using quarl_motion::value::Vec2;

// A node and its laid rectangle when its flight started.
using InAir = std::pair<NodeId, Rect>;

// A request latched from a handler: launch the node the key selects from a window point.
struct LaunchRequest {
  std::string key;
  Vec2 source;
};

struct Launched {
  NodeId node;
  Vec2 launch_offset;  // the drawn translation under which the launch source was seen
  double sample_time = 0;
  std::uint64_t surface = 0;
  Vec2 drawn_velocity;
  Vec2 lead;       // extra offset still carried from a restart
  Vec2 lead_span;  // the share of the remaining progress over which the lead fades
  std::uint32_t sampled = 0;
  Vec2 drawn_offset;

  // (offset, velocity) of the launch correction of the drawn position.
  std::pair<Vec2, Vec2> blend(const Scene& scene) const;
};

class Launches {
 public:
  std::vector<LaunchRequest> requests;
  std::vector<Launched> launched;
  std::vector<NodeId> unclipped;

  void keep(std::span<const InAir> in_air);
  bool flying(NodeId node) const;
  bool is_launched(NodeId node) const;
  // Records the drawn sample `drawn` and returns the correction to add to it.
  Vec2 offset_fix(const Scene& scene, NodeId node, Vec2 drawn, std::uint64_t surface, double now);
  // The launch correction and its velocity relative to the drawn offset's own.
  std::pair<Vec2, Vec2> lead(const Scene& scene, NodeId node) const;
  // Blend plus the fading lead; none without a record.
  std::optional<Vec2> carried(const Scene& scene, NodeId node) const;
  // Folds the carried offset into the lead before the node's travel restarts.
  std::optional<std::pair<Vec2, Vec2>> restart(const Scene& scene, NodeId node);

  Launched* find(NodeId node);
  const Launched* find(NodeId node) const;
};

}  // namespace quarl::runtime::flights
