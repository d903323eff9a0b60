/*
 * Turns a JSON description of a UI tree into Node values and writes them out again, as JSON or as
 * an indented outline with one line per element shown. Frames keep their full precision in the
 * nodes and are rounded to one decimal only when written as JSON. That JSON has two routes,
 * through json::Value and straight into a string, and both must give the same members, order and
 * numbers, so change them together. The outline is lossy: it shortens long text, drops states that
 * are merely false and folds away anonymous groups.
 */
#include "tree.h"

#include "common/text.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace oculet_mcp::tree {

using namespace std::string_view_literals;

namespace {

// shorten() adds this after the characters it keeps, so a cut text is one character longer than
// its limit.
constexpr std::string_view ellipsis = "\u2026";

// To one decimal, halves away from zero. A finite number too large to scale keeps its value
// rather than turning into null: it has no fraction to round anyway.
double one_decimal(double v) {
  // 12.34 becomes 123.4, then 123, then 12.3; -0.25 becomes -2.5, then -3, then -0.3. For 1e308
  // the product overflows to infinity, and the value is returned as it came.
  double scaled = v * 10;
  if (!std::isfinite(scaled)) return v;
  return std::round(scaled) / 10;
}

// Below 1e15 a double holds whole numbers exactly and they fit into 64 bits, so callers may cast
// without loss. NaN and the infinities fail the first comparison and count as not whole.
bool is_whole(double v) { return std::fabs(v) < 1e15 && v == std::trunc(v); }

json::Value number_value(double v) {
  // JSON has no NaN or infinity, so they become null. Whole values are stored as integers, which
  // makes 17.0 come out as 17.
  if (!std::isfinite(v)) return nullptr;
  if (is_whole(v)) return static_cast<std::int64_t>(v);
  return v;
}

// number_value(one_decimal(v)) as JSON text, without the detour through a value.
void write_frame_number(json::Writer& out, double v) {
  // Roomy for what is written here: at most 15 digits, a sign and a point. The characters count
  // once advance() is called, so the branch that hands over to the general writer must not have
  // written or advanced anything.
  char* const start = out.room(24);
  char* p = start;
  // Whole values, the common case, come through rounding unchanged.
  if (!is_whole(v)) {
    // Works in whole tenths, so 12.34 becomes 123 and is later split into 12 and 3.
    const double tenths = std::round(v * 10);
    // Under 15 digits a number of tenths is the shortest text that reads back as its double, so
    // it is written from the integer; larger ones take the general writer.
    if (!(std::fabs(tenths) < 1e15)) {
      // NaN and infinity land here as well, because the comparison above is negated, and
      // number_value() turns them into null.
      out.value(number_value(one_decimal(v)));
      return;
    }
    const auto whole = static_cast<std::int64_t>(tenths);
    if (whole % 10 != 0) {
      // The sign is written separately because the integer part can be zero and would lose it:
      // -0.3 is -3 tenths, with magnitude 3, which splits into 0 and 3.
      if (whole < 0) *p++ = '-';
      const std::uint64_t magnitude =
          whole < 0 ? -static_cast<std::uint64_t>(whole) : static_cast<std::uint64_t>(whole);
      p = std::to_chars(p, start + 24, magnitude / 10).ptr;
      *p++ = '.';
      *p++ = static_cast<char>('0' + magnitude % 10);
      out.advance(static_cast<std::size_t>(p - start));
      return;
    }
    // Rounding has made the value whole: 11.98 gives 120 tenths and is written as 12. A small
    // negative such as -0.04 gives 0, without a sign.
    v = static_cast<double>(whole / 10);  // NOLINT(bugprone-integer-division): drops a digit
  }
  p = std::to_chars(p, start + 24, static_cast<std::int64_t>(v)).ptr;
  out.advance(static_cast<std::size_t>(p - start));
}

// 17 and 17.5, never 17.0.
std::string shortest(double v) { return oculet::text::decimal_text(v); }

// A missing or non-numeric member reads as 0, so an incomplete frame is accepted.
double frame_member(const json::Value& frame, std::string_view key) {
  return frame[key].as_number().value_or(0);
}

// A non-empty JSON text under `key`, else nullptr.
const std::string* nonempty_text(const json::Object& facts, std::string_view key) {
  // The pointer returned refers into facts, so it is valid only as long as that entry stays in
  // place.
  auto it = facts.find(key);
  if (it == facts.end()) return nullptr;
  const std::string* s = it->second.as_string();
  return s && !s->empty() ? s : nullptr;
}

// An absent fact matches neither true nor false. Asking for false therefore finds a fact
// explicitly set to false, not one that was never reported.
bool fact_is(const json::Object& facts, std::string_view key, bool want) {
  auto it = facts.find(key);
  return it != facts.end() && it->second.as_bool() == want;
}

// Shortens before quoting, so the limit counts characters of the text and not added backslashes,
// and the cut can't split an escape.
void append_quoted_short(std::string& out, std::string_view text, std::size_t max_chars) {
  out += quote(shorten(text, max_chars));
}

// A false flag is the normal case and is skipped, except for enabled, where false is the news.
// Enabled false, focused true and selected false give " [disabled, focused]". If nothing is left,
// no brackets are written.
void append_states(std::string& out, const json::Object& states) {
  bool first = true;
  for (const auto& [key, value] : states) {
    auto flag = value.as_bool();
    if (flag == false && key != "enabled") continue;
    out += first ? " [" : ", ";
    first = false;
    // A state that isn't a boolean is shown with its JSON value, as in level=2.
    if (!flag) {
      out += key;
      out += '=';
      json::dump_to(out, value);
    } else if (*flag) {
      out += key;
    } else {
      out += "disabled";
    }
  }
  if (!first) out += ']';
}

// Roles for which a missing label isn't reported, as they mostly hold other elements.
bool labelless_role(std::string_view role) {
  static constexpr std::array<std::string_view, 6> containers = {"row",   "list",   "cell",
                                                                 "group", "window", "scrollview"};
  for (auto r : containers) {
    if (role == r) return true;
  }
  return false;
}

// Gives one short phrase per finding, which outline_node() joins with semicolons. Text that the
// outline line already shows as the name is left out.
std::vector<std::string> a11y_facts(const Node& node, const json::Object& facts) {
  std::vector<std::string> out;
  // Only the first match of the three is reported, so the more serious finding hides the milder
  // ones.
  if (fact_is(facts, "unreachable", true)) {
    out.emplace_back("unreachable: takes touches but assistive tech can't reach it");
  } else if (fact_is(facts, "hiddenFromAccessibility", true)) {
    out.emplace_back("hidden from assistive tech");
  } else if (fact_is(facts, "element", false)) {
    out.emplace_back("not an accessibility element");
  }

  const std::string* label = nonempty_text(facts, "label");
  // A label equal to the name is omitted. A node without a name compares as different, so its
  // label is shown. "no label" needs more: the node must be reported as an accessibility element,
  // have no name and not be one of the exempt roles.
  if (label) {
    if (node.name != *label) out.push_back("label=" + quote(shorten(*label, 60)));
  } else if (fact_is(facts, "element", true) && !node.name && !labelless_role(node.role)) {
    out.emplace_back("no label");
  }

  if (const std::string* hint = nonempty_text(facts, "hint")) {
    out.push_back("hint=" + quote(shorten(*hint, 60)));
  }

  if (const std::string* text = nonempty_text(facts, "text")) {
    // Visible text is worth a phrase only if it differs from both the name and the label.
    if (node.name != *text && (!label || *label != *text)) {
      out.push_back("text=" + quote(shorten(*text, 60)));
    }
  }

  if (auto it = facts.find("traits"); it != facts.end()) {
    if (const json::Array* traits = it->second.as_array(); traits && !traits->empty()) {
      std::string s = "traits=";
      bool first = true;
      for (const auto& t : *traits) {
        if (const std::string* text = t.as_string()) {
          if (!first) s += ',';
          first = false;
          s += *text;
        }
      }
      out.push_back(std::move(s));
    }
  }

  if (auto it = facts.find("font"); it != facts.end()) {
    if (auto size = it->second["size"].as_number()) {
      std::string s = "font=" + shortest(one_decimal(*size)) + "pt";
      auto dynamic = it->second["dynamicType"].as_bool();
      // Without a dynamicType fact neither word is added, so unknown isn't passed off as fixed. A
      // size of 17.25 with the fact true gives "font=17.3pt dynamic".
      if (dynamic) s += *dynamic ? " dynamic" : " fixed";
      out.push_back(std::move(s));
    }
  }

  if (auto it = facts.find("contrast"); it != facts.end()) {
    const json::Value& contrast = it->second;
    if (auto ratio = contrast["ratio"].as_number()) {
      // The ratio alone is enough; a missing colour shows as a question mark. 4.5 without colours
      // gives "contrast=4.50:1 ? on ?".
      out.push_back(fmt::format("contrast={:.2f}:1 {} on {}", *ratio, contrast["fg"].string_or("?"),
                                contrast["bg"].string_or("?")));
    }
  }
  return out;
}

// The commas depend on frame, id and role being written for each node: optional members before
// frame end with a comma, and those after it start with one. A new member has to follow the rule
// for its side.
void write_node(json::Writer& out, const Node& node) {
  // Members in the byte order of their names, as the JSON writer would sort them.
  out.raw('{');
  if (node.a11y) {
    out.raw("\"a11y\":"sv);
    out.object(*node.a11y);
    out.raw(',');
  }
  if (!node.children.empty()) {
    out.raw("\"children\":["sv);
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i) out.raw(',');
      write_node(out, node.children[i]);
    }
    out.raw("],"sv);
  }
  if (node.covered) out.raw("\"covered\":true,"sv);
  out.raw("\"frame\":{\"h\":"sv);
  write_frame_number(out, node.frame.h);
  out.raw(",\"w\":"sv);
  write_frame_number(out, node.frame.w);
  out.raw(",\"x\":"sv);
  write_frame_number(out, node.frame.x);
  out.raw(",\"y\":"sv);
  write_frame_number(out, node.frame.y);
  out.raw("},\"id\":"sv);
  out.string(node.id);
  if (node.name) {
    out.raw(",\"name\":"sv);
    out.string(*node.name);
  }
  out.raw(",\"role\":"sv);
  out.string(node.role);
  if (!node.states.empty()) {
    out.raw(",\"states\":"sv);
    out.object(node.states);
  }
  if (node.value) {
    out.raw(",\"value\":"sv);
    out.value(*node.value);
  }
  out.raw('}');
}

