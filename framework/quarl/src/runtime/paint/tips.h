// The help tip after the walk: its target and timing, the native regions or the drawn card.
#pragma once

#include <array>

#include "color/color.h"
#include "runtime/state/window.h"

namespace quarl::text::engine {
class Layout;
}  // namespace quarl::text::engine

namespace quarl::runtime {
struct WindowState;
}
namespace quarl::runtime::help {
struct Tip;
}
namespace quarl::text::engine {
class Layout;
}

namespace quarl::runtime::paint {

// Re-targets the tip under the pointer, asks for a wake while it is not yet due and draws it on
// top of the draw list when it is; with native tips, lists the regions for the platform instead.
// Whether the shown tip changed.
bool update_help(WindowState& rt);
// The card of `tip` next to its anchor inside the window, then its lines, unclipped.
void draw_tooltip(WindowState& rt, const help::Tip& tip);

}  // namespace quarl::runtime::paint

namespace quarl::runtime {

// The layout's glyphs at `origin` (device pixels) in `colour`, unclipped.
void draw_tip_text(LayoutState& layout, PaintState& paint, const text::engine::Layout& laid,
                   std::array<float, 2> origin, const color::Color& colour);

}  // namespace quarl::runtime
