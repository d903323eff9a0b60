/*
 * Finds tracks whose x or y keeps pausing and then setting off again the same way. Each track
 * outside the looping set is walked for restart frames, y only when x gives nothing, and enough
 * restarts within the span, with no answering input among them, make a finding. The findings are
 * then sorted from the top of the tree down and compared, so that one movement seen in a list and
 * in its rows is reported once.
 */
#include "motion_gate/check/kicks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "motion_gate/check/terms.h"

namespace quarl::motion_gate::check::kicks {
namespace {

struct Limits {
  std::size_t rest;  // the longest rest that still counts, in frames
  std::size_t span;  // in frames
  std::size_t count;
  float faint;
};

// A NaN opacity fails the comparisons and so counts as not visible.
bool visible(const Recording& r, const Limits& limits, std::size_t frame, const Snap& s) {
  return frame > r.start_frame && s.opacity >= limits.faint && s.opacity > 0.02f &&
         visible_area(r, s) >= 1;
}

// Zero would count as backwards, so callers pass only steps that got past the 0.005 test.
int sign(float d) { return d > 0 ? 1 : -1; }

// The frames at which the edge set off again the way it went before a short rest.
std::vector<std::size_t> kick_frames(const Recording& r, const Track& track, std::size_t axis,
                                     const Limits& limits) {
  std::vector<std::size_t> out;
  std::optional<std::pair<std::size_t, float>> last;  // the visible snap before
  std::size_t rest = 0;
  int direction = 0;
  float travelled = 0;
  for (const auto& [frame, s] : track.snaps) {
    if (!visible(r, limits, frame, s)) {
      last.reset();
      continue;
    }
    const float v = s.rect[axis];
    // After a gap the walk starts again.
    if (!last || last->first + 1 != frame) {
      last = {frame, v};
      rest = 0;
      direction = 0;
      travelled = 0;
      continue;
    }
    const float d = v - last->second;
    last = {frame, v};
    // The last value is already updated here, so a drift slower than 0.005 a frame counts as rest,
    // however far it adds up.
    if (std::abs(d) < 0.005f) {
      ++rest;
      continue;
    }
    // Fewer than three still frames do not split a movement: its travel keeps adding up. With
    // values 0, 0.3, 0.3, 0.3, 0.3, 0.4 the rest is 3 frames, the travel before it 0.3 and the
    // direction unchanged, so the frame at 0.4 is a kick.
    if (rest >= 3) {
      if (rest <= limits.rest && sign(d) == direction && travelled >= 0.25f) out.push_back(frame);
      travelled = std::abs(d);
    } else {
      travelled += std::abs(d);
    }
    direction = sign(d);
    rest = 0;
  }
  return out;
}

// An input that is not data arriving ("event...") at a frame in a..=b.
bool answered(const Recording& r, std::size_t a, std::size_t b) {
  return std::ranges::any_of(r.inputs, [&](const auto& input) {
    return a <= input.first && input.first <= b && !input.second.starts_with("event");
  });
}

std::optional<Finding> axis_finding(const Recording& r, std::size_t t, std::size_t axis,
                                    const Limits& limits) {
  const std::vector<std::size_t> at = kick_frames(r, r.tracks[t], axis, limits);
  // Written as an addition because at.size() - limits.count would wrap when there are fewer kicks
  // than the rule needs.
  for (std::size_t i = 0; i + limits.count - 1 < at.size(); ++i) {
    const std::size_t last = at[i + limits.count - 1];
    if (last - at[i] > limits.span || answered(r, at[i], last)) continue;
    // The test above needs limits.count kicks, but the text gives all that fall within the span
    // from the first one.
    const auto within =
        std::ranges::count_if(at.begin() + static_cast<std::ptrdiff_t>(i), at.end(),
                              [&](std::size_t f) { return f - at[i] <= limits.span; });
    return finding(
        r, t, "stop-start", at[i],
        fmt::format("{} rests and sets off again {} times in 2 s", axis == 0 ? "x" : "y", within));
  }
  return std::nullopt;
}

// The track and its ancestors, itself first; bounded, as a chain read from elsewhere might loop.
std::vector<std::size_t> chain(const Recording& r, std::size_t t) {
  std::vector<std::size_t> out;
  for (std::optional<std::size_t> up = t;
       up && *up < r.tracks.size() && out.size() <= r.tracks.size(); up = r.tracks[*up].parent)
    out.push_back(*up);
  return out;
}

}  // namespace

void kicks(const Recording& r, const std::set<std::size_t>& looping,
           std::vector<Finding>& findings) {
  const float count = rule("stop-start");
  // The count is held at 1 or more so that limits.count - 1 in axis_finding cannot wrap.
  const Limits limits{.rest = r.frames_in(0.5),
                      .span = r.frames_in(2),
                      .count = std::max<std::size_t>(static_cast<std::size_t>(count), 1),
                      .faint = rule("faint")};
  struct Found {
    std::size_t track;
    std::vector<std::size_t> chain;  // the track and its ancestors
    Finding finding;
  };
  std::vector<Found> found;
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    if (looping.contains(t)) continue;
    std::optional<Finding> f = axis_finding(r, t, 0, limits);
    if (!f) f = axis_finding(r, t, 1, limits);
    if (f) found.push_back({t, chain(r, t), std::move(*f)});
  }
  // Shorter chains come first, so an ancestor is accepted before its descendants are compared with
  // it. At equal depth the earlier frame wins.
  std::ranges::stable_sort(found, [](const Found& a, const Found& b) {
    return std::pair(a.chain.size(), a.finding.frame) < std::pair(b.chain.size(), b.finding.frame);
  });
  // These point into found, which must not grow or be reordered from here on.
  std::vector<const Found*> accepted;
  for (const Found& f : found) {
    const std::vector<std::size_t>& mine = f.chain;
    // Two rows of one list are related through their parent: with rows A and B under L, the chain
    // of B holds L, which is the parent of A.
    const auto related = [&](std::size_t other) {
      const std::optional<std::size_t> parent = r.tracks[other].parent;
      return std::ranges::find(mine, other) != mine.end() ||
             (parent && std::ranges::find(mine, *parent) != mine.end());
    };
    const bool near = std::ranges::any_of(accepted, [&](const Found* a) {
      const std::size_t gap = a->finding.frame > f.finding.frame
                                  ? a->finding.frame - f.finding.frame
                                  : f.finding.frame - a->finding.frame;
      return gap <= limits.span && related(a->track);
    });
    if (!near) accepted.push_back(&f);
  }
  for (const Found* f : accepted) findings.push_back(f->finding);
}

}  // namespace quarl::motion_gate::check::kicks
