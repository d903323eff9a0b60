/*
 * Checks the virtual list's window arithmetic, first against a slow model that stores row
 * rectangles and scans them, then against small layouts worked out by hand. A list is given its
 * keys, heights, gap, padding and viewport; the tests then ask where rows lie, or have select()
 * choose a window and read start, end and above from the list itself. Row ranges are half-open,
 * and offsets count from the top of the content, top padding included. Later tests cover what
 * survives a change of keys, numbers that are not finite, and the height a column leaves for a
 * virtual child.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "el/el.h"
#include "el/virtual_list.h"
#include "el/virtual_rows.h"

namespace virtual_list_test {

using quarl::el::El;
using quarl::el::virtual_list::Anchor;
using quarl::el::virtual_list::KeySet;
using quarl::el::virtual_list::Range;
using quarl::el::virtual_list::VirtualList;

// A from past the first batch gives keys that cannot collide with it: keys(5, 100) makes r100 to
// r104, which can join r0 to r49 in one list.
std::vector<std::string> keys(std::size_t n, std::size_t from = 0) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("r" + std::to_string(from + i));
  return out;
}

// Keys go in first, so that each height has a row to belong to. Each row gets a height of its own,
// so no estimate enters the sums.
VirtualList list_of(const std::vector<float>& heights, float gap, float pad_top, float pad_bottom,
                    float viewport) {
  VirtualList l;
  l.set_keys(keys(heights.size()), 1, false, 0);
  l.set_gap(gap);
  l.pad_top = pad_top;
  l.pad_bottom = pad_bottom;
  l.viewport = viewport;
  for (std::size_t i = 0; i < heights.size(); ++i)
    l.set_height("r" + std::to_string(i), heights[i]);
  return l;
}

// The brute-force model: explicit row rectangles and linear scans.
struct Model {
  // Both are in content coordinates and leave the gap outside the row. Heights 10 and 10 with gap
  // 4 and top padding 2 give tops 2 and 16, bottoms 12 and 26.
  std::vector<float> top, bottom;
  float gap, pad_top, pad_bottom, viewport;
  Model(const std::vector<float>& h, float g, float pt, float pb, float vp)
      : gap(g), pad_top(pt), pad_bottom(pb), viewport(vp) {
    float y = pt;
    for (float v : h) {
      top.push_back(y);
      bottom.push_back(y + v);
      y += v + g;
    }
  }
  std::size_t n() const { return top.size(); }
  // No gap follows the last row: in the example above this is 26 - 2 = 24. The empty case is split
  // off because back() on an empty vector is undefined.
  float content() const { return n() == 0 ? 0 : bottom.back() - pad_top; }
  float max_offset() const { return std::max(pad_top + content() + pad_bottom - viewport, 0.0f); }
  // The comparison is strict, so a row ending exactly at x is already above it. The answer is n()
  // when no row reaches below x.
  std::size_t first_below(float x) const {
    for (std::size_t i = 0; i < n(); ++i) {
      if (bottom[i] > x) return i;
    }
    return n();
  }
  // Tops ascend, so this count is also the index just past the last row starting before y. A row
  // starting exactly at y is left out.
  std::size_t tops_above(float y) const {
    std::size_t c = 0;
    for (std::size_t i = 0; i < n(); ++i) c += top[i] < y;
    return c;
  }
};

TEST(VirtualList, AgreesWithLinearScans) {
  // The fixed seed repeats the same lists on each run, so the round number in a message is enough
  // to find a failing case.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> count(0, 60);
  std::uniform_int_distribution<int> small(0, 8);
  for (int round = 0; round < 400; ++round) {
    std::vector<float> h(count(rng));
    // Heights are whole numbers from 4 to 36. Floats add these without rounding, which is what
    // lets the asserts below compare with == instead of a tolerance.
    for (float& v : h) v = static_cast<float>(small(rng) * 4 + 4);  // exact sums
    const float gap = static_cast<float>(small(rng));
    const float pt = static_cast<float>(small(rng)), pb = static_cast<float>(small(rng));
    const float vp = static_cast<float>(small(rng) * 16 + 8);
    VirtualList l = list_of(h, gap, pt, pb, vp);
    const Model m(h, gap, pt, pb, vp);
    ASSERT_EQ(l.max_offset(), m.max_offset()) << round;
    for (std::size_t i = 0; i < h.size(); ++i) {
      // sums() and row_end() leave the top padding out, so it is added here. row_end() counts from
      // one: row_end(i + 1) is the end of row i.
      ASSERT_EQ(pt + l.sums()[i], m.top[i]);
      ASSERT_EQ(pt + l.row_end(i + 1), m.bottom[i]);
    }
    if (!h.empty()) {
      EXPECT_EQ(pt + l.prefix(h.size()), m.bottom.back());
    }
    for (int step = 0; step < 20; ++step) {
      // Runs from -20 to 116, so offsets before the content and past the end of short lists both
      // occur.
      const float x = static_cast<float>(small(rng) * 17 - 20);
      const std::size_t first = m.first_below(x);
      const auto fv = l.first_visible(x);
      if (first == m.n()) {
        EXPECT_FALSE(fv);
      } else {
        ASSERT_TRUE(fv);
        EXPECT_EQ(*fv, (Anchor{"r" + std::to_string(first), m.top[first]}));
      }
      for (bool pinned : {false, true}) {
        // A pinned list sits at its largest offset whatever x says; otherwise x is clamped into
        // the scrollable span.
        const float off = pinned ? m.max_offset() : std::clamp(x, 0.0f, m.max_offset());
        Range expected{0, 0};
        if (m.n() > 0) {
          const std::size_t f = m.first_below(off);
          expected = {f, std::max(f, m.tops_above(off + vp))};
        }
        EXPECT_EQ(l.visible_range(pinned, x), expected) << round << " x " << x;
      }
      // Two viewports on either side of the visible one: x + 3 * vp is its lower edge, x + vp,
      // plus two more. The raw x is used here, not the clamped one.
      EXPECT_EQ(l.overscan(x), (Range{m.first_below(x - 2 * vp), m.tops_above(x + 3 * vp)}));
      // The window chosen for x covers the visible rows, within the list (the commit raises
      // offsets to 0 before choosing).
      if (x < 0) continue;
      l.select(false, nullptr, x);
      ASSERT_LE(l.start, l.end);
      ASSERT_LE(l.end, l.count());
      const auto vis = l.visible_range(false, x);
      // The range can be empty even with rows present. With viewport 8 and gap 8, an offset at one
      // row's end puts the next row's top exactly at the viewport's end.
      if (vis.first < vis.second) {
        EXPECT_LE(l.start, vis.first);
        EXPECT_GE(l.end, vis.second);
      }
      EXPECT_FLOAT_EQ(l.above, l.prefix(l.start));
      const auto [total, up] = l.spare(false, x);
      EXPECT_GE(total, up);
      EXPECT_GE(up, 0.0f);
    }
  }
}

TEST(VirtualList, SmallCases) {
  VirtualList empty;
  empty.pad_top = 3;
  empty.pad_bottom = 4;
  empty.viewport = 5;
  EXPECT_EQ(empty.visible_range(false, 0), (Range{0, 0}));
  EXPECT_FALSE(empty.first_visible(0));
  // Padding alone can scroll: 3 + 0 + 4 - 5 = 2.
  EXPECT_EQ(empty.max_offset(), 2.0f);

  VirtualList two = list_of({10, 10}, 4, 2, 0, 100);
  // Each entry includes the gap after every earlier row, so the last is 28, while prefix(2) drops
  // the trailing gap and gives 24.
  EXPECT_EQ(two.sums(), (std::vector<float>{0, 14, 28}));
  EXPECT_EQ(two.prefix(2), 24.0f);
  EXPECT_EQ(two.row_end(1), 10.0f);
  EXPECT_EQ(two.first_visible(12)->key, "r1");  // the first row ends exactly at 12
  two.viewport = 14;
  EXPECT_EQ(two.visible_range(false, 2), (Range{0, 1}));  // row 1's top (16) is the viewport's end

  VirtualList est;
  est.set_keys(keys(3), 1, false, 0);
  est.set_estimate(20);
  est.set_height("r1", 5);
  (void)est.sums();
  // The sums were just read and are current. Setting an equal estimate must not mark them stale; a
  // different one changes only the unmeasured rows, so r1 keeps its 5.
  est.set_estimate(20);
  EXPECT_FALSE(est.sums_stale);
  est.set_estimate(30);
  EXPECT_EQ(est.heights(), (std::vector<float>{30, 5, 30}));
}

TEST(VirtualListDeathTest, RepeatedKeysStop) {
  VirtualList l;
  // The repeated keys are not neighbours, so comparing adjacent keys would miss them. The
  // pattern's anchors also rule out other output around the message.
  EXPECT_DEATH(l.set_keys({"a", "b", "a"}, 1, false, 0), "^virtual row keys must be unique\n$");
}

TEST(VirtualList, AnchorHoldsAcrossInsertionsAbove) {
  VirtualList l = list_of(std::vector<float>(50, 20), 0, 0, 0, 100);
  l.anchor = l.first_visible(300);  // row 15 at 300
  ASSERT_EQ(l.anchor->key, "r15");
  std::vector<std::string> more = keys(5, 100);
  for (const auto& k : keys(50)) more.push_back(k);
  // The anchor comes back still holding its old top, 300. Once the new rows have a height, r15 is
  // at index 20 and starts at 400, hence the delta of 100.
  const auto taken = l.set_keys(more, 2, true, 300);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->key, "r15");
  l.set_estimate(20);
  l.anchor = taken;
  EXPECT_EQ(l.anchor_delta(), 100.0f);  // five new rows of 20 above it
  const float corrected = 300 + l.anchor_delta();
  EXPECT_EQ(l.first_visible(corrected)->key, "r15");
  EXPECT_TRUE(l.keys_changed);
  EXPECT_TRUE(l.continuity);
}

TEST(VirtualList, PinnedWindowsHoldThirtyTwoRows) {
  VirtualList l = list_of(std::vector<float>(100, 10), 0, 0, 0, 50);
  EXPECT_TRUE(l.needs_window(true, 0));
  l.select(true, nullptr, 0);
  EXPECT_EQ(l.end, 100u);
  // 100 - 32 = 68. Only five rows of 10 fit the viewport, so the visible rows alone would not
  // reach this far up.
  EXPECT_LE(l.start, 68u);
  EXPECT_FALSE(l.anchor);
  EXPECT_FALSE(l.needs_window(true, 0));
}

TEST(VirtualList, SelectStretchesOverMountedRows) {
  VirtualList l = list_of(std::vector<float>(200, 10), 0, 0, 0, 100);
  KeySet mounted;
  for (int i = 80; i < 130; ++i) mounted.insert("r" + std::to_string(i));
  l.select(false, &mounted, 1000);  // rows 100..110 visible
  // Rows 80..129 come for free, then half a viewport (5 rows of 10) beyond each side, within the
  // overscan of two viewports (rows 80..130).
  EXPECT_EQ(l.start, 80u);
  EXPECT_EQ(l.end, 130u);
  VirtualList plain = list_of(std::vector<float>(200, 10), 0, 0, 0, 100);
  const KeySet none;
  // With nothing mounted only the half viewport is added to rows 100..110: 100 - 5 = 95 and 110 +
  // 5 = 115.
  plain.select(false, &none, 1000);
  EXPECT_EQ(plain.start, 95u);
  EXPECT_EQ(plain.end, 115u);
}

TEST(VirtualList, EntrancesAfterKeyChanges) {
  VirtualList l;
  l.set_keys(keys(3), 1, false, 0);
  // The second argument is compared with the number given to set_keys: 1 is the commit that
  // brought the keys, 2 a later one.
  EXPECT_FALSE(l.mounts_quietly(0, 1));  // new in this commit
  EXPECT_FALSE(l.mounts_quietly(0, 2));  // the keys changed and it was not mounted
  l.mounted.insert("r0");
  EXPECT_TRUE(l.mounts_quietly(0, 2));
  l.set_keys(keys(4), 3, false, 0);
  EXPECT_TRUE(l.keys_changed);
  // r1 was in the list before the change too; being an old key is not enough, it must also have
  // been mounted.
  EXPECT_FALSE(l.mounts_quietly(1, 4));  // not mounted before the change
  l.mounted.insert("r1");
  EXPECT_TRUE(l.mounts_quietly(1, 4));
  EXPECT_FALSE(l.mounts_quietly(3, 3));
  EXPECT_TRUE(l.entered.contains("r3"));
}

// Not-a-number and infinite estimates, heights, gaps and offsets count as 0: every answer is a
// number and max_offset() is at least 0.
TEST(VirtualList, NonFiniteNumbersGiveFiniteAnswers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float estimate, height, gap;
  };
  // Each case but the last spoils one input, so a failure names the one that leaked through. The
  // offset given to set_keys is not a number in all of them.
  for (const Case& c : {Case{"estimate", nan, 10, 2}, Case{"infinite estimate", inf, 10, 2},
                        Case{"height", 10, nan, 2}, Case{"infinite height", 10, inf, 2},
                        Case{"negative infinite height", 10, -inf, 2}, Case{"gap", 10, 10, nan},
                        Case{"all", nan, nan, inf}}) {
    VirtualList l;
    l.set_estimate(c.estimate);
    l.set_keys(keys(6), 1, false, nan);
    l.set_gap(c.gap);
    l.viewport = 20;
    l.set_height("r1", c.height);
    l.set_height("r3", 10);
    EXPECT_TRUE(std::isfinite(l.max_offset())) << c.name;
    EXPECT_GE(l.max_offset(), 0) << c.name;
    for (std::size_t i = 0; i <= l.count(); ++i) EXPECT_TRUE(std::isfinite(l.prefix(i))) << c.name;
    for (float x : {0.0f, 15.0f, 1e9f, nan, inf, -inf}) {
      const auto r = l.visible_range(false, x);
      EXPECT_LE(r.first, r.second);
      EXPECT_LE(r.second, l.count());
      const auto o = l.overscan(x);
      EXPECT_LE(o.second, l.count());
      // No row at all is a valid answer, as for an offset past the end; only a returned top has to
      // be finite.
      const auto first = l.first_visible(x);
      EXPECT_TRUE(!first || std::isfinite(first->top)) << c.name;
      (void)l.needs_window(false, x);
      l.select(false, nullptr, x);
      EXPECT_LE(l.start, l.end);
      EXPECT_LE(l.end, l.count());
      EXPECT_TRUE(std::isfinite(l.above) && std::isfinite(l.below)) << c.name;
      l.hold(false, x);
      EXPECT_TRUE(!l.anchor || std::isfinite(l.anchor->top)) << c.name;
      const auto [spare, up] = l.spare(false, x);
      EXPECT_TRUE(std::isfinite(spare) && std::isfinite(up)) << c.name;
    }
  }
}

TEST(VirtualList, ChildBounds) {
  const El header = El().h(40);
  const El stack = El().virtualize(30);
  std::vector<El> children;
  children.push_back(header.clone());
  children.push_back(stack.clone());
  El::Style column = El().gap(8).style();
  column.set_flex_direction(quarl_layout::style::FlexDirection::Column);
  const auto bounds = quarl::el::virtual_list::child_bounds(column, false, children, 400);
  EXPECT_TRUE(bounds.stacked);
  // 400 less the header's 40 and one gap of 8 leaves 352.
  EXPECT_EQ(bounds.of(stack.style()), 352.0f);
  const auto scrolled = quarl::el::virtual_list::child_bounds(column, true, children, 400);
  // In a scrolling column the content may grow past 400, so the siblings leave no finite bound.
  EXPECT_EQ(scrolled.of(stack.style()), std::numeric_limits<float>::infinity());
  EXPECT_EQ(quarl::el::virtual_list::gap_y(column), 8.0f);
  // The element's own height of 10 wins over the 99 offered.
  EXPECT_EQ(quarl::el::virtual_list::height_bound(El().h(10).style(), 99), 10.0f);
  EXPECT_TRUE(stack.has_virtual());
}

}  // namespace virtual_list_test
