/*
 * Finds sudden colour changes in the composited window that no element accounts for. Scan turns
 * each raster cell into a series of colour vectors, collects the events the series code reports
 * and groups them by frame and rule. Groups close to an input or a load are dropped whole; in the
 * others, cells covered by the per-frame masks that guard fills are removed. What is left is
 * joined into connected regions, and each becomes a finding unless an element finding of the same
 * family already covers it. Masks are built on demand and cached, after the grid's shape is known.
 */
#include "motion_gate/check/regions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <initializer_list>
#include <map>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "color/color.h"
#include "motion_gate/check/paint.h"
#include "motion_gate/check/series.h"
#include "motion_gate/check/terms.h"

namespace quarl::motion_gate::check::regions {
namespace {

using paint::Paint;
constexpr float kCell = raster::kCell;
// Dividing by this makes 1 the unit the rule thresholds are written in: a snap threshold of 1
// means a difference of 0.08, and flash's 0.5 means 0.04.
constexpr float kUnit = 0.08f;  // ΔE over black

std::array<float, 3> oklab_of(const raster::Grid& grid, std::size_t cell) {
  const auto& c = grid.cells[cell];
  return {c[0] / 8192.0f, c[1] / 8192.0f, c[2] / 8192.0f};
}

// The last three components stay zero, so a cell's distance comes from its colour alone.
series::Vector cell_vector(const raster::Grid& grid, std::size_t cell) {
  const auto [l, a, b] = oklab_of(grid, cell);
  const std::array<float, 3> t = paint::toe(l, a, b);
  return {t[0] / kUnit, t[1] / kUnit, t[2] / kUnit, 0, 0, 0};
}

std::string colour_text(const raster::Grid& grid, std::size_t cell) {
  const auto [l, a, b] = oklab_of(grid, cell);
  return color::Color::from_oklab(l, a, b, 1).hex();
}

// The cells a rectangle grown by `m` touches, clamped to the grid; ends exclusive.
struct CellSpan {
  std::uint32_t c0, c1, r0, r1;
};
// With no margin, a rectangle from 1.5 to 3.2 cell widths gives columns 1 to 4, so 1, 2 and 3 are
// covered. Negative and NaN positions clamp to 0, and large ones are capped before the cast, which
// would otherwise be undefined.
CellSpan cells_of(const Rect& r, float m, std::uint32_t cols, std::uint32_t rows) {
  const auto clamp = [](float v, std::uint32_t cap) {
    if (!(v > 0)) return std::uint32_t{0};
    return v >= static_cast<float>(cap) ? cap : static_cast<std::uint32_t>(v);
  };
  return {clamp(std::floor((r[0] - m) / kCell), cols),
          clamp(std::ceil((r[0] + r[2] + m) / kCell), cols),
          clamp(std::floor((r[1] - m) / kCell), rows),
          clamp(std::ceil((r[1] + r[3] + m) / kCell), rows)};
}

void mark(std::vector<std::uint8_t>& mask, std::uint32_t cols, std::uint32_t rows, const Rect& r,
          float m, std::uint8_t bit) {
  // A rectangle with one positive side still counts, so a hairline can be marked; with neither
  // side positive it is skipped, whatever the margin.
  if (!(r[2] > 0 || r[3] > 0)) return;
  const CellSpan s = cells_of(r, m, cols, rows);
  for (std::uint32_t row = s.r0; row < s.r1; ++row)
    for (std::uint32_t col = s.c0; col < s.c1; ++col) mask[std::size_t{row} * cols + col] |= bit;
}

float step(const Snap* a, const Snap* b) {
  if (!a || !b) return 0;
  float most = 100 * std::abs(a->scale - b->scale);
  for (std::size_t k = 0; k < 4; ++k) {
    most = std::max(
        {most, std::abs(a->rect[k] - b->rect[k]), std::abs(a->visible[k] - b->visible[k])});
  }
  return most;
}

// A text or an editable value of the track changed at a frame in a..=b.
bool words_change(const Track& track, std::size_t a, std::size_t b) {
  for (const auto* list : {&track.texts, &track.values}) {
    const auto it =
        std::ranges::lower_bound(*list, a, {}, &std::pair<std::size_t, std::string>::first);
    if (it != list->end() && it->first <= b) return true;
  }
  return false;
}

// Written as a negated equality so that NaN differs from everything, itself included.
bool differs(float a, float b) { return !(a == b); }

bool differs(const paint::Colour& a, const paint::Colour& b) {
  return std::ranges::any_of(std::views::iota(0, 4), [&](int k) { return differs(a[k], b[k]); });
}

// Lets an element finding and a region finding count as the same thing under different rule names,
// as with a `jump` that shows up as a `snap` in the pixels. Names outside the table give an empty
// view, which matches none of the three families.
std::string_view family(std::string_view rule) {
  static constexpr std::pair<std::string_view, std::string_view> kFamilies[] = {
      {"snap", "snap"},
      {"fade-snap", "snap"},
      {"pop-in", "snap"},
      {"pop-out", "snap"},
      {"cut-exit", "snap"},
      {"jump", "snap"},
      {"offset-jump", "snap"},
      {"appear-then-jump", "snap"},
      {"text-swap", "snap"},
      {"flash", "flash"},
      {"flicker", "flash"},
      {"changes-twice", "changes-twice"},
      {"stop-start", "changes-twice"}};
  for (const auto& [name, of] : kFamilies)
    if (name == rule) return of;
  return {};
}

// The mask bits that excuse a cell for a rule. kExpected is in each set, while kChanging is in
// none, because explained treats it separately.
std::uint8_t explaining(std::string_view rule) {
  using namespace mask_bit;
  if (rule == "snap") return kExpected | kSnaps;
  if (rule == "flash") return kExpected | kFlashes;
  return kExpected | kTwice;
}

using Group = std::vector<std::pair<std::size_t, series::Event>>;  // cell, event

class Scan {
 public:
  // Keeps references, so the recording, the set and the findings must outlive the scan.
  Scan(const Recording& r, const std::set<std::size_t>& looping, const std::vector<Finding>& so_far)
      : r_(r), looping_(looping), so_far_(so_far) {}

