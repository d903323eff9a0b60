/*
 * Works out where laid-out nodes and text highlights sit, and whether those boxes moved enough to
 * report. `placed` is the base: it shifts a node's laid-out box by scrolling and anchoring, and
 * `layout_of`, `text_boxes` and `report_rects` build on it. Highlight lookups run from
 * `highlight_target_with` through `highlight_boxes_in` to `text_boxes_at`, which turns byte ranges
 * into boxes. `report_rects` compares each box with the one last recorded in the layout state and
 * queues an action for those that moved.
 */
#include "runtime/state/layout_read.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "flight/select.h"
#include "flight/text_flight.h"
#include "runtime/state/action.h"
#include "runtime/state/input.h"
#include "runtime/state/key_index.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/place.h"
#include "runtime/state/requests.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "text/cursor.h"
#include "text/text_system.h"

namespace quarl::runtime::layout_read {

namespace {

// The limit itself is not a move: x going from 10 to 10.5 stays, 10 to 10.75 is apart.
bool apart(const Box& a, const Box& b) {
  // A NaN difference compares false.
  return std::abs(a.x - b.x) > 0.5f || std::abs(a.y - b.y) > 0.5f || std::abs(a.w - b.w) > 0.5f ||
         std::abs(a.h - b.h) > 0.5f;
}

}  // namespace

bool moved(const std::optional<Box>& old, const std::optional<Box>& now) {
  if (old.has_value() != now.has_value()) return true;
  return old && apart(*old, *now);
}

bool LayoutRead::moved(const std::optional<Box>& old, const std::optional<Box>& now) const {
  if (old.has_value() != now.has_value()) return true;
  if (!old) return false;
  // Both boxes exist from here on, so a custom test never decides about a box that appeared or
  // vanished. A `SameFn` must point to a function, while an empty `SharedSame` counts as moved.
  if (const auto* f = std::get_if<SameFn>(&comparison)) return !(*f)(*old, *now);
  if (const auto* f = std::get_if<SharedSame>(&comparison)) return !(*f && (**f)(*old, *now));
  return apart(*old, *now);
}

bool LayoutRead::same_read(const LayoutRead& other) const {
  // The kinds must match before the `std::get` calls below, which would throw on another kind.
  // `rect` and `extra` take no part in sameness.
  if (path != other.path || comparison.index() != other.comparison.index()) return false;
  if (const auto* f = std::get_if<SameFn>(&comparison))
    return *f == std::get<SameFn>(other.comparison);
  if (const auto* f = std::get_if<SharedSame>(&comparison))
    return *f == std::get<SharedSame>(other.comparison);
  return true;
}

void note_read_at(std::vector<LayoutRead>& reads, std::string_view key, Comparison comparison,
                  std::uint64_t extra) {
  // The rectangle starts zeroed. When an equal read is already listed, that one keeps its own
  // `extra` and this one is lost.
  LayoutRead read{std::string(key), {}, std::move(comparison), extra};
  for (const LayoutRead& r : reads) {
    if (r.same_read(read)) return;
  }
  reads.push_back(std::move(read));
}

namespace selection_rects {

bool boxes_moved(const Boxes& old, const Boxes& now) {
  if (old.size() != now.size()) return true;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (apart(old[i], now[i])) return true;
  }
  return false;
}

}  // namespace selection_rects

void text_boxes_at(const LayoutState& layout, const types::Node& node, std::array<float, 2> origin,
                   std::uint32_t start, std::uint32_t end, Boxes& out, float zoom) {
  if (!node.text || !node.text_layout) return;
  const auto len = static_cast<std::uint32_t>((**node.text).content.view().size());
  // Clamped in source bytes, so this has to happen before the elision replaces the range: for 10
  // bytes of text, 3 to 99 becomes 3 to 10.
  start = std::min(start, len);
  end = std::min(end, len);
  if (start >= end) return;
  if (node.elision)
    std::tie(start, end) =
        node.elision->display_range(start, end, text_layout::RangeMode::Selection);
  // Divides layout units into points: at scale 2, an x of 30 lands 15 from the origin, or 30 at
  // zoom 2. The origin is added unzoomed, and the floor on `zoom` prevents a division by zero.
  const float s = (layout.scale > 0 ? layout.scale : 1) / std::max(zoom, 0.0001f);
  for (const auto& [r, line] : text::cursor::range_boxes(*node.text_layout, start, end, false)) {
    out.push_back({static_cast<float>(r.x0) / s + origin[0],
                   static_cast<float>(r.y0) / s + origin[1], static_cast<float>(r.x1 - r.x0) / s,
                   static_cast<float>(r.y1 - r.y0) / s});
  }
}

