// A window's commit made step by step as the runtime makes it, for tests and benchmarks: the memo
// scope around the view, flattening between the layout store's begin and finish, apply's clean
// spans and the memo cache's bookkeeping, and the discard of an abandoned pass.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "quarl_base/fx.h"
#include "quarl_layout/store.h"
#include "runtime/commit/apply.h"
#include "runtime/commit/flatten.h"
#include "runtime/state/memo.h"
#include "runtime/state/memo_reuse.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl_test {

class CommitDriver {
 public:
  using Node = quarl::runtime::types::Node;
  using Ids = quarl::runtime::types::KeyPathMap<quarl::runtime::types::NodeId>;
  using IdToOld = std::unordered_map<quarl::runtime::types::NodeId, std::size_t,
                                     quarl::runtime::flatten::NodeIdHash>;

  // One measured pass, not yet applied or discarded.
  struct Pass {
    std::vector<Node> nodes;
    quarl::runtime::flatten::FlattenContext cx;
    quarl::memo::Replayed replayed;
    bool replay = false;
  };

  // The runtime's state that outlives passes.
  quarl::runtime::WindowState runtime;
  quarl::memo::MemoCache memo;
  quarl_layout::store::LayoutStore store;
  Ids ids;
  std::uint64_t next_id = 1;
  std::vector<Node> nodes;  // the committed list
  std::vector<Node> spare;  // the list before it, emptied: the next pass's storage
  IdToOld id_to_old;
  std::string path;  // reused by every pass
  quarl::memo::Environment env{.scale = 2.0f};
  quarl::runtime::layout_read::LayoutRects rects;
  std::optional<quarl::color::Color> foreground;
  bool move_from_old = true;
  // Flatten every memo as plain elements: the same frames without reuse.
  bool expand_memos = false;
  // The playground's apply at the start of each commit; true clears the memo cache.
  std::function<bool()> playground;
  // What the last apply found: its clean spans, and how many nodes in them kept their paint.
  std::vector<quarl::runtime::memo_reuse::CleanSpan> last_clean;
  std::size_t last_carried = 0;

  // A whole commit of one pass.
  template <class View>
  const std::vector<Node>& commit(View&& view) {
    if (playground && playground()) memo.clear();
    quarl::memo::snapshot::Guard snapshot = quarl::memo::snapshot::enter();
    const std::uint64_t first_generation = memo.generation + 1;
    Pass pass = measure(std::forward<View>(view));
    apply(pass);
    memo.keep_since(first_generation);
    return nodes;
  }

  // Takes the cache out of the runtime, opens the root scope, runs the view, flattens the tree
  // against the committed list, closes the scope and puts the cache back.
  template <class View>
  Pass measure(View&& view) {
    Pass pass;
    quarl::memo::Guard guard =
        quarl::memo::enter(std::exchange(memo, quarl::memo::MemoCache{}), env,
                           quarl::memo::Seen{runtime.input.caret, rects});
    quarl::el::El root = std::forward<View>(view)();
    if (expand_memos) expand_all(root);
    pass.cx = quarl::runtime::flatten::FlattenContext::over(nodes, id_to_old, ids, next_id,
                                                            move_from_old);
    pass.cx.foreground = foreground;
    quarl::memo::with_scope([&](quarl::memo::Scope* scope) {
      quarl::memo::MemoCache& cache = scope->cache;
      pass.cx.flat_memos = &cache.flattened;
      pass.cx.boundary = std::min<std::size_t>(cache.boundary, nodes.size());
      pass.cx.pending_memos = std::move(cache.pending_memos);
      pass.cx.moved_spans = std::move(cache.moved_spans);
      pass.cx.moved_paths = std::move(cache.moved_paths);
    });
    pass.nodes = std::move(spare);
    pass.nodes.clear();
    pass.nodes.reserve(nodes.size());
    path.clear();
    store.begin_flatten();
    quarl::runtime::flatten::flatten_with_buf(std::move(root), std::nullopt, path, 0, 0,
                                              {0.3f, 0.0f}, env.scale, true, store, pass.nodes,
                                              pass.cx);
    store.finish_flatten();
    pass.cx.flat_memos = nullptr;
    quarl::memo::Finished finished = std::move(guard).finish();
    memo = std::move(finished.cache);
    pass.replayed = std::move(finished.replayed);
    pass.replay = finished.replay_flag;
    return pass;
  }

  // Collects the clean spans of the reused nodes, hands the pass's memos to the cache and makes
  // the pass's list the committed one.
  void apply(Pass& pass) {
    namespace reuse = quarl::runtime::memo_reuse;
    std::vector<reuse::CleanSpan> clean = std::move(memo.clean_spans);
    clean.clear();
    for (const reuse::MovedSpan& span : pass.cx.moved_spans) {
      if (!span.same_path || span.new_start + span.len > pass.nodes.size() ||
          span.old_start + span.len > nodes.size()) {
        continue;
      }
      std::size_t run = 0;
      for (std::size_t k = 0; k <= span.len; ++k) {
        if (k < span.len && quarl::runtime::node_clean_for_apply(runtime.motion, runtime.layout,
                                                                 pass.nodes[span.new_start + k],
                                                                 nodes[span.old_start + k], true)) {
          ++run;
          continue;
        }
        if (run > 0) clean.push_back({span.new_start + k - run, span.old_start + k - run, run});
        run = 0;
      }
    }
    std::sort(clean.begin(), clean.end(),
              [](const auto& a, const auto& b) { return a.new_start < b.new_start; });
    last_carried = 0;
    for (const reuse::CleanSpan& span : clean) {
      for (std::uint64_t k = 0; k < span.len; ++k) {
        const std::uint64_t i = span.new_start + k;
        if (reuse::is_in_clean_spans(clean, i) &&
            reuse::same_visual(pass.nodes[i].paint, nodes[span.old_start + k].paint)) {
          ++last_carried;
        }
      }
    }
    last_clean = clean;
    memo.commit_flattened(pass.nodes, pass.nodes.size(), &pass.cx.pending_memos,
                          std::move(pass.cx.moved_spans), std::move(pass.cx.moved_paths));
    clean.clear();
    memo.clean_spans = std::move(clean);
    if (!pass.nodes.empty()) {
      quarl_layout::store::SlotId root = pass.nodes.front().layout_slot;
      store.compact_with_root(root, [&](std::uint32_t node, quarl_layout::store::SlotId slot) {
        pass.nodes[node].layout_slot = slot;
      });
    }
    std::swap(nodes, pass.nodes);
    spare = std::move(pass.nodes);
    spare.clear();
    id_to_old.clear();
    for (std::size_t i = 0; i < nodes.size(); ++i) id_to_old[nodes[i].id] = i;
  }

  // Gives the committed list back what the pass took and drops the pass's memos.
  void discard(Pass& pass) {
    quarl::runtime::memo_reuse::restore_moved_nodes(pass.nodes, nodes, pass.cx.moved_spans,
                                                    pass.cx.moved_paths);
    pass.cx.pending_memos.clear();
    pass.cx.moved_spans.clear();
    pass.cx.moved_paths.clear();
    memo.moved_spans = std::move(pass.cx.moved_spans);
    memo.moved_paths = std::move(pass.cx.moved_paths);
    pass.nodes.clear();
  }

  static void expand_all(quarl::el::El& e) {
    e.expand_memo();
    for (quarl::el::El& child : e.children_mut()) expand_all(child);
  }
};

}  // namespace quarl_test
