/*
 * Runs the motion checks over one recording and returns the findings in frame order. Checks that
 * work track by track produce candidates, which keep their track index so that dedupe can compare
 * them with their ancestors; other checks append findings directly. The later steps work on the
 * list gathered so far, so the sequence in check matters.
 */
#include "motion_gate/check/check.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>
#include <tuple>

#include "motion_gate/check/commits.h"
#include "motion_gate/check/geometry.h"
#include "motion_gate/check/identity.h"
#include "motion_gate/check/kicks.h"
#include "motion_gate/check/loops.h"
#include "motion_gate/check/opacity.h"
#include "motion_gate/check/painted.h"
#include "motion_gate/check/presence.h"
#include "motion_gate/check/regions.h"
#include "motion_gate/check/settling.h"

namespace quarl::motion_gate::check {
namespace driver {
namespace {

// Rules for which a finding on an ancestor track stands for the same one on its descendants.
// "fade-snap" is also an instant change, so it can be dropped by either filter.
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
  // Filled from all candidates before any is dropped, so a dropped parent still silences its
  // children: if tracks 0, 1 and 2 form a chain and all report "jerk" at frame 10, only track 0's
  // remains.
  for (const auto& [track, f] : candidates) seen.emplace(track, f.rule, f.frame);
  std::vector<Finding> out;
  for (const auto& [track, f] : candidates) {
    bool dropped = false;
    if (carried_by_parents(f.rule)) {
      // The walk stops at a track without a parent; a parent chain never loops, but a recording
      // read from elsewhere might: the walk is bounded by the number of tracks.
      std::optional<std::size_t> up = recording.tracks[track].parent;
      for (std::size_t steps = 0; up && !dropped && steps < recording.tracks.size(); ++steps) {
        // Together with the loop below this covers two frames either way: a finding at frame 10 is
        // dropped if an ancestor has the same rule at 8 to 12.
        for (const std::size_t g : {f.frame, f.frame + 1, f.frame + 2}) {
          if (seen.contains({*up, f.rule, g})) dropped = true;
        }
        for (const std::size_t back : {std::size_t{1}, std::size_t{2}}) {
          // Frames are unsigned, so the test stops frame 1 minus 2 from wrapping round.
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
             // A load at frame 20 excuses instant changes at 20, 21 and 22, but not at 23.
             return l <= f.frame && f.frame <= l + 2;
           });
  });
}

void order(std::vector<Finding>& findings) {
  // Stable, so findings with equal frame and rule keep the order in which the checks added them.
  std::ranges::stable_sort(findings, [](const Finding& a, const Finding& b) {
    return std::tie(a.frame, a.rule) < std::tie(b.frame, b.rule);
  });
}

}  // namespace driver

std::vector<Finding> check(const Recording& recording) {
  const Context context = Context::of(recording);
  std::vector<Finding> findings;
  presence::presence(context, findings);
  std::vector<Candidate> candidates = painted::painted(context);
  for (std::size_t t = 0; t < recording.tracks.size(); ++t) {
    geometry::geometry(context, t, candidates);
    opacity::opacity_and_text(context, t, candidates);
  }
  std::ranges::move(driver::dedupe(recording, candidates), std::back_inserter(findings));
  settling::load_motion(context, findings);
  settling::never_settles(context, findings);
  loops::jumps(recording, findings);
  commits::scroll_commits(recording, findings);
  kicks::kicks(recording, context.looping, findings);
  identity::identity(context, findings);
  settling::wakes_after_end(recording, findings);
  // Must follow the checks above, as it can only remove findings already in the list.
  driver::excuse_loads(recording, findings);
  painted::intended(recording, findings);
  // Receives the findings left by the two calls before it. Its own results are appended only after
  // it returns, so excuse_loads never sees them.
  std::ranges::move(regions::regions(recording, context.looping, findings),
                    std::back_inserter(findings));
  driver::order(findings);
  return findings;
}

}  // namespace quarl::motion_gate::check
