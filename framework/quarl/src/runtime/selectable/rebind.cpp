/*
 * Keeps a text selection attached to the node tree while nodes are re-keyed, edited or removed.
 * Sealing a selection stores a hash of the group members lying between its two ends. Pruning later
 * resolves both ends again, moves an end that no longer resolves to a single matching node, and
 * compares that hash with the tree as it now stands. A mismatch or an unresolved end drops the
 * selection; otherwise the stored paths, texts and virtual row pins are brought up to date.
 */
#include "runtime/selectable/rebind.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "quarl_base/fx.h"
#include "runtime/state/input.h"
#include "runtime/state/layout.h"
#include "runtime/types.h"

namespace quarl::runtime::selectable {
namespace {

// The one selectable node the saved end could have become; none when none or several qualify.
std::optional<std::uint32_t> candidate(const Parts& p, std::string_view path,
                                       std::string_view saved, std::size_t index) {
  std::optional<std::uint32_t> found;
  for (std::uint32_t i = 0; i < p.nodes().size(); ++i) {
    const types::Node& n = p.nodes()[i];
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
  // Old path and new node climb together until either runs out: for the old path "list/a/text",
  // the entry for "list/a/text" goes to the new node, "list/a" to its parent and "list" to its
  // grandparent.
  auto& told = heard.told;
  std::optional<std::uint32_t> at = to;
  for (std::string_view from = old_path; at; at = p.nodes()[*at].parent) {
    const auto it =
        std::ranges::find(told, from, [](const auto& r) { return std::string_view(r.first); });
    if (it != told.end()) {
      // The value is moved out first because erasing invalidates the iterator. An entry already
      // stored under the new path is then dropped, so the moved one is the only one there.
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

}  // namespace

std::uint64_t between_hash_ends(const Parts& p, const ResolvedEnd& a, const ResolvedEnd& b) {
  // Zero stands for nothing in between: both ends are the same, or the first has no group.
  if (a == b || !end_group_path(p, a)) return 0;
  const bool forward = tree_order(p, a) < tree_order(p, b);
  const std::uint32_t first = forward ? a.node : b.node, second = forward ? b.node : a.node;
  const std::optional<std::uint32_t> group = group_of(p, first);
  Fx fx;
  if (!group) return fx.finish();
  // The end nodes themselves are left out: for nodes 4 and 9, only group members among 5 to 8 are
  // hashed. An edit inside an end node therefore does not change the hash.
  for (std::uint32_t i = std::min(first, second) + 1; i < std::max(first, second); ++i) {
    if (!member(p, i, *group)) continue;
    fx.write_str(p.nodes()[i].path);
    fx.write_str(content_of(p, i));
  }
  return fx.finish();
}

// Texts, indices, between_hash and picked keep their values; only the ends, their rows and the
// selecting flag go.
void clear_held(Held& held) {
  held.anchor.reset();
  held.focus.reset();
  held.anchor_row.reset();
  held.focus_row.reset();
  held.selecting = false;
}

void sync_selection_pins(const Parts& p, Held& held) {
  if (!held.anchor) return;
  const std::optional<ResolvedEnd> a = selection_holder_end(p);
  // An anchor that does not resolve leaves both rows as they were, whereas an unresolved focus
  // clears focus_row below.
  if (!a) return;
  held.anchor_row = virtual_end_of(p, *a, held.anchor_index);
  const std::optional<ResolvedEnd> f = held.focus ? focus_holder_end(p, *a) : std::nullopt;
  held.focus_row = f ? virtual_end_of(p, *f, held.focus_index) : std::nullopt;
}

void seal_between(const Parts& p, Held& held) {
  sync_selection_pins(p, held);
  held.row_hashes.clear();
  const std::optional<ResolvedEnd> a = selection_holder_end(p);
  const std::optional<ResolvedEnd> f = a ? focus_holder_end(p, *a) : std::nullopt;
  held.between_hash = a && f ? between_hash_ends(p, *a, *f) : 0;
  remember_pick(p, held);
}

void remember_pick(const Parts& p, Held& held) {
  const std::optional<ResolvedEnd> a = selection_holder_end(p);
  if (!a) return;
  std::optional<std::string> group = end_group_path(p, *a);
  // Falls back to the end's own path when it belongs to no group.
  held.picked = group ? std::move(group) : end_path(p, *a);
}

void prune_text_selection(const Parts& p, Held& h, Heard& heard) {
  if (!h.anchor) {
    clear_held(h);
    return;
  }
  // Re-bind ends whose element was re-keyed.
  bool rebound = false;
  if (!selection_holder_end(p) && !h.anchor_row) {
    // The candidate's text is checked against the furthest offset in use: with 3, 12 and 8 that is
    // 12.
    const std::size_t index = std::max({h.anchor_index, h.focus_index, h.unit_end});
    if (const std::optional<std::uint32_t> c = candidate(p, *h.anchor, h.anchor_text, index)) {
      // Must run before the anchor is overwritten, since it reads the old path from it.
      move_heard(p, heard, *h.anchor, *c);
      h.anchor = p.nodes()[*c].path;
      rebound = true;
    }
  }
  // The anchor is resolved again here because the step above may have moved it, and the focus is
  // looked up relative to it.
  if (const std::optional<ResolvedEnd> a = selection_holder_end(p);
      a && h.focus && !h.focus_row && !focus_holder_end(p, *a)) {
    if (const std::optional<std::uint32_t> c =
            candidate(p, h.focus->first, h.focus->second, h.focus_index)) {
      h.focus->first = p.nodes()[*c].path;
      rebound = true;
    }
  }
  const std::optional<ResolvedEnd> a = selection_holder_end(p);
  const std::optional<ResolvedEnd> f = a ? focus_holder_end(p, *a) : std::nullopt;
  // After a rebind the current hash becomes the baseline, so the comparison below passes;
  // otherwise the previously stored hash decides.
  if (rebound && a && f) h.between_hash = between_hash_ends(p, *a, *f);
  // Both ends resolve and nothing between them changed.
  if (!a || !f || (h.focus && between_hash_ends(p, *a, *f) != h.between_hash)) {
    clear_held(h);
    sync_selection_pins(p, h);
    return;
  }
  // The held ends follow the current tree.
  if (end_path(p, *a) != *h.anchor) h.anchor = end_path(p, *a);
  if (end_content(p, *a) != h.anchor_text) h.anchor_text = std::string(end_content(p, *a));
  if (*f != *a && h.focus) {
    if (end_path(p, *f) != h.focus->first) h.focus->first = end_path(p, *f);
    if (end_content(p, *f) != h.focus->second) h.focus->second = std::string(end_content(p, *f));
  }
  // Comes last so that the rows are derived from the updated ends.
  sync_selection_pins(p, h);
}

}  // namespace quarl::runtime::selectable
