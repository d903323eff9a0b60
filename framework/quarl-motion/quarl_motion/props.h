// What is animated: a node of the motion scene and one of its properties.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace quarl_motion::props {

// A type of its own around the number, so the compiler rejects a NodeId where a PropId is
// expected.
struct NodeId {
  std::uint64_t value = 0;

  friend constexpr bool operator==(NodeId, NodeId) = default;
  friend constexpr auto operator<=>(NodeId, NodeId) = default;
  // "NodeId(7)"
  std::string debug() const { return "NodeId(" + std::to_string(value) + ")"; }
};

// The value also serves as an index: a scene node keeps its track ids in an array for values below
// kSceneProps.
struct PropId {
  std::uint16_t value = 0;

  friend constexpr bool operator==(PropId, PropId) = default;
  friend constexpr auto operator<=>(PropId, PropId) = default;
  // "PropId(3)"
  std::string debug() const { return "PropId(" + std::to_string(value) + ")"; }
};

}  // namespace quarl_motion::props

// Lets ids be keys of unordered containers. Equal ids hash equally, as both operations use value
// alone.
template <>
struct std::hash<quarl_motion::props::NodeId> {
  std::size_t operator()(quarl_motion::props::NodeId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};

template <>
struct std::hash<quarl_motion::props::PropId> {
  std::size_t operator()(quarl_motion::props::PropId id) const noexcept {
    return std::hash<std::uint16_t>{}(id.value);
  }
};
