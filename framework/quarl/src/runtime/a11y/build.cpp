// One exposed element as the bridge's node: label, value, description, states, actions, bounds and
// scroll values.
#include "runtime/a11y/build.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "a11y/bridge.h"
#include "a11y/roles.h"
#include "common/text.h"
#include "el/el.h"
#include "el/input.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/a11y/node.h"
#include "runtime/focus/focus.h"
#include "runtime/state/help.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

namespace {

using a11y::bridge::Action;
using a11y::bridge::Role;
using a11y_node::blank;
using a11y_node::snap;

// Roles whose node is named by its descendants' words when it has no text of its own.
bool named_by_descendants(Role r) {
  // Roles left out here, such as Group, get no gathered name, so a plain container stays unnamed
  // unless it has a label instead of reading out everything inside it.
  switch (r) {
    case Role::Cell:
    case Role::Row:
    case Role::ListItem:
    case Role::TreeItem:
    case Role::ListBoxOption:
    case Role::DefaultButton:
    case Role::RowHeader:
    case Role::ColumnHeader:
    case Role::Switch:
    case Role::Alert:
    case Role::GridCell:
    case Role::Heading:
    case Role::MenuItemCheckBox:
    case Role::MenuItemRadio:
    case Role::Status:
    case Role::Tab:
    case Role::Tooltip:
      return true;
    default:
      return false;
  }
}

// Roles whose node says whether it is selected. build_a11y_node sets the selected state for these
// alone; a radio button tells its selection through the toggled state in further_values.
bool takes_selection(Role r) {
  switch (r) {
    case Role::Row:
    case Role::ListItem:
    case Role::TreeItem:
    case Role::ListBoxOption:
    case Role::MenuListOption:
    case Role::GridCell:
    case Role::Tab:
      return true;
    default:
      return false;
  }
}

// The label as it was set, which may be blank, so callers test it with blank() before letting it
// win over other words.
const std::optional<std::string>& explicit_label(const types::Node& n) { return n.cold->label; }

}  // namespace

// The element's own subtree is searched first, then the whole arena from index 0, so when two
// lists use the same item name each finds its own item. If the match is exiting the answer is
// none; no second match is tried.
std::optional<std::uint32_t> a11y_active_descendant(const MotionState& motion,
                                                    const LayoutState& layout, std::uint32_t i) {
  const auto& more = layout.nodes[i].cold->a11y.more;
  if (!more || !more->active_descendant) return std::nullopt;
  const std::string& name = *more->active_descendant;
  std::optional<std::uint32_t> found;
  // Its own descendants first (a contiguous run after it, parents before children).
  std::vector<char> inside(layout.nodes.size(), 0);
  // The element itself is marked so that its direct children pass the parent test below.
  inside[i] = 1;
  for (std::uint32_t j = i + 1; j < layout.nodes.size(); ++j) {
    const auto p = layout.nodes[j].parent;
    // The first node with an unmarked parent ends the subtree. If nodes 1 and 3 are children of 0,
    // node 2 is a child of 1 and i is 1, then node 2 passes and node 3 stops the loop.
    if (!p || !inside[*p]) break;
    inside[j] = 1;
    if (layout.nodes[j].named(name)) {
      found = j;
      break;
    }
  }
  if (!found) {
    for (std::uint32_t j = 0; j < layout.nodes.size(); ++j) {
      if (layout.nodes[j].named(name)) {
        found = j;
        break;
      }
    }
  }
  if (found && subtree_exiting(motion, layout, *found)) return std::nullopt;
  return found;
}

