/*
 * Judges how a track's run of snaps starts and ends, and turns an abrupt mount or unmount into a
 * finding. The runs are first sorted into two maps from frame to tracks, and each list is thinned
 * to its topmost elements. Disappearances are judged before appearances, because the pop-outs they
 * record let an appearance on the same frame name the element it replaced. A moving ancestor
 * excuses an appearance, but only adds a note to a pop-out.
 */
#include "motion_gate/check/presence.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace quarl::motion_gate::check::presence {
namespace {

using FrameMap = std::map<std::size_t, std::vector<std::size_t>>;

// Per frame, the tracks that start showing there and those that stop, past `start_frame`.
std::pair<FrameMap, FrameMap> comings_and_goings(const Recording& r) {
  FrameMap appear, vanish;
  const auto add = [&](FrameMap& map, std::size_t frame, std::size_t t) {
    if (frame > r.start_frame) map[frame].push_back(t);
  };
  // A gap in the frame numbers ends one run and starts another. With snaps at 3, 4 and 7,
  // `start_frame` 0 and 10 frames, the track appears at 3 and 7 and vanishes at 5 and 8, the first
  // frames without it.
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    const auto& snaps = r.tracks[t].snaps;
    for (std::size_t i = 0; i < snaps.size(); ++i) {
      const std::size_t f = snaps[i].first;
      if (i == 0 || f != snaps[i - 1].first + 1) add(appear, f, t);
      // After the last snap a vanishing needs a further frame: an element still there when the
      // recording ends has not gone.
      if (i + 1 < snaps.size() ? snaps[i + 1].first != f + 1 : f + 1 < r.frames)
        add(vanish, f + 1, t);
    }
  }
  return {std::move(appear), std::move(vanish)};
}

// Of a subtree that comes or goes at once only the topmost element is judged.
std::vector<std::size_t> topmost(const Recording& r, const std::vector<std::size_t>& tracks) {
  std::vector<std::size_t> out;
  for (const std::size_t t : tracks) {
    const auto parent = r.tracks[t].parent;
    // Only the direct parent is looked up. A chain that goes together still drops link by link,
    // since each child finds its own parent in the list.
    if (!parent || std::ranges::find(tracks, *parent) == tracks.end()) out.push_back(t);
  }
  return out;
}

std::string last_segment(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

struct Vanished {
  std::size_t track;
  Snap last;
};

}  // namespace

// Each snap of an ancestor is compared with the one before it in the range, gaps skipped. With `a`
// equal to `b` there is no pair, so only the leaving and in-flight flags can answer yes.
bool ancestors_in_transition(const Recording& r, std::size_t track, std::size_t a, std::size_t b) {
  std::optional<std::size_t> up = r.tracks[track].parent;
  // The step count bounds the walk at the number of tracks, so a loop among the parents could not
  // hang it.
  for (std::size_t steps = 0; up && steps < r.tracks.size(); ++steps) {
    const Track& ancestor = r.tracks[*up];
    const Snap* previous = nullptr;
    for (std::size_t f = a; f <= b; ++f) {
      const Snap* s = ancestor.at(f);
      if (!s) continue;
      if (has(*s, snap_flag::kLeaving) || has(*s, snap_flag::kInFlight)) return true;
      if (previous && (std::abs(s->opacity - previous->opacity) > 0.005f ||
                       std::abs(s->scale - previous->scale) > 0.001f))
        return true;
      previous = s;
    }
    up = ancestor.parent;
  }
  return false;
}

