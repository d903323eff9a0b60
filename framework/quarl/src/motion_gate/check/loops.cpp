/*
 * Decides which tracks run endless animation, and finds loops whose phase skips. A track loops by
 * its own phase, by moving in at least six tenths of its frames while turning back and forth,
 * through siblings that together keep their parent busy, or through a looping ancestor. The search
 * for skips does not use that set: it works from the phases alone, takes a track's median step as
 * normal and reports the first step that strays from it.
 */
#include "motion_gate/check/loops.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "motion_gate/check/terms.h"

namespace quarl::motion_gate::check::loops {
namespace {

using Phases = std::vector<std::pair<std::size_t, float>>;

// A NaN phase means the snap has no loop value, so the frames in the list can have gaps.
Phases phases(const Track& track) {
  Phases out;
  for (const auto& [frame, s] : track.snaps)
    if (!std::isnan(s.loop_phase)) out.emplace_back(frame, s.loop_phase);
  return out;
}

// Two neighbouring snaps resting at the end of their phase: a one-shot that finished.
bool ran_out(const Track& track) {
  for (std::size_t i = 1; i < track.snaps.size(); ++i)
    if (track.snaps[i - 1].second.loop_phase == 1.0f && track.snaps[i].second.loop_phase == 1.0f)
      return true;
  return false;
}

bool moved(const Snap& a, const Snap& b) {
  for (std::size_t e = 0; e < 4; ++e)
    if (std::abs(a.rect[e] - b.rect[e]) > 0.01f) return true;
  return std::abs(a.opacity - b.opacity) > 0.002f;
}

// Turns of one property that no scripted input half a second before explains.
std::size_t reversals(const Recording& r, const Track& track, std::size_t property) {
  // Property 0 is opacity; 1 to 4 are the components of the rectangle.
  const float threshold = property == 0 ? 0.01f : 0.25f;
  const auto value = [&](const Snap& s) {
    return property == 0 ? s.opacity : s.rect[property - 1];
  };
  const std::size_t h = r.frames_in(0.5);
  std::size_t count = 0;
  // Needs at least one snap, which oscillates makes sure of before it calls.
  float reference = value(track.snaps.front().second);
  int direction = 0;
  for (std::size_t k = 1; k < track.snaps.size(); ++k) {
    const auto& [frame, s] = track.snaps[k];
    const float d = value(s) - reference;
    // The reference stays put until a change exceeds the threshold, so jitter makes no turns while
    // slow drift still adds up: opacity 0.500, 0.506, 0.512 moves at the third value.
    if (std::abs(d) <= threshold) continue;
    const int now = d > 0 ? 1 : -1;
    if (direction != 0 && direction != now) {
      const bool answered = std::ranges::any_of(r.inputs, [&](const auto& input) {
        return input.first <= frame && frame <= input.first + h;
      });
      if (!answered) ++count;
    }
    reference = value(s);
    direction = now;
  }
  return count;
}

bool oscillates(const Recording& r, const Track& track) {
  if (track.snaps.size() < 2) return false;
  // Four turns are needed within one property; turns of different properties are not added
  // together.
  for (std::size_t p = 0; p < 5; ++p)
    if (reversals(r, track, p) > 3) return true;
  return false;
}

// At least six tenths, in whole numbers: 36 of 60 passes, 35 of 60 does not, as 350 < 360.
bool most(std::size_t part, std::size_t whole) { return part * 10 >= whole * 6; }

}  // namespace

bool periodic_phase(const Track& track, std::size_t frames) {
  const Phases list = phases(track);
  bool wraps = false;
  std::optional<std::size_t> last_pair;
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i].first != list[i - 1].first + 1) continue;
    // A fall of more than half a turn between adjacent frames is a wrap: 0.95 to 0.05 falls by
    // 0.9.
    if (list[i].second < list[i - 1].second - 0.5f) wraps = true;
    last_pair = i;
  }
  bool live = wraps;
  // Without a wrap, a phase that still moves as the recording ends counts too, since a slow loop
  // may not complete a turn while recorded.
  if (list.size() >= 2 && frames > 0 && list.back().first == frames - 1 && last_pair)
    live = wraps || list[*last_pair].second != list[*last_pair - 1].second;
  return live && !ran_out(track);
}

