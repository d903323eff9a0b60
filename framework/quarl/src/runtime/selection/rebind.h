// The held text selection found again in a new node list: ends resolved by key path, checked
// against the text they were made on, re-bound to re-keyed elements, dropped when they stop
// resolving or the content between them changed; the rows of virtual lists that hold an end
// pinned so that their texts stay captured off screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/selection/model.h"
#include "runtime/selection/selection.h"

namespace quarl::runtime::selectable {

// A selection running across rows of one virtual list: the list and its first and last row.
struct CrossRows {
  std::string list;
  std::size_t first = 0, last = 0;
};

// Fingerprint of the selectable content strictly between two ends (0 outside a selection group);
// rows of a virtual list between them count by their keys only.
std::uint64_t between_hash_ends(const Parts& p, const ResolvedEnd& a, const ResolvedEnd& b);
// Fingerprint of the group's texts in one mounted row; none while the row is not mounted.
std::optional<std::uint64_t> mounted_row_hash(const Parts& p, std::string_view list,
                                              std::string_view row_key, std::string_view group);
std::optional<CrossRows> is_cross_row_virtual(const Parts& p, const ResolvedEnd& a,
                                              const ResolvedEnd& b);
// The selection reaches rows that are not mounted.
bool selection_spans_unmounted(const Parts& p);

// Ends the selection; indices, texts and the fingerprint stay.
void clear_held(Held& held);
// The row forms of the ends from the current tree, and each list's pins (the rows of the ends
// only) with the off-screen texts of other rows dropped.
void sync_selection_pins(WindowState& rt);
// After the ends were set or moved: re-pins, fingerprints the content between them and
// remembers the scope select all falls back on.
void seal_between(WindowState& rt);
// The anchor's group, or the anchor itself without one, becomes the picked scope.
void remember_pick(const Parts& p, Held& held);
// From the start of `s`'s text to the end of `f`'s, then sealed.
void select_span_ends(WindowState& rt, const ResolvedEnd& s, const ResolvedEnd& f);
// Ends whose element was re-keyed found again; true when one was.
bool rebound(WindowState& rt);
// After apply: re-binds, checks and refreshes the held selection, or drops it.
void prune_text_selection(WindowState& rt);

}  // namespace quarl::runtime::selectable
