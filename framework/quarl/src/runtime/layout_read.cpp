#include "runtime/layout_read.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "flight/select.h"
#include "flight/text_flight.h"
#include "runtime/action.h"
#include "runtime/commit/measure.h"
#include "runtime/commit/place.h"
#include "runtime/flatten.h"
#include "runtime/key_index.h"
#include "runtime/runtime.h"
#include "runtime/scroll_state.h"
#include "runtime/sticky.h"
#include "runtime/types.h"
#include "text/cursor.h"
#include "text/text_system.h"

namespace quarl::runtime::layout_read {

namespace {

bool apart(const Box& a, const Box& b) {
  for (std::size_t k = 0; k < 4; ++k) {
    if (std::abs(a[k] - b[k]) > 0.5f) return true;  // a NaN difference compares false
  }
  return false;
}

}  // namespace

bool moved(const std::optional<Box>& old, const std::optional<Box>& now) {
  if (old.has_value() != now.has_value()) return true;
  return old && apart(*old, *now);
}

bool LayoutRead::moved(const std::optional<Box>& old, const std::optional<Box>& now) const {
  if (old.has_value() != now.has_value()) return true;
  if (!old) return false;
  if (const auto* f = std::get_if<SameFn>(&comparison)) return !(*f)(*old, *now);
  if (const auto* f = std::get_if<SharedSame>(&comparison)) return !(*f && (**f)(*old, *now));
  return apart(*old, *now);
}

bool LayoutRead::same_read(const LayoutRead& other) const {
  if (path != other.path || comparison.index() != other.comparison.index()) return false;
  if (const auto* f = std::get_if<SameFn>(&comparison))
    return *f == std::get<SameFn>(other.comparison);
  if (const auto* f = std::get_if<SharedSame>(&comparison))
    return *f == std::get<SharedSame>(other.comparison);
  return true;
}

void note_read_at(std::vector<LayoutRead>& reads, std::string_view key, Comparison comparison,
                  std::uint64_t extra) {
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
  start = std::min(start, len);
  end = std::min(end, len);
  if (start >= end) return;
  if (node.elision)
    std::tie(start, end) =
        node.elision->display_range(start, end, text_layout::RangeMode::Selection);
  const float s = (layout.scale > 0 ? layout.scale : 1) / std::max(zoom, 0.0001f);
  for (const auto& [r, line] : text::cursor::range_boxes(*node.text_layout, start, end, false)) {
    out.push_back({static_cast<float>(r.x0) / s + origin[0],
                   static_cast<float>(r.y0) / s + origin[1], static_cast<float>(r.x1 - r.x0) / s,
                   static_cast<float>(r.y1 - r.y0) / s});
  }
}

}  // namespace quarl::runtime::layout_read

