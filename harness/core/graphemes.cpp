/*
 * Counts and cases UTF-8 text through ICU, converting to UTF-16 and back under the root locale, so
 * the results don't depend on the user's language.
 */
#include "core/graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace Oculet {

namespace {

icu::UnicodeString fromUtf8(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
  if (utf8.empty()) return 0;
  const icu::UnicodeString text = fromUtf8(utf8);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator the count falls back to code points, so a letter with a combining accent
  // then counts as two.
  if (U_FAILURE(status) || !it) return static_cast<std::size_t>(text.countChar32());
  it->setText(text);
  std::size_t count = 0;
  // Each step lands on the end of one cluster: "e" plus a combining accent ends at 2, then DONE,
  // giving 1.
  for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) ++count;
  return count;
}

std::string upperCased(std::string_view utf8) {
  icu::UnicodeString s = fromUtf8(utf8);
  return toUtf8(s.toUpper(icu::Locale::getRoot()));
}

std::string lowerCased(std::string_view utf8) {
  icu::UnicodeString s = fromUtf8(utf8);
  return toUtf8(s.toLower(icu::Locale::getRoot()));
}

}  // namespace Oculet
