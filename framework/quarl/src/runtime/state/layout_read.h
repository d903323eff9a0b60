// Layout rectangles a view pass may read, and the reads it records.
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
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::key_index {
class KeyIndex;
}

namespace quarl::runtime::layout_read {

using Box = quarl_motion::value::Rect;  // in points
using Boxes = std::vector<Box>;

// The previous frame's layout rectangles by key path.
using LayoutRects = std::unordered_map<std::string, Box, FxHash, std::equal_to<>>;

// Key markers: U+0001 then "selection", or U+0001 then "window:" and a key path.
inline constexpr std::string_view kSelectionKey{"\x01selection", 10};
inline constexpr std::string_view kWindowMarker{"\x01window:", 8};

// A custom sameness test (old, new) -> same. A borrowed function is identified by its address, a
// shared callable by its instance.
using SameFn = bool (*)(const Box&, const Box&);
using SharedSame = std::shared_ptr<const std::function<bool(const Box&, const Box&)>>;
using Comparison = std::variant<std::monostate, SameFn, SharedSame>;  // monostate: plain

// Rectangles moved: presence changed, or a component differs by more than 0.5 (NaN never moves).
bool moved(const std::optional<Box>& old, const std::optional<Box>& now);

// One rectangle a view read, by key path (`path` is the read's key).
struct LayoutRead {
  LayoutRead() = default;
  LayoutRead(std::string key, Box value, Comparison test = {}, std::uint64_t word = 0)
      : path(std::move(key)), rect(value), comparison(std::move(test)), extra(word) {}

  std::string path;
  Box rect{};  // the value a memoized view saw when it read
  Comparison comparison;
  std::uint64_t extra = 0;  // set by the registering code, carried unchanged

  bool moved(const std::optional<Box>& old, const std::optional<Box>& now) const;
  // Same key and the same kind of test with the same identity.
  bool same_read(const LayoutRead& other) const;
};

// Appends the read unless an equal one is registered (the new one is then dropped).
void note_read_at(std::vector<LayoutRead>& reads, std::string_view key, Comparison comparison,
                  std::uint64_t extra);

// The layout reads last reported to handlers.
struct LayoutSeen {
  std::vector<LayoutRead> reads;
  std::unordered_map<std::string, std::optional<Box>, FxHash, std::equal_to<>> seen;
  std::shared_ptr<const Boxes> selection = std::make_shared<const Boxes>();
};

namespace selection_rects {
// Lists of boxes moved: lengths differ or a box at the same position moved by more than 0.5.
bool boxes_moved(const Boxes& old, const Boxes& now);
}  // namespace selection_rects

// Appends the window boxes of source bytes [start, end) of the node's text laid out with its box at
// `origin` (window points), drawn at `zoom`.
void text_boxes_at(const LayoutState& layout, const types::Node& node, std::array<float, 2> origin,
                   std::uint32_t start, std::uint32_t end, Boxes& out, float zoom = 1);
// The same for the node `i` of `list` as it is placed in the window.
void text_boxes(const LayoutState& layout, const ScrollingState& scrolling,
                std::span<const types::Node> list, std::uint32_t i, std::uint32_t start,
                std::uint32_t end, Boxes& out);
// The node's laid-out box, less its scrolling ancestors' offsets in window coordinates, moved
// with its nearest anchored node to where its anchor shows now.
Box placed(const LayoutState& layout, const ScrollingState& scrolling,
           std::span<const types::Node> list, std::uint32_t i, bool window);
// The value a read key names: an element's placed box, else the box of the text highlight it
// names moved as its node is placed; none for the selection key or no match.
std::optional<Box> layout_of(const LayoutState& layout, const ScrollingState& scrolling,
                             std::span<const types::Node> list, const key_index::KeyIndex* index,
                             std::string_view key);
// (highlight index, box) for every box of the node's text highlights, its box at `origin`.
std::vector<std::pair<std::size_t, Box>> highlight_boxes_in(const LayoutState& layout,
                                                            const types::Node& node,
                                                            std::array<float, 2> origin,
                                                            float zoom);
// The first node with a text highlight that `target` selects (its parent's path within `scope`)
// and the union of the boxes of every selected highlight, in layout coordinates.
// With an index that describes `list`, only the nodes it marks for the target are looked at.
std::optional<std::pair<std::uint32_t, Box>> highlight_target_with(
    const LayoutState& layout, std::span<const types::Node> list,
    std::optional<std::string_view> scope, std::string_view target,
    const key_index::KeyIndex* index = nullptr);
// A pass's node list with its selection ranges (key path, start, end).
struct ReadNodes {
  std::span<const types::Node> nodes;
  std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> selection;
};
// Queues a report for every element with layout handlers of the kind (screen: `on_layout`, in
// screen coordinates; else `on_layout_tx`) whose rectangle moved; `quiet` only records. Whether
// one was queued.
bool report_rects(LayoutState& layout, const ScrollingState& scrolling, const MotionState& motion,
                  RequestState& requests, bool quiet, bool screen);
// Stores the window's screen origin and reports screen rectangles when it changed.
bool set_window_origin(LayoutState& layout, const ScrollingState& scrolling,
                       const MotionState& motion, RequestState& requests, float x, float y);

}  // namespace quarl::runtime::layout_read

namespace quarl::runtime {

// ---- Layout read-back ----
// The first node with a text highlight that `target` selects (its parent's path within `scope`)
// and the union of the boxes of every selected highlight, in layout coordinates.
std::optional<std::pair<std::uint32_t, layout_read::Box>> highlight_target_with(
    const LayoutState& layout, std::span<const types::Node> list,
    std::optional<std::string_view> scope, std::string_view target);

}  // namespace quarl::runtime
