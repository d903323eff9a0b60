// The held text selection found again in a new node list: ends resolved by key path, checked
// against the text they were made on, re-bound to re-keyed elements, dropped when they stop
// resolving or the content between them changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/selectable/selection.h"
#include "runtime/state/fwd.h"
#include "runtime/types_fwd.h"

namespace quarl::runtime::selectable {

// What the rebinding reads and moves: the node list and the scene's exits, the held selection and
// what handlers last heard.
struct Rebinding {
  const std::vector<types::Node>& nodes;
  const MotionState& motion;
  Held& held;
  Heard& heard;
  bool subtree_exiting(std::uint32_t i) const;
};

// The current text has the saved text's first `i` bytes on a character boundary (for 0: starts
// with the whole saved text).
bool kept(std::string_view saved, std::string_view current, std::size_t i);
// Two key paths name the same keyed element across commits: positional segments above the last
// keyed one may differ.
bool same_keyed_path(std::string_view a, std::string_view b);

// Node indices of the resolved ends (no end lies in an unmounted row while no list pins rows).
std::optional<std::uint32_t> selection_holder_end(const Rebinding& rt);
std::optional<std::uint32_t> focus_holder_end(const Rebinding& rt, std::uint32_t anchor);
// Fingerprint of the selectable content strictly between two ends (0 outside a selection group).
std::uint64_t between_hash_ends(const Rebinding& rt, std::uint32_t a, std::uint32_t b);

// Shown text that is not a text input and not concealed.
bool selectable(const types::Node& n);

// Ends the selection; indices, texts and the fingerprint stay.
void clear_held(Held& held);
// After apply: re-binds, checks and refreshes the held selection, or drops it.
void prune_text_selection(InputState& input, const LayoutState& layout, const MotionState& motion);

}  // namespace quarl::runtime::selectable
