// Layout rectangles a view pass may read, and the reads it records.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "el/tx_fwd.h"
#include "quarl_base/fx.h"
#include "runtime/state/fwd.h"
#include "runtime/types_fwd.h"

namespace quarl::runtime::layout_read {

using Box = std::array<float, 4>;  // x, y, width, height in points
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

}  // namespace quarl::runtime::layout_read

namespace quarl::runtime::commit {
class Measured;

// After a commit's measured pass: while the reads it registered moved, the pass is discarded and
// measured again, at most three passes in all, the third recorded as it is. Then the seen values
// keep only the registered keys; a pass without reads forgets them all.
Measured settle_layout_reads(Runtime& rt, Measured pass, el::tx::Tx& tx);

}  // namespace quarl::runtime::commit
