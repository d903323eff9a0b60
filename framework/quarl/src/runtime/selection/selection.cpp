// Handlers' selection requests applied to the held selection, also in rows that are not mounted.
#include "runtime/selection/selection.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "edit/text_edit.h"
#include "el/tx.h"
#include "el/virtual_list.h"
#include "flight/select.h"
#include "runtime/selection/collect.h"
#include "runtime/selection/model.h"
#include "runtime/selection/rebind.h"
#include "runtime/selection/text_selection.h"
#include "runtime/state/action.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::selectable {
namespace {

using el::tx::SelectRequest;
using el::virtual_list::VirtualList;
using virtual_selection::OffscreenText;

// Leaves out is_selectable on purpose of the callers: a span request may name any element, so text
// lookups add that check themselves.
bool qualifies(const Parts& p, std::uint32_t i) { return !p.exiting(i) && !p.blocked(i); }

// The counterpart for captured records of the named() check on mounted nodes: the full key path
// matches, or flight::selects accepts the path and the record's own key, if it has one.
bool names_record(std::string_view key, const OffscreenText& r) {
  return r.key_path == key ||
         flight::selects(key, r.key_path,
                         r.key ? std::optional<std::string_view>(*r.key) : std::nullopt);
}

// start..max(start, end), each within the text and on a character start.
std::pair<std::uint32_t, std::uint32_t> clamped_range(std::string_view text,
                                                      const SelectRequest& r) {
  // A reversed request is not swapped but collapses at its start: 8..3 in a text of 20 ASCII
  // characters gives 8..8.
  return {edit::TextEdit::clamp_char_boundary(text, r.start),
          edit::TextEdit::clamp_char_boundary(text, std::max(r.start, r.end))};
}

// The range `a..b` of one text, both ends in it.
void hold_range(WindowState& rt, std::string path, std::string text, std::uint32_t a,
                std::uint32_t b, std::optional<virtual_selection::VirtualEnd> row) {
  // Path and text come in by value, so they stay valid while sealing re-pins rows. A reset focus
  // means that the anchor's text holds both ends, and selecting goes false because a request is no
  // drag. seal_between runs last, as it fingerprints the ends set here.
  Held& h = rt.input.held;
  h.anchor = std::move(path);
  h.anchor_text = std::move(text);
  h.anchor_index = h.unit_start = a;
  h.focus_index = h.unit_end = b;
  h.unit = 0;
  h.focus.reset();
  h.anchor_row = std::move(row);
  h.focus_row.reset();
  h.selecting = false;
  seal_between(rt);
}

// The view points into the node's path, so it must not outlive the current tree.
std::optional<std::string_view> group_path_of(const Parts& p, std::uint32_t i) {
  const std::optional<std::uint32_t> g = group_of(p, i);
  if (!g) return std::nullopt;
  return p.nodes()[*g].path;
}

// The rows outside the window that a request may name: those keyed by one of its segments, else
// the first 10,000.
std::vector<std::size_t> candidate_rows(const VirtualList& list, std::string_view key) {
  std::vector<std::size_t> out;
  // Looks up each segment as a row key: "list/row7/title" tries "list", "row7" and "title". The
  // bound is inclusive so that an empty last segment is tried too; after it, at is size + 1 and
  // the loop ends.
  for (std::size_t at = 0; at <= key.size();) {
    std::size_t slash = key.find('/', at);
    if (slash == std::string_view::npos) slash = key.size();
    const std::optional<std::size_t> i = list.index_of(key.substr(at, slash - at));
    // Rows in start..end are mounted and were already searched as nodes; a key that appears in two
    // segments is taken once.
    if (i && (*i < list.start || *i >= list.end) && std::ranges::find(out, *i) == out.end())
      out.push_back(*i);
    at = slash + 1;
  }
  std::ranges::sort(out);
  if (!out.empty()) return out;
  // The cap counts rows taken, not rows passed over, so the mounted window does not use it up.
  for (std::size_t i = 0; i < list.count() && out.size() < virtual_selection::kBuiltRowCap; ++i) {
    if (i < list.start || i >= list.end) out.push_back(i);
  }
  return out;
}

}  // namespace

