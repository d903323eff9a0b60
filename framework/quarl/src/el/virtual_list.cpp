/*
 * Tracks the heights of a keyed list of rows, measured or estimated, and derives from a scroll
 * offset the contiguous window of rows to use and the space standing in for the rest. Position
 * queries read one running-sum table, rebuilt on demand after keys, heights or the gap change.
 * After set_keys, select chooses a new window or hold clamps the old one; both set the anchor and
 * end in place, which stores the window and its spacers. The style functions at the end are
 * separate from that state and bound how tall a child can get.
 */
#include "el/virtual_list.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "el/el.h"
#include "quarl_base/fatal.h"

namespace quarl::el::virtual_list {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Heights, gaps and offsets from the application that are not numbers count as 0, so that every
// answer stays a number.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

[[noreturn]] void out_of_bounds(std::size_t len, std::size_t index) {
  quarl::fatal("index out of bounds: the len is " + std::to_string(len) + " but the index is " +
               std::to_string(index));
}

// Binary search for the first index in [0, n) where `pred` fails.
template <class Pred>
std::size_t partition(std::size_t n, Pred pred) {
  // The predicate must hold for a leading run of indices and fail from there on. When it never
  // fails, or n is 0, the answer is n, one past the last index.
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::optional<float> points(const quarl_layout::style::Dim& d) { return d.as_points(); }

bool column_no_wrap(const quarl_layout::style::CompactStyle& s) {
  using quarl_layout::style::FlexDirection;
  using quarl_layout::style::FlexWrap;
  const FlexDirection d = s.flex_direction();
  return s.is_flex_container() && s.flex_wrap() == FlexWrap::NoWrap &&
         (d == FlexDirection::Column || d == FlexDirection::ColumnReverse);
}

// The minimum is applied last and so wins a conflict: 100 with a maximum of 50 and a minimum of 80
// gives 80.
float lower_then_raise(const quarl_layout::style::CompactStyle& s, float v) {
  if (auto max = points(s.max_height())) v = std::min(v, *max);
  if (auto min = points(s.min_height())) v = std::max(v, *min);
  return v;
}

}  // namespace

VirtualList::VirtualList() = default;
VirtualList::VirtualList(VirtualList&&) noexcept = default;
VirtualList& VirtualList::operator=(VirtualList&&) noexcept = default;
VirtualList::~VirtualList() = default;

std::optional<std::size_t> VirtualList::index_of(std::string_view key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.index;
}

float VirtualList::height(std::string_view key) const {
  const auto it = entries_.find(key);
  return it != entries_.end() && it->second.measured ? it->second.height : estimate_;
}

void VirtualList::set_estimate(float e) {
  e = finite_or_zero(e);
  if (e == estimate_) return;
  estimate_ = e;
  // Measured rows get their own height back from height(); only unmeasured ones take the new
  // estimate.
  for (std::size_t i = 0; i < keys_.size(); ++i) heights_[i] = height(keys_[i]);
  sums_stale = true;
}

void VirtualList::set_height(std::string_view key, float h) {
  h = finite_or_zero(h);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  // Set even when the height equals the estimate, so that a later set_estimate leaves this row
  // alone.
  it->second.measured = true;
  it->second.height = h;
  float& stored = heights_[it->second.index];
  if (!(stored == h)) {
    stored = h;
    sums_stale = true;
  }
}

void VirtualList::set_gap(float g) {
  g = finite_or_zero(g);
  if (!(g == gap)) sums_stale = true;
  gap = g;
}

// Entry i is the top of row i without the top padding, and the last entry includes one trailing
// gap. Heights 10, 20, 30 with a gap of 5 give 0, 15, 40, 75. A const query may rewrite the table,
// so a reference taken earlier shows new heights only after another call.
const std::vector<float>& VirtualList::sums() const {
  if (sums_stale || sums_.size() != keys_.size() + 1) {
    sums_.assign(keys_.size() + 1, 0.0f);
    for (std::size_t i = 0; i < keys_.size(); ++i) sums_[i + 1] = sums_[i] + (gap + heights_[i]);
    const_cast<VirtualList*>(this)->sums_stale = false;
  }
  return sums_;
}

// Top of row i, or for i equal to the count the height of all rows without the trailing gap. With
// the sums 0, 15, 40, 75 and a gap of 5, prefix(2) is 40 and prefix(3) is 70.
float VirtualList::prefix(std::size_t i) const {
  const auto& s = sums();
  const std::size_t n = count();
  if (i > n) out_of_bounds(n + 1, i);
  if (i == n && n > 0) return s[n] - gap;
  return s[i];
}

// Bottom of the first n rows, with no gap after them: for the same sums row_end(2) is 35, where
// prefix(2) is 40.
float VirtualList::row_end(std::size_t n) const {
  const auto& s = sums();
  if (n >= s.size()) out_of_bounds(s.size(), n);
  return n == 0 ? 0.0f : s[n] - gap;
}

float VirtualList::max_offset() const {
  // Content shorter than the viewport, or a range that is infinite or not a number, leaves nothing
  // to scroll.
  const float range = pad_top + prefix(count()) + pad_bottom - viewport;
  return range > 0 && range < kInf ? range : 0.0f;
}

// First row whose bottom lies below x; a row ending exactly at x is already passed.
std::size_t VirtualList::first_below(const std::vector<float>& s, float x) const {
  return partition(keys_.size(), [&](std::size_t i) { return pad_top + s[i + 1] - gap <= x; });
}

// Number of rows starting above y, which serves as the exclusive end of a range.
std::size_t VirtualList::tops_above(const std::vector<float>& s, float y) const {
  return partition(keys_.size(), [&](std::size_t i) { return pad_top + s[i] < y; });
}

std::optional<Anchor> VirtualList::first_visible(float x) const {
  x = finite_or_zero(x);
  const auto& s = sums();
  const std::size_t i = first_below(s, x);
  if (i >= count()) return std::nullopt;
  return Anchor{keys_[i], pad_top + s[i]};
}

Range VirtualList::visible_range(bool pinned, float x) const {
  if (count() == 0) return {0, 0};
  const float max = max_offset();
  const float off = pinned ? max : std::clamp(finite_or_zero(x), 0.0f, max);
  const auto& s = sums();
  const std::size_t first = first_below(s, off);
  // Zero-height rows under a zero viewport can make the end fall before the first row; the max
  // keeps the range from reversing.
  return {first, std::max(first, tops_above(s, off + viewport))};
}

// Reaches two viewports past the visible area on both sides: at x = 500 with a viewport of 100,
// rows ending below 300 and starting above 800.
Range VirtualList::overscan(float x) const {
  x = finite_or_zero(x);
  const auto& s = sums();
  return {first_below(s, x - 2 * viewport), tops_above(s, x + 3 * viewport)};
}

// Prefers the first visible row with a measured height and falls back to the first visible row of
// any kind.
std::optional<Anchor> VirtualList::anchor_at(float x) const {
  const auto [from, to] = visible_range(false, x);
  const auto& s = sums();
  for (std::size_t i = from; i < to; ++i) {
    const auto it = entries_.find(keys_[i]);
    if (it == entries_.end()) quarl::fatal("no entry found for key");
    if (it->second.measured) return Anchor{keys_[i], pad_top + s[i]};
  }
  return first_visible(x);
}

// How far the anchored row has moved since it was recorded: a top of 100 that is now 130 gives 30.
// An anchor whose key has left the list gives 0.
float VirtualList::anchor_delta() const {
  if (!anchor) return 0;
  const auto it = entries_.find(anchor->key);
  if (it == entries_.end()) return 0;
  return pad_top + prefix(it->second.index) - anchor->top;
}

bool VirtualList::needs_window(bool pinned, float x) const {
  x = finite_or_zero(x);
  if (count() == 0) return false;
  if (pinned) return end != count();
  // With a viewport of 400 the window is due for renewal within 700 of its edge when there is a
  // source, else within 200. Both stay under the two viewports that overscan reaches.
  const float margin = (has_source ? 1.75f : 0.5f) * viewport;
  if (x < above + pad_top + margin && start > 0) return true;
  if (end < count()) return x + viewport > pad_top + row_end(end) - margin;
  return false;
}

void VirtualList::place(std::size_t s, std::size_t e) {
  start = s;
  end = std::max(s, e);
  above = prefix(start);
  // The spacers include the gap next to the window, so spacers and window add up to the full
  // height. For heights 10, 20, 30 and a gap of 5, rows [1, 2) leave 15 above and 35 below: 15 +
  // 20 + 35 = 70. An empty window splits the same total at start.
  below = start < end ? prefix(count()) - row_end(end) : prefix(count()) - prefix(start);
}

// Keeps the current indices, cut to the present count, and refreshes anchor and spacers. After
// set_keys shortens the list this or select must run before spare, where an end past the count is
// fatal.
void VirtualList::hold(bool pinned, float x) {
  anchor = pinned ? std::nullopt : anchor_at(std::min(finite_or_zero(x), max_offset()));
  place(std::min(start, count()), std::min(end, count()));
}

void VirtualList::select(bool pinned, const KeySet* in_place, float x) {
  const float k = pinned ? max_offset() : std::min(finite_or_zero(x), max_offset());
  if (pinned) in_place = nullptr;
  const auto [os, oe] = overscan(k);
  std::size_t ws = os, we = oe;
  if (in_place != nullptr) {
    const auto& s = sums();
    const std::size_t vs = first_below(s, k);
    const std::size_t ve = tops_above(s, k + viewport);
    const std::size_t first = std::max(os, vs);
    const std::size_t last = std::max(first, ve);
    const float threshold = 0.5f * viewport;
    ws = first;
    float gathered = 0;
    // Walks up from the first visible row. Rows in in_place are free; others add their height
    // until half a viewport is gathered, and the next such row ends the walk. With a viewport of
    // 400 and rows of 150, two are taken. The loop below does the same downwards.
    for (std::size_t r = first; r-- > os;) {
      if (!in_place->contains(keys_[r])) {
        if (gathered >= threshold) break;
        gathered += heights_[r] + gap;
      }
      ws = r;
    }
    we = last;
    gathered = 0;
    for (std::size_t r = last; r < oe; ++r) {
      if (!in_place->contains(keys_[r])) {
        if (gathered >= threshold) break;
        gathered += heights_[r] + gap;
      }
      we = r + 1;
    }
    we = std::min(we, oe);
  }
  std::size_t new_start = ws, new_end = std::max(ws, we);
  for (const std::string& key : kept_keys) {
    const auto i = index_of(key);
    if (!i) continue;
    // Distances are taken from the chosen window, not the one already widened, so the order of
    // kept_keys does not matter. Rows in between join too, since the window is contiguous.
    if (*i < ws && prefix(ws) - prefix(*i) <= 2 * viewport) new_start = std::min(new_start, *i);
    if (*i >= we && row_end(*i + 1) - row_end(we) <= 2 * viewport)
      new_end = std::max(new_end, *i + 1);
  }
  anchor = pinned ? std::nullopt : anchor_at(k);
  if (pinned) {
    // A pinned window covers at least the 32 rows before its end, or all of them if there are
    // fewer: an end of 100 starts at 68 or earlier.
    const std::size_t floor = new_end >= 32 ? new_end - 32 : 0;
    new_start = std::min(new_start, floor);
  }
  place(new_start, std::max(new_start, new_end));
}

// Height the window holds beyond the overscan, as (total, part above). Rows of 20 without a gap,
// window [0, 10) and overscan [3, 8) give (100, 60).
std::pair<float, float> VirtualList::spare(bool pinned, float x) const {
  if (pinned || count() == 0) return {0, 0};
  const auto [os, oe] = overscan(std::min(finite_or_zero(x), max_offset()));
  const float up = std::max(prefix(std::min(os, end)) - prefix(std::min(start, os)), 0.0f);
  const float down = std::max(row_end(end) - row_end(std::min(std::max(start, oe), end)), 0.0f);
  return {up + down, up};
}

std::optional<Anchor> VirtualList::set_keys(std::vector<std::string> keys, std::uint64_t stamp,
                                            bool take_anchor, float x) {
  std::unordered_map<std::string, Row, FxHash, std::equal_to<>> entries;
  entries.reserve(keys.size());
  std::vector<std::uint64_t> stamps;
  std::vector<float> heights;
  stamps.reserve(keys.size());
  heights.reserve(keys.size());
  bool any_survives = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    Row row{false, 0, i};
    std::uint64_t row_stamp = stamp;
    if (const auto old = entries_.find(keys[i]); old != entries_.end()) {
      row.measured = old->second.measured;
      row.height = old->second.height;
      // A surviving row keeps its old stamp along with its height; only new keys take the stamp
      // passed in.
      row_stamp = stamps_[old->second.index];
      any_survives = true;
    }
    if (!entries.emplace(keys[i], row).second) quarl::fatal("virtual row keys must be unique");
    stamps.push_back(row_stamp);
    heights.push_back(row.measured ? row.height : estimate_);
  }
  std::optional<Anchor> found;
  if (take_anchor) {
    x = finite_or_zero(x);
    // Must run before the members are replaced below, because it needs the row positions of the
    // old list. Only the first surviving row at or below x is tried; if it starts past the
    // viewport there is no anchor.
    const auto& s = sums();
    for (std::size_t i = first_below(s, x); i < keys_.size(); ++i) {
      if (!entries.contains(keys_[i])) continue;
      const float top = pad_top + s[i];
      if (top < x + viewport) found = Anchor{keys_[i], top};
      break;
    }
  }
  if (keys != keys_) {
    keys_changed = true;
    continuity = take_anchor ? found.has_value() : any_survives;
  }
  entries_ = std::move(entries);
  stamps_ = std::move(stamps);
  keys_ = std::move(keys);
  heights_ = std::move(heights);
  sums_stale = true;
  reported.reset();
  return found;
}

