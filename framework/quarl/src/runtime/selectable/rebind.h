// The held text selection found again in a new node list: ends resolved by key path, checked
// against the text they were made on, re-bound to re-keyed elements, dropped when they stop
// resolving or the content between them changed.
#pragma once

#include <cstdint>

#include "runtime/selectable/model.h"
#include "runtime/selectable/selection.h"

namespace quarl::runtime::selectable {

// Fingerprint of the selectable content strictly between two ends (0 outside a selection group).
std::uint64_t between_hash_ends(const Parts& p, const ResolvedEnd& a, const ResolvedEnd& b);

// Ends the selection; indices, texts and the fingerprint stay.
void clear_held(Held& held);
// The row-relative forms of the ends, from the current tree.
void sync_selection_pins(const Parts& p, Held& held);
// After the ends were set or moved: re-pins, fingerprints the content between them and
// remembers the scope select all falls back on.
void seal_between(const Parts& p, Held& held);
// The anchor's group, or the anchor itself without one, becomes the picked scope.
void remember_pick(const Parts& p, Held& held);
// After apply: re-binds, checks and refreshes the held selection, or drops it.
void prune_text_selection(const Parts& p, Held& held, Heard& heard);

}  // namespace quarl::runtime::selectable
