// The held selection's ends found again in the current node list: which texts take part, the
// selection groups that confine a selection, document order, and the selected byte ranges. Node
// indices live only inside one call; the held ends are key paths and byte indices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "el/text_spec.h"
#include "runtime/commit/virtual_selection.h"
#include "runtime/state/fwd.h"
#include "runtime/state/types_fwd.h"

namespace quarl::el::virtual_list {
class VirtualList;
}  // namespace quarl::el::virtual_list

namespace quarl::runtime::selectable {

// The state the selection reads: the held ends and the modal scope, the node list, the exits
// and the virtual lists.
struct Parts {
  const InputState& input;
  const LayoutState& layout;
  const MotionState& motion;
  const ScrollingState& scrolling;

  const std::vector<types::Node>& nodes() const;
  bool exiting(std::uint32_t i) const;
  // Hidden, or outside the open modal scope.
  bool blocked(std::uint32_t i) const;
};

// An end resolved in the current node list: a mounted node, or an off-screen record of a
// virtual list. Never kept beyond one operation: pinning and commits refill the records.
struct ResolvedEnd {
  std::uint32_t node = 0;                               // mounted
  const el::virtual_list::VirtualList* list = nullptr;  // off screen: the list and its record
  std::uint32_t record = 0;
  bool offscreen() const { return list != nullptr; }
  friend bool operator==(const ResolvedEnd&, const ResolvedEnd&) = default;
};

// (node index, start, end) per selected node in document order.
using Range = std::array<std::uint32_t, 3>;
using TreeOrder = std::array<std::uint64_t, 3>;

// The parts of the window's runtime.
Parts parts_of(const WindowState& rt);
// One past the last node of the subtree of `root` (node lists are in pre-order).
std::uint32_t subtree_end(const std::vector<types::Node>& nodes, std::uint32_t root);
bool ancestor_or_self(const std::vector<types::Node>& nodes, std::uint32_t above, std::uint32_t i);

// Shown text that is not a text input and not concealed.
bool selectable(const types::Node& n);
bool is_selectable(const Parts& p, std::uint32_t i);
// The node's text; empty without a text specification.
std::string_view content_of(const Parts& p, std::uint32_t i);
// The first node with the key path that is not exiting, not hidden and inside the modal scope.
std::optional<std::uint32_t> live(const Parts& p, std::string_view path);
// The nearest proper ancestor marked as a selection group.
std::optional<std::uint32_t> group_of(const Parts& p, std::uint32_t i);
// A selectable, live node whose nearest group is exactly `group`.
bool member(const Parts& p, std::uint32_t i, std::uint32_t group);
// The members of the group in node order.
std::vector<std::uint32_t> group_texts(const Parts& p, std::uint32_t group);

std::optional<ResolvedEnd> resolve_end(const Parts& p, std::string_view path,
                                       const std::optional<virtual_selection::VirtualEnd>& row);
// The record of an off-screen end.
const virtual_selection::OffscreenText& offscreen_text(const ResolvedEnd& end);
// Whether a virtual list takes part in selection.
bool virtual_list_allowed(const Parts& p, std::string_view list);
// The live node of a virtual list's element.
std::optional<std::uint32_t> list_node(const Parts& p, std::string_view list);
// The anchor, resolved and still kept; the focus, resolved, in the anchor's group and kept (the
// anchor itself while the focus lies in it).
std::optional<ResolvedEnd> selection_holder_end(const Parts& p);
std::optional<ResolvedEnd> focus_holder_end(const Parts& p, const ResolvedEnd& anchor);
std::string_view end_content(const Parts& p, const ResolvedEnd& end);
std::string end_path(const Parts& p, const ResolvedEnd& end);
std::optional<std::string> end_group_path(const Parts& p, const ResolvedEnd& end);
// The row-relative form of an end inside a virtual list's row; none outside one.
std::optional<virtual_selection::VirtualEnd> virtual_end_of(const Parts& p, const ResolvedEnd& end,
                                                            std::uint32_t index);
// Document order, rows of a virtual list by their row index.
TreeOrder tree_order(const Parts& p, const ResolvedEnd& end);

std::vector<Range> selection_ranges(const Parts& p);

// The current text has the saved text's first `i` bytes on a character boundary (for 0: starts
// with the whole saved text).
bool kept(std::string_view saved, std::string_view current, std::size_t i);
// Two key paths name the same keyed element across commits: positional segments above the last
// keyed one may differ.
bool same_keyed_path(std::string_view a, std::string_view b);
// Its splitting step: (head up to and with the last keyed segment, positional tail); none when
// nothing is keyed.
std::optional<std::pair<std::string_view, std::string_view>> split_keyed_path(
    std::string_view path);
// The selected byte range of node `node` in the frame's ranges (node, start, end), first match.
std::optional<std::pair<std::uint32_t, std::uint32_t>> range_in(
    std::span<const std::array<std::uint32_t, 3>> ranges, std::uint32_t node);

}  // namespace quarl::runtime::selectable
