/*
 * Translates a key name into its macOS virtual key code. Letters, digits and function keys are
 * found by index in their own arrays, and the other names by a search through pairs. Names must
 * already be in the lower-case table form, as aliases such as "esc" are not resolved here.
 */
#include "shortcuts/macos_keycode.h"

#include <array>
#include <utility>

namespace quarl::shortcuts::macos {

// Code 0 is a real key, the letter "a", so a missing key has to be an empty optional and not a
// zero.
std::optional<std::uint16_t> keycode(std::string_view name) {
  // Indexed by letter, starting at 'a': "c" reads entry 2 and gives 8. The codes do not follow the
  // alphabet, so the order of entries must be kept.
  static constexpr std::array<std::uint16_t, 26> kLetters = {
      0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
  static constexpr std::array<std::uint16_t, 10> kDigits = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
  static constexpr std::array<std::uint16_t, 20> kFunction = {
      122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
  static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 26> kOthers = {{
      {"escape", 53},    {"enter", 36},     {"space", 49},       {"tab", 48},
      {"backspace", 51}, {"delete", 117},   {"insert", 114},     {"home", 115},
      {"end", 119},      {"pageup", 116},   {"pagedown", 121},   {"left", 123},
      {"right", 124},    {"up", 126},       {"down", 125},       {"minus", 27},
      {"equal", 24},     {"comma", 43},     {"period", 47},      {"slash", 44},
      {"semicolon", 41}, {"quote", 39},     {"bracketleft", 33}, {"bracketright", 30},
      {"backslash", 42}, {"backquote", 50},
  }};
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return kLetters[name[0] - 'a'];
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return kDigits[name[0] - '0'];
  // The letter "f" was already answered above, so this branch sees only longer names. A leading
  // zero is kept out: "f05" goes on to the pair search and finds nothing.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && name[1] != '0') {
    int n = 0;
    for (char c : name.substr(1)) {
      // A name that starts with 'f' but has a non-digit after it ends the lookup here and does not
      // reach kOthers, so a named key of two or three characters starting with 'f' could not be
      // added there alone.
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // Function keys count from 1 and the array from 0: "f12" gives n = 12, entry 11 and code 111.
    // "f21" is beyond the 20 entries and gives none.
    if (n >= 1 && n <= 20) return kFunction[static_cast<std::size_t>(n - 1)];
    return std::nullopt;
  }
  for (const auto& [n, code] : kOthers) {
    if (n == name) return code;
  }
  return std::nullopt;
}

}  // namespace quarl::shortcuts::macos