// Tells whether the outline may skip a node that carries nothing to show. The root never folds, as
// it has depth 0. A node with an unreachable fact is kept, since folding it would hide an audit
// finding; its other accessibility facts don't prevent folding.
bool folds(const Node& node, std::size_t depth) {
  return depth >= 1 && (node.role == "group" || node.role == "other") && !node.name &&
         !node.value && node.states.empty() && node.id.starts_with('_') &&
         (!node.a11y || !node.a11y->contains("unreachable"));
}

}  // namespace

// Must match the frame that write_node() writes, in both keys and rounding.
json::Value Frame::to_value() const {
  json::Object o;
  o.emplace("h", number_value(one_decimal(h)));
  o.emplace("w", number_value(one_decimal(w)));
  o.emplace("x", number_value(one_decimal(x)));
  o.emplace("y", number_value(one_decimal(y)));
  return o;
}

// Only the id is mandatory; other members of the wrong type are ignored and leave the node's
// defaults in place. An error in one descendant fails the whole tree, so callers never get a
// partial one.
std::expected<Node, std::string> Node::from_value(const json::Value& v) {
  const json::Object* o = v.as_object();
  if (!o) return std::unexpected("tree node is not an object");

  const json::Value* id = v.find("id");
  std::string id_text;
  if (id && id->is_string()) {
    id_text = *id->as_string();
  } else if (id && id->is_number()) {
    // A numeric id is kept as its JSON text, so 7 becomes "7".
    id_text = json::dump(*id);
  } else {
    return std::unexpected("tree node without an id");
  }
  Node node(std::move(id_text));

  if (const std::string* role = v["role"].as_string()) node.role = *role;
  // An empty name is stored as none, so folds() and the "no label" check treat the node as
  // unnamed.
  if (const std::string* name = v["name"].as_string(); name && !name->empty()) node.name = *name;
  if (const json::Value* value = v.find("value"); value && !value->is_null()) node.value = *value;
  if (const json::Object* states = v["states"].as_object()) node.states = *states;
  node.covered = v["covered"].as_bool().value_or(false);
  if (const json::Value& frame = v["frame"]; frame.is_object()) {
    node.frame = {frame_member(frame, "x"), frame_member(frame, "y"), frame_member(frame, "w"),
                  frame_member(frame, "h")};
  }
  if (const json::Object* a11y = v["a11y"].as_object()) node.a11y = *a11y;
  if (const json::Array* children = v["children"].as_array()) {
    node.children.reserve(children->size());
    for (const auto& c : *children) {
      auto child = from_value(c);
      if (!child) return std::unexpected(std::move(child.error()));
      node.children.push_back(std::move(*child));
    }
  }
  return node;
}

