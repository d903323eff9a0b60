// The selector language by which agents name one element of a window's tree: parsing, matching a
// node, and resolving a whole tree to exactly one element or to advice on writing a better
// selector.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tree.h"

namespace oculet_mcp::selector {

struct Term {
  enum class Kind {
    id,    // #id
    role,  // role:button (held lowered)
    name,  // "Exact name"
    text,  // ~"contains"
  };
  Kind kind;
  std::string text;

  friend bool operator==(const Term&, const Term&) = default;
};

struct Selector {
  // At least one; a node must match all of them.
  std::vector<Term> terms;
  // Which match to take, from 1; takes no part in matching.
  std::optional<std::uint64_t> nth;

  // Fails with the bad-selector text, which already names the selector and ends with the hint.
  static std::expected<Selector, std::string> parse(std::string_view text);

  friend bool operator==(const Selector&, const Selector&) = default;
};

inline std::expected<Selector, std::string> parse(std::string_view text) {
  return Selector::parse(text);
}

// Ends every parse error.
inline constexpr std::string_view syntax_hint =
    "Selector terms: #id, role:button, \"Exact name\", ~\"contains\", nth:2. Example: "
    "role:button \"Save\"";

// "bad selector {}: {}. {}" with the quoted selector, the message and the hint.
std::string bad_selector(std::string_view selector_text, std::string_view message);

bool matches(const Selector& selector, const tree::Node& node);

struct ResolveError {
  enum class Kind {
    no_match,  // nothing matches
    too_few,   // nth: beyond the matches
    several,   // more than one match and no nth:
  };
  Kind kind;
  // The agent's advice, ready to show.
  std::string text;
  // How many elements matched (for `several`).
  std::size_t matches = 0;
};

// The one element the selector names, pointing into `root`. `selector_text` is what the agent
// wrote and is used only in messages.
std::expected<const tree::Node*, ResolveError> resolve(const tree::Node& root,
                                                       const Selector& selector,
                                                       std::string_view selector_text);

// Full Unicode lower-casing, final sigma included, by which text terms compare.
std::string lowercase(std::string_view text);

}  // namespace oculet_mcp::selector
