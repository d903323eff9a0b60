// Character references, attribute values and the link rule of the editor's HTML reader.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "edit/html/html.h"

namespace quarl::edit::html {
namespace {

// Names are stored without the ampersand and semicolon and compared byte for byte, so "lt" and
// "LT" each need a row while "Lt" finds none.
struct Named {
  std::string_view name;
  char32_t c;
};
constexpr std::array<Named, 23> kNamed{{
    {"lt", '<'},        {"LT", '<'},       {"gt", '>'},       {"GT", '>'},       {"amp", '&'},
    {"AMP", '&'},       {"quot", '"'},     {"QUOT", '"'},     {"apos", '\''},    {"nbsp", 0xA0},
    {"NBSP", 0xA0},     {"copy", 0xA9},    {"bull", 0x2022},  {"mdash", 0x2014}, {"ndash", 0x2013},
    {"lsquo", 0x2018},  {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"colon", ':'},
    {"hellip", 0x2026}, {"Tab", '\t'},     {"NewLine", '\n'},
}};

// The letter ranges are tried for either base and the last comparison sorts them out: 'b' becomes
// 11, which passes for base 16 and gives -1 for base 10.
int digit(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

// The character a reference name stands for.
std::optional<char32_t> reference(std::string_view name) {
  // The first character is read at once, so the name must not be empty; decode_entities keeps this
  // by asking for a semicolon past position 0.
  if (name[0] != '#') {
    for (const Named& n : kNamed) {
      if (n.name == name) return n.c;
    }
    return std::nullopt;
  }
  name.remove_prefix(1);
  int base = 10;
  if (!name.empty() && (name[0] == 'x' || name[0] == 'X')) {
    base = 16;
    name.remove_prefix(1);
  }
  // One plus sign is skipped after the base prefix, so "#+65" and "#x+41" both give 'A'; a second
  // one fails as a digit.
  if (!name.empty() && name[0] == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : name) {
    const int d = digit(c, base);
    if (d < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Tested after each digit, so the value fits 32 bits before the next multiplication and the
    // 64-bit sum cannot wrap, however many digits follow.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  // Surrogates and numbers past the last code point are no characters; the caller then keeps the
  // reference as plain text.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

bool has_white_space(std::string_view s) {
  while (!s.empty()) {
    if (oculet::text::is_white_space(oculet::text::next_char(s))) return true;
  }
  return false;
}

bool ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':' || c == '_';
}

bool same_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

}  // namespace

// Copies up to each ampersand, then tries what stands before the next semicolon as a reference. A
// failed try puts out the ampersand alone and resumes right after it, so "&x&lt;" becomes "&x<".
// Decoded characters are not read again: "&amp;lt;" ends as "&lt;".
std::string decode_entities(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t amp = in.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(in.substr(i));
      break;
    }
    out.append(in.substr(i, amp - i));
    // The semicolon must be among these 33 bytes, which limits a name to 32 and keeps the search
    // short for each ampersand.
    const std::string_view window = in.substr(amp + 1, 33);
    const std::size_t semi = window.find(';');
    std::optional<char32_t> c;
    if (semi != std::string_view::npos && semi > 0 && !has_white_space(window.substr(0, semi)))
      c = reference(window.substr(0, semi));
    if (c) {
      oculet::text::append_utf8(out, *c);
      i = amp + 1 + semi + 1;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  return out;
}

// Walks the attributes in order and decodes the first one whose name matches. Quoted values are
// stepped over whole, so a name inside another value is not taken: title="href=x" href=y gives
// "y".
std::optional<std::string> extract_attr(std::string_view a, std::string_view wanted) {
  std::size_t i = 0;
  auto skip_space = [&](std::size_t k) {
    while (k < a.size() && ascii_space(a[k])) ++k;
    return k;
  };
  while (i < a.size()) {
    if (!name_char(a[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < a.size() && name_char(a[j])) ++j;
    const std::string_view name = a.substr(i, j - i);
    std::size_t k = skip_space(j);
    if (k >= a.size() || a[k] != '=') {
      // The first occurrence decides: a bare name without a value ends the search, even if a later
      // one has a value.
      if (same_ascii_nocase(name, wanted)) return std::nullopt;
      i = j;
      continue;
    }
    k = skip_space(k + 1);
    if (k >= a.size()) return std::nullopt;
    std::string_view value;
    if (a[k] == '"' || a[k] == '\'') {
      const std::size_t close = a.find(a[k], k + 1);
      // Without a closing quote the value runs to the end of the input, and the scan ends with it.
      value =
          a.substr(k + 1, close == std::string_view::npos ? std::string_view::npos : close - k - 1);
      i = close == std::string_view::npos ? a.size() : close + 1;
    } else {
      std::size_t e = k;
      while (e < a.size() && !ascii_space(a[e]) && a[e] != '/' && a[e] != '>') ++e;
      value = a.substr(k, e - k);
      i = e;
    }
    if (same_ascii_nocase(name, wanted)) return decode_entities(value);
  }
  return std::nullopt;
}

bool is_safe_href(std::string_view href) {
  // Judged on the whole target: a cut after 64 characters could end inside a long scheme and
  // pass it as relative while the stored target keeps that scheme.
  std::string s;
  while (!href.empty()) {
    const char32_t c = oculet::text::next_char(href);
    // White space and control characters are left out of the judged copy, so "java", a tab and
    // "script:" are read as one scheme.
    if (c < 0x21 || (c >= 0x7F && c <= 0x9F) || oculet::text::is_white_space(c)) continue;
    oculet::text::append_utf8(s, c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  if (s.empty() || s[0] == ':') return false;
  // Two slashes of either kind reach another host.
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (s.size() >= 2 && slash(s[0]) && slash(s[1])) return false;
  std::size_t run = 0;
  auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  while (run < s.size() && scheme_char(s[run])) ++run;
  // The run stopped before any colon, so there is no scheme: "docs/a:b" stops at the slash and
  // counts as relative.
  if (run == s.size() || s[run] != ':') return true;
  const std::string_view scheme(s.data(), run);
  return scheme == "tel" || scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace quarl::edit::html
