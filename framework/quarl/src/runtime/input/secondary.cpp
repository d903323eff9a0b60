// The secondary press (the secondary button, or a press with Control): aimed at an element when
// the button goes down, acted on only when it comes up over the same element and link.
#include "runtime/input/secondary.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "el/handler_set.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "el/tx.h"
#include "popup_menu/popup_menu.h"
#include "runtime/focus/targets.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/input/routing.h"
#include "runtime/links/links.h"
#include "runtime/selection/model.h"
#include "runtime/selection/press.h"
#include "runtime/selection/rebind.h"
#include "runtime/selection/selection.h"
#include "runtime/selection/text_selection.h"
#include "runtime/selection/units.h"
#include "runtime/state/action.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/hit.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "shortcuts/parse.h"

namespace quarl::runtime {
namespace {

bool has_links(const types::Node& n) { return n.text && !(**n.text).links.empty(); }

// An input without an accessor for its model does not count as a target of its own.
bool bound_input(const types::Node& n) { return n.input && n.input->on_edit; }

bool has_secondary_handler(const types::Node& n) {
  return n.handlers.is_some() && n.handlers->on_secondary_press;
}

// When several nodes share a path, the first in node order wins.
std::optional<std::uint32_t> first_with_path(const WindowState& rt, std::string_view path) {
  for (std::uint32_t i = 0; i < rt.layout.nodes.size(); ++i)
    if (rt.layout.nodes[i].path == path) return i;
  return std::nullopt;
}

// The selection becomes the word around `index` in node `i`, both ends in that node.
void select_word(WindowState& rt, std::uint32_t i, std::uint32_t index) {
  const selectable::Parts p = selectable::parts_of(rt);
  selectable::Held& h = rt.input.held;
  const auto [start, end] = selectable::unit_in(p, i, index, 1);
  h.unit = 0;
  // The anchor takes the start of the word and the focus its end; the cleared focus node and rows
  // below keep leftovers of an earlier selection out of the new one.
  h.unit_start = h.anchor_index = start;
  h.unit_end = h.focus_index = end;
  h.anchor = rt.layout.nodes[i].path;
  h.anchor_text = std::string(selectable::content_of(p, i));
  h.focus.reset();
  h.anchor_row.reset();
  h.focus_row.reset();
  // Runs after both ends are set, since it works from the selection held in `rt`.
  selectable::seal_between(rt);
  rt.dirty = true;
}

// The one-item "Copy" menu of selectable text, the word under the pointer selected first unless
// the pointer lies inside the selection.
void selection_menu(WindowState& rt, std::uint32_t i, float x, float y) {
  if (const std::optional<std::uint32_t> index = text_index_at(rt.layout, rt.paint, i, x, y)) {
    bool inside = false;
    // Ranges are half open: for 4 to 9, index 4 and index 8 lie inside and index 9 does not, so a
    // press there selects a new word.
    for (const auto& [node, start, end] : selectable::selection_ranges(selectable::parts_of(rt)))
      inside = inside || (node == i && start <= *index && *index < end);
    if (!inside) select_word(rt, i, *index);
  }
  // The text is fixed when the menu opens. A selection that changes while the menu is up does not
  // alter what gets copied.
  std::optional<std::string> text = selectable::copy_text(rt);
  popup_menu::PopupItem copy("copy", "Copy");
  copy.enabled = text.has_value() && !text->empty();
  if (auto parsed = shortcuts::parse::Shortcut::from_str("mod+c")) copy.key_equivalent = *parsed;
  log_input_line(rt.tooling, "selection menu " + rt.layout.nodes[i].path);
  auto pick = [text = std::move(text)](states::States&, std::optional<std::string> id,
                                       el::tx::Tx& tx) mutable {
    // An answer without an id compares unequal to "copy", so nothing is copied then.
    if (id == "copy" && text) tx.copy(*text);
  };
  rt.requests.popup_requests.push_back(
      popup_menu::Request{popup_menu::PopupMenu{}.item(std::move(copy)), popup_menu::Point{x, y},
                          std::make_unique<popup_menu::Choice>(std::move(pick)), nullptr});
}

}  // namespace

std::optional<std::string_view> secondary_target(const WindowState& w, float x, float y) {
  const std::optional<std::uint32_t> top = pointer::hit_node(w, x, y);
  std::optional<std::uint32_t> candidate;
  for (std::optional<std::uint32_t> at = top; at; at = w.layout.nodes[*at].parent) {
    const types::Node& n = w.layout.nodes[*at];
    // The walk ends at an exiting or blocked node, but a selectable element found below it remains
    // the candidate.
    if (subtree_exiting(w.motion, w.layout, *at) || input_blocked(w.input, w.layout, *at)) break;
    // Text with links counts here only when the point is on one of them; beside its links it can
    // still be taken as selectable text.
    if (has_secondary_handler(n) || (has_links(n) && link_at(w.layout, w.paint, *at, x, y)) ||
        bound_input(n)) {
      candidate = at;
      break;
    }
    // The innermost selectable element is held as second choice while the walk goes on. Selectable
    // text inside a card with a secondary handler therefore yields the card, and without such a
    // handler the text.
    if (!candidate && selectable::selectable(w.layout.nodes[*at])) candidate = at;
  }
  if (!candidate) return std::nullopt;
  // The view points into the node's path, so it is good only while that node stays; secondary_down
  // stores a copy for this reason.
  return std::string_view(w.layout.nodes[*candidate].path);
}

void secondary_down(WindowState& w, float x, float y) {
  press_bookkeeping(w.input, w.motion, w.layout, x, y);
  const std::optional<std::string_view> target = secondary_target(w, x, y);
  w.input.secondary_pressed = target ? std::optional<std::string>(*target) : std::nullopt;
  // Cleared before the early return, so a press that hits nothing cannot keep the link of an
  // earlier one.
  w.input.secondary_link.reset();
  if (!w.input.secondary_pressed) return;
  if (const std::optional<std::uint32_t> i = first_with_path(w, *w.input.secondary_pressed);
      i && has_links(w.layout.nodes[*i]))
    w.input.secondary_link = link_at(w.layout, w.paint, *i, x, y);
}

void secondary_up(WindowState& w, float x, float y) {
  w.input.pointer = std::array<float, 2>{x, y};
  // Link and key are both taken out first, so the press is over whichever way the release turns
  // out, and the check at the end sees no secondary press.
  const std::optional<std::uint64_t> pressed_on =
      std::exchange(w.input.secondary_link, std::nullopt);
  const std::optional<std::string> key = std::exchange(w.input.secondary_pressed, std::nullopt);
  // The lambda lets each case return early and still reach the pointer bookkeeping after it.
  [&] {
    if (!key) return;
    const std::optional<std::string_view> released_on = secondary_target(w, x, y);
    if (!released_on || *released_on != *key) return;
    const std::array<float, 2> window{x, y};
    std::array<float, 2> local = window;
    if (const std::optional<std::uint32_t> i = first_with_path(w, *key)) {
      local = to_local(w.layout, w.paint, *i, window);
      if (has_links(w.layout.nodes[*i])) {
        if (const std::optional<std::uint64_t> link = link_at(w.layout, w.paint, *i, x, y)) {
          // Pressed and released on link 2 queues the action. Pressed on link 2 and released on 3,
          // or pressed beside the links and released on one, does nothing, not even the element's
          // own action.
          if (pressed_on == link)
            // The handler hears the window point, as from the keyboard and assistive clients.
            w.requests.actions.push(action::kind::LinkSecondary{*key, *link, x, y});
          return;
        }
      }
    }
    // The press began on a link and came up off it, which gives up the whole press.
    if (pressed_on) return;
    const std::optional<std::uint32_t> live = selectable::live(selectable::parts_of(w), *key);
    // A handler of the element's own comes before the built-in menus for selections and fields.
    if (live && selectable::selectable(w.layout.nodes[*live]) &&
        !has_secondary_handler(w.layout.nodes[*live])) {
      selection_menu(w, *live, x, y);
      return;
    }
    if (live && !has_secondary_handler(w.layout.nodes[*live]) &&
        bound_input(w.layout.nodes[*live])) {
      const quarl::Edges& pad = w.layout.nodes[*live].padding;
      // The last pair is measured from inside the padding: local x 30 with a left padding of 8
      // becomes 22.
      w.requests.actions.push(action::kind::FieldMenu{
          *key, x, y, std::array<float, 2>{local[0] - pad.left, local[1] - pad.top}});
      return;
    }
    w.requests.actions.push(action::kind::SecondaryPress{*key, {local[0], local[1], x, y}});
  }();
  // While another button still holds the pointer, the leave waits for that button's release and
  // the flag is kept for it.
  if (!w.input.pressed && !w.input.secondary_pressed) {
    const bool was_left = std::exchange(w.input.press_flags.left_while_pressed, false);
    if (was_left ||
        (w.input.pointer && pointer::outside_window(*w.input.pointer, w.layout.viewport)))
      pointer_leave(w);
  }
}

}  // namespace quarl::runtime
