// What the navigation keys do to focus: the Tab move through link stops and the tab order, moves
// inside a focus group (arrows, Home, End, paging, type-select), and Return with the default
// button.
#include "runtime/input/navigation.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "edit/keys.h"
#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "el/tx.h"
#include "runtime/focus/focus.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/routing.h"
#include "runtime/links/links.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

using edit::keys::KeyEvent;
using edit::keys::Named;

bool role_in(std::string_view role, std::initializer_list<std::string_view> roles) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// In these groups only Up and Down step through the members; in the others Left and Right do so
// too.
bool vertical_role(std::string_view r) { return role_in(r, {"menu", "listbox", "list", "tree"}); }
bool paging_role(std::string_view r) { return role_in(r, {"menu", "listbox"}); }
bool type_select_role(std::string_view r) {
  return role_in(r, {"menu", "listbox", "list", "tree", "tablist"});
}
// Stepping past either end of these groups stays on the end member; in the others it wraps round.
bool clamping_role(std::string_view r) { return role_in(r, {"list", "tree", "grid"}); }
bool return_role(std::string_view r) {
  return role_in(r, {"list", "tree", "grid", "menu", "listbox"});
}
// Members of these groups stay in the Tab order even when Tab is limited to inputs and key
// handlers.
bool restricted_tab_role(std::string_view r) {
  return role_in(r, {"list", "tree", "grid", "listbox"});
}

// The links of the node's text: the stops Tab visits inside it.
std::size_t link_stops(const types::Node& n) { return n.text ? (**n.text).links.size() : 0; }

}  // namespace

// Nearest ancestor marked `row_group`. The search starts at the parent, so a group is not its own
// member, and a node inside nested groups belongs to the inner one.
std::optional<std::uint32_t> group(std::span<const types::Node> list, std::uint32_t i) {
  if (i >= list.size()) return std::nullopt;
  for (std::optional<std::uint32_t> at = list[i].parent; at; at = list[*at].parent)
    if (list[*at].focus && list[*at].focus->row_group) return at;
  return std::nullopt;
}

// Reachable focusable nodes and editable inputs whose nearest group is `g`, in node order. The
// positions that group_move, page_item and type_select pass around are indexes into this list, not
// node indexes.
std::vector<std::uint32_t> group_members(const InputState& input, const MotionState& motion,
                                         const LayoutState& layout, std::uint32_t g) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& n = layout.nodes[i];
    const bool candidate = (n.focus && n.focus->focusable) || (n.input && n.input->on_edit);
    if (candidate && focus_order::reachable(input, layout, motion, i) &&
        group(layout.nodes, i) == g)
      out.push_back(i);
  }
  return out;
}

// Moves first between the links inside the focused text, and goes on to the tab order only when
// there is no further link in that direction. Returns whether the key was taken.
bool focus_key(WindowState& w, bool backward, el::tx::Tx& sink) {
  const std::optional<std::uint32_t> at =
      w.input.focus ? routing::node(w.layout, w.motion, *w.input.focus) : std::nullopt;
  if (at && w.input.focused_link) {
    const std::size_t count = link_stops(w.layout.nodes[*at]);
    // The index is checked against the present link count, so one left over from a longer text is
    // not stepped back from.
    if (backward && *w.input.focused_link > 0 && *w.input.focused_link < count) {
      --*w.input.focused_link;
      return true;
    }
    if (!backward && *w.input.focused_link + 1 < count) {
      ++*w.input.focused_link;
      return true;
    }
  }
  std::vector<std::uint32_t> order = focus_order::tab_order(w.input, w.layout, w.motion);
  if (!w.input.full_keyboard_access && !w.input.every_control) {
    // Without full keyboard access or `every_control`, Tab visits only inputs, elements with their
    // own key handler, and members of the groups restricted_tab_role names.
    std::erase_if(order, [&](std::uint32_t i) {
      const types::Node& n = w.layout.nodes[i];
      if (n.input || (n.focus && n.focus->on_key)) return false;
      const std::optional<std::uint32_t> g = group(w.layout.nodes, i);
      return !(g && restricted_tab_role(w.layout.nodes[*g].role));
    });
  }
  // With nowhere to go, an open modal still takes the key, so it does not pass on to a later
  // stage.
  if (order.empty()) return w.input.modal_index.has_value();
  std::optional<std::size_t> here;
  for (std::size_t k = 0; k < order.size() && w.input.focus && !here; ++k)
    if (w.layout.nodes[order[k]].path == *w.input.focus) here = k;
  const std::size_t n = order.size();
  // If the focus is not in the order, Tab enters at the first stop and a backward move at the
  // last. Adding n before subtracting keeps the unsigned value from going below zero: with 4
  // stops, back from 0 is (0 + 4 - 1) % 4 = 3.
  const std::size_t next = !here      ? (backward ? n - 1 : 0)
                           : backward ? (*here + n - 1) % n
                                      : (*here + 1) % n;
  const std::uint32_t to = order[next];
  const std::string path = w.layout.nodes[to].path;
  set_focus(w, path, true);
  sink.scroll_into_view(path);
  const std::size_t stops = link_stops(w.layout.nodes[to]);
  // Going backward enters a text at its last link, so its links are walked in reverse: with 3
  // links, index 2 comes first.
  if (stops > 0) w.input.focused_link = backward ? stops - 1 : 0;
  return true;
}