namespace {

// The words of the element's descendants, in tree order, up to the word budget: hidden, faded and
// secret subtrees skipped, a labelled descendant giving its label for its whole subtree.
std::string descendant_words(std::span<const types::Node> nodes, std::uint32_t i) {
  std::string words;
  std::vector<char> seen(nodes.size(), 0);  // 1 visited, 2 skipped with its subtree
  seen[i] = 1;
  // push_words keeps the buffer within the budget here, and at 399 bytes it still adds its space,
  // which brings the size to 400 and ends this loop.
  for (std::uint32_t j = i + 1; j < nodes.size() && words.size() < a11y_node::kWordBudget; ++j) {
    const auto p = nodes[j].parent;
    if (!p || !seen[*p]) break;
    // The skip mark is handed down from parent to child. Breaking here instead would lose the
    // siblings that follow the skipped subtree.
    if (seen[*p] == 2) {
      seen[j] = 2;
      continue;
    }
    const types::Node& d = nodes[j];
    // Tested before the label, so the label of a hidden or secret element stays out of the name
    // too.
    if (d.cold->a11y.hidden || d.paint.opacity <= 0.01f || a11y_node::secret(d)) {
      seen[j] = 2;
      continue;
    }
    const auto& own = explicit_label(d);
    // A blank label counts as none: the walk then goes on to the element's own text and its
    // children.
    if (own && !blank(*own)) {
      a11y_node::push_words(words, *own);
      seen[j] = 2;
      continue;
    }
    seen[j] = 1;
    // What an input holds is its value and not part of a name, so it adds nothing here.
    if (d.text && !d.input) a11y_node::push_words(words, (**d.text).source_text());
  }
  return words;
}

// Label and, for a label, value; then the description: the explicit one, else help not repeating
// the label.
void name_node(a11y::bridge::Node& out, std::span<const types::Node> nodes, std::uint32_t i) {
  const types::Node& n = nodes[i];
  const el::a11y::A11yMore* more = n.cold->a11y.more.get();
  const el::text_spec::TextSpec* spec = n.text ? &**n.text : nullptr;
  const bool secret = a11y_node::secret(n);
  const auto& label = explicit_label(n);
  const bool labelled = label && !blank(*label);
  if (labelled) out.label = *label;
  // An element with text is named by that text further down and gathers nothing. An input's text
  // does not count as a name, so an input whose role is in the list may still gather one.
  if (!labelled && (!spec || n.input) && named_by_descendants(out.role)) {
    std::string words = descendant_words(nodes, i);
    if (!words.empty()) out.label = std::move(words);
  }
  // A Label node carries its words as the value, any other role as the label. A heading reading
  // "Totals" gets the label "Totals", but with the explicit label "Sum" it keeps "Sum". Secret
  // text goes to neither field.
  if (spec && !n.input && !secret) {
    if (out.role == Role::Label) {
      out.value = std::string(spec->source_text());
    } else if (!labelled) {
      out.label = std::string(spec->source_text());
    }
  }

  if (more && more->description && !more->description->empty()) {
    out.description = *more->description;
  } else if (n.cold->help && help::counts(n)) {
    // Stays empty when the name was gathered from descendants or there is none; the help is then
    // used without comparison. Both sides are trimmed, so outer white space cannot make equal
    // words look different.
    std::optional<std::string_view> compare;
    if (labelled) {
      compare = oculet::text::trim(*label);
    } else if (spec && !n.input && !secret) {
      compare = oculet::text::trim(spec->source_text());
    }
    const std::string_view help_text = oculet::text::trim(*n.cold->help);
    if (!compare || !help_text.starts_with(*compare)) {
      std::string words(el::help_words(*n.cold->help).text());
      if (!words.empty()) out.description = std::move(words);
    }
  }
}

// The further record's values, level and expansion; the toggled and live states.
void further_values(a11y::bridge::Node& out, const types::Node& n) {
  const auto& a = n.cold->a11y;
  if (const el::a11y::A11yMore* more = a.more.get()) {
    if (more->invalid) out.invalid = a11y::bridge::Invalid::True;
    out.read_only = more->read_only;
    if (more->sort) {
      out.sort_direction = *more->sort ? a11y::bridge::SortDirection::Ascending
                                       : a11y::bridge::SortDirection::Descending;
    }
    // Replaces the value name_node may have set from a label's text. For an input that is not
    // secure, build_a11y_node later writes the edited text over it.
    if (more->value_text) out.value = *more->value_text;
    if (more->range) {
      out.numeric_value = more->range->value;
      out.min_numeric_value = more->range->min;
      out.max_numeric_value = more->range->max;
      if (more->range->step) out.numeric_value_step = *more->range->step;
    }
    if (more->shortcut) out.keyboard_shortcut = *more->shortcut;
    // Positions, like the level below, come in counted from one and go out counted from zero: 3
    // becomes 2. Raising 0 to 1 first keeps the unsigned subtraction from wrapping to a huge
    // number.
    if (more->position) out.position_in_set = std::max<std::size_t>(more->position->first, 1) - 1;
  }
  if (a.level) out.level = std::max<std::uint32_t>(*a.level, 1) - 1;
  out.expanded = a.expanded;
  // Without an explicit toggled value a radio button is on while it is selected.
  if (a.toggled) {
    // The cast carries the number over unchanged, so both enumerations must keep their values in
    // step.
    out.toggled = static_cast<a11y::bridge::Toggled>(*a.toggled);
  } else if (out.role == Role::RadioButton) {
    out.toggled = n.selected ? a11y::bridge::Toggled::True : a11y::bridge::Toggled::False;
  }
  // An explicit value that is neither polite nor assertive leaves `live` unset and still bars the
  // role's default, so an alert can be kept quiet this way.
  if (a.live) {
    if (*a.live == el::a11y::Live::Polite) out.live = a11y::bridge::Live::Polite;
    if (*a.live == el::a11y::Live::Assertive) out.live = a11y::bridge::Live::Assertive;
  } else if (out.role == Role::Log || out.role == Role::Status) {
    out.live = a11y::bridge::Live::Polite;
  } else if (out.role == Role::Alert) {
    out.live = a11y::bridge::Live::Assertive;
  }
}

// A scroller's scroll values; its children's bounds carry its offset, which it moves back.
void scroll_values(a11y::bridge::Node& out, const types::ScrollState& scroll,
                   std::array<double, 2> shift) {
  out.transform = a11y::bridge::Affine::translate(-shift[0], -shift[1]);
  out.clips_children = true;
  out.scroll_y = scroll.offset_y;
  out.scroll_y_min = 0;
  out.scroll_y_max = std::max(scroll.max_y, 0.0);
  // The horizontal values appear only while there is sideways room to scroll. add_actions offers
  // ScrollLeft and ScrollRight on the same test, so the two must change together.
  if (scroll.max_x > 0) {
    out.scroll_x = scroll.offset_x;
    out.scroll_x_min = 0;
    out.scroll_x_max = scroll.max_x;
  }
}

// The actions an actionable element offers (`reachable`: keyboard focus can take it).
void add_actions(a11y::bridge::Node& out, const types::Node& n, bool reachable,
                 const types::ScrollState* scroll) {
  const auto& a = n.cold->a11y;
  const el::a11y::A11yMore* more = a.more.get();
  const auto& h = *n.handlers;
  const bool focusable = n.focus && n.focus->focusable;
  const bool editable = n.input && static_cast<bool>(n.input->on_edit);
  // An input can be clicked even without a press handler.
  if (h.on_press || n.input) out.add_action(Action::Click);
  // Being focusable is not enough: an element that keyboard focus cannot reach now does not offer
  // the action.
  if ((focusable || editable) && reachable) out.add_action(Action::Focus);
  if (h.on_secondary_press) out.add_action(Action::ShowContextMenu);
  // An element that tells its expansion but has no press handler offers neither action. With one,
  // an open element offers Collapse and a closed one Expand.
  if (a.expanded && h.on_press) out.add_action(*a.expanded ? Action::Collapse : Action::Expand);
  // Stepping alone gives Increment and Decrement; SetValue also needs a range with a step above
  // zero.
  if (a.on_step) {
    out.add_action(Action::Increment);
    out.add_action(Action::Decrement);
    if (more && more->range && more->range->step && *more->range->step > 0)
      out.add_action(Action::SetValue);
  }
  // An input without an edit handler gets none of these, and build_a11y_node marks it read-only.
  if (editable) {
    out.add_action(Action::ReplaceSelectedText);
    out.add_action(Action::SetTextSelection);
    out.add_action(Action::SetValue);
  }
  if (scroll) {
    out.add_action(Action::ScrollUp);
    out.add_action(Action::ScrollDown);
    out.add_action(Action::SetScrollOffset);
    if (scroll->max_x > 0) {
      out.add_action(Action::ScrollLeft);
      out.add_action(Action::ScrollRight);
    }
  }
}

}  // namespace

