/*
 * Judges one track on each rectangle edge in turn: x, y, width and height. steps looks at single
 * frame-to-frame steps, where a lone step between still neighbours is a jump and a sudden change
 * between two moving steps is a jerk. motions strings steps into whole motions and hands them to
 * judge, which gives at most one finding per motion from its start, end and extremes. Both work
 * only across consecutive frames, and both leave out elements that are faint, announced or exempt,
 * though by slightly different tests.
 */
#include "motion_gate/check/geometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quarl::motion_gate::check::geometry {
namespace {

constexpr const char* kEdges[] = {"x", "y", "w", "h"};

bool near(float a, float b) { return std::abs(a - b) <= 0.25f; }

bool faint_or_held(const Recording& r, const Snap& s) {
  return !(s.opacity > 0.02f && s.opacity >= 0.25f) || visible_area(r, s) < 1 ||
         has(s, snap_flag::kAnnounced) || has(s, snap_flag::kExempt);
}

bool seen(const Recording& r, const Snap& s) {
  return s.opacity > 0.02f && visible_area(r, s) >= 1;
}

// One track's edge: its steps between consecutive frames.
struct Edge {
  const Context& c;
  const Track& track;
  std::size_t t;
  std::size_t e;

  const Recording& r() const { return c.recording; }
  const Snap& snap(std::size_t i) const { return track.snaps[i].second; }
  std::size_t frame(std::size_t i) const { return track.snaps[i].first; }
  // Also guards the indices, so step(0) and a step past the last snap give no value instead of
  // reading outside snaps.
  bool consecutive(std::size_t i) const {
    return i >= 1 && i < track.snaps.size() && frame(i) == frame(i - 1) + 1;
  }
  std::optional<float> step(std::size_t i) const {
    if (!consecutive(i)) return std::nullopt;
    return snap(i).rect[e] - snap(i - 1).rect[e];
  }
  // Unlike step, this does not check i: it must be at least 1 and in range, which steps has
  // already established.
  float visible_step(std::size_t i) const {
    return visible_box(r(), snap(i))[e] - visible_box(r(), snap(i - 1))[e];
  }
  std::optional<float> content_step(std::size_t i) const {
    if (!consecutive(i)) return std::nullopt;
    // Adding the scroll offset cancels motion that is only scrolling: rect y 100 → 90 with scroll
    // 0 → 10 is a step of 0. Sizes have no such offset.
    const auto position = [&](const Snap& s) { return s.rect[e] + (e < 2 ? s.scroll[e] : 0.0f); };
    return position(snap(i)) - position(snap(i - 1));
  }

  // The element only rides on its parent.
  bool rides(std::size_t f, float step) const {
    if (e >= 2 || !track.parent) return false;
    const Track& parent = r().tracks[*track.parent];
    const Snap* a = parent.at(f - 1);
    const Snap* b = parent.at(f);
    return a && b && near(b->rect[e] - a->rect[e], step);
  }

  // Descendants that move with this step where they show, or that it brings into view.
  std::size_t carried(std::size_t f, float step, bool into_view) const {
    if (e >= 2) return 0;
    std::size_t n = 0;
    for (std::size_t d = 0; d < r().tracks.size(); ++d) {
      const Track& other = r().tracks[d];
      if (!descends(other.name, track.name)) continue;
      const Snap* a = other.at(f - 1);
      const Snap* b = other.at(f);
      if (!a || !b || !seen(r(), *b) || !near(b->rect[e] - a->rect[e], step)) continue;
      // Already in view, a descendant counts only if its visible box moved by the step too, so
      // motion hidden by a clip stays out. Coming into view, it counts only without input, and
      // when shown and neither leaving nor in flight.
      if (seen(r(), *a)) {
        n += near(visible_box(r(), *b)[e] - visible_box(r(), *a)[e], step) ? 1 : 0;
      } else if (into_view && !c.input_in(f - 1, f) && b->opacity >= 0.25f &&
                 has(*b, snap_flag::kShown) && !has(*b, snap_flag::kLeaving) &&
                 !has(*b, snap_flag::kInFlight)) {
        ++n;
      }
    }
    return n;
  }

