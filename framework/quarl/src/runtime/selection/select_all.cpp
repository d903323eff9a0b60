/*
 * Turns select all into one span from the first to the last text of a scope. The scope comes from
 * the held selection's anchor: its group, or the text itself when it has none. Without an anchor
 * it is the last picked scope, or the only one there is. select_all_key works out that scope,
 * finds its two end texts and hands them to select_span_ends, which seals the selection. An anchor
 * in an unmounted row is handled first, since it has no node to start from.
 */
#include "runtime/selection/select_all.h"

#include <optional>
#include <string>
#include <vector>

#include "el/virtual_list.h"
#include "runtime/selection/model.h"
#include "runtime/selection/rebind.h"
#include "runtime/selection/selection.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::selectable {
namespace {

bool open_text(const Parts& p, std::uint32_t i) {
  return is_selectable(p, i) && !p.exiting(i) && !p.blocked(i);
}

// A selectable text's scope: its nearest selection group, else the text itself.
std::uint32_t scope_of(const Parts& p, std::uint32_t i) { return group_of(p, i).value_or(i); }

// The scope without a selection: the last one picked while it still holds text, else the one
// scope every selectable text shares.
std::optional<std::uint32_t> fallback_scope(const Parts& p, const Held& h) {
  const std::vector<types::Node>& nodes = p.nodes();
  if (h.picked) {
    if (const std::optional<std::uint32_t> at = live(p, *h.picked)) {
      if (nodes[*at].selection_group) {
        for (std::uint32_t i = *at + 1, end = subtree_end(nodes, *at); i < end; ++i) {
          if (member(p, i, *at)) return at;
        }
      } else if (open_text(p, *at)) {
        return at;
      }
    }
  }
  // Two texts of different scopes leave the choice open and give none: three texts of one group
  // yield that group, while two texts without a group are already two scopes.
  std::optional<std::uint32_t> scope;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (!open_text(p, i)) continue;
    if (!scope) {
      scope = scope_of(p, i);
    } else if (scope_of(p, i) != *scope) {
      return std::nullopt;
    }
  }
  return scope;
}

}  // namespace

bool select_all_key(WindowState& rt) {
  std::optional<std::uint32_t> scope;
  {
    const Parts p = parts_of(rt);
    const std::optional<ResolvedEnd> anchor = selection_holder_end(p);
    if (anchor && anchor->offscreen()) {
      const virtual_selection::OffscreenText& r = offscreen_text(*anchor);
      if (!r.group) {
        // r refers to a captured record, and the pinning done by select_span_ends may refill
        // those, so the path for the log line is copied first.
        const std::string path = r.key_path;
        select_span_ends(rt, *anchor, *anchor);
        log_input_line(rt.tooling, "select all " + path);
        return true;
      }
      scope = live(p, *r.group);
      if (!scope) {
        // The group lies inside unmounted rows: its first and last captured texts.
        const std::string group = *r.group;
        const auto& texts = anchor->list->selection.texts;
        std::optional<std::uint32_t> first, last;
        for (std::uint32_t k = 0; k < texts.size(); ++k) {
          if (texts[k].group != group) continue;
          if (!first) first = k;
          last = k;
        }
        if (!first) return false;
        select_span_ends(rt, ResolvedEnd{0, anchor->list, *first},
                         ResolvedEnd{0, anchor->list, *last});
        log_input_line(rt.tooling, "select all " + group);
        return true;
      }
    } else if (anchor) {
      scope = scope_of(p, anchor->node);
    } else {
      scope = fallback_scope(p, rt.input.held);
    }
  }
  if (!scope) return false;
  const std::string path = rt.layout.nodes[*scope].path;
  if (rt.layout.nodes[*scope].selection_group) {
    // A group around a virtual list may begin or end in an unmounted row; group_texts below gives
    // node indices, so it can only name mounted texts.
    if (const auto span = virtual_span_under(rt, *scope)) {
      select_span_ends(rt, span->first, span->second);
    } else {
      const std::vector<std::uint32_t> texts = group_texts(parts_of(rt), *scope);
      if (texts.empty()) return false;
      select_span_ends(rt, ResolvedEnd{texts.front()}, ResolvedEnd{texts.back()});
    }
  } else {
    select_span_ends(rt, ResolvedEnd{*scope}, ResolvedEnd{*scope});
  }
  log_input_line(rt.tooling, "select all " + path);
  return true;
}

}  // namespace quarl::runtime::selectable
