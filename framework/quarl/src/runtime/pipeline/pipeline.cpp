#include "runtime/pipeline/pipeline.h"

#include "runtime/commit/apply.h"
#include "runtime/commit/measure.h"
#include "runtime/commit/virtual_window.h"

namespace quarl::runtime::pipeline {

commit::Measured build_pass(commit::Measurement& pass, el::tx::Tx& tx, std::uint32_t first_build) {
  for (std::uint32_t build = first_build + 1;; ++build) {
    Solved solved = solve(pass, flatten(pass, view(pass, tx, build)));
    if (!pass.measure_virtuals(solved.tree.nodes, tx.instant))
      return pass.measured(std::move(solved));
    // The mounted rows changed the lists' windows: the runtime takes its parts back and the view
    // runs again.
    Flattened& tree = solved.tree;
    commit::virtual_window::give_back(*pass.rt, std::move(tree.nodes), std::move(tree.store),
                                      std::move(tree.moved_spans), std::move(tree.moved_paths),
                                      std::move(tree.pending_memos));
  }
}

void apply(WindowState& rt, commit::Measured&& pass, el::tx::Tx& tx) {
  commit::apply(rt, std::move(pass), tx);
}

}  // namespace quarl::runtime::pipeline
