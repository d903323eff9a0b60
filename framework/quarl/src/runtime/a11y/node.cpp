/*
 * Answers questions about one element by reading the window's layout, input, scrolling and paint
 * state without changing any of it. The traits gathered from a node, together with its role word,
 * go through the role table to decide whether it gets an accessibility node and which role that
 * has. Those same traits later steer how the node is filled in. The smaller helpers hold rules
 * that naming, bounds and actions share, so a change to one shows up in several places.
 */
#include "runtime/a11y/node.h"

#include <cmath>

#include "common/text.h"
#include "el/input.h"
#include "runtime/focus/focus.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/inherit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::a11y_node {

double snap(double v) { return std::round(v * 32.0) / 32.0; }

bool blank(std::string_view s) { return oculet::text::trim(s).empty(); }

bool secret(const types::Node& n) {
  return n.cold->a11y.secret || (n.text && (**n.text).concealed) ||
         (n.input && n.input->edit.secure);
}

void push_words(std::string& buffer, std::string_view words) {
  words = oculet::text::trim(words);
  if (words.empty()) return;
  const std::size_t held = buffer.size();
  if (!buffer.empty()) buffer += ' ';
  // The space above has been added already, so a caller looping until the budget is full still
  // moves forward.
  if (held >= kWordBudget - 1) return;
  // With 395 bytes held, the space makes 396 and at most 4 bytes of the new words fit.
  std::size_t take = std::min(words.size(), kWordBudget - std::min(buffer.size(), kWordBudget));
  // Back to the start of a character when the cut falls inside one.
  while (take > 0 && take < words.size() &&
         (static_cast<unsigned char>(words[take]) & 0xC0) == 0x80)
    --take;
  buffer.append(words.substr(0, take));
}

bool disabled(const WindowState& rt, std::uint32_t i) {
  return focus_order::disabled(rt.layout, i);
}

bool actionable(const WindowState& rt, std::uint32_t i) {
  // Without an active modal nothing is blocked, and an index past the end of the blocked list
  // counts as not blocked.
  const bool inside_modal =
      !rt.input.modal_index || i >= rt.input.modal_blocked.size() || !rt.input.modal_blocked[i];
  return inside_modal && !disabled(rt, i);
}

bool in_selection_container(const WindowState& rt, std::uint32_t i) {
  // The walk starts at the parent, so an element that opens a group is not inside it by that
  // alone.
  for (auto k = rt.layout.nodes[i].parent; k; k = rt.layout.nodes[*k].parent) {
    if (rt.layout.nodes[*k].selection_group) return true;
  }
  return false;
}

std::array<double, 2> scroll_shift(const WindowState& rt, std::uint32_t i) {
  const auto s = rt.scrolling.scrolls.find(rt.layout.nodes[i].id.value);
  if (s == rt.scrolling.scrolls.end()) return {0, 0};
  const PaintRecord* drawn = rt.paint.paint_record(rt.layout.nodes[i].id);
  // With no paint record there is no scale or turn to apply, so the plain offset is returned.
  if (!drawn) return {s->second.offset_x, s->second.offset_y};
  const double dx = s->second.offset_x * drawn->scale, dy = s->second.offset_y * drawn->scale;
  const std::uint32_t turn = i < rt.paint.inherited.size() ? rt.paint.inherited[i].turn : 0;
  // Turns are numbered from 1, with 0 for none, hence the subtraction below. With the matrix 0,
  // -1, 1, 0 a shift of (0, 10) becomes (-10, 0).
  if (turn == 0 || turn > rt.paint.turns.size()) return {dx, dy};
  const auto& m = rt.paint.turns[turn - 1].matrix;
  return {m[0] * dx + m[1] * dy, m[2] * dx + m[3] * dy};
}

a11y::roles::Traits traits(const WindowState& rt, std::uint32_t i) {
  const types::Node& n = rt.layout.nodes[i];
  const auto& h = *n.handlers;
  const types::NodeCold& cold = *n.cold;
  const el::text_spec::TextSpec* spec = n.text ? &**n.text : nullptr;
  a11y::roles::Traits t;
  t.pressable = n.handlers.is_some() &&
                (h.on_press || h.on_double_press || h.on_drag || h.on_drag_start || h.on_drag_end);
  t.editable = static_cast<bool>(n.input);
  t.multiline = n.input && !n.input->single_line;
  t.secure = secret(n);
  // build_a11y_node relies on the first half of this test when it looks up the scroll state
  // unchecked.
  t.scrollable =
      rt.scrolling.scrolls.contains(n.id.value) && cold.scroll != types::ScrollViewport::None;
  t.modal = n.handlers.is_some() && h.dismiss_mode != 2;
  t.is_default = n.focus && n.focus->default_button;
  t.labelled = cold.label && !blank(*cold.label);
  t.keyed = n.key.has_value();
  // Concealed text counts even when its source is blank; an input's text does not.
  t.has_text = !n.input && spec && (!blank(spec->source_text()) || spec->concealed);
  t.has_image = n.paint.visual.is_some() && (n.paint.visual->image || n.paint.visual->icon);
  return t;
}

}  // namespace quarl::runtime::a11y_node

namespace quarl::runtime {

std::optional<a11y::bridge::Role> a11y_role(const WindowState& w, std::uint32_t i) {
  if (i >= w.layout.nodes.size()) return std::nullopt;
  const types::Node& n = w.layout.nodes[i];
  std::optional<std::string_view> word;
  // An empty role word is passed on as none, so the table can decide from the traits.
  if (!n.role.empty()) word = n.role;
  if (auto role = a11y::roles::map(word, a11y_node::traits(w, i))) return role;
  // An element the table leaves out still gets a node while it takes text or focus.
  if (n.input) return a11y::bridge::Role::Group;
  if (n.focus && n.focus->focusable && focus_order::reachable(w.input, w.layout, w.motion, i))
    return a11y::bridge::Role::Group;
  return std::nullopt;
}

}  // namespace quarl::runtime
