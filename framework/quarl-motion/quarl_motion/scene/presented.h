// What the motion scene hands to paint and to the motion trace each frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "quarl_motion/curve.h"
#include "quarl_motion/props.h"
#include "quarl_motion/value.h"

namespace quarl_motion::scene {

using props::NodeId;

// Presence phase; an exit carries the restart count it began with.
struct Phase {
  enum class Kind : std::uint32_t { kEntering = 0, kPresent = 1, kExiting = 2 };
  Kind kind = Kind::kPresent;
  std::uint32_t exit = 0;

  static constexpr Phase entering() { return {Kind::kEntering, 0}; }
  static constexpr Phase present() { return {Kind::kPresent, 0}; }
  static constexpr Phase exiting(std::uint32_t number) { return {Kind::kExiting, number}; }
  constexpr bool is_exiting() const { return kind == Kind::kExiting; }
  friend bool operator==(const Phase&, const Phase&) = default;
};

// Clip insets from the rectangle's sides and their soft edge widths.
struct Mask {
  quarl::Edges insets{};
  quarl::Edges feathers{};
  bool is_none() const { return insets == quarl::Edges{} && feathers == quarl::Edges{}; }
  friend bool operator==(const Mask&, const Mask&) = default;
};

// Flag bits of a presented record.
inline constexpr std::uint32_t kChanged = 1;
inline constexpr std::uint32_t kParentDirty = 2;
inline constexpr std::uint32_t kMasked = 8;
inline constexpr std::uint32_t kBlurred = 16;

// A node's snapped visual state for one frame.
struct Presented {
  std::optional<NodeId> parent;
  Phase phase;
  NodeId id;
  value::Rect rect;    // content origin and size, snapped
  value::Vec2 anchor;  // world point the node scales about
  value::Corners radius;
  value::Color fill;  // sRGB-encoded
  Mask mask;
  float opacity = 1;
  std::array<float, 2> translation{};  // always 0: offsets are part of rect
  std::array<float, 2> scale{1, 1};
  float rotation = 0;
  float blur = 0;
  std::uint32_t flags = 0;
  float factor = 1;
  bool live = true;
  friend bool operator==(const Presented&, const Presented&) = default;
};

// Where a node will come to rest once its tracks reach their targets.
struct Rest {
  value::Rect rect;
  value::Vec2 origin;
  bool moving = false;
};

// How a change of layout moves a node.
struct LayoutAnim {
  curve::Anim x;
  curve::Anim y;
  std::optional<std::pair<curve::Anim, curve::Anim>> edges;  // leading, trailing
  bool travel = false;

  // The still curve on both axes, no edges, no travel.
  static LayoutAnim instant();
  bool is_instant() const;
  // The same with the horizontal spring 0.78 times as long (width and x settle first).
  LayoutAnim width_leads() const;
  friend bool operator==(const LayoutAnim&, const LayoutAnim&) = default;
};

// An animation the scene was asked for, for the motion trace.
struct Intent {
  NodeId node;
  std::uint32_t categories = 0;
  float seconds = 0;
};

// Seconds a motion is expected to take: the curve's duration, 1/rate for a decay, 0 for none.
float expected_seconds(const curve::Curve& curve);

}  // namespace quarl_motion::scene