// The role is set before name_node and further_values because both choose by it, and the input's
// own values come last so that they replace earlier ones. The index must lie within the arena, as
// it is not checked here.
a11y::bridge::Node build_a11y_node(const WindowState& w, std::uint32_t i, Role role,
                                   std::array<float, 2> offset, bool in_scroller) {
  const types::Node& n = w.layout.nodes[i];
  const a11y::roles::Traits traits = a11y_node::traits(w, i);
  a11y::bridge::Node out;
  out.role = role;
  if (n.key) out.author_id = *n.key;
  name_node(out, w.layout.nodes, i);
  further_values(out, n);
  if (n.cold->a11y.more) {
    if (auto d = a11y_active_descendant(w.motion, w.layout, i))
      out.active_descendant = w.layout.nodes[*d].id.value << 16;
  }
  // There are three outcomes: selected, not selected, and no state. A row that is not selected and
  // lies outside any selection group leaves the state unset, so it is not announced as something
  // that could be selected.
  if (takes_selection(role)) {
    if (n.selected) {
      out.selected = true;
    } else if (a11y_node::in_selection_container(w, i)) {
      out.selected = false;
    }
  }
  out.modal = traits.modal;
  out.disabled = a11y_node::disabled(w, i);

  std::array<double, 2> own_offset{offset[0], offset[1]};
  const types::ScrollState* scroll = nullptr;
  if (traits.scrollable) {
    // The lookup with at() finds its entry because the scrollable trait is set only when `scrolls`
    // holds this id.
    scroll = &w.scrolling.scrolls.at(n.id.value);
    const auto [dx, dy] = a11y_node::scroll_shift(w, i);
    scroll_values(out, *scroll, {dx, dy});
    // The scroller's transform moves its own rectangle as well as its children's, so the shift is
    // added here to cancel out. With a shift of 40 and a top edge drawn at 100, the bounds say 140
    // and the transform brings them back to 100.
    own_offset[0] += dx;
    own_offset[1] += dy;
  }
  // An element with no paint record gets no bounds. A negative width or height counts as zero, so
  // the rectangle never turns inside out.
  if (const PaintRecord* record = w.paint.paint_record(n.id)) {
    const auto& r = record->drawn;
    const double x0 = snap(own_offset[0] + r.x), y0 = snap(own_offset[1] + r.y);
    out.bounds =
        a11y::bridge::Rect{x0, y0, x0 + snap(std::max(r.w, 0.0f)), y0 + snap(std::max(r.h, 0.0f))};
  }
  // A disabled element, or one blocked by the active modal, offers none of these actions, though
  // it can still be scrolled into view.
  if (a11y_node::actionable(w, i))
    add_actions(out, n, focus_order::reachable(w.input, w.layout, w.motion, i), scroll);
  if (in_scroller) out.add_action(Action::ScrollIntoView);

  if (n.input) {
    if (!n.input->placeholder.empty()) out.placeholder = n.input->placeholder;
    if (!n.input->edit.secure) out.value = std::string(n.input->edit.text.view());
    if (!(n.input->on_edit)) out.read_only = true;
  }
  return out;
}

}  // namespace quarl::runtime
