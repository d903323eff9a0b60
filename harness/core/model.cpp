/*
 * Turns captured nodes into an indexed tree and its JSON form. Building a Tree first fills in
 * missing row and cell names, then gives out ids from parent to child, because many ids extend the
 * parent's. Where a node has no identifier or row position to go by, its id comes from its element
 * through the process-wide Identifiers table, or from its place among its siblings. Lookups by id
 * then go through the index filled in that same pass.
 */
#include "core/model.h"

#include <algorithm>
#include <cmath>

namespace Oculet {

namespace json = oculet::json;

double roundToTenth(double v) {
  double r = std::round(v * 10) / 10;
  // Rounding -0.04 gives -0.0, which equals 0 and is replaced by plain 0.0.
  return r == 0 ? 0.0 : r;
}

json::Value wireNumber(double v) {
  // The bound keeps the cast in range and exact: 12.0 becomes the integer 12, while 12.5, NaN and
  // infinities stay doubles.
  if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::trunc(v)) {
    return static_cast<std::int64_t>(v);
  }
  return v;
}

void Node::append(std::shared_ptr<Node> child) {
  // The link up is weak, so parent and child do not keep each other alive. It needs this node to
  // be owned by a shared_ptr already; otherwise the link stays empty.
  child->parent = weak_from_this();
  children.push_back(std::move(child));
}

json::Value Node::json() const {
  json::Object o;
  o.emplace("id", id);
  o.emplace("role", role);
  const CGRect standard = frame.standardized();
  json::Object f;
  f.emplace("x", wireNumber(roundToTenth(frame.origin.x)));
  f.emplace("y", wireNumber(roundToTenth(frame.origin.y)));
  f.emplace("w", wireNumber(roundToTenth(standard.size.width)));
  f.emplace("h", wireNumber(roundToTenth(standard.size.height)));
  o.emplace("frame", std::move(f));
  if (name && !name->empty()) o.emplace("name", *name);
  if (value) o.emplace("value", *value);
  if (!states.empty()) {
    json::Object s;
    for (const auto& [state, on] : states) s.emplace(state, on);
    o.emplace("states", std::move(s));
  }
  if (covered) o.emplace("covered", true);
  if (a11y && !a11y->empty()) o.emplace("a11y", *a11y);
  if (!children.empty()) {
    json::Array list;
    list.reserve(children.size());
    for (const auto& child : children) list.push_back(child->json());
    o.emplace("children", std::move(list));
  }
  return o;
}

void Node::walk(const std::function<void(Node&)>& visit) {
  visit(*this);
  for (const auto& child : children) child->walk(visit);
}

bool Node::isDescendant(const Node& ancestor) const {
  for (auto up = parent.lock(); up; up = up->parent.lock()) {
    if (up.get() == &ancestor) return true;
  }
  return false;
}

