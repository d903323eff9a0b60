/*
 * Turns a tree update into nested JSON in one recursive pass. `write` indexes the update's nodes
 * by id, picks the root and hands it to `Tree::node`, which writes a node's members and calls
 * itself for each child that `writable` lets through. The index holds pointers into the update, so
 * the update must outlive the `Tree`. The `written` set is shared by the whole pass and decides
 * which parent gets a node that several of them list. Keys are emitted directly in their final
 * order, so the sequence of statements is part of the format.
 */
#include "a11y/dump.h"

#include <cmath>
#include <utility>

#include "a11y/roles.h"

namespace quarl::a11y::dump {

namespace {

using bridge::Action;
using bridge::Node;
using bridge::NodeId;
using bridge::Role;
using oculet::json::Emitter;
using oculet::json::Value;

// One decimal, halves away from zero.
double r1(double v) { return std::round(v * 10.0) / 10.0; }

// The order here is the order of the words in the output, whatever the bit numbers. A node with
// Expand (4) and Collapse (3) gives "expand" before "collapse".
constexpr std::pair<Action, const char*> kActionWords[] = {
    {Action::Click, "click"},
    {Action::Focus, "focus"},
    {Action::ShowContextMenu, "context-menu"},
    {Action::Expand, "expand"},
    {Action::Collapse, "collapse"},
    {Action::Increment, "increment"},
    {Action::Decrement, "decrement"},
    {Action::SetValue, "set-value"},
    {Action::ReplaceSelectedText, "replace-selected-text"},
    {Action::SetTextSelection, "set-text-selection"},
    {Action::ScrollIntoView, "scroll-into-view"},
    {Action::ScrollUp, "scroll-up"},
    {Action::ScrollDown, "scroll-down"},
    {Action::ScrollLeft, "scroll-left"},
    {Action::SetScrollOffset, "set-scroll-offset"},
};

// The node's state words, in their fixed order.
template <class Put>
void states(const Node& n, bool focused, Put put) {
  if (focused) put("focused");
  if (n.disabled) put("disabled");
  if (n.read_only) put("read-only");
  // The kind is dropped: Grammar and Spelling give the same word as True.
  if (n.invalid) put("invalid");
  if (n.modal) put("modal");
  if (n.toggled) {
    switch (*n.toggled) {
      case bridge::Toggled::Mixed:
        put("mixed");
        break;
      case bridge::Toggled::True:
        put("checked");
        break;
      case bridge::Toggled::False:
        put("unchecked");
        break;
    }
  }
  if (n.expanded) put(*n.expanded ? "expanded" : "collapsed");
  if (n.selected) put(*n.selected ? "selected" : "unselected");
  // Comparing an optional with a value is false when it is unset, so both an unset `live` and Off
  // write nothing.
  if (n.live == bridge::Live::Polite) put("live-polite");
  if (n.live == bridge::Live::Assertive) put("live-assertive");
  if (n.clips_children) put("clips");
}

void number_or_null(Emitter& out, const std::optional<double>& v) {
  if (v) {
    out.number(*v);
  } else {
    out.value(nullptr);
  }
}

bool named_by_descendants(Role role) {
  return role == Role::Link || role == Role::MenuItem || role == Role::CheckBox ||
         role == Role::RadioButton || role == Role::Button;
}

}  // namespace

// Only labels, images and generic containers matter here; a child of another role is skipped with
// its whole subtree. It ignores `written`, so a text used in a name still appears among the
// children too.
void Tree::descendant_labels(const Node& node, std::vector<std::string>& out) const {
  // Depth first in child order, over an explicit stack; a container met twice is entered once.
  std::unordered_set<NodeId, FxHash> entered;
  std::vector<std::pair<const Node*, std::size_t>> stack{{&node, 0}};
  while (!stack.empty()) {
    auto& [parent, next] = stack.back();
    if (next == parent->children.size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before the push below, because growing the vector can invalidate `parent`
    // and `next`. When the container is done, its parent resumes at the following child.
    const NodeId id = parent->children[next++];
    auto found = nodes.find(id);
    if (found == nodes.end()) continue;
    const Node& child = *found->second;
    if (child.role == Role::Label) {
      if (child.value) out.push_back(*child.value);
    } else if (child.role == Role::Image) {
      if (child.label) out.push_back(*child.label);
    } else if (child.role == Role::GenericContainer && entered.insert(id).second) {
      stack.emplace_back(&child, 0);
    }
  }
}

// Null covers three cases: an id the update lacks, a text run when these are not wanted, and a
// node already written. The caller leaves out the child in each case.
const Node* Tree::writable(NodeId id) const {
  auto found = nodes.find(id);
  if (found == nodes.end()) return nullptr;
  const Node& n = *found->second;
  if (n.role == Role::TextRun && !text_runs) return nullptr;
  if (written.contains(id)) return nullptr;
  return &n;
}

namespace {

void actions(Emitter& out, const Node& n) {
  bool any = false;
  for (const auto& [action, word] : kActionWords) {
    if (!n.supports(action)) continue;
    // The key is opened at the first match, so a node with no listed action has no "actions"
    // member rather than an empty array.
    if (!any) out.key("actions").begin_array();
    any = true;
    out.string(word);
  }
  if (any) out.end_array();
}

// The members from "role" on.
void rest(Emitter& out, const Node& n, bool focused) {
  out.key("role").string(roles::name(n.role));
  if (n.scroll_y) {
    out.key("scroll").begin_array();
    out.number(r1(n.scroll_x.value_or(0)));
    out.number(r1(*n.scroll_y));
    out.number(r1(n.scroll_y_max.value_or(0)));
    out.end_array();
  }
  if (n.text_selection) {
    const auto& s = *n.text_selection;
    out.key("selection").begin_array();
    // The low 16 bits number a node within its element, so 196610 (3 * 65536 + 2) is written as 2.
    out.number(s.anchor.node & 0xFFFF);
    out.number(s.anchor.character_index);
    out.number(s.focus.node & 0xFFFF);
    out.number(s.focus.character_index);
    out.end_array();
  }
  if (n.size_of_set) out.key("setSize").number(*n.size_of_set);
  if (n.keyboard_shortcut) out.key("shortcut").string(*n.keyboard_shortcut);
  if (n.sort_direction == bridge::SortDirection::Ascending) out.key("sort").string("ascending");
  if (n.sort_direction == bridge::SortDirection::Descending) out.key("sort").string("descending");
  bool any_state = false;
  states(n, focused, [&](const char* word) {
    if (!any_state) out.key("states").begin_array();
    any_state = true;
    out.string(word);
  });
  if (any_state) out.end_array();
  if (n.url) out.key("url").string(*n.url);
  // A label's value already serves as its name, so it is not repeated here.
  if (n.value && n.role != Role::Label) out.key("value").string(*n.value);
}

}  // namespace

void Tree::name(Emitter& out, const Node& n) const {
  if (n.label) {
    out.key("name").string(*n.label);
  } else if (named_by_descendants(n.role)) {
    // Texts are joined with single spaces: a button holding a label "Save" and an image labelled
    // "Disk" is named "Save Disk". With no texts found the "name" key is left out.
    std::vector<std::string> labels;
    descendant_labels(n, labels);
    if (labels.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) joined += ' ';
      joined += labels[i];
    }
    out.key("name").string(joined);
  } else if (n.role == Role::Label && n.value) {
    out.key("name").string(*n.value);
  }
}

// Members in byte order of their names; the children come between "chars" and "description",
// which depend on nothing the children's writing changes.
void Tree::node(Emitter& out, NodeId id, const Node& n, std::array<double, 2> offset, bool top) {
  // Marked before the children are visited, so a descendant that lists this node again finds it
  // taken and the recursion ends.
  written.insert(id);
  // Offsets add up from parent to child, and `offset` is a copy, so siblings don't affect each
  // other. The root's own transform is left out, which makes positions relative to the root's
  // space.
  if (!top && n.transform) {
    offset[0] += n.transform->m[4];
    offset[1] += n.transform->m[5];
  }
  out.begin_object();
  actions(out, n);
  if (n.active_descendant) {
    // An id the update lacks gives no member, while a listed node without an author id gives null.
    auto d = nodes.find(*n.active_descendant);
    if (d != nodes.end()) {
      out.key("activeDescendant");
      if (d->second->author_id) {
        out.string(*d->second->author_id);
      } else {
        out.value(nullptr);
      }
    }
  }
  if (n.bounds) {
    // Corners become x, y, width and height. With an offset of (10, 20), corners (1, 2) and (31,
    // 12) are written as 11, 22, 30, 10.
    const auto& b = *n.bounds;
    out.key("bounds").begin_array();
    out.number(r1(offset[0] + b.x0));
    out.number(r1(offset[1] + b.y0));
    out.number(r1(b.x1 - b.x0));
    out.number(r1(b.y1 - b.y0));
    out.end_array();
  }
  if (n.role == Role::TextRun) out.key("chars").number(n.character_lengths.size());
  bool any_child = false;
  for (NodeId child : n.children) {
    // Checked when its turn comes: an earlier child's subtree may have written it.
    const Node* c = writable(child);
    if (!c) continue;
    if (!any_child) out.key("children").begin_array();
    any_child = true;
    node(out, child, *c, offset, false);
  }
  if (any_child) out.end_array();
  if (n.description) out.key("description").string(*n.description);
  if (n.author_id) out.key("key").string(*n.author_id);
  if (n.level) out.key("level").number(*n.level + 1);

  name(out, n);
  if (n.placeholder) out.key("placeholder").string(*n.placeholder);
  if (n.position_in_set) out.key("position").number(*n.position_in_set + 1);
  if (n.numeric_value) {
    // Always four places (value, minimum, maximum, step), with null for an unset one, so a reader
    // can go by position.
    out.key("range").begin_array();
    out.number(*n.numeric_value);
    number_or_null(out, n.min_numeric_value);
    number_or_null(out, n.max_numeric_value);
    number_or_null(out, n.numeric_value_step);
    out.end_array();
  }
  // The root is never marked "focused", even when the update's focus names it.
  rest(out, n, id == focus && !top);
  out.end_object();
}

void write(Emitter& out, const bridge::TreeUpdate& update, bool text_runs) {
  Tree tree;
  tree.focus = update.focus;
  tree.text_runs = text_runs;
  tree.nodes.reserve(update.nodes.size());
  tree.written.reserve(update.nodes.size());
  // A repeated id keeps its last node.
  for (const auto& [id, node] : update.nodes) tree.nodes.insert_or_assign(id, &node);
  // Without tree information the first listed node serves as the root. An empty update keeps 1,
  // finds nothing under it and ends as null.
  NodeId root = 1;
  if (update.tree) {
    root = update.tree->root;
  } else if (!update.nodes.empty()) {
    root = update.nodes.front().first;
  }
  if (const Node* top = tree.writable(root)) {
    tree.node(out, root, *top, {0, 0}, true);
  } else {
    out.value(nullptr);
  }
}

Value json(const bridge::TreeUpdate& update, bool text_runs) {
  std::string text;
  {
    // The emitter's scope closes before the text is parsed, so it is finished with `text` by then.
    Emitter out(text, false);
    write(out, update, text_runs);
  }
  return *oculet::json::parse(text);
}

}  // namespace quarl::a11y::dump
