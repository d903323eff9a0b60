// Installing a measured pass as the window's current frame: the new nodes are reconciled with the
// previous frame's (matched by id), unchanged ones skipped, changed ones moved or snapped in the
// motion scene, and the pass's list, store and reads become the runtime's.
#pragma once

#include <cstdint>
#include <vector>

#include "el/tx_fwd.h"
#include "runtime/commit/measured.h"
#include "runtime/state/memo_reuse.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
struct WindowState;
}

namespace quarl::runtime::commit {

// Bits of `WindowState::summary_flags`: some node of the installed list has the feature.
namespace summary {
inline constexpr std::uint8_t kText = 1;
inline constexpr std::uint8_t kInput = 2;
inline constexpr std::uint8_t kLive = 4;
inline constexpr std::uint8_t kLoop = 8;
inline constexpr std::uint8_t kScroll = 16;
inline constexpr std::uint8_t kAnchor = 32;
inline constexpr std::uint8_t kOwnLayer = 64;
inline constexpr std::uint8_t kSticky = 128;
}  // namespace summary

// Installs the pass. The pass is settled.
// Moving focus runs the app's handlers, which stand above the commit: the caller hands apply the
// step that moves it (the pipeline's is `set_focus`).
using MoveFocus = bool (*)(WindowState& runtime, std::optional<std::string> key, bool ring);
void apply(WindowState& runtime, Measured&& measured, el::tx::Tx& tx, MoveFocus move_focus);

// Appends a clean part, growing the last span instead when the part follows it in both lists.
void append_clean_span(std::vector<memo_reuse::CleanSpan>& spans, std::uint64_t new_start,
                       std::uint64_t old_start, std::uint64_t len);

}  // namespace quarl::runtime::commit

namespace quarl::runtime {

// Whether apply may carry the previous node's reconciliation over to `now` unchanged;
// `animating_unclean` makes a running animation count against it.
bool node_clean_for_apply(const MotionState& motion, const LayoutState& layout,
                          const types::Node& now, const types::Node& previous,
                          bool animating_unclean);

}  // namespace quarl::runtime
