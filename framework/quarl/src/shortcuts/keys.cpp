/*
 * Ties physical key codes to the lower-case names used in shortcut texts, and turns those names
 * into the labels shown on key caps. One table, built on first use and shared from then on,
 * answers lookups in both directions by linear search. Labels come in stages: a caller asks for
 * the glyph of a named key first, then falls back to the US punctuation character and its capital.
 * Case changes go through ICU, by way of UTF-16 and back to UTF-8. The table holds string views,
 * so the text behind each name has to outlive it.
 */
#include "shortcuts/keys.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>

namespace quarl::shortcuts::keys {
namespace {

// Adds 26 letters, 10 digits, 24 function keys and 26 named or punctuation keys, which makes the
// 86 rows reserved below. Each row's name is a view into a literal or a static array, since a view
// of a local string would dangle once this returns.
std::vector<Row> make_table() {
  std::vector<Row> rows;
  rows.reserve(86);
  // Dereferences the lookup without a check, so each debug name passed here must be spelt exactly
  // as in the physical table ("KeyA", "Digit0", "PageUp"). A misspelt one would dereference an
  // empty optional.
  const auto code = [](std::string_view debug) { return *physical::code_of(debug); };
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
  static const std::array<std::string, 26> letter_keys = [] {
    std::array<std::string, 26> out;
    for (std::size_t i = 0; i < 26; ++i) out[i] = std::string("Key") + char('A' + i);
    return out;
  }();
  for (std::size_t i = 0; i < 26; ++i)
    rows.push_back({code(letter_keys[i]), kLetters.substr(i, 1)});
  static constexpr std::string_view kDigits = "0123456789";
  for (std::size_t i = 0; i < 10; ++i) {
    // The temporary string is needed only during the lookup, which yields a plain code. The stored
    // name is a view into the static kDigits instead.
    rows.push_back({code(std::string("Digit") + char('0' + i)), kDigits.substr(i, 1)});
  }
  // The rows keep views into these strings, so the array is static and is not modified after it is
  // filled.
  static const std::array<std::string, 24> function_names = [] {
    std::array<std::string, 24> out;
    for (std::size_t i = 0; i < 24; ++i) out[i] = "f" + std::to_string(i + 1);
    return out;
  }();
  for (std::size_t i = 0; i < 24; ++i) {
    rows.push_back({code("F" + std::to_string(i + 1)), function_names[i]});
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kNamed = {{
      {"Escape", "escape"},
      {"Enter", "enter"},
      {"Space", "space"},
      {"Tab", "tab"},
      {"Backspace", "backspace"},
      {"Delete", "delete"},
      {"Insert", "insert"},
      {"Home", "home"},
      {"End", "end"},
      {"PageUp", "pageup"},
      {"PageDown", "pagedown"},
      {"ArrowLeft", "left"},
      {"ArrowRight", "right"},
      {"ArrowUp", "up"},
      {"ArrowDown", "down"},
      {"Minus", "minus"},
      {"Equal", "equal"},
      {"Comma", "comma"},
      {"Period", "period"},
      {"Slash", "slash"},
      {"Semicolon", "semicolon"},
      {"Quote", "quote"},
      {"BracketLeft", "bracketleft"},
      {"BracketRight", "bracketright"},
      {"Backslash", "backslash"},
      {"Backquote", "backquote"},
  }};
  for (const auto& [debug, name] : kNamed) rows.push_back({code(debug), name});
  return rows;
}

// Decodes UTF-8 to UTF-16, lets ICU map the case, and encodes the result again. The mapping may
// change the length, as when "ß" becomes "SS", so callers must not assume one character in, one
// character out.
std::string map_case(std::string_view text, bool upper) {
  std::u16string wide;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT yields a negative value for an ill-formed sequence. It becomes U+FFFD, so a
    // successful mapping returns the replacement character in place of the bad bytes.
    if (c < 0) c = 0xFFFD;
    // Code points above U+FFFF need a surrogate pair in UTF-16.
    if (c > 0xFFFF) {
      wide.push_back(static_cast<char16_t>(U16_LEAD(c)));
      wide.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      wide.push_back(static_cast<char16_t>(c));
    }
  }
  // Full case mapping can turn one UTF-16 unit into up to three. The extra 4 keeps the buffer
  // non-empty for an empty text.
  std::u16string mapped(wide.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const auto f = upper ? u_strToUpper : u_strToLower;
  const int32_t n = f(mapped.data(), static_cast<int32_t>(mapped.size()), wide.data(),
                      static_cast<int32_t>(wide.size()), "", &status);
  // A failure, including a result too long for the buffer, gives the input back unchanged.
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  // Runs to n, the length ICU reported; the rest of the buffer is zero padding and must not reach
  // the result.
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(mapped.data(), i, n, c);
    char buf[4];
    int32_t at = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), at, 4, c, error);
    // U8_APPEND sets the error flag for a value that has no UTF-8 form, such as a lone surrogate,
    // and that value is left out.
    if (!error) out.append(buf, static_cast<std::size_t>(at));
  }
  return out;
}

}  // namespace

