/*
 * Gathers the selected text when part of it may lie in virtual-list rows that have no nodes.
 * collect_virtual_selection orders the two ends, handles a single text or a single unmounted row
 * directly, and otherwise walks the group in three stretches: nodes before the list, the list's
 * rows, nodes after it. One Collector carries the bounds, the caps and the growing result through
 * the walk, and a step that returns false ends it with what was gathered so far. Rows outside the
 * window are read from the list's pinned records or built for the occasion by the helper that
 * pinning also uses.
 */
#include "runtime/selection/collect.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/text_spec.h"
#include "el/virtual_list.h"
#include "el/virtual_rows.h"
#include "runtime/commit/remount.h"
#include "runtime/selection/model.h"
#include "runtime/selection/rebind.h"
#include "runtime/selection/text_selection.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::selectable {
namespace {

using el::virtual_list::VirtualList;
using virtual_selection::kBuiltRowCap;
using virtual_selection::kCopyCap;
using virtual_selection::OffscreenText;
using virtual_selection::push_capped;

VirtualList* list_at(WindowState& rt, std::string_view path) {
  const auto at = rt.scrolling.virtual_lists.find(path);
  return at == rt.scrolling.virtual_lists.end() ? nullptr : &at->second;
}

// The window is half open: with start 10 and end 20, row 10 is inside and row 20 outside.
bool outside_window(const VirtualList& list, std::size_t row) {
  return row < list.start || row >= list.end;
}

// The growing result of one collection.
struct Collector {
  // collect_virtual_selection fills these members by position, so a member added or moved here
  // must be matched in its initializer.
  WindowState& rt;
  const Parts& p;
  std::optional<std::uint32_t> prefix;
  std::optional<std::string_view> prefix_path;
  // Tree positions of the two ends, both inclusive, with lo the earlier.
  TreeOrder lo, hi;
  ResolvedEnd first, second;
  // Byte indices belonging to first and second, swapped together with them when the focus precedes
  // the anchor.
  std::uint32_t i1 = 0, i2 = 0;
  text_selection::TextSelection out;
  // The last mounted node that gave text. Unmounted rows reset it, so a tab is not chosen across
  // one.
  std::optional<std::uint32_t> previous_mounted;
  CopyStop stop = CopyStop::None;
  bool keep_pieces = true;  // false: only the joined text is wanted
  // Counts texts rather than pieces, because pieces stays empty for unmounted rows when
  // keep_pieces is false.
  std::size_t taken = 0;

  // A line feed unless the text already ends with one; nothing before the first piece.
  std::optional<char> line_break() const {
    if (taken == 0 || out.text.ends_with('\n')) return std::nullopt;
    return '\n';
  }
  // False once a cap was hit.
  bool add_text(std::string_view text, std::optional<char> separator) {
    ++taken;
    const bool cut = push_capped(out.text, text, separator, kCopyCap);
    if (cut) stop = CopyStop::Bytes;
    return !cut;
  }
  bool add(text_selection::SelectedText piece, std::optional<char> separator) {
    const bool kept = add_text(piece.text, separator);
    // The piece is stored even when add_text reports a cut, and moved only after its text has been
    // read.
    out.pieces.push_back(std::move(piece));
    return kept;
  }
  // Adds the selected part of one mounted node. True also for nodes that contribute nothing, since
  // false would end the whole walk.
  bool mounted(std::uint32_t n) {
    const TreeOrder k = tree_order(p, ResolvedEnd{n});
    if (k < lo || hi < k) return true;
    const auto len = static_cast<std::uint32_t>(content_of(p, n).size());
    // Only the nodes holding an end are trimmed, others are taken whole. With the first end at
    // index 3 of "hello", a is 3 and b is 5, giving "lo". An index beyond the present text is
    // limited to its length.
    const std::uint32_t a = !first.offscreen() && first.node == n ? std::min(i1, len) : 0;
    const std::uint32_t b = !second.offscreen() && second.node == n ? std::min(i2, len) : len;
    if (a >= b) return true;
    std::optional<char> separator = line_break();
    // Nodes laid out next to each other are joined by a tab instead of a line feed, like cells of
    // a table row.
    if (previous_mounted && taken > 0 && side_by_side(rt, *previous_mounted, n)) separator = '\t';
    previous_mounted = n;
    return add(selected_piece(rt, n, a, b, prefix.has_value(), prefix.value_or(0)), separator);
  }
  bool record(const OffscreenText& r, std::uint32_t a, std::uint32_t b, bool first_of_row) {
    std::optional<char> separator = line_break();
    // A row's first text keeps the line feed even if marked same_line, so a tab joins texts only
    // within their row.
    if (!first_of_row && r.same_line && taken > 0) separator = '\t';
    if (!keep_pieces) {
      // Without spans left out of copies the copied text is the source's slice as it stands.
      const el::text_spec::TextSpec& spec = *r.spec;
      if (spec.ranges_a.empty() && !spec.concealed) {
        if (const std::optional<std::string_view> slice = spec.source_slice(a, b))
          return add_text(*slice, separator);
      }
      // Reached when the spec has parts to treat specially or offers no direct slice; a missing
      // copy counts as empty text.
      return add_text(spec.copy_slice(a, b).value_or(std::string()), separator);
    }
    return add(virtual_selection::offscreen_piece(r, a, b, prefix_path), separator);
  }
};

}  // namespace

