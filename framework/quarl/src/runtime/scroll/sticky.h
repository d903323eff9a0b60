// Keep requests become holds on the kept element's scroller; reveals leave pending reveals.
#pragma once

#include "runtime/state/window.h"

namespace quarl::el::sticky {
struct Sticky;
enum class StickyEdge : std::uint8_t;
}  // namespace quarl::el::sticky
namespace quarl::runtime::sticky {
struct Bounds;
}  // namespace quarl::runtime::sticky

namespace quarl::runtime {

// Turns the frame's keep requests (each naming its element by `path`) into holds: one per
// scroller, the newest winning; discarded while nothing has been drawn.
void capture_keeps(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                   PaintState& paint, std::vector<el::hold::Keep> requests);
// Right after the commit that follows `capture_keeps`: a kept element that left the mounted
// rows is put back through its row's place, committing again (four passes at most) while a
// virtual list wants another window.
void apply_keeps(WindowState& w);
// The last build's drawn boxes and records are there for every node of the present list.
bool drawn_current(const LayoutState& layout, const PaintState& paint);
// The scroller's virtual stack has rows growing.
bool stack_growing(const MotionState& motion, const LayoutState& layout, std::uint32_t scroller);
// Automatic scroll anchoring may hold the scroller: nothing else holds it and it rests away from
// its top.
bool anchor_holds(const ScrollingState& scrolling, const LayoutState& layout,
                  std::uint32_t scroller);
// The scroller's first row that shows, descending into a row that straddles its top edge.
std::optional<std::uint32_t> anchor_row(const ScrollingState& scrolling, const MotionState& motion,
                                        const LayoutState& layout, const PaintState& paint,
                                        std::uint32_t scroller);
// The rows that anchoring scrollers keep this frame.
std::vector<std::string> anchor_keeps(const ScrollingState& scrolling, const MotionState& motion,
                                      const LayoutState& layout, const PaintState& paint);
// The first vertical scroller bearing the key.
std::optional<std::uint32_t> scroller_named(const MotionState& motion, const LayoutState& layout,
                                            std::string_view key);
// Some virtual list wants another window.
bool some_list_wants_window(const WindowState& w);
// The node's sticky setting, when it sticks; and the range within which it may stick on that
// edge's axis, with the scroller it sticks in (read from the build's range records).
// A keep naming the node as its stuck ancestor makes it a top sticky at the kept offset.
std::optional<el::sticky::Sticky> sticky_of(const ScrollingState& scrolling,
                                            const LayoutState& layout, std::uint32_t i);
sticky::Bounds sticky_frame_of(const ScrollingState& scrolling, const LayoutState& layout,
                               const PaintState& paint, std::uint32_t i,
                               el::sticky::StickyEdge edge);
// A keep names the node as its stuck ancestor.
bool sticky_kept(const ScrollingState& scrolling, const LayoutState& layout, std::uint32_t i);
// How far down from the scroller's drawn top its stuck headers reach (0 without any), or none
// when the target shows whole inside a stuck header.
std::optional<float> stuck_cover(const ScrollingState& scrolling, const MotionState& motion,
                                 const LayoutState& layout, const PaintState& paint,
                                 std::string_view scroller_key, std::string_view target_key);

}  // namespace quarl::runtime