// The local static is filled on the first call, and concurrent first calls wait for it. The span
// and the names in it stay valid until the program's statics are destroyed.
std::span<const Row> table() {
  static const std::vector<Row> rows = make_table();
  return rows;
}

std::optional<physical::Code> key_of(std::string_view name) {
  for (const Row& r : table()) {
    if (r.name == name) return r.key;
  }
  return std::nullopt;
}

// The reverse of key_of. Physical keys without a row give none: NumpadEnter has a code but no name
// here, although the text alias "numpadenter" leads to "enter".
std::optional<std::string_view> name_of(physical::Code key) {
  for (const Row& r : table()) {
    if (r.key == key) return r.name;
  }
  return std::nullopt;
}

std::optional<std::string> named_label(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kLabels = {{
      {"up", "↑"},
      {"down", "↓"},
      {"left", "←"},
      {"right", "→"},
      {"pageup", "⇞"},
      {"pagedown", "⇟"},
      {"home", "↖"},
      {"end", "↘"},
      {"insert", "Insert"},
      {"delete", "⌦"},
      {"backspace", "⌫"},
      {"tab", "⇥"},
      {"enter", "↩"},
      {"escape", "⎋"},
      {"space", "Space"},
  }};
  for (const auto& [n, label] : kLabels) {
    if (n == name) return std::string(label);
  }
  // Among the table's names only f1 to f24 start with 'f' and have a second character; the letter
  // "f" fails the size test. A new named key starting with 'f' would be upper-cased here as if it
  // were a function key.
  if (name.size() >= 2 && name[0] == 'f') return unicode_upper(name);
  return std::nullopt;
}

std::string us_label(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kLabels = {{
      {"minus", "-"},
      {"equal", "="},
      {"comma", ","},
      {"slash", "/"},
      {"quote", "'"},
      {"period", "."},
      {"semicolon", ";"},
      {"backslash", "\\"},
      {"backquote", "`"},
      {"bracketleft", "["},
      {"bracketright", "]"},
  }};
  for (const auto& [n, label] : kLabels) {
    if (n == name) return std::string(label);
  }
  return std::string(name);
}

// Counts one code point, not one visible character: 1 for "a", 2 for "é", 3 for "⌘". An ill-formed
// start counts the bytes that U8_NEXT skips.
std::size_t first_character_size(std::string_view text) {
  if (text.empty()) return 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
  (void)c;
  return static_cast<std::size_t>(i);
}

std::string capital(std::string_view text) {
  // Comparing the first character's size with the whole size tests for exactly one code point, so
  // a word such as "space" comes back as it is.
  if (text.empty() || first_character_size(text) != text.size()) return std::string(text);
  const std::string upper = unicode_upper(text);
  // Rejects upper cases that grow: "ß" gives "SS", whose first character takes 1 of 2 bytes, so
  // "ß" is kept.
  if (upper.empty() || first_character_size(upper) != upper.size()) return std::string(text);
  // Rejects one-way mappings: dotless "ı" gives "I", which lowers to "i", so "ı" is kept.
  if (unicode_lower(upper) != text) return std::string(text);
  return upper;
}

std::vector<std::string> modifier_keycaps(const ModifierState& state) {
  std::vector<std::string> out;
  if (state.control) out.emplace_back("⌃");
  if (state.alt) out.emplace_back("⌥");
  if (state.shift) out.emplace_back("⇧");
  // Both command flags share one cap, so having the two set does not show ⌘ twice.
  if (state.command || state.command_again) out.emplace_back("⌘");
  return out;
}

std::string unicode_upper(std::string_view text) { return map_case(text, true); }
std::string unicode_lower(std::string_view text) { return map_case(text, false); }

}  // namespace quarl::shortcuts::keys
