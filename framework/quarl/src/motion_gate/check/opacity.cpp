/*
 * Judges one track's opacity and text and appends candidates for dips, swapped words and sudden
 * fades. The dip search runs first and hands its frame ranges to the fade check, which would
 * otherwise report the same blink again. Changes are followed only across consecutive frames, so a
 * gap in the snaps ends a comparison.
 */
#include "motion_gate/check/opacity.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quarl::motion_gate::check::opacity {
namespace {

struct Dip {
  std::size_t start, back;
};

std::vector<Dip> flickers(const Context& c, std::size_t t, std::vector<Candidate>& out) {
  const Recording& r = c.recording;
  const auto& snaps = r.tracks[t].snaps;
  const std::size_t w = r.frames_in(0.3);
  std::vector<Dip> dips;
  // The index is advanced by hand: by one snap when no dip starts here, past the return when one
  // does, so dips do not overlap.
  for (std::size_t a = 0; a < snaps.size();) {
    const auto& [f0, s] = snaps[a];
    // The opacity test is negated so that a NaN is skipped as well.
    if (f0 <= r.start_frame || !(s.opacity >= 0.6f) || !has(s, snap_flag::kShown) ||
        has(s, snap_flag::kLeaving) || visible_area(r, s) < 1) {
      ++a;
      continue;
    }
    std::optional<std::size_t> back;
    std::size_t lowest = a + 1;
    for (std::size_t b = a + 1; b < snaps.size(); ++b) {
      if (snaps[b].first != snaps[b - 1].first + 1 || snaps[b].first > f0 + w) break;
      if (snaps[b].second.opacity < snaps[lowest].second.opacity) lowest = b;
      // From 1.0 a dip must reach 0.7 or less and then come back to 0.9 or more: 1.0, 0.6, 0.95
      // ends at the third snap.
      if (snaps[lowest].second.opacity <= s.opacity - 0.3f &&
          snaps[b].second.opacity >= s.opacity - 0.1f) {
        back = b;
        break;
      }
    }
    if (!back) {
      ++a;
      continue;
    }
    const auto& [fr, rs] = snaps[*back];
    // Two inputs can explain the way down and the way back, a single one cannot. A dip excused
    // here is not added to dips, so fade_snaps may still report its steps.
    if (c.inputs_in(f0 + 1, fr) < 2) {
      const auto& [fl, low] = snaps[lowest];
      out.emplace_back(t, finding(r, t, "flicker", fl,
                                  fmt::format("opacity {:.2f} → {:.2f} → {:.2f} over frames {}–{}",
                                              s.opacity, low.opacity, rs.opacity, f0, fr)));
      dips.push_back({f0, fr});
    }
    a = *back + 1;
  }
  return dips;
}

void text_swaps(const Context& c, std::size_t t, std::vector<Candidate>& out) {
  const Recording& r = c.recording;
  const Track& track = r.tracks[t];
  // Only leaves are judged; the text of a track with children is left alone.
  if (c.is_parent[t]) return;
  for (std::size_t k = 1; k < track.texts.size(); ++k) {
    const std::size_t f = track.texts[k].first;
    const std::string& old_text = track.texts[k - 1].second;
    const std::string& new_text = track.texts[k].second;
    const Snap* p = f >= 1 ? track.at(f - 1) : nullptr;
    const Snap* s = track.at(f);
    if (!p || !s || f <= r.start_frame) continue;
    // Text that grows or shrinks at its end is no swap. An empty text is a prefix of any other, so
    // words that come from or go to nothing pass here too.
    if (new_text.starts_with(old_text) || old_text.starts_with(new_text)) continue;
    // Unless digits must match exactly, "9 left" and "10 left" both become "# left" and count as
    // the same text.
    if (!r.exact_digits && ticks(old_text) == ticks(new_text)) continue;
    constexpr std::uint8_t kHeld = snap_flag::kLeaving | snap_flag::kAnnounced | snap_flag::kExempt;
    if (has(*p, kHeld) || has(*s, kHeld) || !(s->opacity > 0.02f) || p->opacity < 0.5f ||
        s->opacity < 0.5f || visible_area(r, *s) < 1)
      continue;
    out.emplace_back(t, finding(r, t, "text-swap", f,
                                quoted(old_text) + " → " + quoted(new_text) + " in one frame"));
  }
}

void fade_snaps(const Context& c, std::size_t t, const std::vector<Dip>& dips,
                std::vector<Candidate>& out) {
  const Recording& r = c.recording;
  const auto& snaps = r.tracks[t].snaps;
  for (std::size_t i = 1; i < snaps.size(); ++i) {
    const auto& [fp, p] = snaps[i - 1];
    const auto& [f, s] = snaps[i];
    if (f != fp + 1 || f <= r.start_frame || std::abs(s.opacity - p.opacity) < 0.5f) continue;
    // A jump inside a reported dip is already told by its flicker.
    if (std::ranges::any_of(dips, [&](const Dip& d) { return d.start <= f && f <= d.back; }))
      continue;
    // The more opaque snap stands for the element, since the other may be nearly invisible and
    // would fail the tests below.
    const Snap& b = p.opacity < s.opacity ? s : p;
    const float area = visible_area(r, b);
    if (!(b.opacity > 0.02f) || area < 16 || !has(b, snap_flag::kShown) ||
        has(p, snap_flag::kLeaving | snap_flag::kExempt) ||
        has(s, snap_flag::kLeaving | snap_flag::kExempt))
      continue;
    out.emplace_back(
        t, finding(r, t, "fade-snap", f,
                   fmt::format("opacity {:.2f} → {:.2f} in one frame", p.opacity, s.opacity)));
  }
}

}  // namespace

std::string ticks(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    if (ch >= '0' && ch <= '9') {
      if (out.empty() || out.back() != '#') out += '#';
    } else {
      out += ch;
    }
  }
  return out;
}

void opacity_and_text(const Context& c, std::size_t t, std::vector<Candidate>& candidates) {
  // A dip needs three snaps, one each for before, low and back; shorter tracks are left out of all
  // three checks.
  if (c.loops(t) || c.recording.tracks[t].snaps.size() < 3) return;
  const std::vector<Dip> dips = flickers(c, t, candidates);
  text_swaps(c, t, candidates);
  fade_snaps(c, t, dips, candidates);
}

}  // namespace quarl::motion_gate::check::opacity