// The counterpart of write_node() for callers that need a value. Optional members are left out
// when empty, and covered when false, under the same conditions there.
json::Value Node::to_value() const {
  json::Object o;
  if (a11y) o.emplace("a11y", *a11y);
  if (!children.empty()) {
    json::Array kids;
    kids.reserve(children.size());
    for (const auto& c : children) kids.push_back(c.to_value());
    o.emplace("children", std::move(kids));
  }
  if (covered) o.emplace("covered", true);
  o.emplace("frame", frame.to_value());
  o.emplace("id", id);
  if (name) o.emplace("name", *name);
  o.emplace("role", role);
  if (!states.empty()) o.emplace("states", states);
  if (value) o.emplace("value", *value);
  return o;
}

// Appends to out without clearing it. inspect() relies on this: it has already written the opening
// of the surrounding object.
void Node::write_json(std::string& out) const {
  json::Writer writer(out);
  write_node(writer, *this);
}

// A string comes back as it is, without quotes, and other values as JSON text, so true gives
// "true". An absent value stays distinct from an empty string.
std::optional<std::string> Node::value_text() const {
  if (!value) return std::nullopt;
  if (const std::string* s = value->as_string()) return *s;
  return json::dump(*value);
}

// Gives text such as button "Save" #save, which screenshot() uses in its captions. The name is
// escaped but not shortened.
std::string Node::describe() const {
  std::string out = role;
  if (name) {
    out += ' ';
    out += quote(*name);
  }
  out += " #";
  out += id;
  return out;
}