  std::vector<Finding> run() {
    if (!whole()) return {};
    const raster::Grid& first = *r_.grids[0];
    cols_ = first.cols;
    rows_ = first.rows;
    cells_ = first.cells.size();
    if (cells_ == 0 || r_.frames < 2) return {};
    scan();
    std::vector<Finding> out;
    // The map is ordered by frame and then rule name, so findings come out in that order.
    for (const auto& [key, group] : groups_) {
      const auto& [frame, rule] = key;
      if (!excused(frame, rule)) judge(frame, rule, group, out);
    }
    return out;
  }

 private:
  // Every frame has its grid, all of one shape.
  bool whole() const {
    // One missing grid stops the whole scan. The equal shapes checked below let a cell index taken
    // from the first grid be used in all the others.
    if (r_.grids.empty() || r_.grids.size() < r_.frames) return false;
    if (std::ranges::any_of(r_.grids, [](const auto& g) { return !g; })) return false;
    const raster::Grid& first = *r_.grids[0];
    return std::ranges::all_of(r_.grids, [&](const auto& g) {
      return g->cols == first.cols && g->rows == first.rows &&
             g->cells.size() == std::size_t{first.cols} * first.rows;
    });
  }

  const raster::Grid& grid(std::size_t f) const { return *r_.grids[f]; }

