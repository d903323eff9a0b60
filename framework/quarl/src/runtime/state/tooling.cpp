/*
 * Keeps the bulkier tooling records in one heap block behind reference members, so the header
 * needs only forward declarations of their types.
 */
#include "runtime/state/tooling.h"

#include "frame/surface_stats.h"
#include "rewind/rewind.h"
#include "runtime/state/a11y_tree.h"
#include "runtime/state/event_log.h"
#include "runtime/state/interaction_spans.h"
#include "tooling/commit_why.h"
#include "tooling/interaction.h"
#include "tooling/perf_warn.h"

namespace quarl::runtime {

struct ToolingState::Parts {
  event_log::Channels event_channels;
  tooling::perf_warn::Watch perf_watch;
  tooling::commit_why::CommitWhy current_commit_reason;
  tooling::commit_why::CommitWhy commit_reasons;
  std::optional<rewind::Rewind> rewind_tape;
};

// `parts_` is declared before the references and so is built first; they bind into its block,
// which stays put for the state's whole life.
ToolingState::ToolingState()
    : parts_(std::make_unique<Parts>()),
      event_channels(parts_->event_channels),
      perf_watch(parts_->perf_watch),
      current_commit_reason(parts_->current_commit_reason),
      commit_reasons(parts_->commit_reasons),
      rewind_tape(parts_->rewind_tape) {}

// Defined where the types the owning pointers delete are complete.
ToolingState::~ToolingState() = default;

void log_input_line(ToolingState& tooling, std::string line) {
  if (tooling.event_log_on()) event_log::push(tooling.event_log, std::move(line));
}

}  // namespace quarl::runtime