namespace {

// Appends the texts and handlers of one row without adding nodes. The row comes from the list's
// source if it has one, else from the elements given by index. An unknown list, a row past the
// count or an index with no given element appends nothing.
void build_row_of(WindowState& rt, const VirtualList* list, std::string_view list_path,
                  std::size_t row, std::vector<OffscreenText>& texts,
                  virtual_selection::CopyHandlers& handlers) {
  if (!list || row >= list->count()) return;
  const std::string& key = list->keys()[row];
  const auto& sel = list->selection;
  const std::optional<std::string_view> group =
      sel.group ? std::optional<std::string_view>(*sel.group) : std::nullopt;
  if (sel.source) {
    states::States states = handler_states_ref(rt);
    // Rows built off screen are repaired without a warning of their own.
    std::optional<std::vector<std::string>> quiet{std::in_place};
    const el::El built =
        commit::remount::build_indexed_row(*sel.source, states, list_path, key, row, quiet);
    virtual_selection::collect_virtual_row_selection(built, list_path, key, row, group, sel.hidden,
                                                     texts, handlers);
  } else if (const auto given = sel.rows.find(row); given != sel.rows.end()) {
    virtual_selection::collect_virtual_row_selection(given->second, list_path, key, row, group,
                                                     sel.hidden, texts, handlers);
  }
}

}  // namespace

void build_unmounted_row(WindowState& rt, std::string_view list_path, std::size_t row,
                         std::vector<OffscreenText>& texts,
                         virtual_selection::CopyHandlers& handlers) {
  build_row_of(rt, list_at(rt, list_path), list_path, row, texts, handlers);
}

// Keeps a row's key and texts with the list while the row is outside the window. Rows inside the
// window and rows past the end are ignored.
void pin_offscreen_row(WindowState& rt, std::string_view list_path, std::size_t row) {
  VirtualList* list = list_at(rt, list_path);
  if (!list || !outside_window(*list, row) || row >= list->count()) return;
  const std::string key = list->keys()[row];
  std::vector<OffscreenText> texts;
  virtual_selection::CopyHandlers handlers;
  // Records already held for this key are reused, since building the row again would store each of
  // its texts twice. The key is still added to pinned_keys if it is missing there.
  const bool held = std::ranges::any_of(list->selection.texts,
                                        [&](const OffscreenText& r) { return r.row_key == key; });
  if (!held) build_unmounted_row(rt, list_path, row, texts, handlers);
  if (std::ranges::find(list->pinned_keys, key) == list->pinned_keys.end())
    list->pinned_keys.push_back(key);
  for (OffscreenText& r : texts) list->selection.texts.push_back(std::move(r));
  for (auto& h : handlers) list->selection.copy_handlers.push_back(std::move(h));
}

