/*
 * Compares recorded positions and opacities with the load frames, the last half second and the
 * declared end of a run, appending what it finds to `findings`. The first two checks skip looping
 * tracks and collect one candidate per track, then pass them through `topmost` so that a child is
 * not reported along with its parent. The last check reads the per-frame `busy` flags instead of
 * tracks and reports at most once.
 */
#include "motion_gate/check/settling.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quarl::motion_gate::check::settling {
namespace {

// The four differences are not combined: a shift of 3 across and 4 down gives 4, not 5.
float largest_move(const Snap& a, const Snap& b) {
  float moved = 0;
  for (std::size_t e = 0; e < 4; ++e) moved = std::max(moved, std::abs(a.rect[e] - b.rect[e]));
  return moved;
}

// Of the recorded tracks, those whose parent is not recorded too, as findings in track order.
void topmost(const Recording& r, const std::vector<std::pair<std::size_t, Finding>>& found,
             std::vector<Finding>& findings) {
  for (const auto& [t, f] : found) {
    // Looks one level up only, so a track whose grandparent was found but whose parent was not is
    // still reported.
    const auto parent = r.tracks[t].parent;
    const bool covered = parent && std::ranges::any_of(found, [&](const auto& other) {
                           return other.first == *parent;
                         });
    if (!covered) findings.push_back(f);
  }
}

}  // namespace

void load_motion(const Context& c, std::vector<Finding>& findings) {
  const Recording& r = c.recording;
  for (const std::size_t load : r.load_frames) {
    // The window closes at the next input or load, whose motion has its own cause. Those up to one
    // frame after the load do not close it: with a load at 10 and inputs at 11 and 40, frames up
    // to 39 are compared.
    std::size_t limit = r.frames;
    for (const std::size_t g : c.inputs)
      if (g > load + 1) limit = std::min(limit, g);
    for (const std::size_t g : r.load_frames)
      if (g > load + 1) limit = std::min(limit, g);
    std::vector<std::pair<std::size_t, Finding>> found;
    for (std::size_t t = 0; t < r.tracks.size(); ++t) {
      const Track& track = r.tracks[t];
      if (c.loops(t) || track.snaps.empty()) continue;
      const std::size_t a = track.snaps.front().first;
      // The track must first appear within two frames of the load, or the load is not taken as its
      // cause.
      if (a < load || a > load + 2) continue;
      // The second frame is the baseline, so a change between the first two is not counted.
      const Snap* first = track.at(a + 1);
      if (!first) continue;
      for (std::size_t g = a + 2; g < limit; ++g) {
        const Snap* s = track.at(g);
        if (!s) break;
        const float moved = largest_move(*s, *first);
        // Skips frames where the element is practically invisible or has neither moved more than 1
        // nor changed opacity by more than 0.1. The first frame that passes is the one reported.
        if (!(s->opacity > 0.02f) || visible_area(r, *s) < 1 ||
            !(moved > 1 || std::abs(s->opacity - first->opacity) > 0.1f))
          continue;
        const std::string what =
            moved > 1 ? fmt::format("moved {:.1f} pt", moved)
                      : fmt::format("faded {:.2f} → {:.2f}", first->opacity, s->opacity);
        found.emplace_back(
            t, finding(r, t, "load-motion", g,
                       fmt::format("loaded at frame {}, then {} by frame {}", load, what, g)));
        break;
      }
    }
    topmost(r, found, findings);
  }
}

void never_settles(const Context& c, std::vector<Finding>& findings) {
  const Recording& r = c.recording;
  const std::size_t h = r.frames_in(0.5);
  const std::size_t last_input = c.inputs.empty() ? 0 : c.inputs.back();
  // Requires more than half a second between the last input and the half second measured. With h =
  // 30 and 120 frames, the last input must come before frame 60. Testing `h` first keeps the
  // unsigned subtraction from wrapping.
  if (h >= r.frames || last_input + h >= r.frames - h) return;
  const std::size_t from = r.frames - h;
  std::vector<std::pair<std::size_t, Finding>> found;
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    if (c.loops(t)) continue;
    const auto& snaps = r.tracks[t].snaps;
    const auto begin =
        std::ranges::lower_bound(snaps, from, {}, &std::pair<std::size_t, Snap>::first);
    // A change needs two snaps to compare.
    if (snaps.end() - begin < 2) continue;
    float change = 0;
    bool shows = false;
    for (auto it = begin; it != snaps.end(); ++it) {
      const Snap& s = it->second;
      shows = shows || (s.opacity > 0.02f && visible_area(r, s) >= 1);
      if (it == begin) continue;
      const Snap& p = std::prev(it)->second;
      // Movement and opacity share one maximum, so the limit of 0.05 below applies to either.
      change = std::max({change, largest_move(p, s), std::abs(s.opacity - p.opacity)});
    }
    if (change > 0.05f && shows)
      found.emplace_back(
          t, finding(r, t, "never-settles", from,
                     fmt::format("still moving {:.2f} pt/frame in the last 0.5 s", change)));
  }
  topmost(r, found, findings);
}

void wakes_after_end(const Recording& r, std::vector<Finding>& findings) {
  if (!r.end_frame) return;
  const std::size_t end = *r.end_frame;
  const std::size_t second = r.frames_in(1.0);
  // Frames asked for in the first second after the end are allowed. `busy` may be shorter than the
  // run, hence the second bound.
  for (std::size_t g = end + second; g < r.frames && g < r.busy.size(); ++g) {
    if (!r.busy[g]) continue;
    findings.push_back({"frame",
                        fmt::format("asked for a frame {:.2f} s after the motion ended",
                                    static_cast<double>(g - end) / r.fps),
                        "wakes-after-end", g});
    return;
  }
}

}  // namespace quarl::motion_gate::check::settling
