// Handlers' selection requests applied to the held selection.
#include "runtime/selectable/selection.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "el/tx.h"
#include "runtime/action.h"
#include "runtime/runtime.h"
#include "runtime/selectable/model.h"
#include "runtime/selectable/rebind.h"
#include "runtime/selectable/text_selection.h"
#include "runtime/types.h"

namespace quarl::runtime::selectable {
namespace {

// `at` limited to the text and moved back to the start of its character.
std::uint32_t char_start(std::string_view text, std::uint32_t at) {
  // An index past the text becomes its size, which the loop leaves alone. Inside a character it
  // steps back over UTF-8 continuation bytes: in "aé" (61 C3 A9) index 2 becomes 1.
  std::size_t i = std::min<std::size_t>(at, text.size());
  while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return static_cast<std::uint32_t>(i);
}

}  // namespace

// An empty request drops the selection. A request whose ends cannot be found, or are not
// selectable, leaves the held one as it was.
void apply_select_request(Runtime& rt, const el::tx::SelectRequest& request, bool quiet) {
  Held& held = rt.held;
  const std::vector<types::Node>& nodes = rt.nodes;
  const Parts p = parts_of(rt);
  if (request.ranges.empty()) {
    clear_held(held);
  } else {
    const auto find = [&](std::string_view key) -> std::optional<std::uint32_t> {
      // The first match in node order wins. Elements that are exiting are passed over, so a key
      // reused by a new element finds that one.
      for (std::uint32_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].named(key) && !rt.subtree_exiting(i)) return i;
      return std::nullopt;
    };
    const auto& [first_key, first_range] = request.ranges.front();
    const auto& [last_key, last_range] = request.ranges.back();
    const std::optional<std::uint32_t> start = find(first_key);
    // Only the outer ranges count: the start comes from the first, the end from the last, and
    // ranges in between are not read.
    const std::optional<std::uint32_t> finish = request.ranges.size() > 1 ? find(last_key) : start;
    if (start && finish && is_selectable(p, *start) && is_selectable(p, *finish)) {
      const std::string_view content = content_of(p, *start);
      const std::uint32_t a = char_start(content, first_range.first);
      // Within one element a reversed range collapses to its start: (5, 2) gives 5 to 5.
      const std::uint32_t b =
          *finish == *start ? char_start(content, std::max(first_range.first, first_range.second))
                            : char_start(content_of(p, *finish), last_range.second);
      clear_held(held);
      held.anchor = nodes[*start].path;
      held.anchor_text = std::string(content);
      held.anchor_index = held.unit_start = a;
      held.focus_index = held.unit_end = b;
      held.unit = 0;
      if (*finish != *start)
        held.focus.emplace(nodes[*finish].path, std::string(content_of(p, *finish)));
      seal_between(p, held);
    }
  }
  // The returned actions are dropped, so no handler runs for this change.
  if (quiet) selection_changes(rt);
}

}  // namespace quarl::runtime::selectable