namespace {

bool isRowOrCell(const Node& node) { return node.role == "row" || node.role == "cell"; }

constexpr int kRowNameDepth = 6;

std::optional<std::string> firstText(const Node& node, int depth) {
  // Starting from depth 0, the search reaches text up to six levels below the row, and the first
  // in depth-first order wins.
  if (depth >= kRowNameDepth) return std::nullopt;
  for (const auto& child : node.children) {
    if (child->role == "text" && child->name && !child->name->empty()) return child->name;
    if (auto found = firstText(*child, depth + 1)) return found;
  }
  return std::nullopt;
}

std::string base36(std::int64_t n) {
  constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (n == 0) return "0";
  std::string out;
  while (n > 0) {
    // Digits come out lowest first, hence the reversal: 36 yields "0" then "1" and ends as "10". A
    // negative number would give an empty string.
    out += digits[static_cast<std::size_t>(n % 36)];
    n /= 36;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

Tree::Tree(std::string window, std::shared_ptr<Node> top)
    : windowId(std::move(window)), root(std::move(top)) {
  this->root->walk([](Node& node) {
    if (isRowOrCell(node) && (!node.name || node.name->empty())) node.name = firstText(node, 0);
  });

  std::unordered_map<std::string, int> identifierCounts;
  this->root->walk([&](Node& node) {
    std::string candidate;
    auto parent = node.parent.lock();
    if (&node == this->root.get()) {
      candidate = this->windowId;
    } else if (node.identifier && !node.identifier->empty()) {
      int count = ++identifierCounts[*node.identifier];
      // Repeats are numbered in walk order: the first "ok" keeps its name and the second becomes
      // "ok@2".
      candidate = count == 1 ? *node.identifier : *node.identifier + "@" + std::to_string(count);
    } else if (node.rowIndex && *node.rowIndex >= 0 && parent) {
      // Row indexes start at 0 but ids at 1, so index 4 under parent "t" gives "t.r5".
      candidate = parent->id + ".r" + std::to_string(*node.rowIndex + 1);
    } else if (isRowOrCell(node) && parent) {
      std::size_t position = 1;
      std::size_t seen = 0;
      for (const auto& sibling : parent->children) {
        // Only siblings of the same role are counted, so a cell after two cells and a text is
        // still "c3".
        if (sibling->role != node.role) continue;
        ++seen;
        if (sibling.get() == &node) {
          position = seen;
          break;
        }
      }
      candidate = parent->id + "." + (node.role == "row" ? "r" : "c") + std::to_string(position);
    } else if (node.element) {
      candidate = Identifiers::shared().id(node.element);
    } else if (parent) {
      // Its place, so that the id outlives the node objects rebuilt by every capture.
      const auto& siblings = parent->children;
      const auto at = std::find_if(siblings.begin(), siblings.end(),
                                   [&](const auto& sibling) { return sibling.get() == &node; });
      candidate = parent->id + "._" + base36(at - siblings.begin() + 1);
    } else {
      candidate = Identifiers::shared().id(ObjectRef(node.shared_from_this()));
    }
    while (index.contains(candidate)) candidate += '\'';
    // The id is unique by now: if one node's identifier is "a@2" and two later nodes share "a",
    // the second of those ends as "a@2'".
    node.id = candidate;
    index.emplace(std::move(candidate), node.shared_from_this());
  });
}

std::expected<std::shared_ptr<Node>, HarnessError> Tree::node(std::string_view id) const {
  auto it = index.find(std::string(id));
  if (it != index.end()) return it->second;
  return std::unexpected(HarnessError::notFound("no element with id \"" + std::string(id) +
                                                "\" in window " + windowId +
                                                "; the UI may have changed, inspect again"));
}

json::Value Tree::json() const {
  json::Object o;
  o.emplace("window", windowId);
  o.emplace("root", root->json());
  return o;
}

Identifiers& Identifiers::shared() {
  static Identifiers* instance = new Identifiers;  // lives as long as the process
  return *instance;
}

bool Identifiers::KeyLess::operator()(const Key& a, const Key& b) const {
  // Ordering by owner still works after the object is gone, which keeps the map's order intact
  // while expired keys wait for a sweep. The address separates pointers that share one owner.
  if (a.owner.owner_before(b.owner)) return true;
  if (b.owner.owner_before(a.owner)) return false;
  return std::less<const void*>()(a.address, b.address);
}

std::string Identifiers::id(const ObjectRef& object, std::string_view prefix) {
  // Holding the owner weakly keeps its control block, so a later object can never take over the
  // key even when it reuses the address.
  Key key{object, object.get()};
  // Guards the table, the counter and the sweep threshold; sweep() relies on its caller holding
  // it.
  std::lock_guard guard(lock);
  // A known object keeps its first id, even if another prefix is passed now.
  if (auto it = table.find(key); it != table.end()) return it->second;
  std::string made = std::string(prefix) + base36(next++);
  table.emplace(std::move(key), made);
  if (table.size() >= sweepAt) sweep();
  return made;
}

void Identifiers::sweep() {
  std::erase_if(table, [](const auto& entry) { return entry.first.owner.expired(); });
  // Doubling spaces the sweeps out as the table grows: 1500 survivors put the next one at 3000
  // entries, 300 survivors at 1024.
  sweepAt = std::max<std::size_t>(1024, table.size() * 2);
}

}  // namespace Oculet
