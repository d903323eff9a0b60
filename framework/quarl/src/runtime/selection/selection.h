// Applying the selection requests handlers make to the text selection the runtime holds, and the
// selectable spans of rows that are not mounted.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "runtime/selection/model.h"
#include "runtime/state/fwd.h"
#include "runtime/state/selection.h"

namespace quarl::el::tx {
struct SelectRequest;
}
namespace quarl::runtime::selectable {

// Applies a handler's selection request; `quiet`: no selection-change handler hears of it.
void apply_select_request(WindowState& rt, const el::tx::SelectRequest& request, bool quiet);
// A range or span request looked for in rows that are not mounted.
void select_unmounted_request(WindowState& rt, const el::tx::SelectRequest& request);
// The first and last selectable texts of a node's subtree that holds a virtual list.
std::optional<std::pair<ResolvedEnd, ResolvedEnd>> virtual_span_under(WindowState& rt,
                                                                      std::uint32_t t);

}  // namespace quarl::runtime::selectable
