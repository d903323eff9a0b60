/*
 * Turns the held selection into what others read from it: a TextSelection for change handlers and
 * plain text for copying. Ranges of mounted texts are cut and joined here; once the selection
 * reaches unmounted rows, collect_virtual_selection takes over. selection_snapshot caches the
 * built view under a stamp of the selection state, and selection_changes uses the same kind of
 * stamp to skip work, then compares views with what each watcher heard last. copy_text lets the
 * nearest copy handler that holds the whole selection replace the text.
 */
#include "runtime/selection/text_selection.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "el/handler_set.h"
#include "el/text_spec.h"
#include "el/tx.h"
#include "runtime/selection/collect.h"
#include "runtime/selection/model.h"
#include "runtime/selection/rebind.h"
#include "runtime/selection/units.h"
#include "runtime/state/action.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::selectable {
namespace {

// The box a node was drawn in when it had an extent, else its laid-out one.
Rect box_of(const WindowState& rt, std::uint32_t i) {
  const types::Node& n = rt.layout.nodes[i];
  if (const PaintRecord* drawn = rt.paint.paint_record(n.id);
      drawn && (drawn->drawn.w > 0 || drawn->drawn.h > 0))
    return drawn->drawn;
  return n.rect;
}

// Paths that differ but are the same by same_keyed_path count as equal, so re-keying an element is
// not reported as a changed selection.
bool same_piece(const SelectedText& a, const SelectedText& b) {
  return a.key == b.key && a.start == b.start && a.end == b.end && a.len == b.len &&
         a.whole == b.whole && a.text == b.text &&
         (a.path == b.path || same_keyed_path(a.path, b.path));
}

bool same_view(const std::shared_ptr<const TextSelection>& a,
               const std::shared_ptr<const TextSelection>& b) {
  // Snapshots are shared, so the pointer test settles the common case before any text is compared.
  // Past it both pointers must be non-null.
  if (a == b) return true;
  if (a->text != b->text || a->backward != b->backward || a->pieces.size() != b->pieces.size())
    return false;
  for (std::size_t k = 0; k < a->pieces.size(); ++k) {
    if (!same_piece(a->pieces[k], b->pieces[k])) return false;
  }
  return true;
}

}  // namespace

// True when node starts above the bottom of before and at or right of its right edge, with half a
// unit of tolerance. After a box at x 0, y 0, 50 wide and 20 high, one at x 50, y 0 is beside it
// (0 < 19.5, 50 >= 49.5), while one at y 20 is below. Only the top of node is tested, so a text
// that starts higher up still counts as beside.
bool side_by_side(const WindowState& rt, std::uint32_t before, std::uint32_t node) {
  const Rect p = box_of(rt, before), c = box_of(rt, node);
  return c.y < p.y + p.h - 0.5f && c.x >= p.x + p.w - 0.5f;
}

SelectedText selected_piece(const WindowState& rt, std::uint32_t node, std::uint32_t start,
                            std::uint32_t end, bool relative, std::uint32_t element) {
  const types::Node& n = rt.layout.nodes[node];
  SelectedText out;
  // A full path unless relative. A relative path is cut below element: "list/row3/title" seen from
  // "list" becomes "row3/title", and element itself keeps an empty path. A node that does not lie
  // below it falls back to its full path.
  if (!relative) {
    out.path = n.path;
  } else if (node != element) {
    const std::string& above = rt.layout.nodes[element].path;
    const bool below =
        n.path.size() > above.size() && n.path.starts_with(above) && n.path[above.size()] == '/';
    out.path = below ? n.path.substr(above.size() + 1) : n.path;
  }
  out.key = n.key;
  out.start = start;
  out.end = end;
  if (n.text) {
    const el::text_spec::TextSpec& spec = **n.text;
    out.text = spec.copy_slice(start, end).value_or(std::string());
    out.len = static_cast<std::uint32_t>(spec.content.view().size());
    // whole is measured against the range trim_uncopied leaves, not against 0..len, so a selection
    // that misses only uncopied content at the edges still counts as whole. An empty range never
    // does.
    const auto [m, o] = trim_uncopied(spec.ranges_a, 0, out.len);
    out.whole = start < end && out.len > 0 && start <= m && end >= o;
  }
  return out;
}

