// ICU's language tags and extended grapheme clusters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarl::text::platform::icu {

// The canonical BCP 47 form of a language tag; nothing when it does not parse.
std::optional<std::string> canonical_locale(std::string_view tag);

// Byte offsets where extended grapheme clusters start, plus the text's length at the end.
std::vector<std::size_t> grapheme_boundaries(std::string_view utf8);

// Byte offsets of the word boundaries (Unicode word segmentation), from 0 to the text's length.
std::vector<std::size_t> word_boundaries(std::string_view utf8);

// Every character of the text has the Unicode White_Space property (true for "").
bool all_white_space(std::string_view utf8);

// A line break opportunity before the byte at `offset`; hard after a mandatory break.
struct LineBreak {
  std::size_t offset = 0;
  bool hard = false;
  friend bool operator==(const LineBreak&, const LineBreak&) = default;
};
// Every line break opportunity after the start, ending with the text's length.
std::vector<LineBreak> line_breaks(std::string_view utf8);

// Lines break inside runs of this character's scripts (Thai, Lao, Khmer, Myanmar...) by
// dictionary, which reads a run from where it starts.
bool broken_by_dictionary(char32_t c);

// The bidi embedding level of every byte (paragraph direction from the first strong character,
// left to right when there is none).
std::vector<std::uint8_t> bidi_levels(std::string_view utf8);
// Visual order of runs given their levels: positions into `levels`.
std::vector<std::size_t> reorder(const std::vector<std::uint8_t>& levels);

// The emoji properties a cluster's presentation depends on.
struct EmojiProps {
  bool presentation = false;   // Emoji_Presentation: shown as emoji without a selector
  bool modifier = false;       // Emoji_Modifier (the skin tones)
  bool modifier_base = false;  // Emoji_Modifier_Base
  bool pictographic = false;   // Extended_Pictographic
  bool regional = false;       // Regional_Indicator
};
EmojiProps emoji_props(char32_t c);

// ISO 15924 code of a character's script; "Zyyy" (common) and "Zinh" (inherited) included.
std::string script_code(char32_t c);

}  // namespace quarl::text::platform::icu