  // Only cells that change by a threshold unit somewhere are followed through the frames.
  void scan() {
    const float s = rule("snap"), f = rule("flash");
    // With snap at 1 and flash at 0.5 this is 0.5. A cell that changes by less than that between
    // each pair of neighbouring frames is skipped, even if it drifts far over the run.
    const float low = std::isnan(s) ? f : std::min(s, f);
    const series::EventLimits limits = series::EventLimits::of(r_.fps, 0.06f);
    const series::Weight one = [](std::size_t) { return 1.0f; };
    // Shared by all cells to save allocations; each followed cell rewrites every entry before the
    // series is read.
    std::vector<std::optional<series::Vector>> values(r_.frames);
    for (std::size_t cell = 0; cell < cells_; ++cell) {
      bool changes = false;
      for (std::size_t fr = 1; fr < r_.frames && !changes; ++fr) {
        const raster::Grid& a = grid(fr - 1);
        const raster::Grid& b = grid(fr);
        // Frames may share one grid object, in which case comparing addresses spares the cell
        // comparison.
        if (&a == &b || a.cells[cell] == b.cells[cell]) continue;
        changes = series::distance(cell_vector(a, cell), cell_vector(b, cell)) >= low;
      }
      if (!changes) continue;
      for (std::size_t fr = 0; fr < r_.frames; ++fr) {
        if (fr < r_.start_frame) {
          // Frames before the start hold no value, so the start frame itself has to be computed
          // even if it shares its grid with the one before.
          values[fr].reset();
        } else if (fr > r_.start_frame && &grid(fr) == &grid(fr - 1)) {
          values[fr] = values[fr - 1];
        } else {
          values[fr] = cell_vector(grid(fr), cell);
        }
      }
      for (const series::Event& e : series::events(values, limits, one))
        groups_[{e.frame, e.rule}].emplace_back(cell, e);
    }
  }

  // An input stamped 10 excuses frames 10 and 11, and a load at 20 excuses 20 to 22. Dropping
  // everything up to the start frame also guarantees f ≥ 1, which the `f - 1` lookups in told,
  // changed, subject and region depend on.
  bool excused(std::size_t f, std::string_view rule) const {
    if (f <= r_.start_frame) return true;
    if (std::ranges::any_of(r_.inputs,
                            [&](const auto& in) { return in.first == f || in.first + 1 == f; }))
      return true;
    if (std::ranges::any_of(r_.load_frames, [&](std::size_t l) { return l <= f && f <= l + 2; }))
      return true;
    return rule == "snap" && f < r_.instants.size() && r_.instants[f];
  }

  const std::vector<std::uint8_t>& mask(std::size_t g) {
    auto [it, fresh] = masks_.try_emplace(g);
    std::vector<std::uint8_t>& m = it->second;
    // Built once per frame and then reused. References into an unordered_map survive later
    // insertions, so a returned mask stays valid while others are added.
    if (!fresh) return m;
    m.assign(cells_, 0);
    for (std::size_t t = 0; t < r_.tracks.size(); ++t) guard(r_, looping_, t, g, cols_, rows_, m);
    // A tip explains cells both where it was and where it is now, since its disappearance repaints
    // them as well. At frame 0 the same tip is marked twice, which changes nothing.
    for (const std::size_t at : {g > 0 ? g - 1 : g, g}) {
      if (at >= r_.tips.size() || !r_.tips[at]) continue;
      const Rect& tip = *r_.tips[at];
      if (tip[2] > 0 || tip[3] > 0) mark(m, cols_, rows_, tip, kCell, mask_bit::kExpected);
    }
    return m;
  }

  bool input_in(std::size_t a, std::size_t b) const {
    return std::ranges::any_of(r_.inputs,
                               [&](const auto& in) { return a <= in.first && in.first <= b; });
  }

  bool explained(std::size_t f, std::string_view rule, std::size_t cell, const series::Event& e) {
    // An event from 8 to 14 seen at frame 10 is checked against masks 8 to 14. The lower end is at
    // least 1, because a change needs a frame before it.
    const std::size_t lo = std::min(std::max<std::size_t>(e.from, 1), f);
    const std::size_t hi = std::max(e.to, f);
    // An element changing in the event's own frame explains a snap or a second change but not a
    // flash, which needs an expected or flash mark.
    if (rule != "flash" && (mask(f)[cell] & mask_bit::kChanging) != 0) return true;
    const std::uint8_t bits = explaining(rule);
    for (std::size_t g = lo; g <= hi; ++g)
      if ((mask(g)[cell] & bits) != 0) return true;
    return rule == "changes-twice" && input_in(e.from, e.to);
  }

