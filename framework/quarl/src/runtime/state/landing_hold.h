// The nodes whose contents are held in place while an element's width is still landing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "quarl_base/fx.h"
#include "quarl_motion/props.h"

namespace quarl::runtime::landing_hold {

class LandingHolds {
 public:
  void clear() { held_.clear(); }
  void insert(quarl_motion::props::NodeId node) { held_.insert(node.value); }
  bool holds(quarl_motion::props::NodeId node) const { return held_.contains(node.value); }
  std::size_t size() const { return held_.size(); }

 private:
  std::unordered_set<std::uint64_t, quarl::FxHash> held_;
};

}  // namespace quarl::runtime::landing_hold
