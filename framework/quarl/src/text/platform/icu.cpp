#include "text/platform/icu.h"

#include <unicode/ubrk.h>
#include <unicode/uloc.h>
#include <unicode/utext.h>

#include <memory>

namespace quarl::text::platform::icu {

std::optional<std::string> canonical_locale(std::string_view tag) {
  if (tag.empty() || tag.size() > 200) return std::nullopt;
  const std::string input(tag);
  char id[ULOC_FULLNAME_CAPACITY] = {};
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(input.c_str(), id, sizeof id, &parsed, &status);
  if (U_FAILURE(status) || parsed != static_cast<int32_t>(input.size()) || id[0] == 0) {
    return std::nullopt;
  }
  char canonical[ULOC_FULLNAME_CAPACITY] = {};
  status = U_ZERO_ERROR;
  uloc_canonicalize(id, canonical, sizeof canonical, &status);
  if (U_FAILURE(status)) return std::nullopt;
  char out[ULOC_FULLNAME_CAPACITY] = {};
  status = U_ZERO_ERROR;
  const int32_t length = uloc_toLanguageTag(canonical, out, sizeof out, true, &status);
  if (U_FAILURE(status) || length <= 0) return std::nullopt;
  return std::string(out, static_cast<std::size_t>(length));
}

std::vector<std::size_t> grapheme_boundaries(std::string_view utf8) {
  std::vector<std::size_t> out;
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  if (U_SUCCESS(status)) ubrk_setUText(it, text, &status);
  if (U_FAILURE(status)) {
    if (it) ubrk_close(it);
    utext_close(text);
    return {0, utf8.size()};
  }
  for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
    out.push_back(static_cast<std::size_t>(b));
  }
  ubrk_close(it);
  utext_close(text);
  if (out.empty() || out.back() != utf8.size()) out.push_back(utf8.size());
  return out;
}

}  // namespace quarl::text::platform::icu