namespace quarl::runtime {

using layout_read::Box;
using layout_read::Boxes;

Box Runtime::placed(std::span<const types::Node> list, std::uint32_t i, bool window) const {
  const types::Node& node = list[i];
  Box out = node.rect;
  if (window && !anchor::anchor_of(node)) {
    for (std::optional<std::uint32_t> at = node.parent; at && *at < list.size();
         at = list[*at].parent) {
      if (const auto s = scrolls.find(list[*at].id.value); s != scrolls.end()) {
        out[0] -= static_cast<float>(s->second.offset_x);
        out[1] -= static_cast<float>(s->second.offset_y);
      }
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
      const anchor::Corners r =
          sticky::anchored_target(list, scrolls, *target, viewport[0], viewport[1]);
      const auto [x, y] = anchor::anchor_position(*a, r, anchored.rect[2], anchored.rect[3],
                                                  viewport[0], viewport[1]);
      out[0] += x - anchored.rect[0];
      out[1] += y - anchored.rect[1];
    }
    break;
  }
  return out;
}

std::optional<Box> Runtime::layout_of(std::span<const types::Node> list,
                                      const key_index::KeyIndex* index,
                                      std::string_view key) const {
  if (key == layout_read::kSelectionKey) return std::nullopt;
  const bool window = key.starts_with(layout_read::kWindowMarker);
  if (window) key.remove_prefix(layout_read::kWindowMarker.size());
  if (const auto i = key_index::KeyIndex::first(index, list, key)) return placed(list, *i, window);
  if (const auto hit = highlight_target_with(list, std::nullopt, key)) {
    const auto& [i, box] = *hit;
    const Box at = placed(list, i, window);
    return Box{box[0] + at[0] - list[i].rect[0], box[1] + at[1] - list[i].rect[1], box[2], box[3]};
  }
  return std::nullopt;
}

std::vector<std::pair<std::size_t, Box>> Runtime::highlight_boxes_in(const types::Node& node,
                                                                     std::array<float, 2> origin,
                                                                     float zoom) const {
  std::vector<std::pair<std::size_t, Box>> out;
  if (!node.text) return out;
  const auto& highlights = (**node.text).highlights;
  Boxes boxes;
  for (std::size_t k = 0; k < highlights.size(); ++k) {
    boxes.clear();
    text_boxes_at(node, origin, highlights[k].start, highlights[k].end, boxes, zoom);
    for (const Box& b : boxes) out.emplace_back(k, b);
  }
  return out;
}

std::optional<std::pair<std::uint32_t, Box>> Runtime::highlight_target_with(
    std::span<const types::Node> list, std::optional<std::string_view> scope,
    std::string_view target) const {
  std::optional<std::uint32_t> first;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    const types::Node& node = list[i];
    if (!node.text || (**node.text).highlights.empty()) continue;
    if (node.parent && *node.parent < list.size() &&
        !flatten::in_scope(list[*node.parent].path, scope))
      continue;
    const auto& highlights = (**node.text).highlights;
    const auto selected = [&](std::size_t k) {
      return highlights[k].target &&
             flight::selects_under(target, node.path, *highlights[k].target);
    };
    bool any = false;
    for (std::size_t k = 0; k < highlights.size() && !any; ++k) any = selected(k);
    if (!any) continue;
    for (const auto& [k, b] : highlight_boxes_in(node, {node.rect[0], node.rect[1]}, 1)) {
      if (!selected(k)) continue;
      if (!first) {
        first = i;
        x0 = b[0], y0 = b[1], x1 = b[0] + b[2], y1 = b[1] + b[3];
        continue;
      }
      x0 = std::min(x0, b[0]);
      y0 = std::min(y0, b[1]);
      x1 = std::max(x1, b[0] + b[2]);
      y1 = std::max(y1, b[1] + b[3]);
    }
  }
  if (!first) return std::nullopt;
  return std::pair{*first, Box{x0, y0, x1 - x0, y1 - y0}};
}

void Runtime::text_boxes(std::span<const types::Node> list, std::uint32_t i, std::uint32_t start,
                         std::uint32_t end, Boxes& out) const {
  const Box box = placed(list, i, true);
  text_boxes_at(list[i], {box[0], box[1]}, start, end, out);
}

void Runtime::text_boxes_at(const types::Node& node, std::array<float, 2> origin,
                            std::uint32_t start, std::uint32_t end, Boxes& out, float zoom) const {
  layout_read::text_boxes_at(*this, node, origin, start, end, out, zoom);
}

Boxes Runtime::selection_boxes() const {
  Boxes out;
  for (const auto& [i, a, b] : selection_ranges()) {
    if (i < nodes.size()) text_boxes(nodes, i, a, b, out);
  }
  return out;
}

bool Runtime::layout_moved(std::optional<std::vector<layout_read::LayoutRead>> given_reads,
                           const ReadNodes* given, bool record) {
  std::vector<layout_read::LayoutRead> reads =
      given_reads ? std::move(*given_reads) : std::exchange(layout_seen.reads, {});
  const std::span<const types::Node> list =
      given ? given->nodes : std::span<const types::Node>(nodes);
  std::optional<key_index::KeyIndex> built;
  const key_index::KeyIndex* index = nullptr;
  if (!given) {
    key_index.prepare(nodes);
    index = &key_index;
  } else if (reads.size() >= 9) {
    built = key_index::KeyIndex::of(list);
    index = &*built;
  }
  std::vector<std::optional<Box>> values;
  values.reserve(reads.size());
  bool selection_read = false;
  for (const auto& read : reads) {
    values.push_back(layout_of(list, index, read.path));
    selection_read = selection_read || read.path == layout_read::kSelectionKey;
  }
  std::optional<Boxes> selection;
  if (selection_read) {
    if (given) {
      selection.emplace();
      for (const auto& [path, a, b] : given->selection) {
        if (const auto i = key_index::KeyIndex::first(index, list, path))
          text_boxes(list, *i, a, b, *selection);
      }
    } else {
      selection = selection_boxes();
    }
  }
  bool moved = false;
  for (std::size_t k = 0; k < reads.size() && !moved; ++k) {
    const auto it = layout_seen.seen.find(reads[k].path);
    moved = it == layout_seen.seen.end() || reads[k].moved(it->second, values[k]);
  }
  if (!moved && selection)
    moved = layout_read::selection_rects::boxes_moved(*layout_seen.selection, *selection);
  if (moved || record) {
    if (selection) layout_seen.selection = std::make_shared<const Boxes>(std::move(*selection));
    for (std::size_t k = 0; k < reads.size(); ++k) {
      const auto it = layout_seen.seen.find(reads[k].path);
      if (it != layout_seen.seen.end()) {
        it->second = values[k];
      } else {
        layout_seen.seen.emplace(reads[k].path, values[k]);
      }
    }
  }
  layout_seen.reads = std::move(reads);
  return moved;
}

