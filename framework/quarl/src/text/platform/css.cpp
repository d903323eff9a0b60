/*
 * Splits a CSS font-family value at its commas and turns each item into a family name, a generic
 * keyword or nothing. A malformed item costs just its own entry, since parsing resumes after the
 * next comma, and the order of the items is kept.
 */
#include "text/platform/css.h"

#include <array>

#include "common/text.h"

namespace quarl::text::platform::css {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

// Compares exactly, so the caller must lower-case the keyword first.
bool is_generic(std::string_view k) {
  static constexpr std::array<std::string_view, 13> kGeneric = {
      "serif",         "sans-serif",   "monospace",  "cursive", "fantasy", "system-ui", "ui-serif",
      "ui-sans-serif", "ui-monospace", "ui-rounded", "emoji",   "math",    "fangsong"};
  for (auto g : kGeneric) {
    if (g == k) return true;
  }
  return false;
}

// Empty items count as malformed: an empty text gives one empty entry, and "Arial," gives Arial
// and an empty entry.
std::vector<std::optional<FamilyName>> parse_family_list(std::string_view text) {
  std::vector<std::optional<FamilyName>> out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    while (i < n && space(text[i])) ++i;
    std::optional<FamilyName> item;
    bool bad = false;
    if (i < n && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i++];
      std::string name;
      bool closed = false;
      while (i < n) {
        char c = text[i++];
        // A backslash takes the next character as it is, so an escaped quote does not end the
        // name.
        if (c == '\\' && i < n) {
          name += text[i++];
        } else if (c == quote) {
          closed = true;
          break;
        } else {
          name += c;
        }
      }
      while (i < n && space(text[i])) ++i;
      // Text between the closing quote and the comma spoils the item. A quote left open runs to
      // the end of the text and takes any later items with it.
      if (!closed || (i < n && text[i] != ',')) bad = true;
      // A quoted name is never generic, even when it spells serif.
      item = FamilyName{std::move(name), false};
    } else {
      // Identifiers separated by white space, joined by single spaces.
      std::string name;
      std::size_t words = 0;
      while (i < n && text[i] != ',') {
        while (i < n && space(text[i])) ++i;
        if (i >= n || text[i] == ',') break;
        std::string word;
        while (i < n && !space(text[i]) && text[i] != ',') {
          char c = text[i];
          if (c == '\\' && i + 1 < n) {
            word += text[i + 1];
            i += 2;
            continue;
          }
          // Bytes from 0x80 up are accepted, which lets UTF-8 names through unquoted.
          const bool ident = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                             static_cast<unsigned char>(c) >= 0x80;
          if (!ident) bad = true;
          word += c;
          ++i;
        }
        // An identifier cannot start with a digit or with a hyphen and a digit. This holds for
        // each word, so "Foo 3x" fails while "Foo x3" passes.
        if (!word.empty() &&
            ((word[0] >= '0' && word[0] <= '9') ||
             (word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9'))) {
          bad = true;
        }
        if (!name.empty()) name += ' ';
        name += word;
        ++words;
      }
      if (words == 0) bad = true;
      const std::string lower = oculet::text::ascii_lower(name);
      // Keywords match in any ASCII case and are stored in lower case; a keyword among several
      // words is part of a family name.
      if (!bad && words == 1 && is_generic(lower)) {
        item = FamilyName{lower, true};
      } else {
        item = FamilyName{std::move(name), false};
      }
    }
    out.push_back(bad ? std::nullopt : std::move(item));
    while (i < n && text[i] != ',') ++i;
    if (i >= n) break;
    ++i;  // the comma
  }
  return out;
}

}  // namespace quarl::text::platform::css