void select_unmounted_request(WindowState& rt, const SelectRequest& request) {
  if (request.kind == SelectRequest::Kind::Clear) return;
  // The paths are collected first and each list is looked up again by path, because building and
  // pinning rows works on the same window state that holds the lists.
  std::vector<std::string> lists;
  {
    const Parts p = parts_of(rt);
    for (const auto& [path, list] : rt.scrolling.virtual_lists) {
      if (virtual_list_allowed(p, path)) lists.push_back(path);
    }
  }
  for (const std::string& path : lists) {
    const auto found = rt.scrolling.virtual_lists.find(path);
    if (found == rt.scrolling.virtual_lists.end()) continue;
    const VirtualList& list = found->second;
    for (const std::size_t row : candidate_rows(list, request.key)) {
      std::vector<OffscreenText> texts;
      virtual_selection::CopyHandlers handlers;
      // The row is built only to read its texts; it is pinned further down, once one of them
      // matches, so rows searched in vain leave no pin.
      build_unmounted_row(rt, path, row, texts, handlers);
      if (request.kind == SelectRequest::Kind::Range) {
        const auto r = std::ranges::find_if(
            texts, [&](const OffscreenText& t) { return names_record(request.key, t); });
        if (r == texts.end()) continue;
        const auto [a, b] = clamped_range(r->text(), request);
        // Pinning must come before resolve_end, which finds an off-screen end among the list's
        // captured records. r stays valid because it points into the local texts, not into those
        // records.
        pin_offscreen_row(rt, path, row);
        const Parts p = parts_of(rt);
        if (const std::optional<ResolvedEnd> end = resolve_end(p, r->key_path, std::nullopt))
          hold_range(rt, r->key_path, std::string(r->text()), a, b, virtual_end_of(p, *end, a));
        return;
      }
      const std::string row_path = path + "/" + list.keys()[row];
      // A request that names the row itself takes all of its texts; otherwise only the texts it
      // names count.
      const bool whole_row =
          request.key == row_path || flight::selects(request.key, row_path, list.keys()[row]);
      std::vector<const OffscreenText*> counting;
      for (const OffscreenText& t : texts) {
        if (whole_row || names_record(request.key, t)) counting.push_back(&t);
      }
      if (counting.empty()) continue;
      const OffscreenText* start = counting.front();
      const OffscreenText* finish = start;
      // A selection does not leave its group: with texts in groups g, h, g the span runs from the
      // first to the third, and a start without a group is selected alone.
      if (start->group) {
        for (const OffscreenText* t : counting) {
          if (t->group == start->group) finish = t;
        }
      }
      const std::string start_path = start->key_path, finish_path = finish->key_path;
      pin_offscreen_row(rt, path, row);
      const Parts p = parts_of(rt);
      const std::optional<ResolvedEnd> s = resolve_end(p, start_path, std::nullopt);
      const std::optional<ResolvedEnd> f = resolve_end(p, finish_path, std::nullopt);
      if (s && f) select_span_ends(rt, *s, *f);
      return;
    }
  }
}

