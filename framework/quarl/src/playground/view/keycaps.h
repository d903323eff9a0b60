// The texts of the playground's key caps.
#pragma once

#include <string>

#include "shortcuts/parse.h"

namespace quarl::playground::view {

// A trigger key's cap: "Space", an ASCII letter in upper case, any other character as it is.
std::string cap(char32_t key);
// A shortcut's caps as one text: modifier symbols, then the key.
std::string keycaps(const shortcuts::parse::Shortcut& shortcut);

}  // namespace quarl::playground::view
