/*
 * Resolves the held selection against the current node list and turns it into byte ranges. The
 * held ends are key paths, saved texts and byte indices. resolve_end maps each to a mounted node
 * or an off-screen record, selection_holder_end and focus_holder_end then compare the saved text
 * with the current one, and selection_ranges orders the two by tree_order and collects the mounted
 * texts between them. The anchor comes first, since the focus is checked for order and group
 * against it. All of it reads through Parts and writes nothing back.
 */
#include "runtime/selection/model.h"

#include <algorithm>

#include "el/input.h"
#include "el/virtual_list.h"
#include "runtime/selection/selection.h"
#include "runtime/state/input.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::selectable {
namespace {

// UTF-8 continuation bytes have the top bits 10, so any other byte starts a character. In a text
// of the two bytes C3 A9 the boundaries are 0 and 2, while 1 is none. An index past the end is no
// boundary, which lets callers cut with substr after this test.
bool boundary(std::string_view text, std::size_t i) {
  return i == text.size() ||
         (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80);
}

std::uint32_t text_len(const Parts& p, std::uint32_t i) {
  return static_cast<std::uint32_t>(content_of(p, i).size());
}

}  // namespace

// Parts holds references only, so one made before the held ends change sees the new values
// afterwards. It must not outlive the window state.
Parts parts_of(const WindowState& rt) {
  return Parts{rt.input, rt.layout, rt.motion, rt.scrolling};
}

// The subtree of a node is the run of nodes after it whose parents lie at or after it.
std::uint32_t subtree_end(const std::vector<types::Node>& nodes, std::uint32_t root) {
  // With parents none, 0, 1, 0 the subtree of node 1 ends at 3: node 2 has parent 1, while node 3
  // has parent 0, which lies before the root.
  std::uint32_t i = root + 1;
  while (i < nodes.size() && nodes[i].parent && *nodes[i].parent >= root) ++i;
  return i;
}

// A parent comes before its children in pre-order, so the climb can stop once the index drops
// below `above`.
bool ancestor_or_self(const std::vector<types::Node>& nodes, std::uint32_t above, std::uint32_t i) {
  for (std::optional<std::uint32_t> at = i; at && *at >= above; at = nodes[*at].parent)
    if (*at == above) return true;
  return false;
}

const std::vector<types::Node>& Parts::nodes() const { return layout.nodes; }

bool Parts::exiting(std::uint32_t i) const { return motion.subtree_exiting(layout.nodes, i); }

// modal_blocked counts only while a modal is open, and a node past its end counts as not blocked.
bool Parts::blocked(std::uint32_t i) const {
  return layout.nodes[i].hidden ||
         (input.modal_index && i < input.modal_blocked.size() && input.modal_blocked[i] != 0);
}

bool selectable(const types::Node& n) { return n.text && !n.input && !(*n.text)->concealed; }

bool is_selectable(const Parts& p, std::uint32_t i) { return selectable(p.nodes()[i]); }

std::string_view content_of(const Parts& p, std::uint32_t i) {
  const types::Node& n = p.nodes()[i];
  return n.text ? (*n.text)->content.view() : std::string_view{};
}

// The search goes on past an exiting or blocked node with the same path, so a node on its way out
// does not hide a live one that has taken over its path.
std::optional<std::uint32_t> live(const Parts& p, std::string_view path) {
  const std::vector<types::Node>& nodes = p.nodes();
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].path == path && !p.exiting(i) && !p.blocked(i)) return i;
  }
  return std::nullopt;
}

// The climb starts at the parent, so a node that is itself a selection group belongs to the group
// around it, if there is one.
std::optional<std::uint32_t> group_of(const Parts& p, std::uint32_t i) {
  const std::vector<types::Node>& nodes = p.nodes();
  for (std::optional<std::uint32_t> at = nodes[i].parent; at; at = nodes[*at].parent) {
    if (nodes[*at].selection_group) return at;
  }
  return std::nullopt;
}