// Texts side by side are joined by a tab, others by a line break: cells A and B on one line with C
// below give "A\tB\nC". No break is added after a piece that already ends in one. A text that
// gives no piece is skipped and does not become the neighbour the next one is compared with.
std::string joined(const WindowState& rt, std::span<const Range> ranges) {
  std::string out;
  std::optional<std::uint32_t> previous;
  for (const auto& [i, a, b] : ranges) {
    const types::Node& n = rt.layout.nodes[i];
    if (!n.text) continue;
    const std::optional<std::string> piece = (*n.text)->copy_slice(a, b);
    if (!piece) continue;
    if (previous) {
      if (side_by_side(rt, *previous, i)) {
        out += '\t';
      } else if (!out.ends_with('\n')) {
        out += '\n';
      }
    }
    out += *piece;
    previous = i;
  }
  return out;
}

// Within one text the indices decide; between two texts their order in the tree does. An end that
// does not resolve, or a collapsed selection, counts as forward.
bool selection_backward(const WindowState& rt) {
  const Parts p = parts_of(rt);
  const std::optional<ResolvedEnd> anchor = selection_holder_end(p);
  const std::optional<ResolvedEnd> focus = anchor ? focus_holder_end(p, *anchor) : std::nullopt;
  if (!anchor || !focus) return false;
  if (*anchor == *focus) return rt.input.held.focus_index < rt.input.held.anchor_index;
  return tree_order(p, *focus) < tree_order(p, *anchor);
}

std::optional<TextSelection> selection(WindowState& rt) {
  // Unmounted rows have no nodes, so selection_ranges could not give their texts.
  if (selection_spans_unmounted(parts_of(rt))) return collect_virtual_selection(rt, std::nullopt);
  const std::vector<Range> ranges = selection_ranges(parts_of(rt));
  if (ranges.empty()) return std::nullopt;
  TextSelection out;
  for (const auto& [i, a, b] : ranges) out.pieces.push_back(selected_piece(rt, i, a, b, false, i));
  out.text = joined(rt, ranges);
  out.backward = selection_backward(rt);
  return out;
}

// What the snapshot and the change check depend on. The node generation is part of it, so a view
// built on an earlier tree is not reused even when the ends are the same.
Stamp stamp_of(const WindowState& rt) {
  const Held& h = rt.input.held;
  return Stamp{rt.layout.node_generation,
               h.anchor,
               h.anchor_index,
               h.focus_index,
               h.focus ? std::optional<std::string>(h.focus->first) : std::nullopt,
               h.selecting};
}

bool same_from(const WindowState& rt, const Stamp& stamp) { return stamp == stamp_of(rt); }

std::optional<std::shared_ptr<const TextSelection>> selection_snapshot(WindowState& rt) {
  if (!rt.input.held.anchor) return std::nullopt;
  std::optional<Snapshot>& cell = *rt.input.selection_snapshot;
  // An empty value is cached as well, so a selection that yields no text is not worked out again
  // until the stamp changes.
  if (cell && same_from(rt, cell->stamp)) return cell->value;
  Snapshot next{stamp_of(rt), std::nullopt};
  if (std::optional<TextSelection> now = selection(rt))
    next.value = std::make_shared<const TextSelection>(std::move(*now));
  cell = std::move(next);
  return cell->value;
}