void Runtime::refresh_layout_seen() {
  if (layout_seen.seen.empty()) return;
  key_index.prepare(nodes);
  for (auto& [key, value] : layout_seen.seen) {
    if (key == layout_read::kSelectionKey) {
      layout_seen.selection = std::make_shared<const Boxes>(selection_boxes());
    } else {
      value = layout_of(nodes, &key_index, key);
    }
  }
}

bool Runtime::report_rects(bool quiet, bool screen) {
  auto& map = screen ? reported_rects_b : reported_rects;
  auto last = std::exchange(map, {});
  map.reserve(last.size());
  const std::array<float, 2> shift = screen ? window_origin : std::array<float, 2>{0, 0};
  bool queued = false;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const types::Node& node = nodes[i];
    const auto* reports = node.handlers.is_some() ? node.handlers->reports.get() : nullptr;
    if (reports == nullptr || !(screen ? static_cast<bool>(reports->on_layout)
                                       : static_cast<bool>(reports->on_layout_tx))) {
      continue;
    }
    if (subtree_exiting(i)) continue;
    Box rect = placed(nodes, i, true);
    rect[0] += shift[0];
    rect[1] += shift[1];
    const std::uint64_t id = node.id.value;
    const auto before = last.find(id);
    if (!quiet &&
        !layout_read::moved(
            before == last.end() ? std::nullopt : std::optional<Box>(before->second), rect)) {
      map.emplace(id, before->second);
      continue;
    }
    map.emplace(id, rect);
    if (quiet) continue;
    if (screen) {
      actions.retain([&](const action::Queued& q) {
        const auto* k = std::get_if<action::kind::Layout>(&q.action);
        return k == nullptr || k->key != node.path;
      });
      actions.push(action::kind::Layout{node.path, rect});
    } else {
      actions.push(action::kind::LayoutTx{node.path, rect});
    }
    queued = true;
  }
  return queued;
}

bool Runtime::set_window_origin(float x, float y) {
  if (window_origin[0] == x && window_origin[1] == y) return false;
  window_origin = {x, y};
  read_commit_streak = 0;
  return report_rects(false, true);
}

}  // namespace quarl::runtime

namespace quarl::runtime::commit {

Measured settle_layout_reads(Runtime& rt, Measured pass, el::tx::Tx& tx) {
  for (int run = 1; !pass.layout_reads.empty(); ++run) {
    const bool last = run == 3;
    const Runtime::ReadNodes given{pass.nodes, pass.selection};
    if (!rt.layout_moved(pass.layout_reads, &given, last) || last) break;
    discard_measured(rt, std::move(pass));
    pass = measure_pass(rt, tx, commit::PassMode::Apply);
  }
  layout_read::LayoutSeen& seen = rt.layout_seen;
  if (pass.layout_reads.empty()) {
    seen = {};
    return pass;
  }
  std::erase_if(seen.seen, [&](const auto& entry) {
    return std::ranges::none_of(
        seen.reads, [&](const layout_read::LayoutRead& r) { return r.path == entry.first; });
  });
  if (!seen.seen.contains(layout_read::kSelectionKey))
    seen.selection = std::make_shared<const Boxes>();
  return pass;
}

}  // namespace quarl::runtime::commit
