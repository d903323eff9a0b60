// CSS font-feature-settings and font-variation-settings lists.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/platform/font.h"

namespace quarl::text::engine {

struct Feature {
  platform::Tag tag = 0;
  std::uint32_t value = 1;
  friend bool operator==(const Feature&, const Feature&) = default;
};

struct Variation {
  platform::Tag tag = 0;
  float value = 0;
  friend bool operator==(const Variation&, const Variation&) = default;
};

// "normal" or a comma-separated list of a quoted four-letter tag with an optional integer, "on"
// or "off". A list with any invalid item is invalid as a whole and gives nothing.
std::vector<Feature> parse_features(std::string_view css);
// "normal" or a comma-separated list of a quoted four-letter tag and a number.
std::vector<Variation> parse_variations(std::string_view css);

}  // namespace quarl::text::engine
