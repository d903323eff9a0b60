// The secondary press: the element a press there is aimed at, and its release on the same one.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "el/handler_set.h"
#include "runtime/action.h"
#include "runtime/input/pointer.h"
#include "runtime/input/scrollers.h"
#include "runtime/runtime.h"
#include "runtime/types.h"

namespace quarl::runtime {
namespace {

// From the topmost hit entry only, up to the first live node with a secondary-press handler.
std::optional<std::uint32_t> secondary_target(const Runtime& rt, float x, float y) {
  for (std::optional<std::uint32_t> at = pointer::hit_node(rt, x, y); at;
       at = rt.nodes[*at].parent) {
    if (!scrollers::live(rt, *at)) return std::nullopt;
    if (rt.nodes[*at].handlers->on_secondary_press) return at;
  }
  return std::nullopt;
}

}  // namespace

void Runtime::secondary_down(float x, float y) {
  press_bookkeeping(x, y);
  const std::optional<std::uint32_t> t = secondary_target(*this, x, y);
  secondary_pressed = t ? std::optional<std::string>(nodes[*t].path) : std::nullopt;
}

void Runtime::secondary_up(float x, float y) {
  pointer = std::array<float, 2>{x, y};
  if (const std::optional<std::string> key = std::exchange(secondary_pressed, std::nullopt)) {
    const std::optional<std::uint32_t> t = secondary_target(*this, x, y);
    if (t && nodes[*t].path == *key) {
      const std::array<float, 2> local = to_local(*t, {x, y});
      actions.push(action::kind::SecondaryPress{*key, {local[0], local[1], x, y}});
    }
  }
  if (!pressed && (std::exchange(press_flags.left_while_pressed, false) ||
                   !(x >= 0 && y >= 0 && x < viewport[0] && y < viewport[1])))
    pointer_leave();
}

}  // namespace quarl::runtime