Box placed(const LayoutState& layout, const ScrollingState& scrolling,
           std::span<const types::Node> list, std::uint32_t i, bool window) {
  const types::Node& node = list[i];
  Box out = node.rect;
  // The walk starts at the parent, so a scrolling node's own offset does not move its own box.
  // With a laid-out y of 300 and a parent scrolled by 120, y becomes 180.
  if (window && !anchor::anchor_of(node)) {
    for (std::optional<std::uint32_t> at = node.parent; at && *at < list.size();
         at = list[*at].parent) {
      if (const auto s = scrolling.scrolls.find(list[*at].id.value); s != scrolling.scrolls.end()) {
        out.x -= static_cast<float>(s->second.offset_x);
        out.y -= static_cast<float>(s->second.offset_y);
      }
      // Tested after the subtraction: scrolling inside the anchored ancestor counts, scrolling
      // above it does not, because the anchor step below places that ancestor.
      if (anchor::anchor_of(list[*at])) break;
    }
  }
  // The nearest anchored node follows its anchor as the scrolling shows it now, carrying its
  // subtree with it.
  for (std::optional<std::uint32_t> at = i; at && *at < list.size(); at = list[*at].parent) {
    const el::anchor::Anchor* a = anchor::anchor_of(list[*at]);
    if (!a) continue;
    if (const std::optional<std::uint32_t> target = anchor::anchor_index(list, *at, a->key)) {
      const types::Node& anchored = list[*at];
      const anchor::Corners r = sticky::anchored_target(list, scrolling.scrolls, *target,
                                                        layout.viewport[0], layout.viewport[1]);
      const auto [x, y] = anchor::anchor_position(*a, r, anchored.rect.w, anchored.rect.h,
                                                  layout.viewport[0], layout.viewport[1]);
      // Adds the distance the anchored node travels: laid out at x 40 and now due at 55, it moves
      // itself and its descendants by 15.
      out.x += x - anchored.rect.x;
      out.y += y - anchored.rect.y;
    }
    break;
  }
  return out;
}

std::optional<Box> layout_of(const LayoutState& layout, const ScrollingState& scrolling,
                             std::span<const types::Node> list, const key_index::KeyIndex* index,
                             std::string_view key) {
  if (key == kSelectionKey) return std::nullopt;
  const bool window = key.starts_with(kWindowMarker);
  // The marker has to go before the lookups, which expect a bare key. An element with that key
  // wins over a highlight.
  if (window) key.remove_prefix(kWindowMarker.size());
  if (const auto i = key_index::KeyIndex::first(index, list, key))
    return placed(layout, scrolling, list, *i, window);
  if (const auto hit = highlight_target_with(layout, list, std::nullopt, key, index)) {
    const auto& [i, box] = *hit;
    const Box at = placed(layout, scrolling, list, i, window);
    // The highlight box is in layout coordinates, so it moves as far as its node did: box x 110 in
    // a node laid out at 100 and placed at 80 gives 90.
    return Box{box.x + at.x - list[i].rect.x, box.y + at.y - list[i].rect.y, box.w, box.h};
  }
  return std::nullopt;
}

std::vector<std::pair<std::size_t, Box>> highlight_boxes_in(const LayoutState& layout,
                                                            const types::Node& node,
                                                            std::array<float, 2> origin,
                                                            float zoom) {
  std::vector<std::pair<std::size_t, Box>> out;
  if (!node.text) return out;
  const auto& highlights = (**node.text).highlights;
  Boxes boxes;
  for (std::size_t k = 0; k < highlights.size(); ++k) {
    // `text_boxes_at` appends, so without this the boxes of earlier highlights would be repeated
    // under index `k`. A highlight with several boxes yields several pairs with the same index.
    boxes.clear();
    text_boxes_at(layout, node, origin, highlights[k].start, highlights[k].end, boxes, zoom);
    for (const Box& b : boxes) out.emplace_back(k, b);
  }
  return out;
}