// Equality with the nearest group keeps out the texts of a group nested inside `group`, and a text
// without any group fails it too.
bool member(const Parts& p, std::uint32_t i, std::uint32_t group) {
  return is_selectable(p, i) && group_of(p, i) == group && !p.exiting(i) && !p.blocked(i);
}

std::vector<std::uint32_t> group_texts(const Parts& p, std::uint32_t group) {
  const std::vector<types::Node>& nodes = p.nodes();
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = group + 1, end = subtree_end(nodes, group); i < end; ++i) {
    if (member(p, i, group)) out.push_back(i);
  }
  return out;
}

// A live list with no entry in the scrolling state is allowed; one with an entry is refused while
// its selection is marked hidden.
bool virtual_list_allowed(const Parts& p, std::string_view list) {
  if (!live(p, list)) return false;
  const auto& lists = p.scrolling.virtual_lists;
  const auto at = lists.find(list);
  return at == lists.end() || !at->second.selection.hidden;
}

std::optional<std::uint32_t> list_node(const Parts& p, std::string_view list) {
  return live(p, list);
}

namespace {

bool in_window(const el::virtual_list::VirtualList& list, std::size_t i) {
  return i >= list.start && i < list.end;
}

// The result refers to the record by its position in the list's texts, so it goes stale as soon as
// that vector is trimmed or refilled. Its node stays 0 and means nothing while the list is set.
std::optional<ResolvedEnd> record_where(const el::virtual_list::VirtualList& list,
                                        const auto& matches) {
  const auto& texts = list.selection.texts;
  for (std::uint32_t k = 0; k < texts.size(); ++k) {
    if (matches(texts[k])) return ResolvedEnd{0, &list, k};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ResolvedEnd> resolve_end(const Parts& p, std::string_view path,
                                       const std::optional<virtual_selection::VirtualEnd>& row) {
  const auto& lists = p.scrolling.virtual_lists;
  // 1. The row form: the row's node while it is mounted, else its record.
  if (row && !lists.empty()) {
    if (const auto at = lists.find(row->list);
        at != lists.end() && virtual_list_allowed(p, row->list)) {
      const el::virtual_list::VirtualList& list = at->second;
      if (const std::optional<std::size_t> index = list.index_of(row->row_key)) {
        // A row inside the window is sought only among the mounted nodes. When none is found its
        // record is not used instead; the search falls through to the key path.
        if (in_window(list, *index)) {
          const std::optional<std::uint32_t> node = live(p, row->full_path());
          if (node && is_selectable(p, *node)) return ResolvedEnd{*node};
        } else if (const auto found = record_where(list, [&](const auto& r) {
                     return r.row_key == row->row_key && r.path == row->path;
                   })) {
          return found;
        }
      }
    }
  }
  // 2. The key path among the mounted nodes.
  const std::optional<std::uint32_t> at = live(p, path);
  if (at && is_selectable(p, *at)) return ResolvedEnd{*at};
  // 3. A record of a row outside its list's window.
  for (const auto& [key, list] : lists) {
    if (list.selection.texts.empty() || !virtual_list_allowed(p, key)) continue;
    if (const auto found = record_where(list, [&](const auto& r) {
          if (r.key_path != path) return false;
          // A record whose row key the list no longer knows still counts. One whose row is inside
          // the window is passed over, since the mounted node speaks for that row.
          const std::optional<std::size_t> i = list.index_of(r.row_key);
          return !i || !in_window(list, *i);
        })) {
      return found;
    }
  }
  return std::nullopt;
}

// The end must be off screen: the list pointer is followed without a test.
const virtual_selection::OffscreenText& offscreen_text(const ResolvedEnd& end) {
  return end.list->selection.texts.at(end.record);
}

std::string_view end_content(const Parts& p, const ResolvedEnd& end) {
  return end.offscreen() ? offscreen_text(end).text() : content_of(p, end.node);
}

// A copy: an off-screen end's path is a text of its record, an on-screen one its node's.
std::string end_path(const Parts& p, const ResolvedEnd& end) {
  if (end.offscreen()) return offscreen_text(end).key_path;
  return p.nodes()[end.node].path;
}

// Groups are given as paths, not node indices, so that the group stored in a record can be
// compared with that of a mounted node.
std::optional<std::string> end_group_path(const Parts& p, const ResolvedEnd& end) {
  if (end.offscreen()) return offscreen_text(end).group;
  const std::optional<std::uint32_t> group = group_of(p, end.node);
  if (!group) return std::nullopt;
  return p.nodes()[*group].path;
}

namespace {

// The nearest virtual list above the node and the row root below it (the node or an ancestor).
struct InRow {
  std::uint32_t list = 0;
  std::uint32_t row = 0;
  const el::virtual_list::VirtualList* state = nullptr;
};
// `below` trails the climb by one step, so at the list it holds the list's direct child. For a
// text 9 with parent 6 and a list 4 above that, the result is list 4 and row 6. A node that is
// itself a list is not placed in its own rows.
std::optional<InRow> row_of(const Parts& p, std::uint32_t node) {
  const std::vector<types::Node>& nodes = p.nodes();
  const auto& lists = p.scrolling.virtual_lists;
  std::uint32_t below = node;
  for (std::optional<std::uint32_t> at = nodes[node].parent; at && !lists.empty();
       below = *at, at = nodes[*at].parent) {
    if (const auto list = lists.find(nodes[*at].path); list != lists.end())
      return InRow{*at, below, &list->second};
  }
  return std::nullopt;
}

}  // namespace

// The first component is twice the node index for ordinary nodes and twice the list's index plus
// one for rows. A list at node 4 thus gives its rows 9, after a text at node 3 (6) and before one
// at node 10 (20). The second component orders the rows of the list, the third the texts in a row.
TreeOrder tree_order(const Parts& p, const ResolvedEnd& end) {
  if (end.offscreen()) {
    const virtual_selection::OffscreenText& r = offscreen_text(end);
    const std::optional<std::uint32_t> list = live(p, r.list);
    // Without a live list the place is 1, right after node 0. A row key that the list no longer
    // has falls back to the row index stored in the record.
    return {list ? 2 * std::uint64_t{*list} + 1 : 1,
            end.list->index_of(r.row_key).value_or(r.row_index), r.order};
  }
  const std::optional<InRow> in = row_of(p, end.node);
  if (!in) return {2 * std::uint64_t{end.node}, 0, 0};
  const std::optional<std::string>& key = p.nodes()[in->row].key;
  // A row without a key, or with one unknown to the list, sorts as row 0.
  const std::optional<std::size_t> row = key ? in->state->index_of(*key) : std::nullopt;
  return {2 * std::uint64_t{in->list} + 1, row.value_or(0), end.node};
}

// An end without a keyed row known to its list has no row form.
std::optional<virtual_selection::VirtualEnd> virtual_end_of(const Parts& p, const ResolvedEnd& end,
                                                            std::uint32_t index) {
  if (end.offscreen()) {
    const virtual_selection::OffscreenText& r = offscreen_text(end);
    return virtual_selection::VirtualEnd{
        r.list, r.row_key, r.path, end.list->index_of(r.row_key).value_or(r.row_index), index};
  }
  const std::optional<InRow> in = row_of(p, end.node);
  if (!in) return std::nullopt;
  const types::Node& row = p.nodes()[in->row];
  if (!row.key) return std::nullopt;
  const std::optional<std::size_t> row_index = in->state->index_of(*row.key);
  if (!row_index) return std::nullopt;
  const std::string& path = p.nodes()[end.node].path;
  std::string rest;
  // The rest is the path below the row: row `a/list/r7` and node `a/list/r7/0/t` give `0/t`, and
  // the row itself gives an empty rest. The test for the slash keeps `a/list/r70/t` from passing
  // as part of row `r7`.
  if (path != row.path) {
    if (!path.starts_with(row.path) || path.size() <= row.path.size() ||
        path[row.path.size()] != '/')
      return std::nullopt;
    rest = path.substr(row.path.size() + 1);
  }
  return virtual_selection::VirtualEnd{p.nodes()[in->list].path, *row.key, std::move(rest),
                                       *row_index, index};
}

std::optional<ResolvedEnd> selection_holder_end(const Parts& p) {
  const Held& h = p.input.held;
  if (!h.anchor) return std::nullopt;
  const std::optional<ResolvedEnd> a = resolve_end(p, *h.anchor, h.anchor_row);
  if (!a) return std::nullopt;
  // `index` is how much of the anchor's saved text must still stand. With both ends in one text
  // this is up to the furthest held index.
  std::size_t index = std::max({h.anchor_index, h.focus_index, h.unit_end});
  if (h.focus) {
    const std::optional<ResolvedEnd> f = resolve_end(p, h.focus->first, h.focus_row);
    // With the focus later in the document the anchor's text is selected to its end, so all of it
    // must stand: for "hello world" 11 bytes, which "hello world!" keeps and "hello there" does
    // not. With the focus earlier, or not found, only the part up to the anchor's index or unit
    // end counts.
    index = f && tree_order(p, *a) < tree_order(p, *f) ? h.anchor_text.size()
                                                       : std::max(h.anchor_index, h.unit_end);
  }
  if (!kept(h.anchor_text, end_content(p, *a), index)) return std::nullopt;
  return a;
}

std::optional<ResolvedEnd> focus_holder_end(const Parts& p, const ResolvedEnd& anchor) {
  const Held& h = p.input.held;
  if (!h.focus) return anchor;
  const std::optional<ResolvedEnd> f = resolve_end(p, h.focus->first, h.focus_row);
  if (!f) return std::nullopt;
  // The mirror of the anchor's rule: a later focus needs its text only up to focus_index, an
  // earlier one is selected to its end and needs all of its saved text.
  const std::size_t index =
      tree_order(p, anchor) < tree_order(p, *f) ? h.focus_index : h.focus->second.size();
  // Two different ends hold together only inside one group, so an anchor without a group can have
  // no separate focus.
  const std::optional<std::string> group = end_group_path(p, anchor);
  if (!group || end_group_path(p, *f) != group) return std::nullopt;
  if (!kept(h.focus->second, end_content(p, *f), index)) return std::nullopt;
  return f;
}

std::vector<Range> selection_ranges(const Parts& p) {
  const Held& h = p.input.held;
  const std::optional<ResolvedEnd> anchor = selection_holder_end(p);
  if (!anchor) return {};
  const std::optional<ResolvedEnd> focus = focus_holder_end(p, *anchor);
  if (!focus) return {};
  if (*anchor == *focus) {
    // A record has no node to mark, so a selection within one off-screen text gives no range.
    if (anchor->offscreen()) return {};
    const auto [lo, hi] = std::minmax(h.anchor_index, h.focus_index);
    // A caret, with both indices equal, gives no range. An end past the current text drops the
    // range instead of cutting it.
    if (lo < hi && hi <= text_len(p, anchor->node)) return {{anchor->node, lo, hi}};
    return {};
  }
  const bool anchor_first = tree_order(p, *anchor) < tree_order(p, *focus);
  const ResolvedEnd& first = anchor_first ? *anchor : *focus;
  const ResolvedEnd& last = anchor_first ? *focus : *anchor;
  const std::uint32_t from = anchor_first ? h.anchor_index : h.focus_index;
  const std::uint32_t to = anchor_first ? h.focus_index : h.anchor_index;
  const std::optional<std::string> group_path = end_group_path(p, *anchor);
  const std::optional<std::uint32_t> group = group_path ? live(p, *group_path) : std::nullopt;
  if (!group) return {};
  // Texts between the ends whole, the first from its index on, the last up to its index.
  const auto clamped = [&](std::uint32_t i) -> std::optional<Range> {
    // With the ends at node 4 from byte 6 and node 9 to byte 3, a text 4 of 11 bytes gives (4, 6,
    // 11), a text 7 of 5 bytes (7, 0, 5) and node 9 (9, 0, 3). An off-screen end cuts nothing, and
    // empty results are dropped.
    const std::uint32_t len = text_len(p, i);
    const std::uint32_t a = !first.offscreen() && i == first.node ? std::min(from, len) : 0;
    const std::uint32_t b = !last.offscreen() && i == last.node ? std::min(to, len) : len;
    if (a >= b) return std::nullopt;
    return Range{i, a, b};
  };
  std::vector<Range> out;
  // When both ends are mounted and node order agrees with document order, the run of nodes between
  // them is walked directly. Recorded ends, or ends in reverse node order, take the sorted
  // comparison below.
  if (!first.offscreen() && !last.offscreen() && first.node < last.node) {
    for (std::uint32_t i = first.node; i <= last.node; ++i) {
      if (!member(p, i, *group)) continue;
      if (const auto r = clamped(i)) out.push_back(*r);
    }
    return out;
  }
  // Rows of a virtual list sort by row index, which need not follow node order.
  const TreeOrder lo = tree_order(p, first), hi = tree_order(p, last);
  for (const std::uint32_t i : group_texts(p, *group)) {
    const TreeOrder at = tree_order(p, ResolvedEnd{i});
    // Both bounds are inclusive, so the end texts pass here and are cut by `clamped`.
    if (at < lo || hi < at) continue;
    if (const auto r = clamped(i)) out.push_back(*r);
  }
  return out;
}

bool kept(std::string_view saved, std::string_view current, std::size_t i) {
  // Two prefixes of length 0 would match for any text, so a caret at 0 asks for the whole saved
  // text instead.
  if (i == 0) return current.starts_with(saved);
  if (!boundary(saved, i) || !boundary(current, i)) return false;
  return saved.substr(0, i) == current.substr(0, i);
}

// Segments starting with `#` are positional, and the walk goes from the back to the first one that
// is not. `a/#0/row/#1/#2` splits into `a/#0/row` and `/#1/#2`.
std::optional<std::pair<std::string_view, std::string_view>> split_keyed_path(std::string_view p) {
  for (std::size_t end = p.size(); end > 0;) {
    const std::size_t slash = p.substr(0, end).rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (!p.substr(start, end - start).starts_with('#'))
      return std::pair(p.substr(0, end), p.substr(end));
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return std::nullopt;
}

// The tails must be equal byte for byte, while positional segments in the heads are left out.
// `a/#0/row/#1` thus matches `a/#3/row/#1` and also `a/row/#1`, but not `a/#0/row/#2`.
bool same_keyed_path(std::string_view a, std::string_view b) {
  auto keyed = [](std::string_view head) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at <= head.size();) {
      std::size_t slash = head.find('/', at);
      if (slash == std::string_view::npos) slash = head.size();
      const std::string_view seg = head.substr(at, slash - at);
      if (!seg.starts_with('#')) out.push_back(seg);
      at = slash + 1;
    }
    return out;
  };
  const auto sa = split_keyed_path(a), sb = split_keyed_path(b);
  if (!sa || !sb || sa->second != sb->second) return false;
  return keyed(sa->first) == keyed(sb->first);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> range_in(
    std::span<const std::array<std::uint32_t, 3>> ranges, std::uint32_t node) {
  for (const auto& [at, start, end] : ranges) {
    if (at == node) return std::pair{start, end};
  }
  return std::nullopt;
}

}  // namespace quarl::runtime::selectable
