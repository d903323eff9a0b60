// The family choice shared by every window of a thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarl::text::families {

// (text family list T, monospace family list M), each a CSS family list.
using Pair = std::pair<std::string, std::string>;

struct Chosen {
  std::uint64_t generation = 0;
  std::optional<Pair> pair;
};

// This thread's choice.
Chosen& chosen();
// Stores the pair and counts a generation when it differs from the current one (or is the first).
void choose_families(std::string_view text, std::string_view mono);
Pair slots(std::string_view text, std::string_view mono);

}  // namespace quarl::text::families
