// ICU's language tags and extended grapheme clusters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarl::text::platform::icu {

// The canonical BCP 47 form of a language tag; nothing when it does not parse.
std::optional<std::string> canonical_locale(std::string_view tag);

// Byte offsets where extended grapheme clusters start, plus the text's length at the end.
std::vector<std::size_t> grapheme_boundaries(std::string_view utf8);

}  // namespace quarl::text::platform::icu