  void judge(std::size_t f, std::string_view rule, const Group& group, std::vector<Finding>& out) {
    std::map<std::size_t, series::Event> kept;
    for (const auto& [cell, e] : group)
      if (!explained(f, rule, cell, e)) kept.try_emplace(cell, e);
    std::vector<bool> seen(cells_, false);
    for (const auto& [seed, e] : kept) {
      if (seen[seed]) continue;
      std::vector<std::size_t> component{seed};
      seen[seed] = true;
      // `component` is both the queue and the result. It grows inside the loop, so it is walked by
      // index; iterators could be invalidated by push_back.
      for (std::size_t k = 0; k < component.size(); ++k) {
        const std::size_t at = component[k];
        const std::size_t col = at % cols_, row = at / cols_;
        // On the top row or left column the subtraction wraps around, so `inside` must be tested
        // before the neighbour's index is used.
        const std::pair<bool, std::size_t> next[] = {{col > 0, at - 1},
                                                     {col + 1 < cols_, at + 1},
                                                     {row > 0, at - cols_},
                                                     {row + 1 < rows_, at + cols_}};
        for (const auto& [inside, n] : next) {
          if (!inside || seen[n] || !kept.contains(n)) continue;
          seen[n] = true;
          component.push_back(n);
        }
      }
      // A lone cell is dropped; it takes two that share an edge to make a region.
      if (component.size() >= 2) region(f, rule, component, kept, out);
    }
  }

  // The element findings of the rule's family within a frame of f that name an element over it.
  bool told(std::size_t f, std::string_view rule, const Rect& box) {
    // Different paths can shorten to the same name, so each short name maps to a list of tracks.
    // The table is built on first use.
    if (by_short_.empty()) {
      for (std::size_t t = 0; t < r_.tracks.size(); ++t)
        by_short_[short_name(r_.tracks[t].name)].push_back(t);
    }
    const std::string_view fam = family(rule);
    for (const Finding& found : so_far_) {
      // Adding on the left instead of subtracting from `f` keeps the unsigned comparison from
      // wrapping. For f = 10, findings at 9, 10 and 11 qualify.
      if (found.frame + 1 < f || found.frame > f + 1 || family(found.rule) != fam) continue;
      const auto it = by_short_.find(found.subject);
      if (it == by_short_.end()) continue;
      for (const std::size_t t : it->second) {
        for (const std::size_t at : {f - 1, f}) {
          const Snap* s = r_.tracks[t].at(at);
          if (s && overlap(s->visible, box) > 0) return true;
        }
      }
    }
    return false;
  }

  bool changed(std::size_t t, std::size_t f) const {
    const Snap* a = r_.tracks[t].at(f - 1);
    const Snap* b = r_.tracks[t].at(f);
    // An element present in just one of the two frames has changed by that alone.
    if (!a || !b) return true;
    return a->rect != b->rect || a->opacity != b->opacity || painted_differs(r_.tracks[t], f);
  }

  std::string subject(std::size_t f, const Rect& box) const {
    const std::optional<std::size_t> before = top(r_.tracks, f - 1, box);
    const std::optional<std::size_t> now = top(r_.tracks, f, box);
    std::optional<std::size_t> pick;
    // The element on top before the change comes first, so one that vanished is named rather than
    // what it uncovered. If neither changed, whichever exists is used, and "window" if there is
    // none.
    if (before && changed(*before, f))
      pick = before;
    else if (now && changed(*now, f))
      pick = now;
    else
      pick = before ? before : now;
    return fmt::format("{} (pixels)", pick ? short_name(r_.tracks[*pick].name) : "window");
  }

