// Static icons and the process-wide icon swap hooks.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace quarl::text::icon {

// An icon is a static, immutable record; its address is its identity in every cache.
struct IconSource {
  std::string_view id;   // the icon's name; not used for drawing
  std::string_view svg;  // the SVG body
  float size = 24;       // side of the square view box, in the body's units
};

// Substitutes another icon for a given one (nullptr: keep it).
using SwapFn = const IconSource* (*)(const IconSource*);
// Adjusts the size of icons that the swap substitutes.
using SwapSizeFn = float (*)(float);

// Installs, replaces or (with nullptr) removes a hook.
void set_swap(SwapFn fn);
void set_swap_size(SwapSizeFn fn);

// The size to lay an icon out at: the size mapping applied when both hooks are installed and the
// swap replaces this icon by another, else the size itself.
float swapped_size(const IconSource& icon, float size);

// The two hooks as machine words (0 when empty); they change whenever a hook does.
std::pair<std::uint64_t, std::uint64_t> swap_state();
std::uint64_t swap_id();

}  // namespace quarl::text::icon
