#include "text/platform/icu.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

#include "common/text.h"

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

namespace {

// Opening a break iterator loads its rules: each thread keeps one of each kind.
UBreakIterator* iterator(UBreakIteratorType type) {
  struct Held {
    UBreakIterator* it = nullptr;
    ~Held() {
      if (it) ubrk_close(it);
    }
  };
  thread_local Held character, line, word;
  Held& held = type == UBRK_CHARACTER ? character : type == UBRK_WORD ? word : line;
  if (!held.it) {
    UErrorCode status = U_ZERO_ERROR;
    held.it = ubrk_open(type, "", nullptr, 0, &status);
    if (U_FAILURE(status)) held.it = nullptr;
  }
  return held.it;
}

bool ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool all_white_space(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const int32_t length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

std::vector<std::size_t> grapheme_boundaries(std::string_view utf8) {
  std::vector<std::size_t> out;
  if (ascii(utf8)) {
    // Every ASCII character is a cluster of its own, but CR LF.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      if (i > 0 && utf8[i] == '\n' && utf8[i - 1] == '\r') continue;
      out.push_back(i);
    }
    out.push_back(utf8.size());
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  UBreakIterator* it = iterator(UBRK_CHARACTER);
  if (it && U_SUCCESS(status)) ubrk_setUText(it, text, &status);
  if (!it || U_FAILURE(status)) {
    utext_close(text);
    return {0, utf8.size()};
  }
  for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
    out.push_back(static_cast<std::size_t>(b));
  }
  ubrk_setText(it, nullptr, 0, &status);
  utext_close(text);
  if (out.empty() || out.back() != utf8.size()) out.push_back(utf8.size());
  return out;
}

std::vector<std::size_t> word_boundaries(std::string_view utf8) {
  std::vector<std::size_t> out;
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  UBreakIterator* it = iterator(UBRK_WORD);
  if (it && U_SUCCESS(status)) ubrk_setUText(it, text, &status);
  if (it && U_SUCCESS(status)) {
    for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it))
      out.push_back(static_cast<std::size_t>(b));
    status = U_ZERO_ERROR;
    ubrk_setText(it, nullptr, 0, &status);
  }
  utext_close(text);
  if (out.empty() || out.front() != 0) out.insert(out.begin(), 0);
  if (out.back() != utf8.size()) out.push_back(utf8.size());
  return out;
}

std::vector<LineBreak> line_breaks(std::string_view utf8) {
  std::vector<LineBreak> out;
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  UBreakIterator* it = iterator(UBRK_LINE);
  if (it && U_SUCCESS(status)) ubrk_setUText(it, text, &status);
  if (it && U_SUCCESS(status)) {
    for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
      const int32_t rule = ubrk_getRuleStatus(it);
      out.push_back(
          {static_cast<std::size_t>(b), rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT});
    }
  }
  if (it) {
    status = U_ZERO_ERROR;
    ubrk_setText(it, nullptr, 0, &status);
  }
  utext_close(text);
  if (out.empty() || out.back().offset != utf8.size()) out.push_back({utf8.size(), false});
  return out;
}

std::vector<std::uint8_t> bidi_levels(std::string_view utf8) {
  std::vector<std::uint8_t> levels(utf8.size(), 0);
  if (utf8.empty()) return levels;
  // UTF-16 for ICU, remembering which byte each unit came from.
  std::u16string units;
  std::vector<std::size_t> byte_of;
  std::string_view rest = utf8;
  while (!rest.empty()) {
    const std::size_t at = utf8.size() - rest.size();
    char32_t c = oculet::text::next_char(rest);
    if (c >= 0x10000) {
      c -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      byte_of.push_back(at);
      byte_of.push_back(at);
    } else {
      units.push_back(static_cast<char16_t>(c));
      byte_of.push_back(at);
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()),
                static_cast<int32_t>(units.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
  if (U_SUCCESS(status)) {
    const UBiDiLevel* unit_levels = ubidi_getLevels(bidi, &status);
    if (U_SUCCESS(status)) {
      for (std::size_t u = 0; u < units.size(); ++u) {
        const std::size_t end = u + 1 < units.size() ? byte_of[u + 1] : utf8.size();
        for (std::size_t b = byte_of[u]; b < end; ++b) levels[b] = unit_levels[u];
      }
    }
  }
  ubidi_close(bidi);
  return levels;
}

std::vector<std::size_t> reorder(const std::vector<std::uint8_t>& levels) {
  std::vector<int32_t> map(levels.size());
  std::vector<UBiDiLevel> l(levels.begin(), levels.end());
  if (!levels.empty()) ubidi_reorderVisual(l.data(), static_cast<int32_t>(l.size()), map.data());
  return {map.begin(), map.end()};
}

std::string script_code(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode code = uscript_getScript(static_cast<UChar32>(c), &status);
  const char* name = U_SUCCESS(status) ? uscript_getShortName(code) : nullptr;
  return name ? name : "Zzzz";
}

EmojiProps emoji_props(char32_t c) {
  const auto has = [&](UProperty p) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), p) != 0;
  };
  return {has(UCHAR_EMOJI_PRESENTATION), has(UCHAR_EMOJI_MODIFIER), has(UCHAR_EMOJI_MODIFIER_BASE),
          has(UCHAR_EXTENDED_PICTOGRAPHIC), has(UCHAR_REGIONAL_INDICATOR)};
}

}  // namespace quarl::text::platform::icu
