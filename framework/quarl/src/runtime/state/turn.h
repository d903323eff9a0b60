// Turned elements: the affine map of a turn and its nesting, bounding boxes and clips under a turn,
// and the isolated layer a turned element paints into, whose composite the renderer turns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarl_motion/value.h"
#include "render/instance.h"

namespace quarl::runtime::turn {

using render::Edges;

struct Turn {
  quarl_motion::value::Rect rect;   // the turned element's rectangle, as the paint step passes it
  Edges clip = render::kUnclipped;  // window device pixels
  // m00, m01, m10, m11, tx, ty: x' = m00 x + m01 y + tx, y' = m10 x + m11 y + ty.
  std::array<float, 6> matrix{1, 0, 0, 1, 0, 0};
  std::array<float, 2> pivot{};
  float angle = 0;  // radians, clockwise on screen

  // `angle` about `pivot` alone.
  static Turn single(float angle, std::array<float, 2> pivot);
  // The turn that applies `inner` first and then this one; `inner`'s rectangle, pivot and angle.
  Turn after(const Turn& inner) const;
  // The axis-aligned box around `box`'s four corners mapped by the matrix.
  Edges bbox(const Edges& box) const;
  // The point the matrix maps onto `p`.
  std::array<float, 2> unturned(std::array<float, 2> p) const;
};

struct TurnGeometry {
  quarl_motion::value::Rect rect;
  std::array<float, 2> pivot{};
  Edges clip = render::kUnclipped;
};

struct Composed {
  std::optional<Turn> turn;
  std::uint32_t index = 0;  // 1-based in the turn list, 0 for none
};

// A node's turn: its parent's (index `parent`, 0 for none) unchanged, or, when `turned`, its own
// turn composed with the parent's and appended to `turns`. A parent past the list is fatal.
Composed compose_turn(std::vector<Turn>& turns, std::uint32_t parent, bool turned,
                      const TurnGeometry& geometry, float angle);

// `clip` (corners, in `turn`'s space) in window coordinates, kept inside the turn's clip; an
// unclipped one is the turn's.
Edges clip_through(const Turn& turn, const Edges& clip);

// A node's clip in window coordinates, from the per-node inherited entries (each with its `clip`
// as four corners in its turn's space and `turn`, the 1-based index of its turn, 0 for none). An
// unknown node clips nothing and an unknown turn counts as none.
template <class Entry>
Edges screen_clip_of(std::optional<std::size_t> node, const std::vector<Entry>& entries,
                     const std::vector<Turn>& turns) {
  if (!node || *node >= entries.size()) return render::kUnclipped;
  const Entry& entry = entries[*node];
  const Edges own = entry.clip;
  if (entry.turn == 0 || entry.turn > turns.size()) return own;
  return clip_through(turns[entry.turn - 1], own);
}

// One open layer of the build: the node that opened it, the draw-list index of its begin record
// and the native-surface list's length at that moment.
struct Scope {
  std::uint32_t node = 0;
  std::size_t start = 0;
  std::size_t first_surface = 0;
  // A cached layer's position among the build's open cached layers; -1 for other scopes.
  std::int32_t cache = -1;
};

struct RoundedClip {
  Edges rect;
  render::Vec4 radii;  // top-left, top-right, bottom-right, bottom-left
};

// The build's clip as it stands when a turned element opens its layer.
struct ClipState {
  Edges clip = render::kUnclipped;
  Edges fade_widths{};
  Edges fade_origin = render::kUnclipped;
  std::optional<RoundedClip> pending;
};

struct TurnParams {
  float angle = 0;
  std::array<float, 2> pivot{};
};

// Opens the turned element's layer (and first a square-clipped one carrying the present clip when
// the pending rounded clip reaches outside it), pushing a scope for each; leaves `clip` unclipped.
void open_turned_layer(std::vector<render::Instance>& draw, std::vector<Scope>& scopes,
                       std::uint32_t node, std::size_t first_surface, const render::Vec4& rect,
                       const TurnParams& params, ClipState& clip);

}  // namespace quarl::runtime::turn
