#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "quarl_base/fx.h"
#include "quarl_motion/value.h"
#include "runtime/state/fwd.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::layout_read {

Boxes selection_boxes(const LayoutState& layout, const ScrollingState& scrolling,
                      const InputState& input, const MotionState& motion);

// Whether a read moved since it was seen; records the values when moved or asked to.
bool layout_moved(LayoutState& layout, const ScrollingState& scrolling, const InputState& input,
                  const MotionState& motion, std::optional<std::vector<LayoutRead>> given_reads,
                  const ReadNodes* given, bool record);

// Overwrites every seen value with its key's value in the current node list.
void refresh_layout_seen(LayoutState& layout, const ScrollingState& scrolling,
                         const InputState& input, const MotionState& motion);

}  // namespace quarl::runtime::layout_read
