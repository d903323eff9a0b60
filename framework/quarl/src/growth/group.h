// One growing list's rows as the runtime keeps them, keyed by the list's node id.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "quarl_motion/props.h"

namespace quarl::growth {

using quarl_motion::props::NodeId;

struct GrowthGroup {
  // New targets held back until `time` (motion seconds).
  struct Deferred {
    double time = 0;
    std::vector<std::pair<NodeId, float>> targets;
  };

  std::vector<NodeId> rows;                                 // in list order
  std::vector<std::pair<NodeId, double>> pending_removals;  // (row, due time)
  std::optional<Deferred> deferred;
  float padding_before = 0;
  float padding_after = 0;
  float gap = 0;
  bool growing = false;
  bool moving = false;
  float grown = 0;  // growth reported since the bottom slack last took it
};

}  // namespace quarl::growth
