// What the navigation keys do to focus: the Tab move through link stops and the tab order, moves
// inside a focus group (arrows, Home, End, paging, type-select), and Return with the default
// button.
#pragma once

#include "runtime/state/window.h"

namespace quarl::edit::keys {
struct KeyEvent;
}  // namespace quarl::edit::keys

namespace quarl::runtime {

// ---- Navigation keys (runtime/input/navigation.cpp) ----
// Presses the window's default button: the last reachable one in tree order with a press
// handler; a repeat is taken without pressing.
bool press_default_button(WindowState& w, el::tx::Tx& tx);
// The Tab move (backward for Shift+Tab): the focused text's link stops, then the tab order;
// whether it was handled.
bool focus_key(WindowState& w, bool backward, el::tx::Tx& sink);
// The node's focus group: its nearest ancestor that is one.
std::optional<std::uint32_t> group(std::span<const types::Node> list, std::uint32_t i);
// The focusable or bound members of group `g`, reachable, in tree order.
std::vector<std::uint32_t> group_members(const InputState& input, const MotionState& motion,
                                         const LayoutState& layout, std::uint32_t g);
// The member a page up (or down, `forward`) from member `p` reaches.
std::uint32_t page_item(const WindowState& w, std::span<const std::uint32_t> members,
                        std::uint32_t n, std::uint32_t p, bool forward);
// The member the typed text selects, from member `p`; none without a match.
std::optional<std::uint32_t> type_select(InputState& input, MotionState& motion,
                                         LayoutState& layout,
                                         std::span<const std::uint32_t> members, std::uint32_t n,
                                         std::uint32_t p, std::string_view typed);
// Whether the focused element takes Return itself.
bool takes_return(const InputState& input, const LayoutState& layout, std::uint32_t i);
// The move inside the focused element's group the key makes; whether it moved.
bool group_move(WindowState& w, std::uint32_t i, const edit::keys::KeyEvent& event,
                const Activation& when, el::tx::Tx& sink);

}  // namespace quarl::runtime