namespace {

using virtual_selection::VirtualEnd;

// Both ends in one text: no cap applies.
std::optional<text_selection::TextSelection> within_one_text(
    WindowState& rt, const Parts& p, const ResolvedEnd& a, std::optional<std::uint32_t> prefix,
    std::optional<std::string_view> prefix_path) {
  const auto [lo, hi] = std::minmax(rt.input.held.anchor_index, rt.input.held.focus_index);
  // Equal indices are a bare caret, which selects no text.
  if (lo >= hi) return std::nullopt;
  text_selection::TextSelection one;
  if (a.offscreen()) {
    const OffscreenText& r = offscreen_text(a);
    // A text that has become shorter than the selection yields nothing here, whereas the collector
    // trims the index to the length.
    if (r.text().size() < hi) return std::nullopt;
    one.pieces.push_back(virtual_selection::offscreen_piece(r, lo, hi, prefix_path));
  } else {
    if (!rt.layout.nodes[a.node].text || content_of(p, a.node).size() < hi) return std::nullopt;
    one.pieces.push_back(
        selected_piece(rt, a.node, lo, hi, prefix.has_value(), prefix.value_or(0)));
  }
  one.text = one.pieces.front().text;
  one.backward = selection_backward(rt);
  return one;
}

// Both ends in the same unmounted row: its texts between them; whether they were.
bool within_one_unmounted_row(Collector& c, const std::optional<std::string>& group) {
  if (!c.first.offscreen() || !c.second.offscreen() || c.first.list != c.second.list ||
      offscreen_text(c.first).row_key != offscreen_text(c.second).row_key)
    return false;
  // The list's records hold texts of several rows, so each is filtered by row key, group and the
  // order span of the two ends, inclusive.
  const auto& texts = c.first.list->selection.texts;
  const OffscreenText& r1 = offscreen_text(c.first);
  const OffscreenText& r2 = offscreen_text(c.second);
  for (std::uint32_t k = 0; k < texts.size(); ++k) {
    const OffscreenText& r = texts[k];
    if (r.row_key != r1.row_key || r.group != group || r.order < r1.order || r.order > r2.order)
      continue;
    const auto len = static_cast<std::uint32_t>(r.text().size());
    // The ends are recognised by their position in the records: the first end's text starts at i1,
    // the second's stops at i2, and texts between are whole.
    const std::uint32_t from = k == c.first.record ? std::min(c.i1, len) : 0;
    const std::uint32_t to = k == c.second.record ? std::min(c.i2, len) : len;
    if (from >= to) continue;
    // Passing false suits the first text too, because nothing has been taken yet and so no
    // separator is added. After a cap the caller finishes with what is there.
    if (!c.record(r, from, to, false)) break;
  }
  return true;
}

// The rows of the one list whose unmounted rows are collected, between the ends.
struct RowWalk {
  Collector& c;
  VirtualList& list;
  const std::string& list_path;
  std::uint32_t l;  // the list's node
  std::uint32_t g;  // the group's node
  const std::optional<VirtualEnd>& r1;
  const std::optional<VirtualEnd>& r2;
  const std::optional<std::string>& group;
  std::size_t built = 0;
  std::vector<OffscreenText> fresh;
  virtual_selection::CopyHandlers handlers;

  // A mounted row: its member nodes' texts. False once the collection ended.
  bool mounted_row(const std::string& key) {
    const std::vector<types::Node>& nodes = c.rt.layout.nodes;
    const std::string row_path = list_path + "/" + key;
    // Only direct children of the list node are compared, so a deeper element cannot be mistaken
    // for the row. Each node of the matching subtree, its root included, is then offered to the
    // collector.
    for (std::uint32_t i = l + 1, end = subtree_end(nodes, l); i < end; ++i) {
      if (nodes[i].parent != l || nodes[i].path != row_path) continue;
      for (std::uint32_t k = i, row_end = subtree_end(nodes, i); k < row_end; ++k) {
        if (member(c.p, k, g) && !c.mounted(k)) return false;
      }
      break;
    }
    // A row inside the window whose node is not found is skipped without ending the walk.
    return true;
  }

