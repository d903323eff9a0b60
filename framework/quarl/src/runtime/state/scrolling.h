// Scrolling and lists: each scroller's state, the holds on scrollers, the touch and wheel
// gestures, and the stacked and virtual lists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarl_base/fx.h"
#include "runtime/state/path_map.h"
#include "runtime/state/scroll_x.h"
#include "runtime/state/types_fwd.h"

namespace quarl::el::hold {
struct Keep;
struct Reveal;
}  // namespace quarl::el::hold
namespace quarl::el::virtual_list {
class VirtualList;
}
namespace quarl::runtime::types {
struct ScrollState;
struct Stack;
}  // namespace quarl::runtime::types

namespace quarl::runtime {

struct ScrollingState {
  ScrollingState();
  ~ScrollingState();
  ScrollingState(const ScrollingState&) = delete;
  ScrollingState& operator=(const ScrollingState&) = delete;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;

 public:
  std::unordered_map<std::uint64_t, types::ScrollState, quarl::FxHash>& scrolls;
  std::vector<el::hold::Keep> keeps;  // pending sticky holds
  std::vector<el::hold::Reveal> reveals;
  void drop_scroll_holds();
  // The touch scroll carried to rest after the finger lifted.
  struct TouchScroll {
    types::NodeId node;
    std::optional<scroll_x::Axis> axis;  // none: no touch scroll
    bool finger_down = false;
  } touch_hold;
  float scroll_time_carry = 0;
  float scroll_dt = 0;
  scroll_x::WheelLock wheel_lock;
  std::pair<float, float> slack_spring{0.3f, 0};  // the bottom slack's duration and bounce
  std::unordered_map<std::uint64_t, types::Stack, quarl::FxHash>& stacks;
  // In insertion order: the first list a lookup meets does not depend on hashing.
  OrderedPathMap<el::virtual_list::VirtualList>& virtual_lists;
  std::unordered_set<std::string> virtual_keys;
  std::uint32_t virtual_settle_count = 0;
};

}  // namespace quarl::runtime