  void region(std::size_t f, std::string_view rule, const std::vector<std::size_t>& component,
              const std::map<std::size_t, series::Event>& kept, std::vector<Finding>& out) {
    std::size_t c0 = cols_, c1 = 0, r0 = rows_, r1 = 0;
    for (const std::size_t cell : component) {
      c0 = std::min(c0, cell % cols_);
      c1 = std::max(c1, cell % cols_);
      r0 = std::min(r0, cell / cols_);
      r1 = std::max(r1, cell / cols_);
    }
    // The +1 includes the last cell: columns 4 to 6 make a box three cells wide.
    const Rect box{static_cast<float>(c0) * kCell, static_cast<float>(r0) * kCell,
                   static_cast<float>(c1 - c0 + 1) * kCell,
                   static_cast<float>(r1 - r0 + 1) * kCell};
    if (told(f, rule, box)) return;
    std::size_t best = component.front();
    for (const std::size_t cell : component)
      if (std::strong_order(kept.at(cell).size, kept.at(best).size) >= 0) best = cell;
    const series::Event& e = kept.at(best);
    const std::string colours =
        rule == "snap"
            ? fmt::format("{} → {}", colour_text(grid(f - 1), best), colour_text(grid(f), best))
            : fmt::format("{} → {} → {}", colour_text(grid(e.from), best),
                          colour_text(grid(f), best), colour_text(grid(e.to), best));
    out.push_back(
        {subject(f, box),
         fmt::format("{} cells ({:.0f}×{:.0f} pt at {:.0f},{:.0f}) {} over frames {}–{}",
                     component.size(), box[2], box[3], box[0], box[1], colours, e.from, e.to),
         rule, f});
  }

  const Recording& r_;
  const std::set<std::size_t>& looping_;
  const std::vector<Finding>& so_far_;
  std::uint32_t cols_ = 1, rows_ = 1;
  std::size_t cells_ = 0;
  std::map<std::pair<std::size_t, std::string_view>, Group> groups_;
  std::unordered_map<std::size_t, std::vector<std::uint8_t>> masks_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_short_;
};

}  // namespace

std::vector<Finding> regions(const Recording& recording, const std::set<std::size_t>& looping,
                             const std::vector<Finding>& findings) {
  return Scan(recording, looping, findings).run();
}

// Without paint on both sides there is nothing to compare, so a mount or unmount gives false and
// callers test for those themselves. A colour or number added to Paint has no effect here until it
// is listed below.
bool painted_differs(const Track& track, std::size_t frame) {
  if (frame == 0) return false;
  const Paint* a = track.paint_at(frame - 1);
  const Paint* b = track.paint_at(frame);
  if (!a || !b) return false;
  const paint::Colour Paint::*colours[] = {
      &Paint::fill,          &Paint::border,  &Paint::text_color, &Paint::shadow,
      &Paint::gradient_from, &Paint::outline, &Paint::gradient_to};
  for (const auto c : colours)
    if (differs(a->*c, b->*c)) return true;
  const float Paint::*numbers[] = {&Paint::radius, &Paint::border_width, &Paint::blur,
                                   &Paint::backdrop_blur, &Paint::shadow_blur};
  for (const auto n : numbers)
    if (differs(a->*n, b->*n)) return true;
  if (a->effect.has_value() != b->effect.has_value()) return true;
  if (a->effect && std::ranges::any_of(std::views::iota(0, 4), [&](int k) {
        return differs((*a->effect)[k], (*b->effect)[k]);
      }))
    return true;
  // A trade of places repaints the cells it uncovers: the paint order is what it shows too, or a
  // trade held past the series' settle would come back as two region snaps.
  return a->image != b->image || a->z_order != b->z_order;
}

std::optional<std::size_t> top(std::span<const Track> tracks, std::size_t frame,
                               const Rect& region) {
  const float cx = region[0] + region[2] / 2, cy = region[1] + region[3] / 2;
  std::optional<std::size_t> best;
  std::uint32_t best_z = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const Snap* s = tracks[t].at(frame);
    const Paint* p = s ? tracks[t].paint_at(frame) : nullptr;
    if (!p || !(s->opacity > 0.02f)) continue;
    const bool paints = p->fill[3] > 0.05f || p->border[3] > 0.05f || p->text_color[3] > 0.05f ||
                        p->shadow[3] > 0.05f || p->gradient_from[3] > 0.05f ||
                        p->outline[3] > 0.05f || p->image.has_value();
    const Rect& v = s->visible;
    const bool under = v[0] <= cx && cx <= v[0] + v[2] && v[1] <= cy && cy <= v[1] + v[3];
    if (!paints || !under) continue;
    // On equal z-order the later track wins.
    if (!best || p->z_order >= best_z) {
      best = t;
      best_z = p->z_order;
    }
  }
  return best;
}

