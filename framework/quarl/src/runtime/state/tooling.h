// Tooling: the event log and traces, the commit reasons, performance watches, interaction timing,
// the accessibility tree and the rewind tape.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarl_base/fx.h"

namespace quarl::frame::surface_stats {
struct Shared;
}
namespace quarl::rewind {
class Rewind;
}
namespace quarl::runtime::a11y_tree {
class A11yTree;
struct Kept;
}  // namespace quarl::runtime::a11y_tree
namespace quarl::runtime::event_log {
struct Channel;
}
namespace quarl::tooling::commit_why {
struct CommitWhy;
}
namespace quarl::tooling::interaction {
class Tracker;
struct Timed;
}  // namespace quarl::tooling::interaction
namespace quarl::runtime::interaction_spans {
struct Reused;
}
namespace quarl::tooling::perf_warn {
struct Watch;
}

namespace quarl::runtime {

struct ToolingState {
  ToolingState();
  ~ToolingState();
  ToolingState(const ToolingState&) = delete;
  ToolingState& operator=(const ToolingState&) = delete;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;

 public:
  std::vector<std::string> event_log;  // capped by event_log::push
  std::map<std::string, event_log::Channel, std::less<>>&
      event_channels;  // the latest sample of each channel handlers traced
  bool log_input = false;
  // Input logging or tracing is on.
  bool event_log_on() const { return log_input || trace_names.has_value(); }
  std::optional<std::unordered_map<std::uint64_t, std::string, quarl::FxHash>>
      trace_names;  // tracing on
  std::optional<std::vector<std::string>> warnings;
  tooling::perf_warn::Watch& perf_watch;
  tooling::commit_why::CommitWhy& current_commit_reason;
  tooling::commit_why::CommitWhy& commit_reasons;
  std::array<double, 6> phase_timings{};  // of the last pass, while an interaction is timed
  std::unique_ptr<tooling::interaction::Tracker> interaction;  // timing on only when installed
  // The timing gate's decision, taken once.
  std::optional<bool> timing_gate;
  // The stretches of the node list the last commit reused, while interactions are timed.
  std::vector<interaction_spans::Reused> reuse_ranges;
  std::shared_ptr<frame::surface_stats::Shared> surface_stats;
  std::unique_ptr<a11y_tree::A11yTree> a11y_tree;
  // The whole tree the last tooling request read, with what it was built from.
  std::unique_ptr<a11y_tree::Kept> a11y_kept;
  std::optional<rewind::Rewind>& rewind_tape;
};

// Pushes an input line when the event log is on.
void log_input_line(ToolingState& tooling, std::string line);

}  // namespace quarl::runtime