// Picks a target position q from position p, then focuses it, scrolls it into view and, for some
// targets, presses it. Answers false, leaving focus alone, when the node is in no group or not
// among its members, or when the key neither moves nor matches a label.
bool group_move(WindowState& w, std::uint32_t at, const KeyEvent& event, const Activation& when,
                el::tx::Tx& sink) {
  const std::optional<std::uint32_t> g = group(w.layout.nodes, at);
  if (!g) return false;
  const std::string_view role = w.layout.nodes[*g].role;
  const std::optional<Named> name = event.key.name();
  const bool vertical = vertical_role(role);
  const bool back = name == Named::Up || (!vertical && name == Named::Left);
  const bool forward = name == Named::Down || (!vertical && name == Named::Right);
  const bool paging = (name == Named::PageUp || name == Named::PageDown) && paging_role(role);
  const bool handled = back || forward || paging || name == Named::Home || name == Named::End;

  const std::vector<std::uint32_t> members = group_members(w.input, w.motion, w.layout, *g);
  const auto found = std::find(members.begin(), members.end(), at);
  if (found == members.end()) return false;
  const std::uint32_t n = static_cast<std::uint32_t>(members.size());
  const std::uint32_t p = static_cast<std::uint32_t>(found - members.begin());

  std::uint32_t q = p;
  if (!handled) {
    // Blank text such as a space is not type-select input, so it is left for other stages.
    if (event.key.kind != edit::keys::Key::Kind::Character || !type_select_role(role) ||
        oculet::text::trim(event.key.text.view()).empty())
      return false;
    const std::optional<std::uint32_t> match =
        type_select(w.input, w.motion, w.layout, members, n, p, event.key.text.view());
    if (!match) return false;
    q = *match;
  } else {
    // A navigation key ends the prefix being typed; the next letter starts a new search from
    // there.
    w.input.type_ahead.buffer.clear();
    const types::Node& m = w.layout.nodes[at];
    // The first key after a pointer press focused the member stays on it.
    const bool first_after_press = m.focus && m.focus->highlight && !when.ring && !when.hover_focus;
    if (paging) {
      q = page_item(w, members, n, p, name == Named::PageDown);
    } else if (name == Named::Home) {
      q = 0;
    } else if (name == Named::End) {
      q = n - 1;
    } else if (first_after_press) {
      // The exception is a backward key on a node that is not a `row_member`: it goes to the last
      // member.
      q = back && !(m.focus->row_member) ? n - 1 : p;
    } else if (clamping_role(role)) {
      q = back ? (p == 0 ? 0 : p - 1) : std::min(p + 1, n - 1);
    } else {
      // Wraps round: with 3 members, forward from 2 gives 0 and back from 0 gives 2.
      q = back ? (p + n - 1) % n : (p + 1) % n;
    }
  }

  const types::Node& target = w.layout.nodes[members[q]];
  // Moving onto a tab, a radio or a member of a `group_activates` group also presses it. This
  // holds when q equals p too, as at the end of a clamping group.
  const bool activates = target.role == "tab" || target.role == "radio" ||
                         (w.layout.nodes[*g].focus && w.layout.nodes[*g].focus->group_activates);
  // The handler and path are copied out before set_focus, so the later steps do not depend on
  // `target` still being valid.
  const auto press = activates ? target.handlers->on_press : el::handler_set::Press{};
  const std::string path = target.path;
  set_focus(w, path, true);
  sink.scroll_into_view(path);
  if (press && w.state.has_value()) {
    states::States st = handler_states(w);
    press(st, sink);
  }
  return true;
}