std::optional<std::pair<ResolvedEnd, ResolvedEnd>> virtual_span_under(WindowState& rt,
                                                                      std::uint32_t t) {
  const std::vector<types::Node>& nodes = rt.layout.nodes;
  if (t >= nodes.size() || rt.scrolling.virtual_lists.empty()) return std::nullopt;
  const std::uint32_t t_end = subtree_end(nodes, t);
  std::optional<std::uint32_t> l;
  std::string list_path;
  // Takes the first list in tree order that has rows, t itself included; a list without rows
  // cannot give an end.
  for (std::uint32_t i = t; i < t_end && !l; ++i) {
    const auto found = rt.scrolling.virtual_lists.find(nodes[i].path);
    if (found != rt.scrolling.virtual_lists.end() && found->second.count() > 0) {
      l = i;
      list_path = nodes[i].path;
    }
  }
  if (!l) return std::nullopt;
  {
    const Parts p = parts_of(rt);
    if (!live(p, list_path)) return std::nullopt;
  }
  const VirtualList& list = rt.scrolling.virtual_lists.at(list_path);
  const std::uint32_t list_end = subtree_end(nodes, *l);
  // The group that bounds the span: t itself when it is one, else the nearest one around it.
  // Without either, the start may be any text and then sets the group for the finish.
  std::optional<std::string> group;
  {
    const Parts p = parts_of(rt);
    if (nodes[t].selection_group) {
      group = nodes[t].path;
    } else if (const std::optional<std::string_view> g = group_path_of(p, t)) {
      group = std::string(*g);
    }
  }
  const auto fits = [&](const Parts& p, std::uint32_t i, const std::optional<std::string>& g) {
    return is_selectable(p, i) && qualifies(p, i) && (!g || group_path_of(p, i) == *g);
  };
  // The first or last text of a row: a mounted row's node, else a record of the row built off
  // screen (the row is pinned then). Gives the text's key path.
  const auto row_end = [&](std::size_t r, bool last,
                           const std::optional<std::string>& g) -> std::optional<std::string> {
    const std::string& key = list.keys()[r];
    // Rows of the window have nodes and are read from the tree; the others have to be built to
    // learn which texts they hold.
    if (r >= list.start && r < list.end) {
      const Parts p = parts_of(rt);
      const std::string row_path = list_path + "/" + key;
      std::optional<std::uint32_t> hit;
      for (std::uint32_t i = *l + 1; i < list_end; ++i) {
        const std::string& path = nodes[i].path;
        // The character after the prefix must be a slash, or row "list/1" would also claim the
        // nodes of "list/10".
        const bool in_row =
            path == row_path || (path.size() > row_path.size() && path.starts_with(row_path) &&
                                 path[row_path.size()] == '/');
        if (!in_row || !fits(p, i, g)) continue;
        hit = i;
        // The first hit is enough for a start; for a finish the walk goes on, so that the last hit
        // stands. The loop over built records below works the same way.
        if (!last) break;
      }
      if (!hit) return std::nullopt;
      return nodes[*hit].path;
    }
    std::vector<OffscreenText> texts;
    virtual_selection::CopyHandlers handlers;
    build_unmounted_row(rt, list_path, r, texts, handlers);
    std::optional<std::string> hit;
    for (const OffscreenText& rec : texts) {
      if (g && rec.group != *g) continue;
      hit = rec.key_path;
      if (!last) break;
    }
    // Pinned only on a hit, so that the record can be resolved at the end while rows without a
    // fitting text are let go.
    if (hit) pin_offscreen_row(rt, list_path, r);
    return hit;
  };
  // 5. The start: a text before the list, else the first row that gives one.
  std::optional<std::string> start;
  {
    const Parts p = parts_of(rt);
    for (std::uint32_t i = t; i < *l && !start; ++i) {
      if (fits(p, i, group)) start = nodes[i].path;
    }
  }
  // Runs from the top and stops at the first row with a text, so rows without one cost a build
  // each when they are off screen.
  for (std::size_t r = 0; r < list.count() && !start; ++r) start = row_end(r, false, group);
  if (!start) return std::nullopt;
  // 6. The finish, in the same group.
  std::optional<std::string> finish_group = group;
  if (!finish_group) {
    const Parts p = parts_of(rt);
    if (const std::optional<ResolvedEnd> s = resolve_end(p, *start, std::nullopt))
      finish_group = end_group_path(p, *s);
  }
  std::optional<std::string> finish;
  // A start without a group is a scope of its own, so the span is that single text.
  if (!finish_group) {
    finish = start;
  } else {
    {
      const Parts p = parts_of(rt);
      // Each fitting text after the list overwrites the one before, which leaves the last; only
      // when there is none do the rows get searched, from the bottom up.
      for (std::uint32_t i = list_end; i < t_end; ++i) {
        if (fits(p, i, finish_group)) finish = nodes[i].path;
      }
    }
    // The test reads r before lowering it, so row 0 is visited and the unsigned index is not used
    // after it wraps.
    for (std::size_t r = list.count(); r-- > 0 && !finish;) finish = row_end(r, true, finish_group);
    if (!finish) return std::nullopt;
  }
  // 7. Found again: pinning refilled the records.
  const Parts p = parts_of(rt);
  const std::optional<ResolvedEnd> s = resolve_end(p, *start, std::nullopt);
  const std::optional<ResolvedEnd> f = resolve_end(p, *finish, std::nullopt);
  if (!s || !f) return std::nullopt;
  return std::pair{*s, *f};
}