  // An unmounted row: its pinned records, else the row built off screen (within the caps).
  bool unmounted_row(std::size_t r, const std::string& key) {
    c.previous_mounted.reset();
    const std::vector<OffscreenText>* records = &fresh;
    // One buffer serves all the built rows, so it has to be emptied before each of them.
    fresh.clear();
    const auto& held = list.selection.texts;
    const bool pinned =
        std::ranges::any_of(held, [&](const OffscreenText& t) { return t.row_key == key; });
    if (pinned) {
      records = &held;
    } else {
      // Both caps are tested before the row is built, so no row is built once the budget is spent.
      // Pinned rows cost no build and do not count towards built.
      if (built >= kBuiltRowCap) {
        c.stop = CopyStop::Rows;
        return false;
      }
      if (c.out.text.size() >= kCopyCap) {
        c.stop = CopyStop::Bytes;
        return false;
      }
      handlers.clear();
      build_row_of(c.rt, &list, list_path, r, fresh, handlers);
      ++built;
    }
    // An end trims this row only if it is itself off screen, in this list and at this index;
    // otherwise the row is taken from its start or to its end.
    const bool first_row = r1 && r1->list == list_path && r == r1->row_index && c.first.offscreen();
    const bool last_row = r2 && r2->list == list_path && r == r2->row_index && c.second.offscreen();
    const std::uint32_t first_order = first_row ? offscreen_text(c.first).order : 0;
    const std::uint32_t last_order = last_row ? offscreen_text(c.second).order : 0;
    bool first_of_row = true;
    for (const OffscreenText& t : *records) {
      // Pinned records cover the whole list, so other rows' texts are passed over, as are texts of
      // another selection group.
      if (t.row_key != key || t.group != group) continue;
      if (first_row && t.order < first_order) continue;
      if (last_row && t.order > last_order) continue;
      const auto len = static_cast<std::uint32_t>(t.text().size());
      // If the first end is in the text of order 2 at index 4, orders 0 and 1 are left out, order
      // 2 starts at byte 4 and order 3 at byte 0.
      const std::uint32_t from = first_row && t.order == first_order ? std::min(c.i1, len) : 0;
      const std::uint32_t to = last_row && t.order == last_order ? std::min(c.i2, len) : len;
      if (from >= to) continue;
      if (!c.record(t, from, to, first_of_row)) return false;
      // Cleared only once a text was added, so empty texts at the front do not use up the row's
      // line feed.
      first_of_row = false;
    }
    return true;
  }

  // False once the collection ended.
  bool rows(bool pieces) {
    const std::size_t count = list.count();
    if (count == 0) return true;
    // An end outside this list leaves that side open: the walk then begins at row 0 or runs to the
    // last row.
    const std::size_t lo = r1 && r1->list == list_path ? r1->row_index : 0;
    // The list may hold fewer rows than when the end was resolved, so the last index is limited to
    // the present count.
    const std::size_t hi =
        std::min(r2 && r2->list == list_path ? r2->row_index : count - 1, count - 1);
    // Room for about one piece per row. The upper limit also bounds the request when lo lies past
    // hi, where the unsigned subtraction wraps and the loop below does not run.
    if (pieces)
      c.out.pieces.reserve(c.out.pieces.size() + std::min(hi - lo + 1, kBuiltRowCap + 64));
    for (std::size_t r = lo; r <= hi; ++r) {
      const std::string& key = list.keys()[r];
      if (!(outside_window(list, r) ? unmounted_row(r, key) : mounted_row(key))) return false;
    }
    return true;
  }
};

// The list whose unmounted rows are collected: the ends' list, else the first in the group.
std::optional<std::string> list_between(WindowState& rt, const std::optional<VirtualEnd>& r1,
                                        const std::optional<VirtualEnd>& r2, std::uint32_t g) {
  if (r1) return r1->list;
  if (r2) return r2->list;
  const std::vector<types::Node>& nodes = rt.layout.nodes;
  // The group node itself is tested too, and the first list in node order is chosen; one
  // collection walks the unmounted rows of a single list.
  for (std::uint32_t i = g, end = subtree_end(nodes, g); i < end; ++i) {
    if (rt.scrolling.virtual_lists.contains(nodes[i].path)) return nodes[i].path;
  }
  return std::nullopt;
}

}  // namespace

