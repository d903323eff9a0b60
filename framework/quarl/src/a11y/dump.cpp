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
using oculet::json::Array;
using oculet::json::Object;
using oculet::json::Value;

// One decimal, halves away from zero.
double r1(double v) { return std::round(v * 10.0) / 10.0; }

Value optional_number(const std::optional<double>& v) { return v ? Value(*v) : Value(nullptr); }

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

Array states(const Node& n, bool focused) {
  Array out;
  if (focused) out.emplace_back("focused");
  if (n.disabled) out.emplace_back("disabled");
  if (n.read_only) out.emplace_back("read-only");
  if (n.invalid) out.emplace_back("invalid");
  if (n.modal) out.emplace_back("modal");
  if (n.toggled) {
    switch (*n.toggled) {
      case bridge::Toggled::Mixed:
        out.emplace_back("mixed");
        break;
      case bridge::Toggled::True:
        out.emplace_back("checked");
        break;
      case bridge::Toggled::False:
        out.emplace_back("unchecked");
        break;
    }
  }
  if (n.expanded) out.emplace_back(*n.expanded ? "expanded" : "collapsed");
  if (n.selected) out.emplace_back(*n.selected ? "selected" : "unselected");
  if (n.live == bridge::Live::Polite) out.emplace_back("live-polite");
  if (n.live == bridge::Live::Assertive) out.emplace_back("live-assertive");
  if (n.clips_children) out.emplace_back("clips");
  return out;
}

bool named_by_descendants(Role role) {
  return role == Role::Link || role == Role::MenuItem || role == Role::CheckBox ||
         role == Role::RadioButton || role == Role::Button;
}

}  // namespace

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

std::optional<Object> Tree::node(NodeId id, std::array<double, 2> offset, bool top) {
  auto found = nodes.find(id);
  if (found == nodes.end()) return std::nullopt;
  const Node& n = *found->second;
  if (n.role == Role::TextRun && !text_runs) return std::nullopt;
  if (!written.insert(id).second) return std::nullopt;

  if (!top && n.transform) {
    offset[0] += n.transform->m[4];
    offset[1] += n.transform->m[5];
  }
  Object o;
  o["role"] = roles::name(n.role);

  if (n.label) {
    o["name"] = *n.label;
  } else if (named_by_descendants(n.role)) {
    std::vector<std::string> labels;
    descendant_labels(n, labels);
    if (!labels.empty()) {
      std::string joined;
      for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) joined += ' ';
        joined += labels[i];
      }
      o["name"] = std::move(joined);
    }
  } else if (n.role == Role::Label && n.value) {
    o["name"] = *n.value;
  }
  if (n.value && n.role != Role::Label) o["value"] = *n.value;
  if (n.description) o["description"] = *n.description;
  if (n.author_id) o["key"] = *n.author_id;
  if (n.placeholder) o["placeholder"] = *n.placeholder;
  if (n.numeric_value) {
    o["range"] = Array{Value(*n.numeric_value), optional_number(n.min_numeric_value),
                       optional_number(n.max_numeric_value), optional_number(n.numeric_value_step)};
  }
  if (n.level) o["level"] = *n.level + 1;
  if (n.position_in_set) o["position"] = *n.position_in_set + 1;
  if (n.size_of_set) o["setSize"] = *n.size_of_set;
  if (n.keyboard_shortcut) o["shortcut"] = *n.keyboard_shortcut;
  if (n.url) o["url"] = *n.url;
  if (n.active_descendant) {
    auto d = nodes.find(*n.active_descendant);
    if (d != nodes.end()) {
      o["activeDescendant"] = d->second->author_id ? Value(*d->second->author_id) : Value(nullptr);
    }
  }
  if (n.sort_direction == bridge::SortDirection::Ascending) o["sort"] = "ascending";
  if (n.sort_direction == bridge::SortDirection::Descending) o["sort"] = "descending";
  if (Array s = states(n, id == focus && !top); !s.empty()) o["states"] = std::move(s);
  Array actions;
  for (const auto& [action, word] : kActionWords) {
    if (n.supports(action)) actions.emplace_back(word);
  }
  if (!actions.empty()) o["actions"] = std::move(actions);
  if (n.bounds) {
    const auto& b = *n.bounds;
    o["bounds"] = Array{Value(r1(offset[0] + b.x0)), Value(r1(offset[1] + b.y0)),
                        Value(r1(b.x1 - b.x0)), Value(r1(b.y1 - b.y0))};
  }
  if (n.scroll_y) {
    o["scroll"] = Array{Value(r1(n.scroll_x.value_or(0))), Value(r1(*n.scroll_y)),
                        Value(r1(n.scroll_y_max.value_or(0)))};
  }
  if (n.text_selection) {
    const auto& s = *n.text_selection;
    o["selection"] = Array{Value(s.anchor.node & 0xFFFF), Value(s.anchor.character_index),
                           Value(s.focus.node & 0xFFFF), Value(s.focus.character_index)};
  }
  if (n.role == Role::TextRun) o["chars"] = n.character_lengths.size();

  Array children;
  for (NodeId child : n.children) {
    if (auto c = node(child, offset, false)) children.emplace_back(std::move(*c));
  }
  if (!children.empty()) o["children"] = std::move(children);
  return o;
}

Value json(const bridge::TreeUpdate& update, bool text_runs) {
  Tree tree;
  tree.focus = update.focus;
  tree.text_runs = text_runs;
  tree.nodes.reserve(update.nodes.size());
  for (const auto& [id, node] : update.nodes) tree.nodes.insert_or_assign(id, &node);
  NodeId root = 1;
  if (update.tree) {
    root = update.tree->root;
  } else if (!update.nodes.empty()) {
    root = update.nodes.front().first;
  }
  auto top = tree.node(root, {0, 0}, true);
  return top ? Value(std::move(*top)) : Value(nullptr);
}

}  // namespace quarl::a11y::dump