std::vector<action::Action> selection_changes(WindowState& rt) {
  Heard& heard = rt.input.heard;
  const std::vector<types::Node>& nodes = rt.layout.nodes;
  // 1. Nothing changed since the last look.
  if (heard.stamp && same_from(rt, *heard.stamp)) return {};
  // False only when the last look saw a drag that has ended since. Watchers then hear their view
  // once more even if it is unchanged, so that they learn that selecting is over.
  const bool settle = !(heard.stamp && heard.stamp->selecting && !rt.input.held.selecting);
  // Stored before the early returns below, so a look that finds no listener also counts as done.
  heard.stamp = stamp_of(rt);
  // 2. Nobody listens or listened.
  std::vector<std::uint32_t> watchers;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].handlers->on_selection_change && !subtree_exiting(rt.motion, rt.layout, i))
      watchers.push_back(i);
  }
  // An entry in told means that a watcher was last given a view, so the work goes on even if the
  // selection has left that watcher: it still has to hear that its view is gone.
  if (heard.told.empty() && watchers.empty()) return {};
  // 3-4. The texts the selection touches, and whether a watcher holds one.
  std::vector<std::uint32_t> touched;
  const Parts p = parts_of(rt);
  for (const auto& [i, a, b] : selection_ranges(p)) touched.push_back(i);
  // An end in an unmounted row touches its list.
  if (const std::optional<ResolvedEnd> anchor = selection_holder_end(p)) {
    const std::optional<ResolvedEnd> focus = focus_holder_end(p, *anchor);
    // An off-screen selection that covers nothing touches no list: both ends in the same text with
    // equal indices, or with an index past the end of its content.
    const bool empty_one = focus && *focus == *anchor &&
                           (rt.input.held.anchor_index == rt.input.held.focus_index ||
                            std::max(rt.input.held.anchor_index, rt.input.held.focus_index) >
                                end_content(p, *anchor).size());
    for (const std::optional<ResolvedEnd>& end : {anchor, focus}) {
      if (empty_one || !end || !end->offscreen()) continue;
      const std::optional<std::uint32_t> list = list_node(p, offscreen_text(*end).list);
      if (list && std::ranges::find(touched, *list) == touched.end()) touched.push_back(*list);
    }
  }
  const auto sees = [&](std::uint32_t w) {
    return std::ranges::any_of(touched,
                               [&](std::uint32_t t) { return ancestor_or_self(nodes, w, t); });
  };
  if (heard.told.empty() && std::ranges::none_of(watchers, sees)) return {};
  // 5-7. Each watcher hears its view when it differs from what it heard last.
  std::optional<std::shared_ptr<const TextSelection>> shared;
  // One snapshot serves all watchers: each that holds a touched text gets the whole selection, not
  // just the part inside it.
  if (!touched.empty()) shared = selection_snapshot(rt);
  const bool selecting = rt.input.held.selecting;
  decltype(heard.told) next;
  std::vector<action::Action> out;
  for (const std::uint32_t w : watchers) {
    const std::string& path = nodes[w].path;
    std::optional<std::shared_ptr<const TextSelection>> view;
    if (shared && *shared && sees(w)) view = shared;
    // The exact path is preferred; a re-keyed match is the second choice, so that a watcher keeps
    // its history when its key path changes. The match is erased below so that no second watcher
    // can claim it.
    auto previous = std::ranges::find(heard.told, path, [](const auto& e) { return e.first; });
    if (previous == heard.told.end())
      previous = std::ranges::find_if(
          heard.told, [&](const auto& e) { return same_keyed_path(e.first, path); });
    std::optional<std::shared_ptr<const TextSelection>> had;
    if (previous != heard.told.end()) {
      had = std::move(previous->second);
      heard.told.erase(previous);
    }
    // Neither a view now nor one before: this watcher has nothing to hear.
    if (!view && !had) continue;
    const bool unchanged = view && had && same_view(*view, *had);
    if (!(unchanged && settle)) {
      action::kind::SelectionChange change{path, view, 0};
      change.had_previous = had.has_value() || !view;
      change.selecting = selecting;
      out.emplace_back(std::move(change));
    }
    // Only watchers with a view are remembered, so one whose selection went away hears of it once.
    // Entries of watchers that are gone are dropped with the old list.
    if (view) next.emplace_back(path, *view);
  }
  heard.told = std::move(next);
  return out;
}

