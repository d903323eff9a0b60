// CSS font-family lists: comma-separated names, quoted or as identifier sequences, and generic
// keywords.
#pragma once

#include <string_view>
#include <vector>

#include "text/platform/collection.h"

namespace quarl::text::platform::css {

// One entry per comma-separated item: a family, or nothing for an item that fails to parse.
std::vector<std::optional<FamilyName>> parse_family_list(std::string_view text);

bool is_generic(std::string_view lower_keyword);

}  // namespace quarl::text::platform::css