// Escaping newlines keeps an element on one outline line. Going byte by byte is fine for UTF-8,
// because the bytes of a multi-byte character never equal an ASCII character.
std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

std::string shorten(std::string_view text, std::size_t max_chars) {
  // A character starts at every byte that is not a UTF-8 continuation byte.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Cuts only when one more character starts after the limit is reached, so a text of exactly
    // max_chars is returned whole. With a limit of 4, "abcd" stays and "abcde" becomes "abcd" plus
    // the ellipsis. Cutting at a character's first byte never splits one.
    if (chars == max_chars) {
      std::string out(text.substr(0, i));
      out += ellipsis;
      return out;
    }
    ++chars;
  }
  return std::string(text);
}

std::string outline(const Node& root) {
  std::string out;
  outline_node(root, 0, out);
  return out;
}

void outline_node(const Node& node, std::size_t depth, std::string& out) {
  // The children take the folded node's own depth, so they move up a level and the indentation
  // shows no gap.
  if (folds(node, depth)) {
    for (const auto& c : node.children) outline_node(c, depth, out);
    return;
  }
  out.append(2 * depth, ' ');
  out += node.role;
  if (node.name) {
    out += ' ';
    append_quoted_short(out, *node.name, 80);
  }
  if (node.value) {
    out += " = ";
    // Strings are quoted and other values written as JSON, which keeps the text "5" apart from the
    // number 5.
    if (const std::string* s = node.value->as_string()) {
      append_quoted_short(out, *s, 80);
    } else {
      json::dump_to(out, *node.value);
    }
  }
  out += " #";
  out += node.id;
  append_states(out, node.states);
  if (node.covered) out += " (covered)";
  if (node.a11y) {
    auto facts = a11y_facts(node, *node.a11y);
    // Facts may be present without yielding a phrase, and then the line gets no empty brackets.
    if (!facts.empty()) {
      out += " a11y[";
      for (std::size_t i = 0; i < facts.size(); ++i) {
        if (i) out += "; ";
        out += facts[i];
      }
      out += ']';
    }
  }
  out += '\n';
  for (const auto& c : node.children) outline_node(c, depth + 1, out);
}

}  // namespace oculet_mcp::tree