namespace {

void say_stopped(CopyStop stop) {
  if (stop == CopyStop::Bytes)
    std::fprintf(stderr, "quarl: copy stopped at %zu bytes\n", virtual_selection::kCopyCap);
  if (stop == CopyStop::Rows)
    std::fprintf(stderr, "quarl: copy stopped at %zu rows\n", virtual_selection::kBuiltRowCap);
}

// A copy that reaches unmounted rows: collected relative to the nearest element with a copy
// handler that holds both ends.
std::optional<std::string> copy_across_rows(WindowState& rt, const Parts& p) {
  const std::optional<ResolvedEnd> a = selection_holder_end(p);
  const std::optional<ResolvedEnd> f = a ? focus_holder_end(p, *a) : std::nullopt;
  if (!a || !f) return std::nullopt;
  // An off-screen end stands for its list's node, which gives the search for a copy handler a
  // place in the tree to start from.
  const auto element_of = [&](const ResolvedEnd& e) -> std::optional<std::uint32_t> {
    return e.offscreen() ? list_node(p, offscreen_text(e).list) : std::optional(e.node);
  };
  const std::optional<std::uint32_t> start = element_of(*a), other = element_of(*f);
  if (!start || !other) return std::nullopt;
  const std::vector<types::Node>& nodes = rt.layout.nodes;
  std::optional<std::uint32_t> element;
  for (std::optional<std::uint32_t> at = start; at && !element; at = nodes[*at].parent) {
    if (nodes[*at].handlers->on_copy && ancestor_or_self(nodes, *at, *other)) element = at;
  }
  CopyStop stop = CopyStop::None;
  std::optional<TextSelection> collected =
      collect_virtual_selection(rt, element, &stop, element.has_value());
  // Reaching a cap is only reported on stderr; whatever was collected up to there is still copied.
  say_stopped(stop);
  if (!collected) return std::nullopt;
  if (element) {
    if (std::optional<std::string> replaced = nodes[*element].handlers->on_copy(*collected))
      return replaced;
  }
  return std::move(collected->text);
}

}  // namespace

std::optional<std::string> copy_text(WindowState& rt) {
  const Parts p = parts_of(rt);
  if (selection_spans_unmounted(p)) return copy_across_rows(rt, p);
  const std::vector<Range> ranges = selection_ranges(p);
  if (ranges.empty()) return std::nullopt;
  std::string text = joined(rt, ranges);
  const std::vector<types::Node>& nodes = rt.layout.nodes;
  const std::uint32_t first = ranges.front()[0], last = ranges.back()[0];
  std::optional<std::uint32_t> element;
  // Climbs from the first selected text to the nearest element whose copy handler also holds the
  // last one, so a handler inside only part of the selection is passed over.
  for (std::optional<std::uint32_t> at = first; at && !element; at = nodes[*at].parent) {
    if (nodes[*at].handlers->on_copy && ancestor_or_self(nodes, *at, last)) element = at;
  }
  // Without a handler an empty text means nothing to copy. With one, the handler is asked even
  // then, as it may supply a text of its own.
  if (!element) {
    if (text.empty()) return std::nullopt;
    return text;
  }
  // The handler sees every text of its element in the selection's group, unselected ones with
  // an empty range.
  const std::optional<std::uint32_t> group = group_of(p, first);
  TextSelection seen;
  for (std::uint32_t i = *element, end = subtree_end(nodes, *element); i < end; ++i) {
    // Without a group the selection lies in a single text, so only that one is shown to the
    // handler.
    const bool in_scope = group ? member(p, i, *group) : i == first;
    if (!in_scope || !is_selectable(p, i) || p.exiting(i) || p.blocked(i)) continue;
    const auto [a, b] = range_in(ranges, i).value_or(std::pair<std::uint32_t, std::uint32_t>{0, 0});
    seen.pieces.push_back(selected_piece(rt, i, a, b, true, *element));
  }
  seen.text = text;
  seen.backward = selection_backward(rt);
  // No answer from the handler keeps the joined text.
  if (std::optional<std::string> replaced = nodes[*element].handlers->on_copy(seen))
    return replaced;
  if (text.empty()) return std::nullopt;
  return text;
}

// The item stays in the menu but is disabled when there is nothing to copy. Its id "copy" is what
// selection_menu_pick compares with.
popup_menu::PopupMenu selection_menu(const std::optional<std::string>& copied) {
  popup_menu::PopupItem copy("copy", "Copy");
  copy.enabled = copied.has_value();
  return popup_menu::PopupMenu{}.item(std::move(copy));
}

popup_menu::Choice selection_menu_pick(std::optional<std::string> copied) {
  // The callback owns the text it was given, so a pick copies that text even if the selection has
  // changed while the menu was open. A menu closed without a pick does nothing.
  return [copied = std::move(copied)](states::States&, std::optional<std::string> picked,
                                      el::tx::Tx& tx) {
    if (picked == "copy" && copied) tx.copy(*copied);
  };
}

}  // namespace quarl::runtime::selectable
