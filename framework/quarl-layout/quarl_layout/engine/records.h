// The engine's request and output records: what a parent asks of a child's layout and what it
// gets back. The layout cache keys these, so every field that changes a result is in the key.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarl_layout/full_style.h"

namespace quarl_layout::engine {

using Opt = std::optional<float>;
using style::Edges;
using style::Size;

// The room a box has along one axis: a definite length, or the min- or max-content constraint.
struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0.0f;

  static constexpr AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
  static constexpr AvailableSpace from(Opt v) { return v ? definite(*v) : max_content(); }

  constexpr bool is_definite() const { return kind == Kind::Definite; }
  constexpr Opt as_definite() const { return is_definite() ? Opt(value) : std::nullopt; }
  // Less room by `amount` (intrinsic constraints stay as they are).
  constexpr AvailableSpace minus(float amount) const {
    return is_definite() ? definite(value - amount) : *this;
  }
  friend constexpr bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

enum class RunMode : std::uint8_t { PerformLayout = 0, ComputeSize = 1, PerformHiddenLayout = 2 };

// Inherent: the node's own size, minimum and maximum styles apply. Content: only the known sizes
// and the content decide (the parent applies the styles itself, as for a flex basis).
enum class SizingMode : std::uint8_t { ContentSize = 0, InherentSize = 1 };

struct LayoutInput {
  RunMode run_mode = RunMode::PerformLayout;
  SizingMode sizing_mode = SizingMode::InherentSize;
  Size<Opt> known{};
  // The containing block's content size: the base of the node's percentages.
  Size<Opt> parent{};
  Size<AvailableSpace> available{};
  // Per-axis flags and three further flags: part of the cache key. An axis flag marks a known
  // size that is not definite: the node's percentages do not resolve against it. The further
  // flags stay clear: this engine starts block formatting contexts everywhere.
  bool axis_flags[2] = {false, false};
  std::uint8_t flags = 0;
};

// The output values that are usually absent or zero.
struct OutputExtras {
  Opt first_baseline_x;
  // Collapsible margins (positive and negative parts of the top, then of the bottom margin).
  float top_margin_positive = 0.0f;
  float top_margin_negative = 0.0f;
  float bottom_margin_positive = 0.0f;
  float bottom_margin_negative = 0.0f;
  bool margins_collapse_through = false;
  // Out-of-flow descendants left for an ancestor to place (empty: every node places its own
  // absolutely positioned children).
  std::vector<std::uint32_t> out_of_flow;

  bool collapsible() const {
    return top_margin_positive != 0.0f || top_margin_negative != 0.0f ||
           bottom_margin_positive != 0.0f || bottom_margin_negative != 0.0f ||
           margins_collapse_through;
  }
  bool empty() const { return !first_baseline_x && !collapsible() && out_of_flow.empty(); }
};

struct LayoutOutput {
  Size<float> size{0.0f, 0.0f};
  // The extent of the content, for scrolling.
  Size<float> content_size{0.0f, 0.0f};
  // The first baseline (none here: leaves report none, so baseline alignment acts as start).
  Opt first_baseline_y;
  OutputExtras extras;

  static LayoutOutput of_size(Size<float> size) {
    LayoutOutput out;
    out.size = size;
    out.content_size = size;
    return out;
  }
};

// What the engine writes for a laid-out node: unrounded, in points, relative to the parent's
// border box.
struct Layout {
  Edges<float> padding_border{0, 0, 0, 0};
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

}  // namespace quarl_layout::engine
