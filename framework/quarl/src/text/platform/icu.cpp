#include "text/platform/icu.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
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
    // Lines break as CSS's line-break: normal (the web's auto): before small kana and the
    // prolonged sound mark too.
    held.it = ubrk_open(type, type == UBRK_LINE ? "und@lb=normal" : "", nullptr, 0, &status);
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

namespace {

bool ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool ascii_printable(char32_t c) { return c > ' ' && c < 0x7F; }

bool one_of(char32_t c, std::string_view set) {
  return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Between two printable ASCII characters the web breaks by a table of its own, not by UAX #14:
// after a hyphen (before a digit only when a letter or digit stands before it, so that "-12"
// stays a number), after a question mark, and before an opening bracket after most punctuation.
bool ascii_break(char32_t before_before, char32_t before, char32_t after) {
  if (before == '-') {
    if (after >= '0' && after <= '9') return ascii_alnum(before_before);
    return !one_of(after, "!\"$),./:;?]}");
  }
  if (before == '?') return !one_of(after, "!\"'),./:;?]}");
  return one_of(before, "!\"#%&)*+,.:;=>\\]|}~") && one_of(after, "(<[{");
}

int line_class(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK);
}

bool east_asian(char32_t c) {
  const int width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_FULLWIDTH || width == U_EA_WIDE || width == U_EA_HALFWIDTH;
}

// A quotation mark between East Asian characters no longer holds on to its neighbours (the rules
// since Unicode 15.1, which ICU here predates): an opening one may start a line, a closing one
// end it, as in "他说：“我们" or "“你好”汉字".
bool quote_break(char32_t before_before, char32_t before, char32_t after, char32_t after_after) {
  if (line_class(after) == U_LB_QUOTATION &&
      u_charType(static_cast<UChar32>(after)) == U_INITIAL_PUNCTUATION) {
    const int held = line_class(before);
    return east_asian(before) && east_asian(after_after) && held != U_LB_OPEN_PUNCTUATION &&
           held != U_LB_GLUE && held != U_LB_WORD_JOINER;
  }
  if (line_class(before) == U_LB_QUOTATION &&
      u_charType(static_cast<UChar32>(before)) == U_FINAL_PUNCTUATION) {
    switch (line_class(after)) {
      case U_LB_CLOSE_PUNCTUATION:
      case U_LB_CLOSE_PARENTHESIS:
      case U_LB_EXCLAMATION:
      case U_LB_INFIX_NUMERIC:
      case U_LB_NONSTARTER:
      case U_LB_BREAK_SYMBOLS:
      case U_LB_GLUE:
      case U_LB_WORD_JOINER:
      case U_LB_COMBINING_MARK:
      case U_LB_ZWJ:
      case U_LB_BREAK_AFTER:
      case U_LB_HYPHEN:
      case U_LB_QUOTATION:
        return false;
      default:
        return east_asian(before_before) && east_asian(after);
    }
  }
  return false;
}

// A hyphen or maqaf after a Hebrew letter breaks before another Hebrew letter ("האפרו-|אסיאתיות"),
// as the rules say since Unicode 15.1; before anything else it still holds.
bool hebrew_hyphen_break(char32_t letter, char32_t before, char32_t after) {
  const int hyphen = line_class(before);
  return line_class(letter) == U_LB_HEBREW_LETTER && line_class(after) == U_LB_HEBREW_LETTER &&
         (hyphen == U_LB_HYPHEN || (hyphen == U_LB_BREAK_AFTER && !east_asian(before)));
}

// The opportunities ICU found, changed where the web's rules differ from it.
void tailor(std::string_view utf8, std::vector<LineBreak>& breaks) {
  std::vector<LineBreak> out;
  out.reserve(breaks.size());
  auto icu = breaks.begin();
  std::string_view rest = utf8;
  // Two characters back, the one before the offset, the one after it and the one after that;
  // `base` is the letter a hyphen follows, its marks going with it.
  char32_t before_before = 0, before = 0, base = 0;
  std::size_t at = 0;
  char32_t c = rest.empty() ? 0 : oculet::text::next_char(rest);
  while (at < utf8.size()) {
    const std::size_t next_at = utf8.size() - rest.size();
    const char32_t after = rest.empty() ? 0 : oculet::text::next_char(rest);
    while (icu != breaks.end() && icu->offset < at) out.push_back(*icu++);
    const bool found = icu != breaks.end() && icu->offset == at;
    // Neither rule concerns two ASCII characters: their quotes are neither opening nor closing.
    if (at > 0 && !found && (before >= 0x80 || c >= 0x80) &&
        (quote_break(before_before, before, c, after) || hebrew_hyphen_break(base, before, c))) {
      out.push_back({at, false});
    } else if (before == ' ' && c > ' ') {
      // After a space the web breaks whatever follows, a closing bracket or a mark too.
      out.push_back({at, false});
      if (found) ++icu;
    } else if (at > 0 && ascii_printable(before) && ascii_printable(c)) {
      if (ascii_break(before_before, before, c)) out.push_back({at, false});
      if (found) ++icu;
    } else if (found) {
      out.push_back(*icu++);
    }
    if (at > 0 && (before < 0x80 || line_class(before) != U_LB_COMBINING_MARK)) base = before;
    before_before = before;
    before = c;
    c = after;
    at = next_at;
  }
  out.insert(out.end(), icu, breaks.end());
  breaks = std::move(out);
}

}  // namespace

std::vector<LineBreak> line_breaks(std::string_view utf8) {
  std::vector<LineBreak> out;
  // Printable ASCII and spaces break by the web's table alone: ICU would only add that a space
  // holds on to what stands before it.
  if (!utf8.empty() && std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return c == ' ' || ascii_printable(static_cast<unsigned char>(c));
      })) {
    for (std::size_t at = 1; at < utf8.size(); ++at) {
      const char32_t before = static_cast<unsigned char>(utf8[at - 1]),
                     c = static_cast<unsigned char>(utf8[at]);
      if (c == ' ') continue;
      const char32_t before_before = at > 1 ? static_cast<unsigned char>(utf8[at - 2]) : 0;
      if (before == ' ' || ascii_break(before_before, before, c)) out.push_back({at, false});
    }
    out.push_back({utf8.size(), false});
    return out;
  }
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
  tailor(utf8, out);
  return out;
}

bool broken_by_dictionary(char32_t c) { return line_class(c) == U_LB_COMPLEX_CONTEXT; }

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
