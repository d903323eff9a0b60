/*
 * Checks whether the geometry a view read has changed since it was recorded. The reads come from
 * the caller with a measured tree, or from the list the last check left in `layout_seen`. Each
 * path is resolved to a box in the chosen node list and compared with its recorded value, while
 * selection boxes are kept and compared apart under `kSelectionKey`. A separate refresh rewrites
 * the recorded values with no comparison.
 */
#include "runtime/pipeline/layout_seen.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "flight/select.h"
#include "flight/text_flight.h"
#include "runtime/selection/model.h"
#include "runtime/state/action.h"
#include "runtime/state/input.h"
#include "runtime/state/key_index.h"
#include "runtime/state/layout.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/motion.h"
#include "runtime/state/requests.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "text/cursor.h"
#include "text/text_system.h"

namespace quarl::runtime::layout_read {

Boxes selection_boxes(const LayoutState& layout, const ScrollingState& scrolling,
                      const InputState& input, const MotionState& motion) {
  Boxes out;
  for (const auto& [i, a, b] : selectable::selection_ranges({input, layout, motion, scrolling})) {
    if (i < layout.nodes.size()) text_boxes(layout, scrolling, layout.nodes, i, a, b, out);
  }
  return out;
}

bool layout_moved(LayoutState& layout, const ScrollingState& scrolling, const InputState& input,
                  const MotionState& motion, std::optional<std::vector<LayoutRead>> given_reads,
                  const ReadNodes* given, bool record) {
  // Without given reads the stored list is taken out, leaving an empty one behind; it goes back at
  // the end, so a check can be repeated.
  std::vector<LayoutRead> reads =
      given_reads ? std::move(*given_reads) : std::exchange(layout.layout_seen.reads, {});
  const std::span<const types::Node> list =
      given ? given->nodes : std::span<const types::Node>(layout.nodes);
  std::optional<key_index::KeyIndex> built;
  const key_index::KeyIndex* index = nullptr;
  if (!given) {
    layout.key_index.prepare(layout.nodes, layout.node_generation, reads.size());
    if (layout.key_index.describes(layout.nodes, layout.node_generation)) index = &layout.key_index;
  } else if (reads.size() >= 9) {
    built = key_index::KeyIndex::of(list);
    index = &*built;
  }
  std::vector<std::optional<Box>> values;
  values.reserve(reads.size());
  bool selection_read = false;
  for (const auto& read : reads) {
    values.push_back(layout_of(layout, scrolling, list, index, read.path));
    selection_read = selection_read || read.path == kSelectionKey;
  }
  std::optional<Boxes> selection;
  if (selection_read) {
    if (given) {
      selection.emplace();
      // The selection comes as paths since indices into the window's list mean nothing in the
      // given one; a path with no node there adds no boxes.
      for (const auto& [path, a, b] : given->selection) {
        if (const auto i = key_index::KeyIndex::first(index, list, path))
          text_boxes(layout, scrolling, list, *i, a, b, *selection);
      }
    } else {
      selection = selection_boxes(layout, scrolling, input, motion);
    }
  }
  bool moved = false;
  // The loop stops at the first move, and a path never seen before counts as one. All values were
  // resolved beforehand, so the recording below is complete even after an early stop.
  for (std::size_t k = 0; k < reads.size() && !moved; ++k) {
    const auto it = layout.layout_seen.seen.find(reads[k].path);
    moved = it == layout.layout_seen.seen.end() || reads[k].moved(it->second, values[k]);
  }
  // Reached only if every read path was already recorded, `kSelectionKey` among them, so a
  // selection list was stored with it.
  if (!moved && selection)
    moved = selection_rects::boxes_moved(*layout.layout_seen.selection, *selection);
  if (moved || record) {
    // A new shared list replaces the old one, so a holder of the old pointer keeps unchanged
    // boxes.
    if (selection)
      layout.layout_seen.selection = std::make_shared<const Boxes>(std::move(*selection));
    for (std::size_t k = 0; k < reads.size(); ++k) {
      const auto it = layout.layout_seen.seen.find(reads[k].path);
      if (it != layout.layout_seen.seen.end()) {
        it->second = values[k];
      } else {
        layout.layout_seen.seen.emplace(reads[k].path, values[k]);
      }
    }
  }
  layout.layout_seen.reads = std::move(reads);
  return moved;
}

void refresh_layout_seen(LayoutState& layout, const ScrollingState& scrolling,
                         const InputState& input, const MotionState& motion) {
  // With nothing seen there is nothing to overwrite, and the key index need not be prepared.
  if (layout.layout_seen.seen.empty()) return;
  layout.key_index.prepare(layout.nodes, layout.node_generation, layout.layout_seen.seen.size());
  const key_index::KeyIndex* index =
      layout.key_index.describes(layout.nodes, layout.node_generation) ? &layout.key_index
                                                                       : nullptr;
  for (auto& [key, value] : layout.layout_seen.seen) {
    if (key == kSelectionKey) {
      layout.layout_seen.selection =
          std::make_shared<const Boxes>(selection_boxes(layout, scrolling, input, motion));
    } else {
      value = layout_of(layout, scrolling, layout.nodes, index, key);
    }
  }
}

}  // namespace quarl::runtime::layout_read
