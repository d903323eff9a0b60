// Synthetic motion gate recordings for the rule tests: tracks of rectangles, opacities, texts
// and flags frame by frame, inputs and load frames, and the findings as one line each.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motion_gate/check/recording.h"
#include "motion_gate/check/rules.h"

namespace motion_gate_builder {

namespace check = quarl::motion_gate::check;
using check::Rect;

// Builds a check::Recording by hand for the rule tests. add() or get() hands out a TrackRef whose
// chained calls write snaps, texts, flags and paints into one track, while the Builder's own calls
// note inputs, load frames and instants. It all lands in the one recording the Builder owns, which
// recording() exposes for a test to edit further or pass to the rules. A TrackRef points back at
// its Builder, so the Builder must outlive it. Snaps come first, as phase, flag and paint only
// touch snaps already there.
class Builder {
 public:
  Builder() : r_(check::Recording::make(320, 240, 60)) {}

  class TrackRef {
   public:
    TrackRef(Builder& b, std::size_t t) : b_(b), t_(t) {}
    std::size_t index() const { return t_; }
    check::Track& track() const { return b_.r_.tracks[t_]; }
    // One snap; `visible` defaults to the rectangle itself.
    TrackRef& at(std::size_t frame, Rect rect, float opacity = 1, std::uint8_t flags = kShown,
                 std::optional<Rect> visible = std::nullopt) {
      check::Snap s;
      s.rect = rect;
      s.visible = visible.value_or(rect);
      s.opacity = opacity;
      // The phase starts as NaN, and a later at() on the same frame puts NaN back over what
      // phase() wrote.
      s.loop_phase = std::numeric_limits<float>::quiet_NaN();
      s.flags = flags;
      auto& snaps = track().snaps;
      // Snaps stay sorted by frame, one a frame, whatever the order of calls: writing 5, 3, 5
      // leaves 3 and 5, with the last write winning.
      const auto it =
          std::ranges::lower_bound(snaps, frame, {}, &std::pair<std::size_t, check::Snap>::first);
      if (it != snaps.end() && it->first == frame)
        it->second = s;
      else
        snaps.insert(it, {frame, s});
      b_.r_.frames = std::max(b_.r_.frames, frame + 1);
      return *this;
    }
    // Snaps from `from` on, one a frame, whose edge `e` takes each value in turn.
    TrackRef& edge(std::size_t from, std::size_t e, const std::vector<float>& values, Rect base,
                   float opacity = 1) {
      for (std::size_t k = 0; k < values.size(); ++k) {
        Rect rect = base;
        rect[e] = values[k];
        at(from + k, rect, opacity);
      }
      return *this;
    }
    TrackRef& opacities(std::size_t from, const std::vector<float>& values, Rect rect) {
      for (std::size_t k = 0; k < values.size(); ++k) at(from + k, rect, values[k]);
      return *this;
    }
    // The same snap over frames a..=b.
    TrackRef& still(std::size_t a, std::size_t b, Rect rect, float opacity = 1,
                    std::uint8_t flags = kShown) {
      for (std::size_t f = a; f <= b; ++f) at(f, rect, opacity, flags);
      return *this;
    }
    TrackRef& text(std::size_t frame, std::string words) {
      if (!track().label) track().label = words;
      track().texts.emplace_back(frame, std::move(words));
      return *this;
    }
    TrackRef& phase(std::size_t frame, float value) {
      for (auto& [f, s] : track().snaps)
        if (f == frame) s.loop_phase = value;
      return *this;
    }
    // The paint of the snap at `frame` (which must exist), or of each snap in a..=b.
    TrackRef& paint(std::size_t frame, const check::paint::Paint& p) {
      return paint(frame, frame, p);
    }
    TrackRef& paint(std::size_t a, std::size_t b, const check::paint::Paint& p) {
      auto& snaps = track().snaps;
      // Paints pair with snaps by position, not by frame, so paint once the track's snaps are in
      // place: a snap inserted earlier would shift the pairing.
      track().paints.resize(snaps.size());
      for (std::size_t k = 0; k < snaps.size(); ++k)
        if (a <= snaps[k].first && snaps[k].first <= b) track().paints[k] = p;
      return *this;
    }
    TrackRef& flag(std::size_t a, std::size_t b, std::uint8_t flags) {
      for (auto& [f, s] : track().snaps)
        if (a <= f && f <= b) s.flags |= flags;
      return *this;
    }

   private:
    Builder& b_;
    // An index rather than a pointer, since a later add() may reallocate the tracks while this ref
    // is still in use.
    std::size_t t_;
  };

  static constexpr std::uint8_t kShown = check::snap_flag::kShown;

  TrackRef add(std::string name, std::optional<std::size_t> parent = std::nullopt) {
    // Runs before the push, so the size is the new track's index, and before the name is moved
    // away. A repeated name keeps its first entry here.
    r_.index.emplace(name, r_.tracks.size());
    r_.tracks.push_back({.parent = parent, .name = std::move(name)});
    return {*this, r_.tracks.size() - 1};
  }
  TrackRef get(std::size_t t) { return {*this, t}; }
  Builder& input(std::size_t frame, std::string label = "script") {
    r_.inputs.emplace_back(frame, std::move(label));
    return *this;
  }
  Builder& load(std::size_t frame) {
    r_.load_frames.push_back(frame);
    return *this;
  }
  // The commit of `frame` asked for its change at once.
  Builder& instant(std::size_t frame) {
    // Grows just far enough to hold the frame, leaving the frames passed over false.
    if (r_.instants.size() <= frame) r_.instants.resize(frame + 1);
    r_.instants[frame] = true;
    return *this;
  }
  Builder& frames(std::size_t n) {
    r_.frames = std::max(r_.frames, n);
    return *this;
  }
  check::Recording& recording() { return r_; }

 private:
  check::Recording r_;
};

inline std::string line(const check::Finding& f) {
  return fmt::format("{} {} @{}: {}", f.rule, f.subject, f.frame, f.detail);
}

inline std::vector<std::string> lines(const std::vector<check::Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(line(f));
  return out;
}

}  // namespace motion_gate_builder
