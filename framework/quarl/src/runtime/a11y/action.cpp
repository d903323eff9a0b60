// What an assistive client asks of a node, turned into the runtime's queued actions.
#include "runtime/a11y/action.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "a11y/bridge.h"
#include "el/el.h"
#include "el/input.h"
#include "runtime/a11y/lines.h"
#include "runtime/a11y/node.h"
#include "runtime/a11y/text.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/targets.h"
#include "runtime/links/links.h"
#include "runtime/state/a11y_actions.h"
#include "runtime/state/a11y_tree.h"
#include "runtime/state/action.h"
#include "runtime/state/hit.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

namespace {

using a11y::bridge::Action;
namespace act = a11y_actions::act;
namespace data = a11y::bridge::data;

// The count of steps from the value to the requested number, clamped into the range; none when the
// range has no interval (both bounds not numbers). Compared by hand: the bounds may be NaN.
std::optional<std::int32_t> step_count(const el::a11y::Range& range, double step, double wanted) {
  double lo = range.min, hi = range.max;
  if (std::isnan(lo) && std::isnan(hi)) return std::nullopt;
  // A single missing bound takes the other's value, which shrinks the range to one point: with min
  // 0 and no max, a wanted 5 becomes 0.
  if (std::isnan(lo)) lo = hi;
  if (std::isnan(hi)) hi = lo;
  if (hi < lo) std::swap(lo, hi);
  // A wanted value that is not a number fails both comparisons, passes through and ends as a count
  // of 0 below. With range 0 to 10, value 4 and step 2, a wanted 99 is clamped to 10 and gives 3
  // steps.
  const double clamped = wanted < lo ? lo : wanted > hi ? hi : wanted;
  const double count = std::round((clamped - range.value) / step);
  if (std::isnan(count)) return 0;
  // Tested as doubles before the cast, because converting a double outside the integer's range is
  // undefined.
  if (count >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (count <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(count);
}

}  // namespace

// Returns whether the request was accepted; accepted requests are only queued here, not carried
// out. The target packs the node id above 16 bits of part: parts from 0x8000 on name a link of the
// element's text, and parts from 1 to 0x7FFF name its text runs. So 0x58001 is link 1 of node 5. A
// request aimed at a text run is handled like one for the element, apart from the positions inside
// a selection.
bool a11y_action(WindowState& w, const a11y::bridge::ActionRequest& request) {
  if (request.target == a11y_tree::kWindowId) return false;
  const std::uint64_t node_id = request.target >> 16;
  std::optional<std::uint32_t> at;
  // The request carries an id, not an index, so the node is looked up in the current layout; an id
  // no longer there is refused.
  for (std::uint32_t k = 0; k < w.layout.nodes.size() && !at; ++k) {
    if (w.layout.nodes[k].id.value == node_id) at = k;
  }
  if (!at) return false;
  const std::uint32_t i = *at;
  if (!a11y_node::actionable(w, i) || subtree_exiting(w.motion, w.layout, i)) return false;
  const types::Node& n = w.layout.nodes[i];
  const std::string& key = n.path;
  const std::uint64_t part = request.target & 0xFFFF;
  std::optional<std::uint64_t> link;
  if (part >= 0x8000) {
    link = part - 0x8000;
    // The link number comes from the client, so it is checked against the text's present links
    // before it is used as an index.
    if (!n.text || *link >= (**n.text).links.size()) return false;
  }

  const el::a11y::A11y& a = n.cold->a11y;
  const auto& h = *n.handlers;
  const bool editable = n.input && static_cast<bool>(n.input->on_edit);
  // An editable input counts as focusable even if it does not declare so, but either kind must
  // also be reachable in the focus order.
  const bool takes_focus = ((n.focus && n.focus->focusable) || editable) &&
                           focus_order::reachable(w.input, w.layout, w.motion, i);
  const bool scrolls_y = n.cold->scroll != types::ScrollViewport::None;
  const bool scrolls_x = n.cold->scroll_x_kind != types::ScrollXKind::None;
  // Queued actions name the element by its path, since the index `i` means something only in the
  // current layout.
  const auto queue = [&](a11y_actions::A11yAct what) {
    w.requests.actions.push(action::kind::A11y{key, std::move(what)});
    return true;
  };
  const auto scroll = [&](bool allowed, std::int32_t dx, std::int32_t dy) {
    if (!allowed || link) return false;
    // A request without a unit scrolls by pages, passed on as 1; another unit is passed on as 0.
    const auto* unit = std::get_if<data::ScrollUnit>(&request.data);
    const bool pages = !unit || unit->unit == a11y::bridge::ScrollUnit::Page;
    return queue(act::ScrollByUnits{static_cast<std::uint8_t>(pages ? 1 : 0), dx, dy});
  };
  // The element's rectangle as last drawn, else its laid-out box.
  const auto drawn_rect = [&] {
    quarl_motion::value::Rect r = n.rect;
    // An element without a drawn box, or with an empty one, falls back to its layout rectangle.
    if (i < w.paint.drawn_boxes.size() && w.paint.drawn_boxes[i].w > 0 &&
        w.paint.drawn_boxes[i].h > 0)
      r = w.paint.drawn_boxes[i];
    return r;
  };

  switch (request.action) {
    case Action::Click:
      // The link is tried first, so clicking a link does not also press the element around it.
      if (link) {
        w.requests.actions.push(action::kind::Link{key, *link});
        return true;
      }
      if (h.on_press) {
        w.requests.actions.push(action::kind::Press{key, Button::Primary, 0});
        return true;
      }
      // An input without a press handler takes a click as a request for focus.
      if (n.input) return queue(act::Focus{});
      return false;
    case Action::Focus:
      if (!takes_focus) return false;
      return queue(act::Focus{link});
    case Action::Collapse:
    case Action::Expand:
      // Both actions become the same press, which is expected to toggle. Collapse therefore needs
      // `expanded` true and Expand needs it false, so asking for the state the element already has
      // does not flip it.
      if (link || !h.on_press || a.expanded != (request.action == Action::Collapse)) return false;
      w.requests.actions.push(action::kind::Press{key, Button::Primary, 0});
      return true;
    case Action::Decrement:
    case Action::Increment:
      if (link || !a.on_step) return false;
      return queue(act::Step{request.action == Action::Increment ? 1 : -1});
    case Action::ReplaceSelectedText: {
      const auto* value = std::get_if<data::Value>(&request.data);
      if (link || !editable || !value) return false;
      return queue(act::ReplaceSelected{value->text});
    }
    case Action::ScrollDown:
      return scroll(scrolls_y, 0, 1);
    case Action::ScrollUp:
      return scroll(scrolls_y, 0, -1);
    case Action::ScrollLeft:
      return scroll(scrolls_x, -1, 0);
    case Action::ScrollRight:
      return scroll(scrolls_x, 1, 0);
    case Action::ScrollIntoView:
      return queue(act::ScrollIntoView{});
    case Action::SetScrollOffset: {
      const auto* point = std::get_if<data::SetScrollOffset>(&request.data);
      if (link || !(scrolls_y || scrolls_x) || !point) return false;
      return queue(act::ScrollToPoint{static_cast<float>(point->x), static_cast<float>(point->y)});
    }
    case Action::SetTextSelection: {
      const auto* sel = std::get_if<data::SetTextSelection>(&request.data);
      if (link || !editable || !sel) return false;
      const auto lines = a11y_lines(w.input, w.layout, w.paint, i);
      if (!lines) return false;
      const auto resolve = [&](const a11y::bridge::TextPosition& p) -> std::optional<std::size_t> {
        const std::uint64_t run = p.node & 0xFFFF;
        if ((p.node >> 16) != node_id || run == 0 || run >= 0x8000) return std::nullopt;
        return a11y_text::byte_at(*lines, run - 1, p.character_index);
      };
      const auto anchor = resolve(sel->selection.anchor);
      const auto head = resolve(sel->selection.focus);
      if (!anchor || !head) return false;
      // The ends are passed on unsorted, so a selection made backwards keeps its head before its
      // anchor.
      return queue(act::SetSelection{static_cast<std::uint32_t>(*anchor),
                                     static_cast<std::uint32_t>(*head)});
    }
    case Action::SetValue: {
      if (link) return false;
      if (editable) {
        const auto* value = std::get_if<data::Value>(&request.data);
        if (!value) return false;
        return queue(act::SetValue{value->text});
      }
      // An element that is not editable has no way to take a number directly, so the wanted value
      // is turned into a count of steps from the present one.
      const auto* number = std::get_if<data::NumericValue>(&request.data);
      const auto& more = a.more;
      // Written as a negated comparison so that a step that is not a number is refused along with
      // zero and negative ones; `step_count` divides by it.
      if (!a.on_step || !number || !more || !more->range || !more->range->step ||
          !(*more->range->step > 0))
        return false;
      const auto count = step_count(*more->range, *more->range->step, number->value);
      // No whole step leads closer to the wanted value, so nothing is queued and the request
      // counts as refused.
      if (!count || *count == 0) return false;
      return queue(act::Step{*count});
    }
    case Action::ShowContextMenu: {
      const quarl_motion::value::Rect r = drawn_rect();
      if (link) {
        // The bottom-left corner of the link's first box, at the element's drawn box.
        const quarl_motion::value::Rect d = drawn_box(w.layout, w.paint, i);
        // A link may have several boxes, for instance when its text wraps, and the loop stops at
        // the first. A link with no box here is refused.
        for (const links::LinkBox& b :
             link_boxes(w.layout, w.paint, i, {d.x, d.y, d.x + d.w, d.y + d.h})) {
          if (b.index != *link) continue;
          w.requests.actions.push(
              action::kind::LinkSecondary{key, *link, b.rect.left, b.rect.bottom});
          return true;
        }
        return false;
      }
      if (!h.on_secondary_press) return false;
      // The menu opens at the bottom-left corner of the drawn rectangle. The action carries that
      // point twice, first in the element's own coordinates through `to_local`, then as it stands:
      // a box at 20, 30 with height 40 gives 20, 70 for the second pair.
      const float x = r.x, y = r.y + r.h;
      const std::array<float, 2> local = to_local(w.layout, w.paint, i, {x, y});
      w.requests.actions.push(action::kind::SecondaryPress{key, {local[0], local[1], x, y}});
      return true;
    }
    default:
      return false;
  }
}

}  // namespace quarl::runtime
