/*
 * Reports elements whose presence or place breaks continuity, in four passes that share only the
 * recording and append to one list. remount pairs a track that starts leaving with a new track of
 * the same text. unpinned follows a scrolled child's end against its parent. twice looks for a
 * duplicate key in the last name segment. lands_unseen looks back from the frame where an element
 * is hidden to see whether it travelled there.
 */
#include "motion_gate/check/identity.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "motion_gate/check/text.h"

namespace quarl::motion_gate::check::identity {
namespace {

// Takes the last text set at or before f, else the label. The view points into the track and must
// not outlive it.
std::optional<std::string_view> text_at(const Track& track, std::size_t f) {
  const auto it =
      std::ranges::upper_bound(track.texts, f, {}, &std::pair<std::size_t, std::string>::first);
  if (it != track.texts.begin()) return std::prev(it)->second;
  if (track.label) return *track.label;
  return std::nullopt;
}

// The suffix may be stacked, hence the loop; without stripping it, a leaving track would differ
// from its copy in its last segment too.
std::vector<std::string_view> segments(std::string_view name) {
  constexpr std::string_view kLeaving = " (leaving)";
  while (name.ends_with(kLeaving)) name.remove_suffix(kLeaving.size());
  return text::split(name, '/');
}

// list/a/title and list/b/title are one apart; names of different depth never are.
bool one_apart(std::string_view a, std::string_view b) {
  const auto x = segments(a), y = segments(b);
  if (x.size() != y.size()) return false;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < x.size(); ++i) differ += x[i] != y[i] ? 1 : 0;
  return differ == 1;
}

std::string_view trimmed(std::string_view s) {
  const auto space = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The first `n` characters (code points) of a UTF-8 text.
std::string_view head(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (count++ == n) return s.substr(0, i);
  }
  return s;
}

bool within(const Rect& a, const Rect& b, float tolerance) {
  for (std::size_t e = 0; e < 4; ++e)
    if (std::abs(a[e] - b[e]) > tolerance) return false;
  return true;
}

void remount(const Context& c, std::vector<Finding>& findings) {
  const Recording& r = c.recording;
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    const Track& track = r.tracks[t];
    for (std::size_t i = 1; i < track.snaps.size(); ++i) {
      const std::size_t a = track.snaps[i - 1].first;
      if (track.snaps[i].first != a + 1 || a <= r.start_frame) continue;
      // Passes only on the frame where leaving begins, on the track or an ancestor: not yet at a,
      // set at a + 1.
      if (self_or_ancestor(r, t, a, snap_flag::kLeaving) ||
          !self_or_ancestor(r, t, a + 1, snap_flag::kLeaving))
        continue;
      const Snap& before = track.snaps[i - 1].second;
      if (!(before.opacity > 0.02f) || visible_area(r, before) < 1) continue;
      const std::optional<std::string_view> words = text_at(track, a + 1);
      if (!words) break;
      if (trimmed(*words).size() < 8) continue;
      std::optional<std::size_t> copy;
      for (std::size_t u = 0; u < r.tracks.size() && !copy; ++u) {
        const Track& other = r.tracks[u];
        if (u == t || other.snaps.empty() || !one_apart(track.name, other.name)) continue;
        const std::size_t m = other.snaps.front().first;
        const std::size_t gap = m > a + 1 ? m - (a + 1) : (a + 1) - m;
        if (m > r.start_frame && gap <= 2 && !self_or_ancestor(r, u, m, snap_flag::kLeaving) &&
            text_at(other, m) == *words)
          copy = u;
      }
      if (!copy) continue;
      findings.push_back(finding(r, t, "remount", a + 1,
                                 quoted(head(*words, 40)) + " leaves as a copy mounts at " +
                                     short_name(r.tracks[*copy].name)));
      break;
    }
  }
}