  // Something related grew or shrank in answer to input and pushed this element.
  bool pushed(std::size_t f, float step) const {
    const Snap& mine = *track.at(f - 1);
    for (const Track& other : r().tracks) {
      if (!descends(other.name, track.name) && !descends(track.name, other.name)) continue;
      const Snap* a = other.at(f - 1);
      const Snap* b = other.at(f);
      if (!a || !b || !near(std::abs(b->rect[3] - a->rect[3]), std::abs(step))) continue;
      // Two layouts count: this element below the other and moved by its bottom edge, or above it
      // with the other's top moving along. An element at y 140 under a box at 100 that grows from
      // 40 to 60 high is pushed by 20.
      const float bottom = a->rect[1] + a->rect[3];
      const float bottom_step = (b->rect[1] + b->rect[3]) - bottom;
      if ((mine.rect[1] >= bottom - 0.5f && near(bottom_step, step)) ||
          (near(b->rect[1] - a->rect[1], step) && a->rect[1] >= mine.rect[1] + mine.rect[3] - 0.5f))
        return true;
    }
    return false;
  }

  bool streamed(std::size_t f) const {
    // Text that extends the previous text counts, such as Hel → Hello; a replaced one does not.
    for (std::size_t k = 1; k < track.texts.size(); ++k)
      if (track.texts[k].first == f && track.texts[k].second.starts_with(track.texts[k - 1].second))
        return true;
    return false;
  }

  static bool clipped(const Recording& r, const Snap& s) {
    return s.rect[2] * s.rect[3] > visible_area(r, s) + 1;
  }

  void steps(std::vector<Candidate>& out) const {
    for (std::size_t i = 1; i < track.snaps.size(); ++i) {
      const std::optional<float> step_i = step(i);
      if (!step_i) continue;
      const float st = *step_i;
      const Snap& s = snap(i);
      const Snap& p = snap(i - 1);
      const std::size_t f = frame(i);
      if (f <= r().start_frame || faint_or_held(r(), s) || faint_or_held(r(), p)) continue;
      if (has(s, snap_flag::kInFlight) && e == 3) continue;
      // A missing previous step counts as stillness, so a step right after the first snap can be a
      // jump.
      const float prev = step(i - 1).value_or(0.0f);
      const std::optional<float> next = step(i + 1);
      const bool next_moving = next && std::abs(*next) >= 0.5f;
      const bool scroll_moving =
          has(s, snap_flag::kScrollMoving) || has(p, snap_flag::kScrollMoving);
      // Steps of 0, +12, 0 make a jump at the 12; 0, +12, +12 do not, as the next step still
      // moves.
      if (std::abs(st) >= 2 && std::abs(prev) < 0.5f && !next_moving) {
        const bool input = c.input_in(f - 1, f);
        if (scroll_moving && input) continue;
        if (rides(f, st)) continue;
        if (e == 1 && input && pushed(f, st)) continue;
        if (streamed(f)) continue;
        // A clipped element may shift only outside its clip. That matters only if descendants in
        // view move with it or come into view, so they are counted.
        const std::size_t n = clipped(r(), s) || clipped(r(), p) ? carried(f, st, true) : 0;
        if (std::abs(visible_step(i)) < 2 && n == 0) continue;
        const char* name = "jump";
        if (i == 1 && frame(0) > r().start_frame)
          name = "appear-then-jump";
        else if (e == 1 && s.rect[3] > s.visible[3] + 1 && n > 2)
          name = "offset-jump";
        const std::string suffix =
            std::string_view(name) == "offset-jump" ? fmt::format(", carrying {} elements", n) : "";
        out.emplace_back(t, finding(r(), t, name, f,
                                    fmt::format("{} {:.1f} → {:.1f} ({:+.1f} pt) in one frame{}",
                                                kEdges[e], p.rect[e], s.rect[e], st, suffix)));
      } else if (!scroll_moving && std::abs(st) >= 0.5f && std::abs(prev) >= 0.5f &&
                 std::abs(st - prev) > 10) {
        if (rides(f, st)) continue;
        // A speed change that the visible box does not share, and that no descendant shows, is
        // hidden by a clip and dropped.
        if (i >= 2 && std::abs(visible_step(i) - visible_step(i - 1)) <= 10 &&
            carried(f, st, false) == 0)
          continue;
        const double fps = r().fps;
        out.emplace_back(
            t, finding(r(), t, "jerk", f,
                       fmt::format("{} step {:+.1f} → {:+.1f} pt/frame ({:.0f} → {:.0f} pt/s)",
                                   kEdges[e], prev, st, prev * fps, st * fps)));
      }
    }
  }

