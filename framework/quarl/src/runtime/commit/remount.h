// The remount of virtual rows after a scroll: a new node list made from the previous one without
// calling the view; only rows entering a window are built and flattened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "el/el.h"
#include "el/tx_fwd.h"
#include "el/virtual_list.h"
#include "el/virtual_rows.h"
#include "erased_state/states.h"
#include "quarl_layout/store.h"
#include "runtime/commit/measured.h"
#include "runtime/state/types.h"

namespace quarl::runtime {
struct WindowState;
}

namespace quarl::runtime::commit::remount {

// Builds row `index` of a row source inside its memo row, keyed `row_key`, its inner keys
// repaired; duplicates are appended to `collector` when there is one, else warned once.
el::El build_indexed_row(const el::virtual_rows::RowSource& rows, states::States& states,
                         std::string_view list_path, std::string_view row_key, std::size_t index,
                         std::optional<std::vector<std::string>>& collector);

// One list's plan.
struct ListPlan {
  std::string path;
  el::virtual_list::VirtualList* list = nullptr;
  std::uint32_t stack = 0;
  std::uint32_t stack_end = 0;  // end of the stack's subtree in the previous list
  // Row key -> [first, end) of each mounted row's nodes in the previous list.
  std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>, FxHash, std::equal_to<>>
      slices;
  std::pair<std::size_t, std::size_t> window;
  std::optional<std::size_t> focused;  // the focused row outside the window
  std::vector<std::size_t> pinned;     // pinned rows outside the window
  std::optional<std::string> group_path;
  std::uint8_t row_flag = 0;
  Rc<el::virtual_rows::RowSource> rows;
  std::vector<std::pair<std::size_t, el::El>> built;
  std::vector<std::pair<std::size_t, el::El>> taken_parked;  // child rows taken out of `parked`
};

// Moves previous[first, end) to the end of `out`; `remap` records each new index, the layout
// slots follow, parents are rewritten (the top one to `parent`) and a placeholder keeping the
// parent and geometry stays behind. The span is appended to `spans`.
void move_slice(std::vector<types::Node>& previous, std::uint32_t first, std::uint32_t end,
                std::vector<std::uint32_t>& remap, std::vector<types::Node>& out,
                quarl_layout::store::LayoutStore& store, std::optional<std::uint32_t> parent,
                std::vector<memo_reuse::MovedSpan>& spans);

// Why the commit may not remount, or "" when it may (for tests and tooling).
std::string_view refusal(const WindowState& rt, const el::tx::Tx& tx);

}  // namespace quarl::runtime::commit::remount
