// The held selection as application code sees it: the shared value handlers read, the
// notifications of the elements that watch the selection, and the text a copy puts on the
// clipboard, joined from many texts or replaced by an element's copy handler.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "popup_menu/popup_menu.h"
#include "runtime/selection/model.h"
#include "runtime/state/action_fwd.h"
#include "runtime/state/fwd.h"
#include "runtime/state/selection_snapshot.h"

namespace quarl::runtime::selectable {

using text_selection::SelectedText;
using text_selection::TextSelection;

// One piece: the node's range with its copied text; with `relative`, its path below `element`.
SelectedText selected_piece(const WindowState& rt, std::uint32_t node, std::uint32_t start,
                            std::uint32_t end, bool relative, std::uint32_t element);
// The node sits beside the one before it on a line: a copy joins them with a tab.
bool side_by_side(const WindowState& rt, std::uint32_t before, std::uint32_t node);
// The copied texts of the ranges, a tab between texts side by side on a line, else a line feed.
std::string joined(const WindowState& rt, std::span<const Range> ranges);
// The current selection with full key paths; none without ranges.
std::optional<TextSelection> selection(WindowState& rt);
// The current selection, computed once per stamp and shared.
std::optional<std::shared_ptr<const TextSelection>> selection_snapshot(WindowState& rt);
Stamp stamp_of(const WindowState& rt);
// The stamp still describes the selection.
bool same_from(const WindowState& rt, const Stamp& stamp);
// The focus lies before the anchor.
bool selection_backward(const WindowState& rt);
// Selection-change actions for the watchers whose view changed since they last heard; the heard
// state takes the current selection.
std::vector<action::Action> selection_changes(WindowState& rt);
// The text a copy puts on the clipboard; none when nothing is selected. A copy across unmounted
// rows that reaches a size limit says so on standard error.
std::optional<std::string> copy_text(WindowState& rt);

// The menu of a secondary press on selected text: "Copy", enabled with a text to copy, which
// the pick puts on the clipboard.
popup_menu::PopupMenu selection_menu(const std::optional<std::string>& copied);
popup_menu::Choice selection_menu_pick(std::optional<std::string> copied);

}  // namespace quarl::runtime::selectable
