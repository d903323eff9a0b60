#include "runtime/commit/apply.h"

#include <unordered_set>

#include "el/tx.h"
#include "runtime/runtime.h"

namespace quarl::runtime::commit {

void apply(Runtime& rt, Measured&& m, el::tx::Tx&) {
  // Take-over of the pass's per-frame values.
  rt.applied_caret_check = m.caret_check;
  rt.time_scale = m.time_scale;
  rt.reduced_motion = m.reduced_motion;
  // The commit counter.
  ++rt.commit_count;
  rt.layout_generation = rt.commit_count;

  // Frames go to the scene unanimated; nodes that left are unmounted.
  std::unordered_set<std::uint64_t, FxHash> kept;
  kept.reserve(m.nodes.size());
  for (const types::Node& n : m.nodes) {
    kept.insert(n.id.value);
    const quarl_motion::value::Rect frame{n.layout_box[0], n.layout_box[1], n.layout_box[2], n.layout_box[3]};
    if (rt.scene.contains(n.id)) {
      rt.scene.set(n.id, quarl_motion::scene::kFrame, 0, frame);
    } else {
      quarl_motion::scene::Insertion in;
      if (n.parent) in.parent = m.nodes[*n.parent].id;
      in.frame = frame;
      rt.scene.insert(n.id, in, false);
    }
  }
  for (const types::Node& n : rt.nodes) {
    if (!kept.contains(n.id.value) && rt.scene.contains(n.id)) rt.scene.unmount(n.id);
  }

  // The memo cache follows the new list.
  rt.memo.commit_flattened(m.nodes, m.nodes.size(), m.pending_flats ? &*m.pending_flats : nullptr,
                           std::move(m.moved_spans), std::move(m.moved_paths));

  // The store, compacted with the new root, replaces the runtime's.
  if (!m.nodes.empty()) {
    quarl_layout::store::SlotId root = m.nodes.front().layout_slot;
    m.store.compact_with_root(root, [&](std::uint32_t node, quarl_layout::store::SlotId slot) {
      m.nodes[node].layout_slot = slot;
    });
  }
  rt.layout = std::move(m.store);

  // Installation: the old list's storage is kept for the next pass.
  std::swap(rt.nodes, m.nodes);
  rt.prev_nodes = std::move(m.nodes);
  rt.prev_nodes.clear();
  rt.reindex();

  rt.applied_scale = rt.scale;
  rt.applied_blend_mode = rt.blend_mode ? 1 : 0;
  if (rt.text) rt.text->end_commit();
  rt.dirty = false;
  rt.needs_relayout = false;
  rt.relayout_mark = false;
  rt.settle_request = false;
  m.layout_reads.clear();
  m.settle();
}

}  // namespace quarl::runtime::commit
