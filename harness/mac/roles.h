// The wire vocabulary of the macOS harness: which accessibility roles become which wire roles, and
// the role sets that decide how a node is described.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Oculet {

// The wire role of an accessibility role and subrole; "other" for a role outside the table.
std::string mapRole(std::string_view axRole, const std::optional<std::string>& subrole);
// The roles whose elements can be disabled: "enabled" false is written only for them.
const std::set<std::string, std::less<>>& actionableRoles();
// None for a missing text or one of white space and newlines only; else the text, untrimmed.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text);

}  // namespace Oculet
