/*
 * Matches typed text against story names and variants, and words the messages for when nothing
 * fits. Both lookups run from strict to loose, finishing one pass over all choices before starting
 * the next, so an exact match late in the list beats a looser one near its start. Failure comes
 * back as a value, an empty optional or an error string, and nothing is printed here.
 */
#include "playground/open.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "common/text.h"
#include "playground/tree.h"
#include "shortcuts/keys.h"

namespace quarl::playground::open {
namespace {

// The number types are tested as well because characters such as "½" are numbers without being
// alphabetic.
bool alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const std::int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded; other bytes must be identical, so "É" and "é" differ. Texts of different
// length are never equal.
bool ascii_equal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

std::string slug(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t run = -1;  // start of the run of letters and digits being read
  const auto flush = [&](std::int32_t end) {
    if (run < 0) return;
    // A whole run at once, so that a final sigma lowers as it does in running text.
    out += shortcuts::keys::unicode_lower(
        text.substr(static_cast<std::size_t>(run), static_cast<std::size_t>(end - run)));
    run = -1;
  };
  // "Hello, World!" flushes "Hello" at the comma and adds a dash; the space adds none, since the
  // output already ends in one. The dash added for "!" is removed after the loop. Ill-formed bytes
  // give a negative c and separate like punctuation.
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && alphanumeric(c)) {
      if (run < 0) run = at;
      continue;
    }
    flush(at);
    if (!out.empty() && out.back() != '-') out += '-';
  }
  flush(length);
  if (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::optional<std::size_t> find(std::string_view name, const std::vector<std::size_t>& candidates,
                                const std::vector<std::string_view>& names) {
  // Candidates are indexes into `names` and must be in range; the result is such an index, not a
  // position within `candidates`.
  const auto leaf = [&](std::size_t e) { return split(names[e], names[e]).second; };
  for (const std::size_t e : candidates)
    if (names[e] == name || leaf(e) == name) return e;
  for (const std::size_t e : candidates)
    if (ascii_equal(names[e], name) || ascii_equal(leaf(e), name)) return e;
  // Only the full name is slugged, not the leaf, and `name` is compared as typed, so it has to be
  // in slug form already: "hello-world" can match here, "Hello World" can't.
  for (const std::size_t e : candidates)
    if (slug(names[e]) == name) return e;
  return std::nullopt;
}

std::string unresolved_line(std::string_view name) {
  return "quarl: the playground has a trigger, side column or stage for " +
         oculet::text::quoted(name) + ", which isn't one of AppSpec::scenes";
}

std::string no_story(std::string_view name, const std::vector<std::string_view>& listed) {
  std::string out = "no story ";
  oculet::text::append_quoted(out, name);
  out += " in the playground; it has: ";
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (i) out += ", ";
    out += listed[i];
  }
  return out;
}

std::expected<std::size_t, std::string> pick_variant(std::string_view text, std::string_view story,
                                                     const std::vector<std::string>& variants) {
  // A number in range wins even over a variant with that very name: "2" among three variants gives
  // position 1. One out of range, such as "7", goes on to the name searches. The test for at least
  // 1 keeps the subtraction from wrapping.
  if (const std::optional<std::uint64_t> n = oculet::text::parse_u64(text);
      n && *n >= 1 && *n <= variants.size())
    return *n - 1;
  if (variants.empty()) {
    return std::unexpected(oculet::text::quoted(story) + " has no variants");
  }
  // With variants "Dark" and "dark", the text "dark" gives 1 here, while "DARK" fails and gets 0
  // from the search ignoring case.
  if (const auto at = std::ranges::find(variants, text); at != variants.end())
    return static_cast<std::size_t>(at - variants.begin());
  if (const auto at = std::ranges::find_if(
          variants, [&](const std::string& v) { return ascii_equal(v, text); });
      at != variants.end())
    return static_cast<std::size_t>(at - variants.begin());
  std::string out = "no variant ";
  oculet::text::append_quoted(out, text);
  out += " of ";
  oculet::text::append_quoted(out, story);
  out += "; it has: ";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i) out += ", ";
    out += variants[i];
  }
  return std::unexpected(out);
}

}  // namespace quarl::playground::open
