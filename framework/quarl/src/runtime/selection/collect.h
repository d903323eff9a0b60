// The selected text across rows of a virtual list that are not mounted: rows built off screen
// and captured without mounting them, pinned rows, and the capped collection of a selection's
// pieces from mounted nodes and captured texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/commit/virtual_selection.h"
#include "runtime/state/fwd.h"
#include "runtime/state/selection_snapshot.h"

namespace quarl::runtime::selectable {

// Builds row `row` of the list without mounting it and captures its texts and copy handlers.
void build_unmounted_row(WindowState& rt, std::string_view list, std::size_t row,
                         std::vector<virtual_selection::OffscreenText>& texts,
                         virtual_selection::CopyHandlers& handlers);
// Pins a row outside the list's window, capturing its texts unless they are held already.
void pin_offscreen_row(WindowState& rt, std::string_view list, std::size_t row);

// Why a collection ended early.
enum class CopyStop : std::uint8_t { None, Bytes, Rows };

// The selection's pieces and joined text across mounted nodes and virtual rows; with `prefix`,
// piece paths below that node's path. Without `pieces` the texts of unmounted rows are only
// joined (a copy nobody replaces needs no more).
std::optional<text_selection::TextSelection> collect_virtual_selection(
    WindowState& rt, std::optional<std::uint32_t> prefix, CopyStop* stopped = nullptr,
    bool pieces = true);

}  // namespace quarl::runtime::selectable
