// Reads arbitrary bytes as a selector. A selector that parses must write back to text that parses
// to the same selector, and must resolve, in a small fixed tree, to a node it matches or to advice;
// one that does not parse must fail in the bad-selector form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json.h"
#include "selector.h"
#include "tree.h"

namespace {

using oculet_mcp::selector::Selector;
using oculet_mcp::selector::Term;
using oculet_mcp::tree::Node;

const Node& fixed_tree() {
  static const Node root = [] {
    auto value = oculet::json::parse(R"({"id":"w","role":"window","name":"Main","children":[
      {"id":"b","role":"button","name":"Save","children":[{"id":"l","role":"label","name":"Save"}]},
      {"id":"list/row","role":"row","name":"Στην ΟΔΟΣ","covered":true},
      {"id":"row@2","role":"Row","value":"Unsaved","frame":{"x":-0.5,"y":1e300,"w":2.5,"h":3}},
      {"id":"#x","role":"","value":[1,{"a":true}]},
      {"id":"İ","role":"cell","name":"ǅ","covered":true}]})");
    if (!value) std::abort();
    auto node = Node::from_value(*value);
    if (!node) std::abort();
    return *node;
  }();
  return root;
}

std::string quoted_term(std::string_view body) {
  std::string out = "\"";
  for (char c : body) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string written(const Selector& s) {
  std::string out;
  for (const Term& t : s.terms) {
    switch (t.kind) {
      case Term::Kind::id:
        out += "#" + t.text;
        break;
      case Term::Kind::role:
        out += "role:" + t.text;
        break;
      case Term::Kind::name:
        out += quoted_term(t.text);
        break;
      case Term::Kind::text:
        out += "~" + quoted_term(t.text);
        break;
    }
    out += ' ';
  }
  if (s.nth) out += "nth:" + std::to_string(*s.nth);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto selector = Selector::parse(text);
  if (!selector) {
    const std::string& e = selector.error();
    if (!e.starts_with("bad selector ") || !e.ends_with(oculet_mcp::selector::syntax_hint)) {
      std::abort();
    }
    return 0;
  }
  if (selector->terms.empty() || (selector->nth && *selector->nth == 0)) std::abort();
  auto again = Selector::parse(written(*selector));
  if (!again || *again != *selector) std::abort();

  auto found = oculet_mcp::selector::resolve(fixed_tree(), *selector, text);
  if (found) {
    if (!oculet_mcp::selector::matches(*selector, **found)) std::abort();
  } else if (found.error().text.empty()) {
    std::abort();
  }
  return 0;
}
