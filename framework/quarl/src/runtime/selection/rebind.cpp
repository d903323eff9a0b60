/*
 * Keeps a held selection attached to its texts while the node list changes, and drops it when they
 * no longer match. seal_between stores a hash of what lies between the ends plus a fingerprint for
 * each mounted row there, and prune_text_selection later rebinds lost ends, recomputes those
 * values and either clears the selection or copies the current paths and texts into it. Both go
 * through sync_selection_pins, which tells the virtual lists which rows the ends need. Sealing and
 * pruning share the same hashing functions, so a change to what is hashed applies to both.
 */
#include "runtime/selection/rebind.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "el/virtual_list.h"
#include "quarl_base/fx.h"
#include "runtime/state/input.h"
#include "runtime/state/layout.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::selectable {
namespace {

using el::virtual_list::VirtualList;

// Each text enters a fingerprint with its length first, so that neighbours cannot trade bytes.
void fold(Fx& fx, std::string_view text) {
  fx.write(text.size());
  fx.write_bytes(text);
}

const VirtualList* list_in(const Parts& p, std::string_view path) {
  const auto at = p.scrolling.virtual_lists.find(path);
  return at == p.scrolling.virtual_lists.end() ? nullptr : &at->second;
}

// The one selectable node the saved end could have become; none when none or several qualify.
std::optional<std::uint32_t> candidate(const Parts& p, std::string_view path,
                                       std::string_view saved, std::size_t index) {
  std::optional<std::uint32_t> found;
  for (std::uint32_t i = 0; i < p.nodes().size(); ++i) {
    const types::Node& n = p.nodes()[i];
    // The saved text is compared only as far as `index` asks, so text added behind the selected
    // part does not rule a node out.
    if (!selectable(n) || !same_keyed_path(path, n.path) || !kept(saved, content_of(p, i), index) ||
        p.exiting(i) || p.blocked(i)) {
      continue;
    }
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

// What handlers last heard under the old anchor path and its prefixes moves to the new node and
// its ancestors, pair by pair.
void move_heard(const Parts& p, Heard& heard, std::string_view old_path, std::uint32_t to) {
  // Path and node climb in step, one segment for one parent. Where a text moved from `a/#0/t` to
  // `a/#1/t`, the entry of `a/#0/t` goes to `a/#1/t`, then that of `a/#0` to `a/#1`.
  auto& told = heard.told;
  std::optional<std::uint32_t> at = to;
  for (std::string_view from = old_path; at; at = p.nodes()[*at].parent) {
    const auto it =
        std::ranges::find(told, from, [](const auto& r) { return std::string_view(r.first); });
    if (it != told.end()) {
      // The value is taken out before the erase ends the iterator's life. An entry already under
      // the new path is removed next, so that the path keeps a single one.
      auto value = std::move(it->second);
      told.erase(it);
      const std::string& path = p.nodes()[*at].path;
      std::erase_if(told, [&](const auto& r) { return r.first == path; });
      told.emplace_back(path, std::move(value));
    }
    const std::size_t slash = from.rfind('/');
    if (slash == std::string_view::npos) break;
    from = from.substr(0, slash);
  }
}

// Two ends in document order, with their tree-order keys.
struct Ordered {
  ResolvedEnd first, second;
  TreeOrder k1, k2;
};
Ordered in_order(const Parts& p, const ResolvedEnd& a, const ResolvedEnd& b) {
  const TreeOrder ka = tree_order(p, a), kb = tree_order(p, b);
  if (ka < kb) return {a, b, ka, kb};
  return {b, a, kb, ka};
}

// Lexicographic on the first two components.
bool at_or_before(const TreeOrder& a, const TreeOrder& b) {
  // The third component is left out so that a row can be probed without naming a text: an end (11,
  // 5, 40) counts as at or before the probe (11, 5, 0), which full order would deny.
  return std::tie(a[0], a[1]) <= std::tie(b[0], b[1]);
}

// The mounted rows strictly between the ends whose fingerprints sealing records and pruning
// checks: (row key, fingerprint).
template <class F>
void each_mounted_row_between(const Parts& p, const ResolvedEnd& a, const ResolvedEnd& f,
                              const std::string& group, F&& visit) {
  const std::optional<CrossRows> cross = is_cross_row_virtual(p, a, f);
  if (!cross) return;
  const VirtualList* list = list_in(p, cross->list);
  if (!list) return;
  // Only rows both between the ends and in the window are visited: between rows 3 and 10 with a
  // window from 5 up to 9 these are 5 to 8. A visitor stops the walk by returning false.
  for (std::size_t r = std::max(cross->first + 1, list->start);
       r < cross->last && r < list->end && r < list->count(); ++r) {
    const std::string& key = list->keys()[r];
    if (const std::optional<std::uint64_t> h = mounted_row_hash(p, cross->list, key, group)) {
      if (!visit(key, *h)) return;
    }
  }
}

}  // namespace

std::optional<CrossRows> is_cross_row_virtual(const Parts& p, const ResolvedEnd& a,
                                              const ResolvedEnd& b) {
  const auto [first, second, k1, k2] = in_order(p, a, b);
  const auto r1 = virtual_end_of(p, first, 0), r2 = virtual_end_of(p, second, 0);
  if (r1 && r2) {
    // Two ends in different lists, or in one row, are not treated as crossing rows.
    if (r1->list != r2->list || r1->row_index == r2->row_index) return std::nullopt;
    return CrossRows{r1->list, std::min(r1->row_index, r2->row_index),
                     std::max(r1->row_index, r2->row_index)};
  }
  // Only the first end lies in a row, so the selection leaves the list downwards and covers it
  // from that row to its last. The test for an empty list keeps count() - 1 from wrapping around.
  if (r1) {
    const VirtualList* list = list_in(p, r1->list);
    if (!list || list->count() == 0) return std::nullopt;
    return CrossRows{r1->list, r1->row_index, list->count() - 1};
  }
  // The selection enters the list from above, so it covers the rows from 0 to the second end's.
  if (r2) return CrossRows{r2->list, 0, r2->row_index};
  for (const auto& [path, list] : p.scrolling.virtual_lists) {
    if (list.count() == 0) continue;
    const std::optional<std::uint32_t> node = live(p, path);
    if (!node) continue;
    // Neither end lies in a row, so a live list between them is sought, and the first one met is
    // taken whole. A list at node 5 has l2 = 10: a second end at node 6 has key 12, and 11 < 12
    // puts the list before it, while an end on the list node itself has key 10 and does not.
    const std::uint64_t l2 = 2 * std::uint64_t{*node};
    const bool before_second = k2[1] == 0 && k2[2] == 0 ? l2 + 1 < k2[0] : l2 < k2[0];
    if (l2 >= k1[0] && before_second) return CrossRows{path, 0, list.count() - 1};
  }
  return std::nullopt;
}

std::optional<std::uint64_t> mounted_row_hash(const Parts& p, std::string_view list,
                                              std::string_view row_key, std::string_view group) {
  const std::optional<std::uint32_t> l = live(p, list);
  if (!l) return std::nullopt;
  const std::vector<types::Node>& nodes = p.nodes();
  std::optional<std::uint32_t> row;
  // The row is the list's direct child whose path is the list's path, a slash and the row key.
  // Comparing the length first makes the prefix and suffix tests an exact match, and keeps the
  // index of the slash in range.
  for (std::uint32_t i = *l + 1; i < nodes.size() && !row; ++i) {
    const std::string& path = nodes[i].path;
    if (nodes[i].parent == *l && path.size() == list.size() + 1 + row_key.size() &&
        path.starts_with(list) && path[list.size()] == '/' && path.ends_with(row_key))
      row = i;
  }
  if (!row) return std::nullopt;
  // A mounted row without texts in the group still gets a value, the hash of no input; only a row
  // that is not found gives none. Paths go in beside the contents, so a text that changes its path
  // changes the fingerprint.
  Fx fx;
  for (std::uint32_t i = *row, end = subtree_end(nodes, *row); i < end; ++i) {
    if (!is_selectable(p, i) || p.exiting(i) || p.blocked(i)) continue;
    const std::optional<std::uint32_t> g = group_of(p, i);
    if (!g || nodes[*g].path != group) continue;
    fold(fx, nodes[i].path);
    fold(fx, content_of(p, i));
  }
  return fx.finish();
}

// Covers only what lies strictly between the ends, since the end texts themselves are checked by
// `kept`. Without a group or with equal ends there is nothing between, and the result is 0.
std::uint64_t between_hash_ends(const Parts& p, const ResolvedEnd& a, const ResolvedEnd& b) {
  const std::optional<std::string> group = end_group_path(p, a);
  if (!group || a == b) return 0;
  const auto [first, second, k1, k2] = in_order(p, a, b);
  const std::vector<types::Node>& nodes = p.nodes();
  Fx fx;
  if (const std::optional<CrossRows> cross = is_cross_row_virtual(p, first, second)) {
    // Texts around the list by content; its rows by key only, mounted or not.
    const std::optional<std::uint32_t> g = live(p, *group), l = live(p, cross->list);
    if (g && l) {
      const std::uint32_t list_end = subtree_end(nodes, *l);
      for (std::uint32_t i = *g + 1, end = subtree_end(nodes, *g); i < end; ++i) {
        if (i == *l) {
          // Jumps over the list's whole subtree: with the list at 5 and its end at 12, i becomes
          // 11 and the loop's increment leads to 12.
          i = list_end - 1;
          continue;
        }
        if (!member(p, i, *g)) continue;
        const TreeOrder k = tree_order(p, ResolvedEnd{i});
        if (!(k1 < k && k < k2)) continue;
        fold(fx, nodes[i].path);
        fold(fx, content_of(p, i));
      }
    }
    // Keys alone do not depend on which rows are mounted, so scrolling leaves the hash as it was,
    // while a row added, removed or reordered in the span changes it. The contents of mounted rows
    // are checked through row_hashes.
    if (const VirtualList* list = list_in(p, cross->list); list && cross->last < list->count()) {
      fx.write(cross->last - cross->first + 1);
      for (std::size_t r = cross->first; r <= cross->last; ++r) fold(fx, list->keys()[r]);
    }
    return fx.finish();
  }
  // Two recorded ends that cross no rows: the records of the first end's row in the same group
  // count, by their order strictly between the two.
  if (first.offscreen() && second.offscreen() && first.list == second.list) {
    const auto& r1 = offscreen_text(first);
    const auto& r2 = offscreen_text(second);
    for (const auto& r : first.list->selection.texts) {
      if (r.row_key != r1.row_key || r.group != group || r.order <= r1.order || r.order >= r2.order)
        continue;
      fold(fx, r.key_path);
      fold(fx, r.text());
    }
    return fx.finish();
  }
  // Two mounted ends take the group's texts between them in node order. A pair of one mounted and
  // one recorded end adds nothing and gets the hash of no input.
  if (!first.offscreen() && !second.offscreen()) {
    const std::optional<std::uint32_t> g = group_of(p, first.node);
    if (!g) return fx.finish();
    for (std::uint32_t i = std::min(first.node, second.node) + 1;
         i < std::max(first.node, second.node); ++i) {
      if (!member(p, i, *g)) continue;
      fold(fx, nodes[i].path);
      fold(fx, content_of(p, i));
    }
  }
  return fx.finish();
}

bool selection_spans_unmounted(const Parts& p) {
  const std::optional<ResolvedEnd> a = selection_holder_end(p);
  const std::optional<ResolvedEnd> f = a ? focus_holder_end(p, *a) : std::nullopt;
  if (!a || !f) return false;
  // An off-screen end is itself unmounted, so no list needs to be looked at.
  if (a->offscreen() || f->offscreen()) return true;
  if (a->node == f->node) return false;
  const TreeOrder lo = tree_order(p, ResolvedEnd{std::min(a->node, f->node)});
  const TreeOrder hi = tree_order(p, ResolvedEnd{std::max(a->node, f->node)});
  for (const auto& [path, list] : p.scrolling.virtual_lists) {
    const std::size_t n = list.count();
    // An empty list, or one whose window covers all its rows, has nothing unmounted.
    if (n == 0 || (list.start == 0 && list.end >= n)) continue;
    const std::optional<std::uint32_t> l = live(p, path);
    if (!l) continue;
    const std::uint64_t m = 2 * std::uint64_t{*l} + 1;
    const auto inside = [&](std::uint64_t row) {
      const TreeOrder k{m, row, 0};
      return at_or_before(lo, k) && at_or_before(k, hi);
    };
    // Row 0 stands for the rows before the window, row n - 1 for those after it. With a list at
    // node 5 showing rows 10 to 20 of 100 and ends at nodes 3 and 40, the probe (11, 0, 0) lies
    // between 6 and 80, so the answer is true.
    if (list.start > 0 && inside(0)) return true;
    if (list.end < n && inside(n - 1)) return true;
  }
  return false;
}

// The missing anchor is what marks that nothing is held. Saved texts, indices, the hash between
// the ends and the last press stay behind, so a click count can go on.
void clear_held(Held& held) {
  held.anchor.reset();
  held.focus.reset();
  held.anchor_row.reset();
  held.focus_row.reset();
  held.row_hashes.clear();
  held.selecting = false;
}

void sync_selection_pins(WindowState& rt) {
  Held& h = rt.input.held;
  // With nothing held no list has a row to keep, so pins, records and copy handlers all go.
  if (!h.anchor) {
    for (auto& [path, list] : rt.scrolling.virtual_lists) {
      list.pinned_keys.clear();
      list.selection.texts.clear();
      list.selection.copy_handlers.clear();
    }
    return;
  }
  {
    const Parts p = parts_of(rt);
    // The row forms are renewed only while the anchor holds. Otherwise the old ones stay and their
    // rows remain pinned below.
    if (const std::optional<ResolvedEnd> a = selection_holder_end(p)) {
      h.anchor_row = virtual_end_of(p, *a, h.anchor_index);
      const std::optional<ResolvedEnd> f = h.focus ? focus_holder_end(p, *a) : std::nullopt;
      h.focus_row = f ? virtual_end_of(p, *f, h.focus_index) : std::nullopt;
    }
  }
  for (auto& [path, list] : rt.scrolling.virtual_lists) {
    list.pinned_keys.clear();
    if (h.anchor_row && h.anchor_row->list == path)
      list.pinned_keys.push_back(h.anchor_row->row_key);
    // Both ends in one row pin its key once.
    if (h.focus_row && h.focus_row->list == path &&
        std::ranges::find(list.pinned_keys, h.focus_row->row_key) == list.pinned_keys.end())
      list.pinned_keys.push_back(h.focus_row->row_key);
    // Records of rows that are no longer pinned are dropped. This shifts the remaining ones, so an
    // end resolved before this call must be resolved again.
    std::erase_if(list.selection.texts, [&](const virtual_selection::OffscreenText& r) {
      return std::ranges::find(list.pinned_keys, r.row_key) == list.pinned_keys.end();
    });
  }
}

void seal_between(WindowState& rt) {
  // Runs before the ends are resolved, since it may remove records that a resolved end would point
  // into.
  sync_selection_pins(rt);
  Held& h = rt.input.held;
  h.row_hashes.clear();
  const Parts p = parts_of(rt);
  const std::optional<ResolvedEnd> a = selection_holder_end(p);
  const std::optional<ResolvedEnd> f = a ? focus_holder_end(p, *a) : std::nullopt;
  if (!a || !f) {
    // Ends that do not hold leave 0 and no row fingerprints.
    h.between_hash = 0;
  } else {
    h.between_hash = between_hash_ends(p, *a, *f);
    if (const std::optional<std::string> group = end_group_path(p, *a)) {
      each_mounted_row_between(p, *a, *f, *group, [&](const std::string& key, std::uint64_t fp) {
        h.row_hashes.insert_or_assign(key, fp);
        return true;
      });
    }
  }
  remember_pick(p, h);
}

// An anchor that does not resolve leaves the earlier pick in place. A text outside any group is
// remembered by its own path.
void remember_pick(const Parts& p, Held& held) {
  const std::optional<ResolvedEnd> a = selection_holder_end(p);
  if (!a) return;
  std::optional<std::string> group = end_group_path(p, *a);
  held.picked = group ? std::move(group) : end_path(p, *a);
}

void select_span_ends(WindowState& rt, const ResolvedEnd& s, const ResolvedEnd& f) {
  Held& h = rt.input.held;
  const Parts p = parts_of(rt);
  h.anchor = end_path(p, s);
  h.anchor_text = std::string(end_content(p, s));
  h.anchor_index = h.unit_start = 0;
  h.unit = 0;
  h.selecting = false;
  // The selection runs from the start of `s` to the end of `f`. For a single text "hello" the
  // anchor is 0 and both focus_index and unit_end are 5; with two texts the focus takes the length
  // of its own.
  if (f != s) {
    h.focus.emplace(end_path(p, f), std::string(end_content(p, f)));
    h.focus_index = static_cast<std::uint32_t>(h.focus->second.size());
    h.unit_end = 0;
  } else {
    h.focus.reset();
    h.focus_index = h.unit_end = static_cast<std::uint32_t>(h.anchor_text.size());
  }
  // The ends may point into records that seal_between removes, so everything needed from them is
  // copied into the held state first.
  h.anchor_row = virtual_end_of(p, s, 0);
  h.focus_row = f != s ? virtual_end_of(p, f, h.focus_index) : std::nullopt;
  seal_between(rt);
}

bool rebound(WindowState& rt) {
  Held& h = rt.input.held;
  const Parts p = parts_of(rt);
  bool moved = false;
  // Needs a held anchor, which is dereferenced below. An anchor with a row form is not searched
  // for by path, as its row key identifies it even while it is unmounted.
  if (!selection_holder_end(p) && !h.anchor_row) {
    const std::size_t index = std::max({h.anchor_index, h.focus_index, h.unit_end});
    if (const std::optional<std::uint32_t> c = candidate(p, *h.anchor, h.anchor_text, index)) {
      // The old path is passed as a view into the held anchor, so this must come before the anchor
      // is overwritten.
      move_heard(p, rt.input.heard, *h.anchor, *c);
      h.anchor = p.nodes()[*c].path;
      moved = true;
    }
  }
  // Resolves the anchor anew, because it may just have moved and the focus is judged against its
  // group and order.
  if (const std::optional<ResolvedEnd> a = selection_holder_end(p);
      a && h.focus && !h.focus_row && !focus_holder_end(p, *a)) {
    if (const std::optional<std::uint32_t> c =
            candidate(p, h.focus->first, h.focus->second, h.focus_index)) {
      h.focus->first = p.nodes()[*c].path;
      moved = true;
    }
  }
  return moved;
}

void prune_text_selection(WindowState& rt) {
  Held& h = rt.input.held;
  if (!h.anchor) return;
  const bool moved = rebound(rt);
  const bool kept_all = [&] {
    const Parts p = parts_of(rt);
    const std::optional<ResolvedEnd> a = selection_holder_end(p);
    const std::optional<ResolvedEnd> f = a ? focus_holder_end(p, *a) : std::nullopt;
    if (!a || !f) return false;
    // Paths are part of the hash, so a rebound end can change it without any text having changed.
    // It is therefore taken afresh from the current tree.
    if (moved) h.between_hash = between_hash_ends(p, *a, *f);
    // Without a separate focus both ends lie in one text, and there is nothing between them to
    // compare.
    if (h.focus) {
      if (between_hash_ends(p, *a, *f) != h.between_hash) return false;
      bool same = true;
      if (const std::optional<std::string> group = end_group_path(p, *a)) {
        each_mounted_row_between(p, *a, *f, *group, [&](const std::string& key, std::uint64_t fp) {
          const auto had = h.row_hashes.find(key);
          // A row without a fingerprint came into view after sealing, so its present state becomes
          // the reference for later calls. A known row must match, and the first that differs ends
          // the walk.
          if (had == h.row_hashes.end()) {
            h.row_hashes.emplace(key, fp);
          } else if (had->second != fp) {
            same = false;
          }
          return same;
        });
      }
      if (!same) return false;
    }
    // The held ends follow the current tree.
    if (end_path(p, *a) != *h.anchor) h.anchor = end_path(p, *a);
    // Takes the whole current text, including bytes behind the selected part that `kept` did not
    // compare. The byte indices need no change, since the text up to them is the same.
    if (end_content(p, *a) != h.anchor_text) h.anchor_text = std::string(end_content(p, *a));
    if (*f != *a && h.focus) {
      if (end_path(p, *f) != h.focus->first) h.focus->first = end_path(p, *f);
      if (end_content(p, *f) != h.focus->second) h.focus->second = std::string(end_content(p, *f));
    }
    return true;
  }();
  // Clearing comes first: with the anchor gone, the sync then releases the pins and records in
  // each list.
  if (!kept_all) clear_held(h);
  sync_selection_pins(rt);
}

}  // namespace quarl::runtime::selectable