void apply_select_request(WindowState& rt, const SelectRequest& request, bool quiet) {
  const std::vector<types::Node>& nodes = rt.layout.nodes;
  // The first node in tree order that answers to the key wins; exiting and blocked nodes are
  // passed over, so a later one with the same key can be found.
  const auto named = [&](const Parts& p) -> std::optional<std::uint32_t> {
    for (std::uint32_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].named(request.key) && qualifies(p, i)) return i;
    return std::nullopt;
  };
  switch (request.kind) {
    case SelectRequest::Kind::Range: {
      const Parts p = parts_of(rt);
      const std::optional<std::uint32_t> at = named(p);
      // A named node that is not a selectable text also sends the request on to the unmounted
      // rows.
      if (!at || !is_selectable(p, *at)) {
        select_unmounted_request(rt, request);
        break;
      }
      const std::string_view text = content_of(p, *at);
      const auto [a, b] = clamped_range(text, request);
      hold_range(rt, nodes[*at].path, std::string(text), a, b, std::nullopt);
      break;
    }
    case SelectRequest::Kind::Span: {
      const std::optional<std::uint32_t> e = named(parts_of(rt));
      if (!e) {
        select_unmounted_request(rt, request);
        break;
      }
      // Tried first because the walks below see mounted nodes only and would end the span at the
      // edge of the list's window.
      if (const auto span = virtual_span_under(rt, *e)) {
        select_span_ends(rt, span->first, span->second);
        break;
      }
      const Parts p = parts_of(rt);
      // When group_texts gives nothing, control falls through to the plain walk over the subtree.
      if (nodes[*e].selection_group) {
        const std::vector<std::uint32_t> texts = group_texts(p, *e);
        if (!texts.empty()) {
          select_span_ends(rt, ResolvedEnd{texts.front()}, ResolvedEnd{texts.back()});
          break;
        }
      }
      const std::uint32_t end = subtree_end(nodes, *e);
      std::optional<std::uint32_t> start;
      for (std::uint32_t i = *e; i < end && !start; ++i) {
        if (is_selectable(p, i) && qualifies(p, i)) start = i;
      }
      if (!start) break;
      // Ends at the last text in the start's group, stepping over texts of other groups; without a
      // group the start is also the finish.
      std::uint32_t finish = *start;
      if (const std::optional<std::uint32_t> g = group_of(p, *start)) {
        for (std::uint32_t i = *start + 1; i < end; ++i) {
          if (is_selectable(p, i) && qualifies(p, i) && group_of(p, i) == g) finish = i;
        }
      }
      select_span_ends(rt, ResolvedEnd{*start}, ResolvedEnd{finish});
      break;
    }
    case SelectRequest::Kind::Clear:
      clear_held(rt.input.held);
      // Runs after the ends are cleared, since pins follow the ends: the rows that were held for
      // them are released.
      sync_selection_pins(rt);
      break;
  }
  // The returned actions are dropped on purpose, but the call still records the stamp and each
  // watcher's view, so the next look does not report this change.
  if (quiet) selectable::selection_changes(rt);
}

}  // namespace quarl::runtime::selectable
