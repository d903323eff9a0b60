#include "runtime/paint/prepass.h"

#include <bit>
#include <optional>
#include <string>

#include "runtime/cache_layer.h"
#include "runtime/runtime.h"
#include "runtime/scroll_state.h"
#include "runtime/types.h"
#include "text/icon.h"
#include "text/text_system.h"

namespace quarl::runtime::paint {

namespace {

using cache_layer::mix;

std::uint64_t mix_text(std::uint64_t h, const std::optional<std::string>& text) {
  h = mix(h, text ? 1 : 0);
  return text ? mix(h, *text) : h;
}

std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

}  // namespace

std::uint64_t environment_key(const Runtime& rt) {
  std::uint64_t h = 0;
  h = mix_text(h, rt.hovered ? std::optional(rt.hovered->key) : std::nullopt);
  h = mix_text(h, rt.focus);
  h = mix(h, rt.focus_ring ? 1 : 0);
  h = mix(h, rt.window_focused ? (*rt.window_focused ? 2 : 1) : 0);
  for (const color::Color& c : rt.system_colours) {
    for (const float v : {c.r, c.g, c.b, c.a}) h = mix(h, bits(v));
  }
  h = mix(h, rt.srgb_blend ? 1 : 0);
  h = mix(h, rt.dark ? 1 : 0);
  if (rt.text) {
    h = mix(h, rt.text->applied().first);
    h = mix(h, rt.text->applied().second);
  }
  h = mix(h, text::icon::swap_id());
  h = mix(h, bits(rt.scale));
  for (const auto& [node, start, end] : rt.selection_ranges()) {
    h = mix(mix(mix(h, node < rt.nodes.size() ? rt.nodes[node].id.value : node), start), end);
  }
  // Order-free: the maps' iteration order is not the key's business.
  std::uint64_t scrolls = 0;
  for (const auto& [id, s] : rt.scrolls) {
    scrolls += mix(mix(mix(mix(mix(0, id), bits(s.offset_x)), bits(s.offset_y)), bits(s.max_x)),
                   bits(s.max_y));
  }
  std::uint64_t inputs = 0;
  for (const auto& [key, offset] : rt.offsets) inputs += mix(mix(0, key), bits(offset));
  return mix(mix(h, scrolls), inputs);
}

}  // namespace quarl::runtime::paint
