// Text measured and cased the way a user sees it: characters are extended grapheme clusters, so a
// letter with combining accents or an emoji joined from several code points is one character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Oculet {

// The number of user-perceived characters in UTF-8 text.
std::size_t graphemeCount(std::string_view utf8);
// Full Unicode case mapping, language-neutral: "ß" upper-cases to "SS".
std::string upperCased(std::string_view utf8);
std::string lowerCased(std::string_view utf8);

}  // namespace Oculet