// Looks at the steps into g − 1, into g and into g + 1 to tell steady motion from a sudden jump.
// It ORs bits into the mask, so tracks can be applied in any order.
void guard(const Recording& recording, const std::set<std::size_t>& looping, std::size_t track,
           std::size_t g, std::uint32_t cols, std::uint32_t rows, std::vector<std::uint8_t>& mask) {
  const Track& t = recording.tracks[track];
  const Snap* s2 = g >= 2 ? t.at(g - 2) : nullptr;
  const Snap* s1 = g >= 1 ? t.at(g - 1) : nullptr;
  const Snap* s0 = t.at(g);
  const Snap* sn = t.at(g + 1);
  if (!s1 && !s0) return;
  const Paint* p1 = g >= 1 ? t.paint_at(g - 1) : nullptr;
  const Paint* p0 = t.paint_at(g);
  // Blur paints outside the element's rectangle, so marks are widened by the larger reach of the
  // two frames: a blur of 4 with a shadow blur of 10 gives 22 pt.
  float spread = 0;
  for (const Paint* p : {p1, p0})
    if (p) spread = std::max(spread, 3 * p->blur + p->shadow_blur);
  const float before = step(s2, s1), now = step(s1, s0), after = step(s0, sn);
  const auto each = [&](std::initializer_list<const Snap*> snaps, float m, std::uint8_t bit) {
    for (const Snap* s : snaps)
      if (s) mark(mask, cols, rows, s->visible, m, bit);
  };
  const bool changes = (s1 == nullptr) != (s0 == nullptr) || now > 0.01f ||
                       (s1 && s0 && std::abs(s1->opacity - s0->opacity) > 0.001f) ||
                       painted_differs(t, g);
  if (changes) each({s1, s0}, spread, mask_bit::kChanging);
  const auto seen = [](const Snap* s) { return s && s->opacity > 0.02f; };
  if (seen(s1) || seen(s0)) {
    const float around = std::isnan(after) ? before : std::max(before, after);
    // Steps of 4, 10 and 4 pt pass, as 10 ≤ 3·4 + 2 = 14; steps of 4, 20 and 4 don't. A jump
    // between still frames has nothing around it and fails the last test.
    const bool smooth = now <= 3 * around + 2 && now > 0.25f && around > 0.25f;
    const bool announced = (seen(s1) && has(*s1, snap_flag::kAnnounced)) ||
                           (seen(s0) && has(*s0, snap_flag::kAnnounced));
    if (words_change(t, g > 0 ? g - 1 : 0, g + 1) || smooth || announced || looping.contains(track))
      each({s1, s0, sn}, spread + kCell, mask_bit::kExpected);
  }
  // Flags from both frames are joined, so one set on either side of the change is enough. 0x10
  // excuses snaps and second changes, 0x20 snaps alone and 0x40 flashes alone.
  const std::uint16_t flags = (p1 ? p1->inherited_flags : 0) | (p0 ? p0->inherited_flags : 0);
  if ((flags & 0x40) != 0) each({s1, s0, sn}, spread + kCell, mask_bit::kFlashes);
  if ((flags & 0x30) != 0) each({s1, s0, sn}, spread + kCell, mask_bit::kSnaps);
  if ((flags & 0x10) != 0) each({s1, s0, sn}, spread + kCell, mask_bit::kTwice);
}

}  // namespace quarl::motion_gate::check::regions
