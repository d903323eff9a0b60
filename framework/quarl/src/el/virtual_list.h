// The state of one virtual stack: row keys and heights, cached prefix sums, the mounted window,
// the scroll anchor and the entrance bookkeeping, plus the height bounds of the layout style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "el/el.h"
#include "el/virtual_rows.h"
#include "el/virtual_selection.h"
#include "quarl_base/fx.h"
#include "quarl_base/rc.h"
#include "quarl_layout/style.h"

namespace quarl::el::virtual_list {

struct Row {
  bool measured = false;
  float height = 0;
  std::size_t index = 0;
};

// A row key and the list-space top that row had when the anchor was taken.
struct Anchor {
  std::string key;
  float top = 0;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

using Range = std::pair<std::size_t, std::size_t>;
using KeySet = std::unordered_set<std::string, FxHash, std::equal_to<>>;

class VirtualList {
 public:
  // Out of line: the members' code is generated once, not in every file that copies one.
  VirtualList();
  VirtualList(VirtualList&&) noexcept;
  VirtualList& operator=(VirtualList&&) noexcept;
  ~VirtualList();

  // The application's promise that the row keys are unchanged while it stays the same.
  std::optional<std::uint64_t> rows_version;
  std::optional<Range> reported;
  std::vector<std::string> kept_keys;
  std::vector<std::string> pinned_keys;
  virtual_selection::PinnedSelection selection;
  std::string viewport_path;
  // The keys of the rows the last commit found drawn inside the scroller.
  std::vector<std::string> drawn_rows;
  // The row holding keyboard focus (kept by the commit), and the focus row of a focus group with
  // the one before it.
  std::optional<std::string> focused_row, focus_row, previous_focus_row;
  // Per pass: the inherited row flag (the group, row source and parked rows are `selection`'s).
  std::uint8_t row_flag = 0;
  std::optional<Anchor> anchor;
  KeySet entered;
  KeySet mounted;
  std::size_t start = 0, end = 0;
  float above = 0, below = 0;
  float viewport = 0;
  float list_top = 0;
  float pad_top = 0, pad_bottom = 0;
  float gap = 0;
  bool keys_changed = false;
  bool continuity = false;
  bool has_source = false;
  bool sums_stale = false;

  const std::vector<std::string>& keys() const { return keys_; }
  const std::vector<std::uint64_t>& stamps() const { return stamps_; }
  const std::vector<float>& heights() const { return heights_; }
  float estimate() const { return estimate_; }
  std::size_t count() const { return keys_.size(); }

  bool has(std::string_view key) const { return entries_.contains(key); }
  std::optional<std::size_t> index_of(std::string_view key) const;
  float height(std::string_view key) const;
  void set_estimate(float e);
  void set_height(std::string_view key, float h);
  void set_gap(float g);
  const std::vector<float>& sums() const;
  float prefix(std::size_t i) const;
  float row_end(std::size_t n) const;
  float max_offset() const;

  std::optional<Anchor> first_visible(float x) const;
  Range visible_range(bool pinned, float x) const;
  Range overscan(float x) const;
  std::optional<Anchor> anchor_at(float x) const;
  float anchor_delta() const;

  bool needs_window(bool pinned, float x) const;
  void place(std::size_t start, std::size_t end);
  void hold(bool pinned, float x);
  void select(bool pinned, const KeySet* mounted, float x);
  std::pair<float, float> spare(bool pinned, float x) const;
  std::optional<Anchor> set_keys(std::vector<std::string> keys, std::uint64_t stamp,
                                 bool take_anchor, float x);
  bool mounts_quietly(std::size_t index, std::uint64_t stamp);

 private:
  // The first row whose bottom lies below `x` (a row ending at x is above it).
  std::size_t first_below(const std::vector<float>& sums, float x) const;
  // The number of rows whose top lies above `y`.
  std::size_t tops_above(const std::vector<float>& sums, float y) const;

  std::vector<std::string> keys_;
  std::vector<std::uint64_t> stamps_;
  std::vector<float> heights_;
  std::unordered_map<std::string, Row, FxHash, std::equal_to<>> entries_;
  float estimate_ = 0;
  mutable std::vector<float> sums_;
};

// How much height a parent's children may fill.
struct ChildBounds {
  float viewport = 0;
  float available = 0;
  float fixed = 0;
  bool stacked = false;

  float of(const quarl_layout::style::CompactStyle& child) const;
};

float gap_y(const quarl_layout::style::CompactStyle& style);
float fixed_height(const quarl_layout::style::CompactStyle& style);
float height_bound(const quarl_layout::style::CompactStyle& style, float fallback);
ChildBounds child_bounds(const quarl_layout::style::CompactStyle& parent, bool scrolls,
                         std::span<const El> children, float bound);

}  // namespace quarl::el::virtual_list
