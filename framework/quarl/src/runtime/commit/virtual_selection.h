// What the text selection keeps of a virtual list's rows that are not mounted: the texts of a
// row captured from its element, the pieces cut from them and the capped joining of a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "el/handler_set.h"
#include "el/selection_snapshot.h"
#include "el/text_spec.h"
#include "el/virtual_selection.h"
#include "runtime/state/selection.h"

namespace quarl::el {
class El;
}  // namespace quarl::el

namespace quarl::runtime::selectable::virtual_selection {

using el::virtual_selection::OffscreenText;
using el::virtual_selection::PinnedSelection;
using CopyHandlers = std::vector<std::pair<std::string, el::handler_set::CopyFn>>;

// The most a copy across rows that are not mounted joins, and the most rows it builds.
inline constexpr std::size_t kCopyCap = 0x400000;
inline constexpr std::size_t kBuiltRowCap = 10000;

// Appends the selectable texts of a row's element and its copy handlers.
void collect_virtual_row_selection(const el::El& row, std::string_view list_path,
                                   std::string_view row_key, std::size_t index,
                                   std::optional<std::string_view> group_path, bool hidden,
                                   std::vector<OffscreenText>& texts, CopyHandlers& handlers);
// Its walk: `path` the element's full key path, `relative` below the row root (both grown for
// the children and given back as they were); `order` counts the row's texts.
void walk_row_el(const el::El& e, std::string_view list_path, std::string_view row_key,
                 std::size_t index, std::string& path, std::string& relative,
                 std::optional<std::string_view> group_path, bool hidden, std::uint32_t& order,
                 std::vector<OffscreenText>& texts, CopyHandlers& handlers);

// The piece start..end of a captured text; with `prefix`, its path below the prefix.
el::selection::text_selection::SelectedText offscreen_piece(const OffscreenText& r,
                                                            std::uint32_t start, std::uint32_t end,
                                                            std::optional<std::string_view> prefix);
// Appends `separator` (when given) and `piece` within `cap` bytes, cutting the piece on a
// character boundary; true when anything was left out.
bool push_capped(std::string& text, std::string_view piece, std::optional<char> separator,
                 std::size_t cap);

}  // namespace quarl::runtime::selectable::virtual_selection

namespace quarl::runtime::selectable {

// [start, end) without the spans not copied at its ends; the range unchanged when nothing is left.
std::pair<std::uint32_t, std::uint32_t> trim_uncopied(
    std::span<const el::text_spec::ByteRange> uncopied, std::uint32_t start, std::uint32_t end);

}  // namespace quarl::runtime::selectable