namespace {

using VanishedMap = std::map<std::size_t, std::vector<Vanished>>;

void disappearances(const Context& c, const FrameMap& vanish, VanishedMap& vanished,
                    std::vector<Finding>& findings) {
  const Recording& r = c.recording;
  for (const auto& [v, list] : vanish) {
    for (const std::size_t t : topmost(r, list)) {
      const Track& track = r.tracks[t];
      // `v` is past `start_frame`, so `v - 1` cannot wrap; it is the last frame of the run that
      // ended.
      const Snap* s = track.at(v - 1);
      if (!s || !(s->opacity > 0.02f) || visible_area(r, *s) < 1 || visible_size(*s) < 16) continue;
      if (c.loops(t) || has(*s, snap_flag::kExempt)) continue;
      // A return counts within 12 frames if `rect[1]` shifted by less than 4 and the element can
      // be seen. It makes a flicker, and the pop-out and cut-exit branches are then not tried.
      const auto back = std::ranges::find_if(track.snaps, [&](const auto& fs) {
        const auto& [g, q] = fs;
        return v < g && g <= v + 12 && std::abs(q.rect[1] - s->rect[1]) < 4 && q.opacity > 0.02f &&
               visible_area(r, q) >= 1;
      });
      if (back != track.snaps.end()) {
        // The first snap after `v` gives the gap; it may be earlier than the match above, and it
        // exists because that match lies past `v`. Gone at 10 and next present at 13 reads as 3
        // frames.
        const auto next =
            std::ranges::upper_bound(track.snaps, v, {}, &std::pair<std::size_t, Snap>::first);
        findings.push_back(finding(
            r, t, "flicker", v,
            fmt::format(
                "vanished at opacity {:.2f} and came back {} frames later at the same place",
                s->opacity, next->first - v)));
      } else if (s->opacity >= 0.5f) {
        // Only pop-outs are recorded, so a flicker or a cut fade is not offered as something an
        // appearance replaced.
        vanished[v].push_back({t, *s});
        const bool moving = ancestors_in_transition(r, t, v >= 2 ? v - 2 : 0, v - 1);
        findings.push_back(
            finding(r, t, "pop-out", v,
                    fmt::format("unmounted at opacity {:.2f}, {:.0f}×{:.0f} at ({:.0f},{:.0f}){}",
                                s->opacity, s->rect[2], s->rect[3], s->rect[0], s->rect[1],
                                moving ? " inside a moving container" : "")));
      } else if (s->opacity > 0.05f) {
        findings.push_back(finding(
            r, t, "cut-exit", v,
            fmt::format("unmounted at opacity {:.2f} before its fade reached 0", s->opacity)));
      }
    }
  }
}

void appearances(const Context& c, const FrameMap& appear, const VanishedMap& vanished,
                 std::vector<Finding>& findings) {
  const Recording& r = c.recording;
  for (const auto& [f, list] : appear) {
    for (const std::size_t t : topmost(r, list)) {
      const Track& track = r.tracks[t];
      const Snap* s = track.at(f);
      if (!s || !(s->opacity >= 0.5f) || visible_area(r, *s) < 16) continue;
      if (has(*s, snap_flag::kInFlight) || has(*s, snap_flag::kExempt) || c.loops(t)) continue;
      std::vector<const Snap*> after;
      for (const std::size_t g : {f + 1, f + 2})
        if (const Snap* q = track.at(g)) after.push_back(q);
      // A change of opacity, scale or size within the next two frames means a transition is under
      // way. Position is not tested here; a move goes into `moved` below.
      const bool eases = std::ranges::any_of(after, [&](const Snap* q) {
        return std::abs(q->opacity - s->opacity) > 0.01f ||
               std::abs(q->scale - s->scale) > 0.002f || std::abs(q->rect[2] - s->rect[2]) > 0.5f ||
               std::abs(q->rect[3] - s->rect[3]) > 0.5f ||
               std::abs(q->visible[2] - s->visible[2]) > 0.5f ||
               std::abs(q->visible[3] - s->visible[3]) > 0.5f;
      });
      if (eases) continue;
      // A box mounted flat may be about to unfold: it has a quarter of a second to reach a height
      // of 1 before it can count as a pop.
      if (s->rect[3] < 1) {
        const std::size_t n = r.frames_in(0.25);
        const bool unfolds = std::ranges::any_of(track.snaps, [&](const auto& fs) {
          return fs.first > f && fs.first <= f + n && fs.second.rect[3] >= 1;
        });
        if (unfolds) continue;
      }
      if (ancestors_in_transition(r, t, f >= 1 ? f - 1 : 0, f + 2)) continue;
      const float moved = after.empty() ? 0.0f
                                        : std::max(std::abs(after[0]->rect[0] - s->rect[0]),
                                                   std::abs(after[0]->rect[1] - s->rect[1]));
      std::string detail = fmt::format(
          "mounted at opacity {:.2f}, {:.0f}×{:.0f} at ({:.0f},{:.0f}) with no transition",
          s->opacity, s->rect[2], s->rect[3], s->rect[0], s->rect[1]);
      if (const auto gone = vanished.find(f); gone != vanished.end()) {
        const auto same = std::ranges::find_if(gone->second, [&](const Vanished& u) {
          const Track& other = r.tracks[u.track];
          // Either test is enough: equal labels, or equal last segments, so `list/row` matches
          // `panel/row`.
          return (other.label && track.label && *other.label == *track.label) ||
                 last_segment(other.name) == last_segment(track.name);
        });
        if (same != gone->second.end())
          detail += fmt::format(
              "; replaces {} which vanished from ({:.0f},{:.0f}) this frame "
              "(identity lost)",
              short_name(r.tracks[same->track].name), same->last.rect[0], same->last.rect[1]);
      }
      if (moved >= 2)
        findings.push_back(finding(r, t, "appear-then-jump", f,
                                   fmt::format("{}, then moved {:.0f} pt", detail, moved)));
      else
        findings.push_back(finding(r, t, "pop-in", f, std::move(detail)));
    }
  }
}

}  // namespace

void presence(const Context& c, std::vector<Finding>& findings) {
  const auto [appear, vanish] = comings_and_goings(c.recording);
  VanishedMap vanished;
  disappearances(c, vanish, vanished, findings);
  appearances(c, appear, vanished, findings);
}

}  // namespace quarl::motion_gate::check::presence