bool VirtualList::mounts_quietly(std::size_t index, std::uint64_t stamp) {
  if (index >= count()) out_of_bounds(count(), index);
  const std::string& key = keys_[index];
  // A row added with stamp 7 is not quiet when asked with 7, but is with 8, unless the keys
  // changed and it was not mounted.
  if (stamps_[index] < stamp && !(keys_changed && !mounted.contains(key))) return true;
  entered.insert(key);
  return false;
}

float gap_y(const quarl_layout::style::CompactStyle& s) {
  if (!column_no_wrap(s)) return 0;
  return points(s.gap_row()).value_or(0.0f);
}

// Height a child is sure to take from a column: a shrinkable one counts only its minimum, and one
// out of the flow counts nothing.
float fixed_height(const quarl_layout::style::CompactStyle& s) {
  if (!s.is_displayed() || s.is_absolute()) return 0;
  if (s.flex_shrink() > 0) return points(s.min_height()).value_or(0.0f);
  return lower_then_raise(s, points(s.height()).value_or(0.0f));
}

float height_bound(const quarl_layout::style::CompactStyle& s, float fallback) {
  return lower_then_raise(s, points(s.height()).value_or(fallback));
}

ChildBounds child_bounds(const quarl_layout::style::CompactStyle& parent, bool scrolls,
                         std::span<const El> children, float bound) {
  if (scrolls) return {kInf, kInf, 0, false};
  // Padding and gaps reduce only the available height; the viewport keeps the full bound for
  // absolute children.
  ChildBounds out{bound, bound, 0, false};
  out.available -=
      points(parent.pad_top()).value_or(0.0f) + points(parent.pad_bottom()).value_or(0.0f);
  if (column_no_wrap(parent) && children.size() > 1) {
    std::size_t in_flow = 0;
    for (const El& c : children) {
      if (c.style().is_displayed() && !c.style().is_absolute()) ++in_flow;
      out.fixed += fixed_height(c.style());
    }
    if (in_flow > 0)
      out.available -= static_cast<float>(in_flow - 1) * points(parent.gap_row()).value_or(0.0f);
    out.stacked = true;
  }
  return out;
}

float ChildBounds::of(const quarl_layout::style::CompactStyle& child) const {
  float v;
  if (child.is_absolute()) {
    const auto top = points(child.inset().top);
    const auto bottom = points(child.inset().bottom);
    v = top && bottom ? viewport - *top - *bottom : kInf;
  } else if (!child.is_displayed() || !stacked) {
    v = available;
  } else {
    // Takes off what the siblings need, adding back the child's own share. A bound of 300, padding
    // of 20, a gap of 10 and fixed children of 40 and 60 leave the first 270 - (100 - 40) = 210.
    v = available - (fixed - fixed_height(child));
  }
  return std::max(v, 0.0f);
}

}  // namespace quarl::el::virtual_list