// A page is the height of the nearest scrolling ancestor, and the move goes to the farthest member
// that still fits in one page together with the current one. With no such ancestor the page is
// infinite, so the move reaches the first or last member.
std::uint32_t page_item(const WindowState& w, std::span<const std::uint32_t> members,
                        std::uint32_t n, std::uint32_t p, bool forward) {
  if (n == 0) return p;
  const auto box = [&](std::uint32_t k) { return drawn_box(w.layout, w.paint, members[k]); };
  const auto top = [&](std::uint32_t k) { return double(box(k).y); };
  const auto bottom = [&](std::uint32_t k) { return double(box(k).y) + box(k).h; };
  double page = std::numeric_limits<double>::infinity();
  for (std::optional<std::uint32_t> at = w.layout.nodes[members[p]].parent; at;
       at = w.layout.nodes[*at].parent) {
    if (w.layout.nodes[*at].cold->scroll != types::ScrollViewport::None) {
      page = w.layout.nodes[*at].rect.h;
      break;
    }
  }
  const double reach = page + 0.5;
  if (forward) {
    if (bottom(p) - top(p) > reach) return std::min(p + 1, n - 1);
    std::uint32_t last = p;
    // With rows 20 high, a page of 100 and p = 0, row 4 ends at 100 and fits while row 5 ends at
    // 120 and does not, so the result is 4.
    for (std::uint32_t q = p + 1; q < n && bottom(q) - top(p) <= reach; ++q) last = q;
    // When not even the neighbour fits, the move is still one step, so paging cannot get stuck
    // before the end.
    return last == p ? std::min(p + 1, n - 1) : last;
  }
  std::uint32_t first = p;
  // Starts at p itself and counts down to 0; the test comes before the decrement, so index 0 is
  // still tried.
  for (std::uint32_t q = p + 1; q-- > 0 && bottom(p) - top(q) <= reach;) first = q;
  return first == p ? (p == 0 ? 0 : p - 1) : first;
}

// Adds the typed text to the buffer and returns the position in `members` of the matching label,
// if one is found. Only ASCII case is ignored, and a member without a label counts as an empty
// one. Text that matches nothing stays in the buffer until it expires or a navigation key clears
// it.
std::optional<std::uint32_t> type_select(InputState& input, MotionState& motion,
                                         LayoutState& layout,
                                         std::span<const std::uint32_t> members, std::uint32_t n,
                                         std::uint32_t p, std::string_view typed) {
  InputState::TypeSelect& ts = input.type_ahead;
  // The gap is measured from the previous typed key, not from the start of the prefix, so steady
  // typing keeps extending it.
  if (motion.now - ts.last > 1.0) ts.buffer.clear();
  ts.last = motion.now;
  ts.buffer += oculet::text::ascii_lower(typed);
  const auto label = [&](std::uint32_t k) {
    const types::Node& m = layout.nodes[members[k]];
    return oculet::text::ascii_lower(m.cold->label ? std::string_view(*m.cold->label)
                                                   : std::string_view());
  };
  // One letter pressed again and again cycles through the items that start with it.
  std::string_view rest = ts.buffer;
  std::string first;
  bool repeated = !rest.empty();
  if (!rest.empty()) {
    std::string_view probe = rest;
    oculet::text::next_char(probe);
    first = std::string(rest.substr(0, rest.size() - probe.size()));
    for (std::string_view s = rest; !s.empty() && repeated; s.remove_prefix(first.size()))
      repeated = s.starts_with(first);
  }
  if (repeated) {
    // Starts after the current member and tries it last, so a sole match keeps the focus. A single
    // letter counts as repeated as well, so "s" already moves on to the next item.
    for (std::uint32_t k = 1; k <= n; ++k) {
      const std::uint32_t q = (p + k) % n;
      if (label(q).starts_with(first)) return q;
    }
    return std::nullopt;
  }
  // A longer prefix is searched from the top, the current member included: "s" then "e" finds the
  // first label starting with "se".
  for (std::uint32_t q = 0; q < n; ++q)
    if (label(q).starts_with(ts.buffer)) return q;
  return std::nullopt;
}

// True for the focused node while a valid link index is set, for a highlighted node, and for a
// member of a group that return_role names. A tablist is not among those.
bool takes_return(const InputState& input, const LayoutState& layout, std::uint32_t i) {
  if (i >= layout.nodes.size()) return false;
  const types::Node& n = layout.nodes[i];
  if (input.focused_link && input.focus && n.path == *input.focus &&
      *input.focused_link < link_stops(n))
    return true;
  if (n.focus && n.focus->highlight) return true;
  const std::optional<std::uint32_t> g = group(layout.nodes, i);
  return g && return_role(layout.nodes[*g].role);
}

// Scans from the last node back, so of several reachable default buttons the latest in node order
// wins. Only that one is considered.
bool press_default_button(WindowState& w, el::tx::Tx& sink) {
  for (std::uint32_t i = static_cast<std::uint32_t>(w.layout.nodes.size()); i-- > 0;) {
    const types::Node& n = w.layout.nodes[i];
    if (!n.focus || !n.focus->default_button || !n.handlers->on_press ||
        !focus_order::reachable(w.input, w.layout, w.motion, i))
      continue;
    // A held Return presses it once; the repeats are still taken.
    if (sink.key_repeat) return true;
    // Without application state the handler cannot run, so the key is reported as not taken.
    if (!w.state.has_value()) return false;
    log_input_line(w.tooling, "default " + n.path);
    // Copied so that the call does not rely on the node staying in place while the handler runs.
    const auto handler = n.handlers->on_press;
    states::States st = handler_states(w);
    handler(st, sink);
    return true;
  }
  return false;
}

}  // namespace quarl::runtime
