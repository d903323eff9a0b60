// The text-selection records the runtime holds; only the selection code reads or changes them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/virtual_rows.h"
#include "runtime/action_fwd.h"
#include "runtime/selectable/snapshot.h"
#include "runtime/selectable/virtual_selection.h"
#include "runtime/state/fwd.h"

namespace quarl::el::tx {
struct SelectRequest;
}
namespace quarl::runtime::selectable {

// The selection being made or kept. Ends are key paths with byte indices, resolved again in
// every node list; `anchor` absent means no selection.
struct Held {
  std::string anchor_text;  // the anchor element's text when the selection began
  std::optional<std::string> anchor;
  // Key path and text of the focus element; absent while the focus lies in the anchor element.
  std::optional<std::pair<std::string, std::string>> focus;
  std::uint32_t anchor_index = 0;
  std::uint32_t focus_index = 0;
  std::uint32_t unit_start = 0;
  std::uint32_t unit_end = 0;
  std::uint64_t between_hash = 0;  // fingerprint of the content between the ends
  std::uint8_t unit = 0;           // 0 character, 1 word, 2 line
  bool selecting = false;          // a pointer drag extends the selection
  bool shift = false;
  std::optional<virtual_selection::PinnedSelection> pinned;
};

// What selection-change handlers last heard.
struct Heard {
  std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>> ranges;
};

// (node index, start, end) per selected node in tree order.
std::vector<std::array<std::uint32_t, 3>> selection_ranges(const InputState& input,
                                                           const LayoutState& layout,
                                                           const MotionState& motion);
// Applies a handler's selection request; `quiet`: no selection-change handler hears of it.
void apply_select_request(InputState& input, const LayoutState& layout, const MotionState& motion,
                          const el::tx::SelectRequest& request, bool quiet);
// Selection-change actions for the watchers whose view of the selection changed since they last
// heard.
std::vector<action::Action> selection_changes(InputState& input, const LayoutState& layout,
                                              const MotionState& motion);

}  // namespace quarl::runtime::selectable
