/*
 * Defines the copy, move and destroy operations of the node records where their forward-declared
 * member types are complete, along with small queries on nodes, animation sources and raster
 * scales.
 */
#include "runtime/state/types.h"

#include <cmath>

#include "flight/select.h"
#include "live/bound.h"
#include "runtime/state/scroll.h"

namespace quarl::runtime::types {

ScrollState::ScrollState() = default;
ScrollState::ScrollState(const ScrollState&) = default;
ScrollState::ScrollState(ScrollState&&) noexcept = default;
ScrollState& ScrollState::operator=(const ScrollState&) = default;
ScrollState& ScrollState::operator=(ScrollState&&) noexcept = default;
ScrollState::~ScrollState() = default;
NodeCold::NodeCold() = default;
NodeCold::NodeCold(const NodeCold&) = default;
NodeCold::NodeCold(NodeCold&&) noexcept = default;
NodeCold& NodeCold::operator=(const NodeCold&) = default;
NodeCold& NodeCold::operator=(NodeCold&&) noexcept = default;
NodeCold::~NodeCold() = default;
Node::Node() = default;
Node::Node(const Node&) = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(const Node&) = default;
Node& Node::operator=(Node&&) noexcept = default;
Node::~Node() = default;

bool Node::named(std::string_view name) const {
  if (path == name) return true;
  return flight::selects(name, path, key ? std::optional<std::string_view>(*key) : std::nullopt);
}

// Both early returns come before `make_mut`, so a node with nothing to drop keeps sharing its cold
// part.
void Node::clear_run_layout() {
  if (cold.is_none() || !cold->run_layout) return;
  cold.make_mut().run_layout.reset();
}

std::vector<std::string_view> AnimSource::names() const {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    // Bit i stands for `kNames[i]`: bits 0b101 give the first and third names, in table order.
    if ((bits >> i) & 1u) out.push_back(kNames[i]);
  }
  return out;
}

float ScaleMotion::raster(float current) const {
  float s = current;
  if (kind == Kind::Snapped) {
    // Snaps to quarter-octave steps: 1.1 gives 4 * log2(1.1) = 0.55, rounds to 1 and becomes
    // 2^(1/4), about 1.19. The floor keeps zero and negative scales out of the logarithm.
    const float r = std::round(4.0f * std::log2(std::max(current, 0.0001f)));
    s = std::exp2(r / 4.0f);
  } else if (kind == Kind::Fixed) {
    s = fixed;
  }
  // The range test applies to all three kinds, and NaN fails both comparisons, so it also falls
  // back to 1.
  return s >= 1.0f / 16 && s <= 4.0f ? s : 1.0f;
}

}  // namespace quarl::runtime::types
