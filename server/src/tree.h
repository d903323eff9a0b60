// The model of one window's user-interface tree and its renderings: the reader of the form apps
// send, the JSON the agent gets, the one-line-per-element outline and the short label of a node.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace oculet_mcp::tree {

namespace json = oculet::json;

// Origin and extent of an element in its window, in points.
struct Frame {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  // {x, y, w, h}, each at one decimal; whole values as integers.
  json::Value to_value() const;

  friend bool operator==(const Frame&, const Frame&) = default;
};

struct Node {
  // An element always has an id.
  explicit Node(std::string node_id) : id(std::move(node_id)) {}

  std::string id;
  std::string role = "other";
  // Nodes read from apps never hold an empty name; nodes built elsewhere may.
  std::optional<std::string> name;
  // Never JSON null: null is no value.
  std::optional<json::Value> value;
  json::Object states;
  bool covered = false;
  Frame frame;
  // Accessibility facts, kept whole as the app sent them.
  std::optional<json::Object> a11y;
  std::vector<Node> children;

  // Reads a node and its subtree; a fault anywhere fails the whole read with
  // "tree node is not an object" or "tree node without an id".
  static std::expected<Node, std::string> from_value(const json::Value& v);

  json::Value to_value() const;
  // Appends the text of json::dump(to_value()) without building the value: the fast path for
  // large trees.
  void write_json(std::string& out) const;

  // The value itself when it is a JSON text, else its compact JSON; none without a value.
  std::optional<std::string> value_text() const;

  // role "name" #id — the label tool messages use; the name is never shortened.
  std::string describe() const;

  friend bool operator==(const Node&, const Node&) = default;
};

// The text in double quotes with backslash, double quote, line feed and tab escaped.
std::string quote(std::string_view text);

// The first `max_chars` characters and "…" when the text has more characters, else the text.
std::string shorten(std::string_view text, std::size_t max_chars);

// One line per element, groups without anything to show folded into their parent.
std::string outline(const Node& root);
void outline_node(const Node& node, std::size_t depth, std::string& out);

}  // namespace oculet_mcp::tree
