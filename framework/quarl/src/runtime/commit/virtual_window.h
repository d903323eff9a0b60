// Virtual lists inside a measured pass: the windows chosen while the element tree is walked, the
// rows built or parked, the measuring of mounted rows after layout, and what the relayout and
// apply ask of the list states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "el/el.h"
#include "el/input.h"
#include "el/key_diagnostics.h"
#include "el/virtual_list.h"
#include "el/virtual_rows.h"
#include "erased_state/states.h"
#include "quarl_layout/store.h"
#include "runtime/state/memo_reuse.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
struct WindowState;
}

namespace quarl::runtime::measure {

// Stores a copy of every focused text input found in a row that is not mounted (its focused flag
// cleared under a row flag), so that its editing state outlives the row's nodes.
void collect_virtual_inputs(const el::El& element, std::string_view parent_path, std::size_t index,
                            bool row_flag,
                            std::unordered_map<std::string, std::unique_ptr<el::InputSpec>, FxHash,
                                               std::equal_to<>>& inputs);

}  // namespace quarl::runtime::measure

namespace quarl::runtime::commit::virtual_window {

// "{list}/{key}".
std::string row_path(std::string_view list, std::string_view key);
// Appended to the collector when there is one, else warned once.
void deliver_appended(std::vector<el::key_diagnostics::Duplicate>& duplicates,
                      std::optional<std::vector<std::string>>& collector);
// The list's pinned rows outside its window.
std::vector<std::size_t> extra_rows(const el::virtual_list::VirtualList& list);

// Gives the runtime back what one build of a pass took (moved records, node buffer, pending
// flats, memo buffers, the store) before the build runs again.
void give_back(WindowState& rt, std::vector<types::Node>&& nodes,
               quarl_layout::store::LayoutStore&& store, std::vector<memo_reuse::MovedSpan>&& spans,
               std::vector<std::pair<std::uint32_t, std::uint32_t>>&& paths,
               std::vector<memo_reuse::PendingFlat>&& pending);

// Whether `key` names an element inside a known row of a list that is not mounted: the focus
// stays there while the row is scrolled away.
bool in_unmounted_row(const WindowState& rt, std::string_view key);

// After apply: the row of each list that holds the focused element.
void note_focused_rows(WindowState& rt);

// The relayout: each list's anchor from its scroller's offset before the nodes are carried.
void relayout_anchors(WindowState& rt);
// The relayout: quiet-mount flags of the carried rows of each list.
void relayout_quiet_flags(WindowState& rt, std::vector<types::Node>& carried);
// The relayout gives up when a list would mount other rows at the new size (besides the rows'
// own measuring).
bool relayout_gives_up(WindowState& rt);

// (pinned, offset along the list) of a list from its scroller's state, or from the scroller
// node's stick-to-bottom setting when it has none.
std::pair<bool, float> list_scroll(const WindowState& rt,
                                   const el::virtual_list::VirtualList& list);

}  // namespace quarl::runtime::commit::virtual_window

namespace quarl::runtime {

// Whether the list wants another mounted window at its scroller's current offset.
bool wants_window(const WindowState& w, std::string_view list_key,
                  const el::virtual_list::VirtualList& list);
// Queues a visible-rows report (first row, end row) for each list with a visible-rows handler
// whose visible rows changed since its last report, replacing a queued one; whether any was.
bool report_visible_rows(WindowState& w);
// Each list's `drawn_rows`: its rows whose last drawn boxes have height and meet the
// scroller's drawn band (none while the drawn boxes are not of this node list).
void note_drawn_rows(ScrollingState& scrolling, LayoutState& layout, PaintState& paint);

}  // namespace quarl::runtime
