// The UI tree as the harness sends it: nodes, trees with their id index, and the process-wide
// table that keeps an element's id stable for as long as its platform object lives.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json.h"
#include "core/error.h"
#include "core/geometry.h"

namespace Oculet {

// A reference to a platform object (an accessibility element, a view). Identity is the object's
// own: its owner and its address, never its equality.
using ObjectRef = std::shared_ptr<const void>;

class Node : public std::enable_shared_from_this<Node> {
 public:
  Node(std::string kind, CGRect rect) : role(std::move(kind)), frame(rect) {}
  static std::shared_ptr<Node> make(std::string role, CGRect frame) {
    return std::make_shared<Node>(std::move(role), frame);
  }

  std::string id;
  std::string role;
  std::optional<std::string> name;
  std::optional<oculet::json::Value> value;
  std::map<std::string, bool> states;
  bool covered = false;
  CGRect frame;
  std::vector<std::shared_ptr<Node>> children;
  ObjectRef element;
  ObjectRef view;
  std::optional<std::string> identifier;
  // A table row's index in its table's data, when the toolkit tells it: the row's id follows the
  // row, not its place among the rows on screen.
  std::optional<std::int64_t> rowIndex;
  std::optional<oculet::json::Object> a11y;
  std::weak_ptr<Node> parent;

  // Appends `child` and points its parent link here.
  void append(std::shared_ptr<Node> child);

  // The wire form of this node and its subtree.
  oculet::json::Value json() const;
  // This node, then each child's walk in order.
  void walk(const std::function<void(Node&)>& visit);
  // True when `ancestor` is reached by following parent links up from this node's parent.
  bool isDescendant(const Node& ancestor) const;
};

class Tree {
 public:
  // Names unnamed rows and cells, gives every node its id and indexes the nodes.
  Tree(std::string windowId, std::shared_ptr<Node> root);

  std::string windowId;
  std::shared_ptr<Node> root;
  std::unordered_map<std::string, std::shared_ptr<Node>> index;

  std::expected<std::shared_ptr<Node>, HarnessError> node(std::string_view id) const;
  // {"window": windowId, "root": the root's object}
  oculet::json::Value json() const;
};

class Identifiers {
 public:
  static Identifiers& shared();

  // The object's id, made on its first request: `prefix` and a process-unique number in base 36.
  std::string id(const ObjectRef& object, std::string_view prefix = "_");

 private:
  struct Key {
    std::weak_ptr<const void> owner;
    const void* address;
  };
  struct KeyLess {
    bool operator()(const Key& a, const Key& b) const;
  };
  void sweep();

  std::mutex lock;
  std::map<Key, std::string, KeyLess> table;
  std::int64_t next = 1;
  std::size_t sweepAt = 1024;
};

// The number rounded to one decimal, halves away from zero; never -0.
double roundToTenth(double v);
// A frame number as the wire carries it: whole values as integers.
oculet::json::Value wireNumber(double v);

}  // namespace Oculet
