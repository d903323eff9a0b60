// What the accessibility tree learns of one element: its role from its word and traits, and the
// words a name gathered from descendants is made of.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "a11y/roles.h"
#include "runtime/state/types_fwd.h"
#include "runtime/state/window.h"

namespace quarl::a11y::bridge {
enum class Role : std::uint8_t;
}  // namespace quarl::a11y::bridge

namespace quarl::runtime {
struct WindowState;
}  // namespace quarl::runtime

namespace quarl::runtime::a11y_node {

// A name gathered from descendants stops here.
inline constexpr std::size_t kWordBudget = 400;

// Appends the trimmed words after one space, cut back to a character boundary so the buffer stays
// within the budget; a buffer already at 399 bytes or more only gains the space.
void push_words(std::string& buffer, std::string_view words);

// Rectangles go to the bridge on a 1/32-point grid, halves away from zero.
double snap(double v);
// Nothing but white space.
bool blank(std::string_view s);
// The element's content must not be exposed: by its own flag, its text's or its input's.
bool secret(const types::Node& n);

// Node `i` or one of its ancestors is disabled.
bool disabled(const WindowState& rt, std::uint32_t i);
// Node `i` takes actions: enabled all the way up, and inside the modal scope when one is active.
bool actionable(const WindowState& rt, std::uint32_t i);

// Some ancestor of node `i` opens a selection group.
bool in_selection_container(const WindowState& rt, std::uint32_t i);

// What node `i`'s scroll position adds to its content's drawn rectangles: its offset times its
// drawn scale, turned by the turned layer it is drawn in.
std::array<double, 2> scroll_shift(const WindowState& rt, std::uint32_t i);

// The role table's traits of node `i` of the runtime's arena.
a11y::roles::Traits traits(const WindowState& rt, std::uint32_t i);

}  // namespace quarl::runtime::a11y_node

namespace quarl::runtime {

// The bridge role, or none when the element gets no node.
std::optional<a11y::bridge::Role> a11y_role(const WindowState& w, std::uint32_t i);

}  // namespace quarl::runtime