  void motions(std::vector<Candidate>& out) const {
    const std::size_t n = track.snaps.size();
    for (std::size_t i = 1; i < n;) {
      const std::optional<float> first_step = content_step(i);
      if (!first_step || std::abs(*first_step) <= 0.01f) {
        ++i;
        continue;
      }
      const std::size_t m = i;
      std::size_t k = m;
      for (std::size_t j = m + 1; j < n; ++j) {
        const std::optional<float> cs = content_step(j);
        // Up to two still steps are bridged, so a brief pause does not split a motion; a gap in
        // the frames ends it.
        if (!cs || j > k + 3) break;
        if (std::abs(*cs) > 0.01f) k = j;
      }
      i = k + 1;
      if (k - m + 1 <= 2) continue;
      judge(m, k, out);
    }
  }

  void judge(std::size_t m, std::size_t k, std::vector<Candidate>& out) const {
    const std::size_t a = frame(m - 1);
    const std::size_t b = frame(k);
    // a is the frame before the first step. Input during the motion may have redirected it, so
    // such a motion is not judged.
    if (b <= r().start_frame || c.input_in(a + 1, b)) return;
    bool shows = false;
    for (std::size_t i = m - 1; i <= k; ++i) {
      const Snap& s = snap(i);
      if (has(s, snap_flag::kAnnounced) || has(s, snap_flag::kExempt)) return;
      shows = shows || (s.opacity > 0.02f && s.opacity >= 0.25f && visible_area(r(), s) >= 1);
    }
    if (!shows) return;
    std::vector<float> positions;
    for (std::size_t i = m - 1; i <= k; ++i)
      positions.push_back(snap(i).rect[e] + (e < 2 ? snap(i).scroll[e] : 0.0f));
    const float first = positions.front(), last = positions.back(), total = last - first;
    std::vector<int> directions;
    float reference = first;
    for (const float position : positions) {
      // Moves of up to 0.05 are measured against the last accepted position, not the previous
      // frame, so a slow drift still adds up while tiny jitter does not.
      if (std::abs(position - reference) <= 0.05f) continue;
      const int d = position > reference ? 1 : -1;
      if (directions.empty() || directions.back() != d) directions.push_back(d);
      reference = position;
    }
    if (directions.size() < 2) return;
    const std::size_t reversals = directions.size() - 1;
    // A motion that ends about where it began has no net direction, so its first move sets the
    // sign.
    const float dir = std::abs(total) > 0.5f ? (total > 0 ? 1.0f : -1.0f)
                                             : static_cast<float>(directions.front());
    float overshoot = -INFINITY, wrong = -INFINITY;
    for (const float position : positions) {
      // Signed along dir: 0, 110, 100 gives an overshoot of 10 (10%), and 0, -5, 100 gives a wrong
      // of 5.
      overshoot = std::max(overshoot, (position - last) * dir);
      wrong = std::max(wrong, (first - position) * dir);
    }
    const auto [low, high] = std::ranges::minmax(positions);
    const float range = high - low;
    const char* edge = kEdges[e];
    // Order decides the name when several fit: passing the rest wins over shaking, and shaking
    // over a wrong start.
    const char* name = nullptr;
    std::string detail;
    if (std::abs(total) > 0.5f && overshoot >= 1) {
      name = "overshoot";
      detail = fmt::format("{} {:.1f} → {:.1f} passes its rest by {:.1f} pt ({:.0f}%)", edge, first,
                           last, overshoot, overshoot * 100 / std::abs(total));
    } else if (reversals >= 2 && range >= 1) {
      name = "jiggle";
      detail = fmt::format("{} reverses {}× over {:.1f} pt ({:.1f} → {:.1f})", edge, reversals,
                           range, first, last);
    } else if (wrong >= 1) {
      name = "reversal";
      detail = fmt::format("{} {:.1f} → {:.1f} heads {:.1f} pt the wrong way first", edge, first,
                           last, wrong);
    } else if (std::abs(total) <= 0.5f && range >= 1) {
      name = "reversal";
      detail = fmt::format("{} goes {:.1f} pt out from {:.1f} and back", edge, range, first);
    } else {
      return;
    }
    out.emplace_back(
        t, finding(r(), t, name, a + 1, fmt::format("{} over frames {}–{}", detail, a + 1, b)));
  }
};

}  // namespace

void geometry(const Context& c, std::size_t t, std::vector<Candidate>& candidates) {
  const Track& track = c.recording.tracks[t];
  if (c.loops(t) || track.snaps.size() < 3) return;
  for (std::size_t e = 0; e < 4; ++e) {
    const Edge edge{c, track, t, e};
    edge.steps(candidates);
    edge.motions(candidates);
  }
}

}  // namespace quarl::motion_gate::check::geometry
