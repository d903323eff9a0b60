#include "motion_gate/check/check.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <tuple>

namespace quarl::motion_gate::check {
namespace driver {
namespace {

bool carried_by_parents(std::string_view rule) {
  static constexpr std::string_view kRules[] = {"jerk",          "snap",      "flash",
                                                "changes-twice", "jiggle",    "flicker",
                                                "reversal",      "overshoot", "fade-snap"};
  return std::ranges::find(kRules, rule) != std::end(kRules);
}

bool instant_change(std::string_view rule) {
  static constexpr std::string_view kRules[] = {"jump",      "pop-in",      "pop-out",
                                                "fade-snap", "offset-jump", "appear-then-jump"};
  return std::ranges::find(kRules, rule) != std::end(kRules);
}

}  // namespace

std::vector<Finding> dedupe(const Recording& recording, const std::vector<Candidate>& candidates) {
  std::set<std::tuple<std::size_t, std::string_view, std::size_t>> seen;
  for (const auto& [track, f] : candidates) seen.emplace(track, f.rule, f.frame);
  std::vector<Finding> out;
  for (const auto& [track, f] : candidates) {
    bool dropped = false;
    if (carried_by_parents(f.rule)) {
      // The walk stops at a track without a parent; a parent chain never loops, but a recording
      // read from elsewhere might: the walk is bounded by the number of tracks.
      std::optional<std::size_t> up = recording.tracks[track].parent;
      for (std::size_t steps = 0; up && !dropped && steps < recording.tracks.size(); ++steps) {
        for (const std::size_t g : {f.frame, f.frame + 1, f.frame + 2}) {
          if (seen.contains({*up, f.rule, g})) dropped = true;
        }
        for (const std::size_t back : {std::size_t{1}, std::size_t{2}}) {
          if (f.frame >= back && seen.contains({*up, f.rule, f.frame - back})) dropped = true;
        }
        up = recording.tracks[*up].parent;
      }
    }
    if (!dropped) out.push_back(f);
  }
  return out;
}

void excuse_loads(const Recording& recording, std::vector<Finding>& findings) {
  std::erase_if(findings, [&](const Finding& f) {
    return instant_change(f.rule) && std::ranges::any_of(recording.load_frames, [&](std::size_t l) {
             return l <= f.frame && f.frame <= l + 2;
           });
  });
}

void order(std::vector<Finding>& findings) {
  std::ranges::stable_sort(findings, [](const Finding& a, const Finding& b) {
    return std::tie(a.frame, a.rule) < std::tie(b.frame, b.rule);
  });
}

}  // namespace driver

std::vector<Finding> check(const Recording& recording) {
  // The rules that report through the driver's steps join here as they are built: presence,
  // then the per-track candidates, the settling, loop, scroll and identity rules, and regions.
  std::vector<driver::Candidate> candidates;
  std::vector<Finding> findings = driver::dedupe(recording, candidates);
  driver::excuse_loads(recording, findings);
  driver::order(findings);
  return findings;
}

}  // namespace quarl::motion_gate::check