std::optional<text_selection::TextSelection> collect_virtual_selection(
    WindowState& rt, std::optional<std::uint32_t> prefix, CopyStop* stopped, bool pieces) {
  const Parts p = parts_of(rt);
  const Held& h = rt.input.held;
  const std::optional<ResolvedEnd> a = selection_holder_end(p);
  const std::optional<ResolvedEnd> f = a ? focus_holder_end(p, *a) : std::nullopt;
  if (!a || !f) return std::nullopt;
  std::optional<std::string_view> prefix_path;
  if (prefix) prefix_path = rt.layout.nodes[*prefix].path;
  // Equal ends lie in one text, which is sliced without the caps. This return, like the other
  // early ones, leaves stopped unwritten, so the caller's own starting value remains.
  if (*a == *f) return within_one_text(rt, p, *a, prefix, prefix_path);

  // The ends in document order.
  const TreeOrder ka = tree_order(p, *a), kf = tree_order(p, *f);
  const bool anchor_first = ka < kf;
  // Everything tied to an end is swapped together, so that first, i1 and lo describe the earlier
  // end whichever way the selection was made.
  Collector c{rt,
              p,
              prefix,
              prefix_path,
              anchor_first ? ka : kf,
              anchor_first ? kf : ka,
              anchor_first ? *a : *f,
              anchor_first ? *f : *a,
              anchor_first ? h.anchor_index : h.focus_index,
              anchor_first ? h.focus_index : h.anchor_index,
              {},
              std::nullopt,
              CopyStop::None};
  c.out.backward = selection_backward(rt);
  c.keep_pieces = pieces;
  const std::optional<std::string> group = end_group_path(p, *a);
  // Without a group there is nothing to walk between two different texts.
  if (!group) return std::nullopt;
  // Reports why the walk stopped and moves the result out, so each path calls it once and returns.
  // An empty text counts as no selection.
  const auto finish = [&]() -> std::optional<text_selection::TextSelection> {
    if (stopped) *stopped = c.stop;
    if (c.out.text.empty()) return std::nullopt;
    return std::move(c.out);
  };
  if (within_one_unmounted_row(c, group)) return finish();

  const std::vector<types::Node>& nodes = rt.layout.nodes;
  const auto r1 = virtual_end_of(p, c.first, c.i1), r2 = virtual_end_of(p, c.second, c.i2);
  // The group and the list are found again by path among the current nodes; the walk needs the
  // node of each.
  const std::optional<std::uint32_t> g = live(p, *group);
  if (!g) return std::nullopt;
  const std::optional<std::string> list_path = list_between(rt, r1, r2, *g);
  if (!list_path) return std::nullopt;
  const std::optional<std::uint32_t> l = live(p, *list_path);
  VirtualList* list = list_at(rt, *list_path);
  if (!l || !list) return std::nullopt;
  const std::uint32_t group_end = subtree_end(nodes, *g);

  // Mounted texts before the list, the rows, mounted texts after it.
  for (std::uint32_t i = *g + 1; i < *l && i < group_end; ++i) {
    if (member(p, i, *g) && !c.mounted(i)) return finish();
  }
  RowWalk walk{c, *list, *list_path, *l, *g, r1, r2, group, 0, {}, {}};
  // After a cap the nodes behind the list are not visited, so the copy ends at the cut instead of
  // resuming after a gap.
  if (!walk.rows(pieces)) return finish();
  for (std::uint32_t i = subtree_end(nodes, *l); i < group_end; ++i) {
    if (member(p, i, *g) && !c.mounted(i)) break;
  }
  return finish();
}

}  // namespace quarl::runtime::selectable