std::set<std::size_t> loops(const Recording& r) {
  const std::size_t n = r.tracks.size();
  // Holds frames, not moves, so several children moving in one frame count once against the
  // parent's snaps.
  std::vector<std::set<std::size_t>> child_moves(n);
  std::vector<std::vector<std::size_t>> children(n);
  std::vector<bool> looping(n);
  for (std::size_t t = 0; t < n; ++t) {
    const Track& track = r.tracks[t];
    if (track.parent && *track.parent < n) children[*track.parent].push_back(t);
    std::size_t moves = 0;
    for (std::size_t i = 1; i < track.snaps.size(); ++i) {
      const auto& [fa, a] = track.snaps[i - 1];
      const auto& [fb, b] = track.snaps[i];
      if (fb != fa + 1 || !moved(a, b)) continue;
      ++moves;
      if (track.parent && *track.parent < n) child_moves[*track.parent].insert(fb);
    }
    const std::size_t snaps = track.snaps.size();
    looping[t] = periodic_phase(track, r.frames) ||
                 (snaps >= 60 && most(moves, snaps) && oscillates(r, track));
  }
  // Children may each move too seldom to qualify alone. If between them they keep the parent busy
  // and one oscillates, all direct children are marked; the parent itself is not.
  for (std::size_t p = 0; p < n; ++p) {
    const std::size_t snaps = r.tracks[p].snaps.size();
    if (snaps < 60 || !most(child_moves[p].size(), snaps)) continue;
    if (std::ranges::any_of(children[p], [&](std::size_t c) { return oscillates(r, r.tracks[c]); }))
      for (const std::size_t c : children[p]) looping[c] = true;
  }
  // Repeats because a parent may come after its child in the list. Each further round needs a
  // newly marked track, so this ends even if parents form a ring.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t t = 0; t < n; ++t) {
      const auto parent = r.tracks[t].parent;
      if (!looping[t] && parent && *parent < n && looping[*parent]) changed = looping[t] = true;
    }
  }
  std::set<std::size_t> out;
  for (std::size_t t = 0; t < n; ++t)
    if (looping[t]) out.insert(t);
  return out;
}

void jumps(const Recording& r, std::vector<Finding>& findings) {
  // At 60 frames a second this is 6 frames; across a longer gap whole turns could pass unseen.
  const std::size_t g = static_cast<std::size_t>(std::floor(0.1 * r.fps));
  const float threshold = rule("loop-jump");
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    const Track& track = r.tracks[t];
    if (ran_out(track)) continue;
    struct Step {
      std::size_t frame, gap;
      double step;
    };
    const Phases list = phases(track);
    std::vector<Step> steps;
    for (std::size_t i = 1; i < list.size(); ++i) {
      const std::size_t gap = list[i].first - list[i - 1].first;
      if (gap > g) continue;
      const double d = static_cast<double>(list[i].second) - list[i - 1].second;
      // Taken modulo one turn: from 0.95 to 0.05, d is -0.9, its floor -1 and the step 0.1.
      steps.push_back({list[i].first, gap, d - std::floor(d)});
    }
    std::vector<Step> kept;
    // A step is kept only if the one before it also advanced, which leaves out the first step
    // after a standstill.
    for (std::size_t i = 1; i < steps.size(); ++i)
      if (steps[i - 1].step > 0 && steps[i].step > 0) kept.push_back(steps[i]);
    std::vector<double> per_frame;
    for (const Step& s : kept)
      if (s.gap == 1) per_frame.push_back(s.step);
    // With fewer than four single-frame steps, no step is taken as the usual one.
    if (per_frame.size() <= 3) continue;
    std::ranges::sort(per_frame, [](double a, double b) { return std::strong_order(a, b) < 0; });
    const double normal = per_frame[per_frame.size() / 2];
    for (const Step& s : kept) {
      // The distance is measured around the circle. With a normal of 0.02 over 3 frames, 0.06 is
      // expected; a step of 0.05 gives off -0.01 and rest 0.99, so the distance is 0.01 and not
      // 0.99.
      const double off = s.step - normal * static_cast<double>(s.gap);
      const double rest = off - std::floor(off);
      if (std::min(rest, 1 - rest) <= threshold) continue;
      const std::string over = s.gap >= 2 ? fmt::format(" over {} frames", s.gap) : "";
      findings.push_back(finding(r, t, "loop-jump", s.frame,
                                 fmt::format("phase stepped {:.3f}{} where it steps {:.3f} a frame",
                                             s.step, over, normal)));
      break;
    }
  }
}

}  // namespace quarl::motion_gate::check::loops
