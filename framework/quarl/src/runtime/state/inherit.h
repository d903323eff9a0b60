// What the draw-list build hands down the tree: each node's entry is what its children start from.
#pragma once

#include <array>
#include <cstdint>

#include "quarl_motion/value.h"
#include "render/instance.h"

namespace quarl::runtime::paint {

struct Inherited {
  // The clip in device pixels, its soft edges and the rectangle they start from.
  render::Edges clip = render::kUnclipped;
  render::Edges fade_widths{};
  render::Edges fade_origin = render::kUnclipped;
  // Corner radii of a rounded clip (device pixels, negative for continuous corners); `pending`
  // while no open scope applies them.
  render::Vec4 radii{};
  bool pending = false;
  // The clips that open scopes apply to what is drawn inside them (in the frame of the turned
  // layer in force), which hit testing and the element list still need: `clip` is within them.
  render::Edges scoped = render::kUnclipped;
  // Group opacity that the colours below still carry (no layer took it).
  float opacity = 1;
  // The turned layer in force, 1-based in the turn list; 0 for none.
  std::uint32_t turn = 0;
  // How far the subtree is drawn from where the scene places it, in points: scroll offsets,
  // anchoring and stick shifts.
  std::array<float, 2> offset{};
  // An anchored subtree drawn at its anchor's zoom: points of the subtree (with `offset` added)
  // are drawn `zoom` times as far from `zoom_origin`, and `zoomed` keeps a nested anchor from
  // zooming again.
  float zoom = 1;
  std::array<float, 2> zoom_origin{};
  bool zoomed = false;
  // The nearest enclosing layer the pixel snapper registered this frame, 1-based; 0 for none.
  std::uint32_t snap_layer = 0;
};

}  // namespace quarl::runtime::paint