void unpinned(const Context& c, std::vector<Finding>& findings) {
  const Recording& r = c.recording;
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    const Track& track = r.tracks[t];
    if (!track.parent) continue;
    const Track& viewport = r.tracks[*track.parent];
    bool pinned = false;
    std::size_t pinned_at = 0;
    for (const auto& [f, s] : track.snaps) {
      const Snap* port = viewport.at(f);
      // Applies only while the parent's rectangle matches what shows of the track and the content
      // is taller than that; otherwise the pin is forgotten.
      if (!port || !within(port->rect, s.visible, 0.5f) || !(s.rect[3] > s.visible[3] + 1)) {
        pinned = false;
        continue;
      }
      const float below = (s.rect[1] + s.rect[3]) - (s.visible[1] + s.visible[3]);
      const bool at_end = std::abs(below) < 0.5f;
      // Each frame at the end renews pinned_at. A track not yet seen at its end has nothing to
      // lose, and an offset from 0.5 up to 2 pt is let pass below without unpinning.
      if (!pinned || at_end) {
        pinned = at_end;
        if (at_end) pinned_at = f;
        continue;
      }
      if (f <= r.start_frame || below < 2) continue;
      // Input since the last pinned frame explains the move, unless its text starts with event.
      const bool asked = std::ranges::any_of(r.inputs, [&](const auto& input) {
        return input.first >= pinned_at && input.first <= f && !input.second.starts_with("event");
      });
      if (asked) continue;
      findings.push_back(
          finding(r, t, "unpinned", f,
                  fmt::format("its end, pinned at frame {}, is {:.1f} pt below the viewport",
                              pinned_at, below)));
      // The track must reach its end again before another finding.
      pinned = false;
    }
  }
}

void twice(const Context& c, std::vector<Finding>& findings) {
  const Recording& r = c.recording;
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    const Track& track = r.tracks[t];
    const std::size_t slash = track.name.rfind('/');
    const std::string_view last =
        std::string_view(track.name).substr(slash == std::string::npos ? 0 : slash + 1);
    // Only the last segment counts, so children of a duplicate are not reported again.
    if (last.find("#dup") == std::string_view::npos) continue;
    const auto seen = std::ranges::find_if(track.snaps, [](const auto& fs) {
      const Snap& s = fs.second;
      return s.opacity >= 0.25f && s.visible[2] > 0 && s.visible[3] > 0;
    });
    if (seen != track.snaps.end())
      findings.push_back(finding(r, t, "twice", seen->first, "a second element under its key"));
  }
}

void lands_unseen(const Context& c, std::vector<Finding>& findings) {
  const Recording& r = c.recording;
  const std::size_t w = r.frames_in(1.5);
  const float distance = rule("lands-unseen");
  std::map<std::size_t, std::size_t> landed;  // track -> frame
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    const auto& snaps = r.tracks[t].snaps;
    for (std::size_t i = 1; i < snaps.size(); ++i) {
      const auto& [fp, p] = snaps[i - 1];
      const auto& [f, s] = snaps[i];
      if (f != fp + 1) continue;
      // The element must be at least nine tenths visible in p and unmoved in s, yet show less than
      // 1 there, so it vanished without moving.
      if (p.rect[2] < 4 || p.rect[3] < 4 || visible_size(p) < 0.9f * p.rect[2] * p.rect[3] ||
          !within(s.rect, p.rect, 0.5f) || p.opacity < 0.25f || !has(p, snap_flag::kShown) ||
          has(p, snap_flag::kLeaving) || has(s, snap_flag::kLeaving) || visible_area(r, s) >= 1)
        continue;
      bool travelled = false;
      // Looks back from the snap before p, no further than w frames; adding w on the left side
      // keeps the unsigned frames from wrapping.
      for (std::size_t k = i - 1; k-- > 0 && snaps[k].first + w >= fp;) {
        const Snap& q = snaps[k].second;
        // The size must match within 1 pt, so a resize is not travel. Distance is the sum of both
        // axes: 30 across and 40 down count as 70.
        if (std::abs(q.rect[2] - p.rect[2]) <= 1 && std::abs(q.rect[3] - p.rect[3]) <= 1 &&
            q.opacity > 0.02f && visible_area(r, q) >= 1 &&
            std::abs(q.rect[0] - p.rect[0]) + std::abs(q.rect[1] - p.rect[1]) >= distance) {
          travelled = true;
          break;
        }
      }
      if (!travelled) continue;
      // Recorded even when the parent's finding covers it, so a nested chain hidden in one frame
      // yields one finding, for its outermost track, provided parents come first in tracks.
      landed[t] = f;
      const auto parent = r.tracks[t].parent;
      const auto covered = parent ? landed.find(*parent) : landed.end();
      if (covered == landed.end() || covered->second != f)
        findings.push_back(finding(r, t, "lands-unseen", f,
                                   "travelled in view, then its clip hid it where it rests"));
      break;
    }
  }
}

}  // namespace

void identity(const Context& c, std::vector<Finding>& findings) {
  remount(c, findings);
  unpinned(c, findings);
  twice(c, findings);
  lands_unseen(c, findings);
}

}  // namespace quarl::motion_gate::check::identity
