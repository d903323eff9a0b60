// The window's accessibility tree from the last frame: which nodes are exposed and how they nest,
// their ids and signatures, and the bridge nodes with their text runs.
#include "runtime/a11y/walk.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "a11y/bridge.h"
#include "a11y/roles.h"
#include "common/text.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "el/virtual_list.h"
#include "quarl_base/fx.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/a11y/build.h"
#include "runtime/a11y/lines.h"
#include "runtime/a11y/node.h"
#include "runtime/a11y/text.h"
#include "runtime/a11y/update.h"
#include "runtime/commit/text_layout.h"
#include "runtime/focus/focus.h"
#include "runtime/links/links.h"
#include "runtime/state/a11y_tree.h"
#include "runtime/state/help.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/engine/layout.h"

namespace quarl::runtime {

namespace a11y_tree {

std::uint64_t hash_str(std::string_view text) {
  Fx fx;
  fx.write_str(text);
  return fx.finish();
}

}  // namespace a11y_tree

namespace {

using a11y::bridge::Role;
using a11y_node::snap;

// Writing the presence first keeps an absent string distinct from an empty one.
void write_opt(Fx& fx, const std::optional<std::string>& s) {
  fx.write(s.has_value());
  if (s) fx.write_str(*s);
}

}  // namespace

// Works in passes over the flat node list: words folded upwards, modal marks, the window's slot,
// then one forward pass that gives each exposed node a slot and an edge from its nearest exposed
// ancestor. Slot 0 is the window and has no node. The forward pass reads a parent's record before
// its children's, so it relies on parents having lower indices.
a11y_tree::Found a11y_walk(const WindowState& w) {
  using a11y_tree::Slot;
  const std::size_t count = w.layout.nodes.size();
  a11y_tree::Found found;

  // Subtree text hashes, children folded into parents from the last node back.
  std::vector<std::uint64_t> words(count, 0);
  for (std::size_t k = count; k-- > 0;) {
    const types::Node& n = w.layout.nodes[k];
    std::uint64_t own = 0;
    // Only the node's own words are left out here; what its descendants folded in still counts. A
    // label takes the place of the text, and an input's text is left to a11y_signature.
    if (!n.cold->a11y.hidden && n.paint.opacity > 0.01f && !a11y_node::secret(n)) {
      if (n.cold->label) {
        own = a11y_tree::hash_str(*n.cold->label);
      } else if (n.text && !n.input) {
        own = a11y_tree::hash_str((**n.text).source_text());
      }
    }
    Fx fx;
    fx.write(words[k]);
    fx.write(own);
    words[k] = fx.finish();
    if (n.parent && *n.parent < count) {
      Fx up;
      up.write(words[*n.parent]);
      up.write(words[k]);
      // The fold depends on order, so swapping two children with different words also changes the
      // parent's hash.
      words[*n.parent] = up.finish();
    }
  }

  // Inside the modal scope, or an ancestor of a node that is.
  const bool modal = w.input.modal_index.has_value();
  std::vector<char> marked;
  if (modal) {
    marked.assign(count, 0);
    for (std::size_t k = 0; k < count; ++k) {
      // A node beyond the end of the blocked list counts as inside the scope.
      if (k < w.input.modal_blocked.size() && w.input.modal_blocked[k]) continue;
      // The climb stops at the first marked ancestor, whose own ancestors are marked already, so
      // each node is marked once and the pass stays linear.
      for (std::optional<std::uint32_t> a = static_cast<std::uint32_t>(k); a && !marked[*a];
           a = w.layout.nodes[*a].parent)
        marked[*a] = 1;
    }
  }

  Slot root;
  Fx root_fx;
  root_fx.write(std::bit_cast<std::uint32_t>(w.layout.viewport[0]));
  root_fx.write(std::bit_cast<std::uint32_t>(w.layout.viewport[1]));
  root_fx.write(std::bit_cast<std::uint32_t>(w.layout.scale));
  if (const auto& tip = w.input.help.shown) {
    root_fx.write_str(tip->text);
    const help::Rect& a = tip->anchor;
    for (float v : {a.left, a.top, a.right, a.bottom})
      root_fx.write(std::bit_cast<std::uint32_t>(v));
  } else {
    root_fx.write(std::uint8_t{0});
  }
  write_opt(root_fx, w.requests.title.title);
  root.signature = root_fx.finish();
  found.slots.push_back(root);

  // What a node's children start from: a scroller's shift is found once, not once a child.
  struct Record {
    // Slot of the nearest exposed ancestor, or the node's own once it has one; 0 is the window.
    std::size_t slot = 0;
    std::array<float, 2> offset{};
    bool hidden = false;
    bool in_scroller = false;
  };
  std::vector<Record> records(count);
  bool focus_seen = false;
  for (std::uint32_t k = 0; k < count; ++k) {
    const types::Node& n = w.layout.nodes[k];
    Record r;
    // Copying the parent's record is how hiding, offset and scroller state pass down. A node
    // without an earlier parent starts at the window.
    if (n.parent && *n.parent < k) r = records[*n.parent];
    const bool scrolls = w.scrolling.scrolls.contains(n.id.value);
    if (!r.hidden) {
      const auto phase = w.motion.scene.phase(n.id);
      // Besides being hidden or nearly transparent, a node drops out when the motion scene lacks
      // it, when it is playing its exit, or when an open modal excludes it. The flag is inherited,
      // so the whole subtree goes with it.
      r.hidden = n.cold->a11y.hidden || n.paint.opacity <= 0.01f ||
                 !w.motion.scene.contains(n.id) ||
                 (phase && phase->kind == quarl_motion::scene::Phase::Kind::kExiting) ||
                 (modal && !marked[k]);
    }
    if (!r.hidden) {
      // A node without a role gets no slot and leaves `r.slot` alone, so its children attach
      // further up. With list > plain box > row, the edge runs from the list to the row.
      if (const auto role = a11y_role(w, k)) {
        Slot slot;
        slot.node = k;
        slot.parent = r.slot;
        slot.offset = r.offset;
        slot.in_scroller = r.in_scroller;
        slot.id = a11y_tree::element_id(n.id.value);
        slot.role = *role;
        slot.signature = a11y_signature(w, k, *role, r.offset, r.in_scroller, words[k]);
        found.edges.emplace_back(r.slot, slot.id);
        // Kept so that a11y_update can refresh scrollers after a pure scroll without another walk.
        if (scrolls && n.cold->scroll != types::ScrollViewport::None)
          found.scrollers.push_back({k, r.slot, r.offset, r.in_scroller});
        const auto& more = n.cold->a11y.more;
        // The set size belongs to the container: a child at position {3, 10} gives its parent slot
        // a size of 10. If children disagree, the last one visited wins.
        if (more && more->position) found.slots[r.slot].set_size = more->position->second;
        // Only an exposed node can take focus, and the first one with the focused path keeps it. A
        // link index past the end of the text's links falls back to the element.
        if (!focus_seen && w.input.focus && n.path == *w.input.focus) {
          focus_seen = true;
          found.focus = slot.id;
          if (w.input.focused_link && n.text && *w.input.focused_link < (**n.text).links.size())
            found.focus = a11y_tree::link_id(n.id.value, *w.input.focused_link);
        }
        // The index the push below will give this slot. It is set after the edge and scroller
        // entries, which need the parent's slot.
        r.slot = found.slots.size();
        found.slots.push_back(slot);
      }
    }
    // Applied after the node's own slot is made: a scroller is placed by the offset it inherits,
    // and only its descendants get its shift.
    if (scrolls) {
      const auto [dx, dy] = a11y_node::scroll_shift(w, k);
      r.offset[0] += static_cast<float>(dx);
      r.offset[1] += static_cast<float>(dy);
      r.in_scroller = true;
    }
    records[k] = r;
  }

  // A parent changes with its children and its set size.
  std::vector<Fx> folds(found.slots.size());
  for (std::size_t s = 0; s < found.slots.size(); ++s) folds[s].write(found.slots[s].signature);
  // Child ids are folded in, not child signatures. A child that appears, leaves or changes place
  // dirties its parent, while a child that merely changes state does not.
  for (const auto& [parent, child] : found.edges) folds[parent].write(child);
  for (std::size_t s = 0; s < found.slots.size(); ++s) {
    folds[s].write(found.slots[s].set_size.value_or(~std::size_t{0}));
    found.slots[s].signature = folds[s].finish();
  }
  return found;
}

namespace {

// What a text's runs are placed by beyond the element's own parts: the laid-out text, its drawn
// box and padding, and a single-line field's sideways shift.
void write_run_placement(Fx& fx, const WindowState& w, std::uint32_t i) {
  const types::Node& n = w.layout.nodes[i];
  // The serial stands for the whole laid-out text, so the lines themselves need no hashing; 0
  // means no layout.
  fx.write(n.text_layout ? n.text_layout->serial() : 0);
  if (i < w.paint.drawn_boxes.size()) {
    const quarl_motion::value::Rect& r = w.paint.drawn_boxes[i];
    for (float v : {r.x, r.y, r.w, r.h}) fx.write(std::bit_cast<std::uint32_t>(v));
  }
  for (float v : {n.padding.left, n.padding.top, n.padding.right})
    fx.write(std::bit_cast<std::uint32_t>(v));
  const el::text_spec::TextSpec& spec = **n.text;
  fx.write(spec.wrap | spec.concealed << 1);
  fx.write_int(spec.align);
  if (n.input && n.input->single_line)
    if (const auto shift = w.input.offsets.find(n.path); shift != w.input.offsets.end())
      fx.write(std::bit_cast<std::uint32_t>(shift->second));
}

}  // namespace

// This hash alone decides whether an element is rebuilt, in a11y_update and in match_kept.
// Whatever can change the element's node, its runs or its links has to be written here, or clients
// would keep the old node. The runs and links carry the same signature as their element.
std::uint64_t a11y_signature(const WindowState& w, std::uint32_t i, a11y::bridge::Role role,
                             std::array<float, 2> offset, bool in_scroller,
                             std::uint64_t subtree_words) {
  const types::Node& n = w.layout.nodes[i];
  const auto& a = n.cold->a11y;
  Fx fx;
  fx.write_str(n.role);
  fx.write_int(role);
  write_opt(fx, n.key);
  write_opt(fx, n.cold->label);
  write_opt(fx, n.cold->help);
  fx.write(n.cold->help && help::counts(n));
  fx.write(a.level.value_or(~0u));
  // Three states in one number: 0 for not expandable, 1 for collapsed, 2 for expanded. The next
  // two fields keep absent apart from the first value in the same way.
  fx.write(a.expanded ? 1 + *a.expanded : 0);
  fx.write(a.toggled ? 1 + static_cast<unsigned>(*a.toggled) : 0);
  fx.write(a.live ? 1 + static_cast<unsigned>(*a.live) : 0);
  fx.write(a.secret | a.disabled << 1 | a.hidden << 2);
  if (const auto& m = a.more) {
    fx.write(m->position ? m->position->first : 0);
    fx.write(m->position ? m->position->second : 0);
    if (m->range) {
      fx.write(std::bit_cast<std::uint64_t>(m->range->value));
      fx.write(std::bit_cast<std::uint64_t>(m->range->min));
      fx.write(std::bit_cast<std::uint64_t>(m->range->max));
      fx.write(std::bit_cast<std::uint64_t>(m->range->step.value_or(-1)));
    }
    write_opt(fx, m->description);
    write_opt(fx, m->value_text);
    write_opt(fx, m->shortcut);
    write_opt(fx, m->active_descendant);
    // The added 4 keeps a sort value of 0 apart from no sort. Read-only with a sort of 1 gives (4
    // + 1) << 2 | 2 = 22.
    fx.write(m->invalid | m->read_only << 1 | (m->sort ? 4 + *m->sort : 0) << 2);
  }
  if (auto d = a11y_active_descendant(w.motion, w.layout, i)) fx.write(w.layout.nodes[*d].id.value);
  const bool secret = a11y_node::secret(n);
  fx.write(n.text.has_value());
  // Secret text adds only the fact that it exists.
  if (n.text && !secret) fx.write_str((**n.text).source_text());
  if (n.text) {
    for (const auto& link : (**n.text).links) {
      fx.write(link.start);
      fx.write(link.end);
      fx.write_str(link.href);
      fx.write_str(link.role);
      write_opt(fx, link.label);
    }
  }
  if (n.input) {
    const auto& e = n.input->edit;
    // A secure field's text stays out of the hash. The length of what it displays, and the anchor
    // and caret below, still show that it was edited.
    if (!e.secure) fx.write_str(e.text.view());
    fx.write(e.display().text.size());
    fx.write_str(n.input->placeholder);
    fx.write(e.secure | n.input->single_line << 1 | static_cast<bool>(n.input->on_edit) << 2);
    fx.write(e.anchor);
    fx.write(e.caret);
    fx.write(e.preedit.has_value());
    if (e.preedit) {
      if (!e.secure) fx.write_str(e.preedit->text.view());
      fx.write(e.preedit->cursor ? e.preedit->cursor->first : ~0u);
      fx.write(e.preedit->cursor ? e.preedit->cursor->second : ~0u);
    }
  }
  if (n.text) {
    fx.write(static_cast<bool>((**n.text).on_link) | static_cast<bool>((**n.text).on_link_secondary)
                                                         << 1);
  }
  const auto& h = *n.handlers;
  fx.write(static_cast<bool>(h.on_press) | static_cast<bool>(h.on_double_press) << 1 |
           static_cast<bool>(h.on_drag) << 2 | static_cast<bool>(h.on_secondary_press) << 3 |
           (h.dismiss_mode != 2) << 4 | static_cast<bool>(h.on_drag_start) << 5 |
           static_cast<bool>(h.on_drag_end) << 6);
  fx.write(static_cast<bool>(n.focus && n.focus->focusable) |
           static_cast<bool>(n.focus && n.focus->default_button) << 1 | n.selection_group << 2 |
           a11y_node::in_selection_container(w, i) << 3 | n.selected << 4);
  fx.write(focus_order::reachable(w.input, w.layout, w.motion, i));
  fx.write(a11y_node::disabled(w, i) | a11y_node::actionable(w, i) << 1);
  if (auto s = w.scrolling.scrolls.find(n.id.value); s != w.scrolling.scrolls.end()) {
    fx.write(std::bit_cast<std::uint64_t>(s->second.offset_x));
    fx.write(std::bit_cast<std::uint64_t>(s->second.offset_y));
    fx.write(std::bit_cast<std::uint64_t>(s->second.max_x));
    fx.write(std::bit_cast<std::uint64_t>(s->second.max_y));
  }
  if (const PaintRecord* r = w.paint.paint_record(n.id)) {
    // Hashed after snapping, as the bounds are built, so a movement that snapping removes does not
    // cause a rebuild.
    for (double v : {snap(offset[0] + r->drawn.x), snap(offset[1] + r->drawn.y), snap(r->drawn.w),
                     snap(r->drawn.h)})
      fx.write(std::bit_cast<std::uint64_t>(v));
  }
  fx.write(std::bit_cast<std::uint32_t>(w.layout.scale));
  fx.write(a11y_index_in_list(w.scrolling, w.layout, i).value_or(~std::size_t{0}));
  fx.write(in_scroller);
  // A change to words deep in the subtree therefore also dirties the exposed ancestors, not just
  // the node that holds them.
  fx.write(subtree_words);
  if (n.text) write_run_placement(fx, w, i);
  return fx.finish();
}

// Gives an index only to a keyed node whose direct parent is a virtual list; a row wrapped in
// another element gets none. The key is looked up in the list, so the index does not depend on
// where the node sits among its siblings.
std::optional<std::size_t> a11y_index_in_list(const ScrollingState& scrolling,
                                              const LayoutState& layout, std::uint32_t i) {
  const types::Node& n = layout.nodes[i];
  if (!n.parent || !n.key) return std::nullopt;
  const auto list = scrolling.virtual_lists.find(layout.nodes[*n.parent].path);
  if (list == scrolling.virtual_lists.end()) return std::nullopt;
  return list->second.index_of(*n.key);
}

a11y::bridge::TreeInfo a11y_info() {
  return a11y::bridge::TreeInfo{a11y_tree::kWindowId, "Quarl", "0.0.1"};
}

namespace {

// The text runs, one a line, after the element's node at `at`, which lists them as its children
// and takes the text selection over them.
void a11y_runs(const WindowState& w, const a11y_tree::Slot& slot, std::uint32_t i, A11yBuilt& built,
               std::size_t at) {
  using a11y::bridge::Node;
  const types::Node& n = w.layout.nodes[i];
  const bool secret_spec = n.cold->a11y.secret || (n.text && (**n.text).concealed);
  // An input gets runs even when secret, because they are cut from its display text below. Other
  // secret or concealed text gets none.
  const bool wants_runs = n.text && (n.input || !secret_spec);
  if (wants_runs) {
    if (const auto lines = a11y_lines(w.input, w.layout, w.paint, i)) {
      // Owns the display text that `content` views, so it has to outlive the loop; the caret
      // lookup after the loop reads it too.
      std::string shown;
      std::string_view content = (**n.text).content.view();
      if (n.input) {
        shown = n.input->edit.display().text;
        content = shown;
      }
      for (std::size_t k = 0; k < lines->size(); ++k) {
        const a11y_text::Line& line = (*lines)[k];
        Node run;
        run.role = Role::TextRun;
        // A line whose bytes do not fit the text still gets a run, only with an empty value, so
        // run numbers stay in step with line indices.
        if (line.end <= content.size() && line.start <= line.end) {
          const std::string_view v = content.substr(line.start, line.end - line.start);
          run.value = std::string(v);
        } else {
          run.value = std::string();
        }
        const double x0 = snap(slot.offset[0] + line.origin[0]);
        const double y0 = snap(slot.offset[1] + line.origin[1]);
        run.bounds =
            a11y::bridge::Rect{x0, y0, snap(slot.offset[0] + line.origin[0] + line.size[0]),
                               snap(slot.offset[1] + line.origin[1] + line.size[1])};
        run.character_lengths = line.char_lengths;
        run.character_positions = line.char_positions;
        run.character_widths = line.char_widths;
        run.word_starts = line.word_starts;
        const std::uint64_t id = a11y_tree::run_id(n.id.value, k + 1);
        // Indexed afresh each time, since `built.add` may reallocate the list and leave a held
        // reference dangling.
        built.nodes[at].second.children.push_back(id);
        built.add(id, std::move(run), slot.signature);
      }
      if (n.input && !lines->empty()) {
        const auto& e = n.input->edit;
        // Turns a byte offset in the displayed text into a run and a character. An offset at
        // character 4 of the second line gives run 2, character 4.
        const auto place = [&](std::uint32_t display) -> std::optional<a11y::bridge::TextPosition> {
          const auto p = a11y_text::position(*lines, display);
          if (!p) return std::nullopt;
          return a11y::bridge::TextPosition{a11y_tree::run_id(n.id.value, p->first + 1), p->second};
        };
        // During a composition both ends sit at the caret inside it.
        const auto anchor =
            place(e.preedit ? text_layout::caret_index(e, shown) : e.display_index(e.anchor));
        const auto head =
            place(e.preedit ? text_layout::caret_index(e, shown) : e.display_index(e.caret));
        // The selection is set only when both ends fall on a line; half a selection is not
        // reported.
        if (anchor && head)
          built.nodes[at].second.text_selection = a11y::bridge::TextSelection{*anchor, *head};
      }
    }
  }
}

// Links: one node for each with a box in the element's rectangle, after the element's node at
// `at`, which lists them as its children.
void a11y_links(const WindowState& w, const a11y_tree::Slot& slot, std::uint32_t i,
                A11yBuilt& built, std::size_t at) {
  using a11y::bridge::Node;
  const types::Node& n = w.layout.nodes[i];
  // Unlike runs, links of secret or concealed text are withheld from inputs too.
  const bool secret_text = n.cold->a11y.secret || (n.text && (**n.text).concealed);
  if (n.text && !(**n.text).links.empty() && !secret_text) {
    const el::text_spec::TextSpec& spec = **n.text;
    const quarl_motion::value::Rect r = drawn_box(w.layout, w.paint, i);
    const std::vector<links::LinkBox> link_boxes_drawn =
        link_boxes(w.layout, w.paint, i, {r.x, r.y, r.x + r.w, r.y + r.h});
    const bool actionable = a11y_node::actionable(w, i);
    const bool takes_focus =
        ((n.focus && n.focus->focusable) || (n.input && static_cast<bool>(n.input->on_edit))) &&
        focus_order::reachable(w.input, w.layout, w.motion, i);
    for (std::size_t j = 0; j < spec.links.size(); ++j) {
      const auto& link = spec.links[j];
      // A link that wraps has several boxes; the node gets the one rectangle around them.
      const std::optional<quarl::Edges> u =
          links::united(link_boxes_drawn, static_cast<std::uint32_t>(j));
      // Written as a negated test so that NaN edges are skipped along with missing or inverted
      // boxes.
      if (!u || !(u->left <= u->right && u->top <= u->bottom)) continue;
      const double x0 = u->left, y0 = u->top, x1 = u->right, y1 = u->bottom;
      Node l;
      const a11y::roles::Traits traits{
          .pressable = true, .labelled = true, .keyed = true, .has_text = true};
      // A role the map does not know falls back to a plain link.
      l.role = a11y::roles::map(std::string_view(link.role), traits).value_or(Role::Link);
      const auto words = spec.source_slice(link.start, link.end);
      // An explicit label wins, then the link's own words from the source text, then an empty
      // label if its byte range gives no slice.
      l.label = link.label ? *link.label : words ? std::string(*words) : std::string();
      l.author_id = link.href;
      // Only an href with a scheme and "://" is exposed as a URL. Something like "note:4" is still
      // available as the author id.
      if (l.role == Role::Link && link.href.find("://") != std::string::npos) l.url = link.href;
      l.bounds = a11y::bridge::Rect{snap(slot.offset[0] + x0), snap(slot.offset[1] + y0),
                                    snap(slot.offset[0] + x1), snap(slot.offset[1] + y1)};
      if (actionable) {
        if (spec.on_link) l.add_action(a11y::bridge::Action::Click);
        if (takes_focus) l.add_action(a11y::bridge::Action::Focus);
        if (spec.on_link_secondary) l.add_action(a11y::bridge::Action::ShowContextMenu);
      }
      // Numbered by the link's index in the text, not by how many were added, so skipping a link
      // leaves a gap. The walk builds the focused link's id from the same index.
      const std::uint64_t id = a11y_tree::link_id(n.id.value, j);
      built.nodes[at].second.children.push_back(id);
      built.add(id, std::move(l), slot.signature);
    }
  }
}

}  // namespace

// Nodes and signatures are parallel lists, and a11y_update reads both by one index, so nodes
// should be added only through here.
void A11yBuilt::add(std::uint64_t id, a11y::bridge::Node&& node, std::uint64_t signature) {
  nodes.emplace_back(id, std::move(node));
  signatures.push_back(signature);
}

// Builds only the dirty slots, in slot order, each element directly followed by its runs and
// links. With `window_first` the window leads and the tooltip ends the list; otherwise the tooltip
// and then the window come last. `assemble` cuts the list up by this order.
A11yBuilt a11y_build(const WindowState& w, const a11y_tree::Found& found,
                     const std::vector<bool>& marked_dirty, std::string_view window_label,
                     bool window_first) {
  using a11y::bridge::Node;
  const auto is_dirty = [&](std::size_t s) { return s < marked_dirty.size() && marked_dirty[s]; };
  // Nodes are large: growing the list would move every one built so far, so it is reserved for
  // the slots, a text run for each text and the window with its tooltip.
  std::size_t expected = 2;
  // Slot 0 is the window and has no node to look at, so the element loops start at 1.
  for (std::size_t s = 1; s < found.slots.size(); ++s)
    if (is_dirty(s)) expected += w.layout.nodes[*found.slots[s].node].text ? 2 : 1;
  A11yBuilt built;
  auto& out = built.nodes;
  out.reserve(expected);
  built.signatures.reserve(expected);
  const bool window_dirty = !found.slots.empty() && is_dirty(0);
  if (window_first && window_dirty)
    built.add(a11y_tree::kWindowId, Node{}, found.slots[0].signature);
  std::vector<std::vector<std::uint64_t>> children(found.slots.size());
  for (const auto& [parent, child] : found.edges) {
    if (is_dirty(parent)) children[parent].push_back(child);
  }
  for (std::size_t s = 1; s < found.slots.size(); ++s) {
    if (!is_dirty(s)) continue;
    const a11y_tree::Slot& slot = found.slots[s];
    const std::uint32_t i = *slot.node;
    const types::Node& n = w.layout.nodes[i];
    Node node = build_a11y_node(w, i, slot.role, slot.offset, slot.in_scroller);
    // For a virtual list the set size is the list's own count, not the number of children that
    // have nodes. A size given through a child's position overrides it below.
    if (const auto list = w.scrolling.virtual_lists.find(n.path);
        list != w.scrolling.virtual_lists.end())
      node.size_of_set = list->second.count();
    if (!node.position_in_set) node.position_in_set = a11y_index_in_list(w.scrolling, w.layout, i);
    if (slot.set_size) node.size_of_set = *slot.set_size;
    // The element's node first, its runs and links after it, in the order they are added.
    const std::size_t at = out.size();
    built.add(slot.id, std::move(node), slot.signature);
    a11y_runs(w, slot, i, built, at);
    a11y_links(w, slot, i, built, at);
    // Child elements follow the runs and links in the child list.
    for (std::uint64_t child : children[s]) out[at].second.children.push_back(child);
  }
  if (window_dirty) {
    Node window;
    window.role = Role::Window;
    window.transform = a11y::bridge::Affine::scale(w.layout.scale);
    window.bounds =
        a11y::bridge::Rect{0, 0, snap(w.layout.viewport[0]), snap(w.layout.viewport[1])};
    if (w.requests.title.title) {
      window.label = *w.requests.title.title;
    } else if (!window_label.empty()) {
      window.label = std::string(window_label);
    }
    if (found.slots[0].set_size) window.size_of_set = *found.slots[0].set_size;
    // Moved before the tooltip is appended, so the tooltip is the window's last child.
    window.children = std::move(children[0]);
    if (const auto& tip = w.input.help.shown) {
      // The tip's rectangle is the one it is shown next to.
      Node tooltip;
      tooltip.role = Role::Tooltip;
      tooltip.label = tip->text;
      const auto& [x0, y0, x1, y1] = tip->anchor;
      const double x = snap(x0), y = snap(y0);
      // The far edges are the snapped corner plus the snapped size, and an inverted anchor gives a
      // size of zero instead of a negative one.
      tooltip.bounds = a11y::bridge::Rect{x, y, x + snap(std::max(x1 - x0, 0.0f)),
                                          y + snap(std::max(y1 - y0, 0.0f))};
      built.add(a11y_tree::kTooltipId, std::move(tooltip), found.slots[0].signature);
      window.children.push_back(a11y_tree::kTooltipId);
    }
    if (window_first)
      out.front().second = std::move(window);
    else
      built.add(a11y_tree::kWindowId, std::move(window), found.slots[0].signature);
  }
  return built;
}

// Marks all slots, so nothing sent or kept earlier is reused; of the live tree only its window
// label is read.
a11y::bridge::TreeUpdate accessibility_tree(const WindowState& w) {
  const a11y_tree::Found found = a11y_walk(w);
  const std::vector<bool> every(found.slots.size(), true);
  const std::string_view label =
      w.tooling.a11y_tree ? std::string_view(w.tooling.a11y_tree->window_label) : "";
  // The window first, as the root the dump starts from; the others keep their order.
  a11y::bridge::TreeUpdate update;
  update.nodes = a11y_build(w, found, every, label, true).nodes;
  update.tree = a11y_info();
  update.focus = found.focus;
  return update;
}

namespace {

// Extends the live tree's change key with what that key leaves out: node and layout generations,
// scroll limits and the window label. Equal keys let kept_accessibility_tree skip the walk.
a11y_tree::KeptKey kept_key(const WindowState& w) {
  a11y_tree::KeptKey k;
  k.change = a11y_change_key(w);
  k.nodes = w.layout.node_generation;
  k.layout = w.layout.layout_generation;
  Fx extents;
  for (const auto& [id, s] : w.scrolling.scrolls) {
    extents.write(id);
    extents.write(std::bit_cast<std::uint64_t>(s.max_x));
    extents.write(std::bit_cast<std::uint64_t>(s.max_y));
  }
  k.extents = extents.finish();
  // Setting the low bit keeps the value from being zero, whatever the label hashes to.
  if (w.tooling.a11y_tree) k.label = a11y_tree::hash_str(w.tooling.a11y_tree->window_label) | 1;
  // The change key looks the same throughout an animation, so the paint build count is added to
  // tell its frames apart.
  if (w.motion.animating) k.painted = w.paint.build_count;
  return k;
}

using Nodes = std::vector<std::pair<std::uint64_t, a11y::bridge::Node>>;
// No kept slot.
constexpr std::size_t kNone = ~std::size_t{0};

// The nodes of one element from `from`: its own and its text runs and links after it, which
// share its node's id above the low 16 bits.
std::size_t group_end(const Nodes& nodes, std::size_t from) {
  // `from` must be the index of an existing node. With ids 0x50000, 0x50001, 0x50002, 0x60000 and
  // `from` 0, the result is 3. Ids whose upper part is zero are never pulled into a group.
  std::size_t end = from + 1;
  while (end < nodes.size() && nodes[end].first >> 16 == nodes[from].first >> 16 &&
         nodes[end].first >> 16 != 0)
    ++end;
  return end;
}

// Each slot's kept element, found in step with the kept order and by id where it moved; a slot
// whose signature no longer holds is dirty.
struct Matched {
  // For each found slot, the index of the kept slot to reuse, or kNone when it has to be built.
  std::vector<std::size_t> from;
  std::vector<bool> dirty;
  // Stays true when there is no kept tree, so the first call always produces one.
  bool changed = true;
};

Matched match_kept(const a11y_tree::Kept* kept, const a11y_tree::Found& found,
                   const std::vector<std::uint64_t>& signatures) {
  Matched m;
  m.from.assign(found.slots.size(), kNone);
  m.dirty.assign(found.slots.size(), true);
  if (!kept) return m;
  m.changed = kept->slots.size() != found.slots.size() || kept->tree->focus != found.focus;
  std::unordered_map<std::uint64_t, std::size_t, FxHash> by_id;
  for (std::size_t s = 0, cursor = 0; s < found.slots.size(); ++s) {
    std::size_t at = kNone;
    // The cursor moves only on a match, so an insertion costs one lookup: kept A B C against found
    // A X B C misses at X and falls back in step at B. After a removal the cursor waits at the
    // missing element and the rest are found by id.
    if (cursor < kept->slots.size() && kept->slots[cursor].id == found.slots[s].id) {
      at = cursor++;
    } else {
      // Filled on the first mismatch only; an unchanged order never pays for the map.
      if (by_id.empty())
        for (std::size_t k = 0; k < kept->slots.size(); ++k) by_id.emplace(kept->slots[k].id, k);
      if (const auto f = by_id.find(found.slots[s].id); f != by_id.end()) at = f->second;
      // Set even when the element itself can be reused, because the order of the nodes differs.
      m.changed = true;
    }
    // Compares the caller's signatures, not those in `found`: slot 0 has the window label mixed
    // in, and the kept slots were stored the same way.
    if (at != kNone && kept->slots[at].signature == signatures[s]) {
      m.from[s] = at;
      m.dirty[s] = false;
    } else {
      m.changed = true;
    }
  }
  return m;
}

void take(Nodes& out, Nodes& source, std::size_t begin, std::size_t end, bool move) {
  for (std::size_t k = begin; k < end; ++k) {
    // Moving leaves emptied nodes behind in `source`, so it is only for a list that is about to be
    // discarded.
    if (move) {
      out.emplace_back(source[k].first, std::move(source[k].second));
    } else {
      out.push_back(source[k]);
    }
  }
}

// The built nodes of the dirty slots and the kept ones of the rest, in the order a whole build
// gives: the window, each element with its runs and links, the tooltip. The kept nodes move when
// nobody else holds their tree, else they are copied.
a11y_tree::Kept assemble(A11yBuilt& built, a11y_tree::Kept* kept, const a11y_tree::Found& found,
                         const Matched& m, const std::vector<std::uint64_t>& signatures) {
  Nodes* old = kept ? &kept->tree->nodes : nullptr;
  // A count above one means a caller still holds this tree, and moving nodes out would empty it
  // under them.
  const bool movable = kept && kept->tree.use_count() == 1;
  a11y_tree::Kept next;
  next.tree = std::make_shared<a11y::bridge::TreeUpdate>();
  Nodes& out = next.tree->nodes;
  out.reserve(built.nodes.size() + (old ? old->size() : 0));
  next.slots.reserve(found.slots.size());
  std::size_t cursor = 0;  // in the built nodes
  for (std::size_t s = 0; s < found.slots.size(); ++s) {
    const std::size_t begin = out.size();
    if (s == 0) {
      // The window's own node; its tooltip comes last.
      if (m.dirty[0]) {
        // The build ran with the window first, so it is node 0 of the built list; elements start
        // at 1. When the window is clean, the built list starts with elements and the cursor stays
        // at 0.
        take(out, built.nodes, 0, 1, true);
        cursor = 1;
      } else {
        take(out, *old, 0, 1, movable);
      }
    } else if (m.dirty[s]) {
      // The built list holds just the dirty slots in slot order, so the cursor always stands at
      // this slot's element.
      const std::size_t end = group_end(built.nodes, cursor);
      take(out, built.nodes, cursor, end, true);
      cursor = end;
    } else {
      const a11y_tree::KeptSlot& k = kept->slots[m.from[s]];
      take(out, *old, k.begin, k.end, movable);
    }
    // Ranges refer to the new list, ready for the next call to reuse.
    next.slots.push_back({found.slots[s].id, signatures[s], begin, out.size()});
  }
  if (!m.dirty.empty() && m.dirty[0]) {
    // Once the elements are taken, whatever remains of the built list is the tooltip.
    if (cursor < built.nodes.size()) {
      next.tooltip = out.size();
      take(out, built.nodes, cursor, built.nodes.size(), true);
    }
  } else if (kept && kept->tooltip) {
    next.tooltip = out.size();
    take(out, *old, *kept->tooltip, *kept->tooltip + 1, movable);
  }
  next.tree->tree = a11y_info();
  next.tree->focus = found.focus;
  return next;
}

// The tree after a walk, rebuilding only the elements whose signature changed; none when
// nothing did.
std::optional<a11y_tree::Kept> rebuild(const WindowState& w, a11y_tree::Kept* kept) {
  const a11y_tree::Found found = a11y_walk(w);
  std::vector<std::uint64_t> signatures(found.slots.size());
  for (std::size_t s = 0; s < found.slots.size(); ++s) signatures[s] = found.slots[s].signature;
  const std::string_view label =
      w.tooling.a11y_tree ? std::string_view(w.tooling.a11y_tree->window_label) : "";
  // The window's node is named by the live tree's label when it has no title.
  if (!signatures.empty()) signatures[0] ^= a11y_tree::hash_str(label);
  const Matched m = match_kept(kept, found, signatures);
  if (!m.changed) return std::nullopt;
  A11yBuilt built = a11y_build(w, found, m.dirty, label, true);
  return assemble(built, kept, found, m, signatures);
}

}  // namespace

// Returns the same tree as long as nothing changed, so callers can compare pointers. A tree
// already handed out keeps its contents, because `assemble` copies from a shared tree.
std::shared_ptr<const a11y::bridge::TreeUpdate> kept_accessibility_tree(WindowState& w) {
  a11y_tree::KeptKey key = kept_key(w);
  std::unique_ptr<a11y_tree::Kept>& kept = w.tooling.a11y_kept;
  if (!kept || !(kept->key == key)) {
    // An empty result means the key changed but no element did, so the old tree stays and only its
    // key is renewed. Without a kept tree `rebuild` always gives a value, so `kept` is set when
    // the key is stored.
    if (std::optional<a11y_tree::Kept> next = rebuild(w, kept.get()))
      kept = std::make_unique<a11y_tree::Kept>(std::move(*next));
    kept->key = key;
  }
  return kept->tree;
}

}  // namespace quarl::runtime
