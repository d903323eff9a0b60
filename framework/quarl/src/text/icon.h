// Static icons and the process-wide icon swap hooks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// The icon the swap hook substitutes for this one, else the icon itself.
const IconSource& swapped(const IconSource& icon);

// The icon's coverage at px x px: the SVG subset rendered in one opacity channel.
std::vector<std::uint8_t> icon_coverage(const IconSource& icon, std::uint32_t px);

// The value of attribute `name` in a tag's text (double quotes only).
std::optional<std::string_view> attr(std::string_view tag, std::string_view name);
// Numbers of a list separated by whitespace, commas or signs; tokens that do not parse are dropped.
std::vector<float> numbers(std::string_view text);
// A decimal, an exponent form or inf, infinity, nan; no whitespace.
std::optional<float> parse_number(std::string_view text);
// A length: the number with every trailing "px" removed.
std::optional<float> length(std::string_view text);
// An opacity: a number or a percentage, clamped to 0..1.
std::optional<float> opacity(std::string_view text);
// The path data of one shape element; nothing for a path without data or an element that is no
// shape.
std::optional<std::string> element_path(std::string_view name, std::string_view tag);

}  // namespace quarl::text::icon
