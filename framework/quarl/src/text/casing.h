// Text shown in upper or lower case, with a byte map back to the text as written. (The module is
// the text system's case module; `case` is a keyword in C++.)
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "quarl_base/secret.h"

namespace quarl::text::casing {

struct Source {
  SecretString text;    // the whole source cased with the full Unicode mappings
  SecretString source;  // the text as written
  // (source offset, shown offset) per source character, then (source length, shown length).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> map;

  // Lower case (with the final-sigma rule) when `lower`, else upper case.
  static Source make(bool lower, std::string_view source);
};

}  // namespace quarl::text::casing