std::optional<std::pair<std::uint32_t, Box>> highlight_target_with(
    const LayoutState& layout, std::span<const types::Node> list,
    std::optional<std::string_view> scope, std::string_view target,
    const key_index::KeyIndex* index) {
  // Also tells whether the union has begun. It is set only once a selected highlight yields a box,
  // so a node without a text layout cannot become the answer.
  std::optional<std::uint32_t> first;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  auto visit = [&](std::uint32_t i) {
    const types::Node& node = list[i];
    if (!node.text || (**node.text).highlights.empty()) return;
    // A node without a parent skips this test and passes for any scope.
    if (node.parent && *node.parent < list.size() &&
        !types::in_scope(list[*node.parent].path, scope))
      return;
    const auto& highlights = (**node.text).highlights;
    const auto selected = [&](std::size_t k) {
      return highlights[k].target &&
             flight::selects_under(target, node.path, *highlights[k].target);
    };
    // Checks for a selected highlight first, so that boxes are computed only for nodes that need
    // them.
    bool any = false;
    for (std::size_t k = 0; k < highlights.size() && !any; ++k) any = selected(k);
    if (!any) return;
    for (const auto& [k, b] : highlight_boxes_in(layout, node, {node.rect.x, node.rect.y}, 1)) {
      if (!selected(k)) continue;
      if (!first) {
        first = i;
        x0 = b.x, y0 = b.y, x1 = b.x + b.w, y1 = b.y + b.h;
        continue;
      }
      // The union can span several nodes, though only the first one's index is returned. Boxes
      // from x 10 to 30 and from 5 to 13 give x 5 and width 25.
      x0 = std::min(x0, b.x);
      y0 = std::min(y0, b.y);
      x1 = std::max(x1, b.x + b.w);
      y1 = std::max(y1, b.y + b.h);
    }
  };
  // The index's candidates are every node whose highlight could be selected, in node order.
  if (index && index->describes(list)) {
    for (const std::uint32_t i : index->marked(target)) visit(i);
  } else {
    for (std::uint32_t i = 0; i < list.size(); ++i) visit(i);
  }
  if (!first) return std::nullopt;
  return std::pair{*first, Box{x0, y0, x1 - x0, y1 - y0}};
}

void text_boxes(const LayoutState& layout, const ScrollingState& scrolling,
                std::span<const types::Node> list, std::uint32_t i, std::uint32_t start,
                std::uint32_t end, Boxes& out) {
  const Box box = placed(layout, scrolling, list, i, true);
  text_boxes_at(layout, list[i], {box.x, box.y}, start, end, out);
}

bool report_rects(LayoutState& layout, const ScrollingState& scrolling, const MotionState& motion,
                  RequestState& requests, bool quiet, bool screen) {
  auto& map = screen ? layout.reported_rects_b : layout.reported_rects;
  // The map is rebuilt from nothing, so nodes that are gone, exiting or without a handler drop
  // out. One that comes back counts as new and is reported again, unless `quiet`.
  auto last = std::exchange(map, {});
  map.reserve(last.size());
  const std::array<float, 2> shift = screen ? layout.window_origin : std::array<float, 2>{0, 0};
  bool queued = false;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    const auto* reports = node.handlers.is_some() ? node.handlers->reports.get() : nullptr;
    if (reports == nullptr || !(screen ? static_cast<bool>(reports->on_layout)
                                       : static_cast<bool>(reports->on_layout_tx))) {
      continue;
    }
    if (motion.subtree_exiting(layout.nodes, i)) continue;
    Box rect = placed(layout, scrolling, layout.nodes, i, true);
    rect.x += shift[0];
    rect.y += shift[1];
    const std::uint64_t id = node.id.value;
    const auto before = last.find(id);
    if (!quiet &&
        !moved(before == last.end() ? std::nullopt : std::optional<Box>(before->second), rect)) {
      // Keeps the old box rather than the new one, so slow drift adds up: from 10, a step to 10.3
      // is held back, and the next to 10.6 is reported.
      map.emplace(id, before->second);
      continue;
    }
    map.emplace(id, rect);
    if (quiet) continue;
    if (screen) {
      // Removes a waiting screen report for the same path, so the queue holds just the latest.
      // `LayoutTx` reports are not thinned out this way.
      requests.actions.retain([&](const action::Queued& q) {
        const auto* k = std::get_if<action::kind::Layout>(&q.action);
        return k == nullptr || k->key != node.path;
      });
      requests.actions.push(action::kind::Layout{node.path, rect});
    } else {
      requests.actions.push(action::kind::LayoutTx{node.path, rect});
    }
    queued = true;
  }
  return queued;
}

bool set_window_origin(LayoutState& layout, const ScrollingState& scrolling,
                       const MotionState& motion, RequestState& requests, float x, float y) {
  if (layout.window_origin[0] == x && layout.window_origin[1] == y) return false;
  // Must be stored before the call below, which adds it to every screen rectangle.
  layout.window_origin = {x, y};
  layout.read_commit_streak = 0;
  return report_rects(layout, scrolling, motion, requests, false, true);
}

}  // namespace quarl::runtime::layout_read

namespace quarl::runtime {

std::optional<std::pair<std::uint32_t, layout_read::Box>> highlight_target_with(
    const LayoutState& layout, std::span<const types::Node> list,
    std::optional<std::string_view> scope, std::string_view target) {
  // An index built for another list or node generation could name the wrong nodes, so it is
  // withheld and the whole list is scanned.
  const bool current = layout.key_index.describes(list, layout.node_generation);
  return layout_read::highlight_target_with(layout, list, scope, target,
                                            current ? &layout.key_index : nullptr);
}

}  // namespace quarl::runtime
