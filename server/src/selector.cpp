#include "selector.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "common/text.h"

namespace oculet_mcp::selector {

namespace {

// One code point at byte `i` and its length in bytes; an invalid sequence reads as U+FFFD over
// its maximal subpart, so every byte is still kept as written.
std::pair<char32_t, std::size_t> char_at(std::string_view s, std::size_t i) {
  std::string_view rest = s.substr(i);
  char32_t c = oculet::text::next_char(rest);
  return {c, s.size() - i - rest.size()};
}

std::size_t skip_white_space(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    auto [c, len] = char_at(s, i);
    if (!oculet::text::is_white_space(c)) break;
    i += len;
  }
  return i;
}

bool is_ascii_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// 1 up to the largest u64, ASCII digits after at most one "+".
std::optional<std::uint64_t> parse_nth(std::string_view rest) {
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (!is_ascii_digits(rest)) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : rest) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  if (n == 0) return std::nullopt;
  return n;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

bool id_matches(std::string_view id, std::string_view want) {
  if (id == want) return true;
  if (id.size() > want.size() + 1 && id.starts_with(want) && id[want.size()] == '@' &&
      is_ascii_digits(id.substr(want.size() + 1))) {
    return true;
  }
  return !id.starts_with('#') && id.size() > want.size() && id.ends_with(want) &&
         id[id.size() - want.size() - 1] == '/';
}

bool term_matches(const Term& term, const tree::Node& node) {
  switch (term.kind) {
    case Term::Kind::id:
      return id_matches(node.id, term.text);
    case Term::Kind::role:
      return std::ranges::equal(node.role, term.text,
                                [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
    case Term::Kind::name:
      return node.name && *node.name == term.text;
    case Term::Kind::text: {
      std::string needle = lowercase(term.text);
      if (node.name && lowercase(*node.name).find(needle) != std::string::npos) return true;
      auto value = node.value_text();
      return value && lowercase(*value).find(needle) != std::string::npos;
    }
  }
  return false;
}

// Rounded half away from zero, as a plain whole number.
std::string whole(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  double r = std::round(v);
  if (r == 0) return "0";
  return fmt::format("{:.0f}", r);
}

std::string several_text(const std::vector<const tree::Node*>& found,
                         std::string_view selector_text) {
  constexpr std::size_t listed = 10;
  std::string out =
      fmt::format("{} matches {} elements:\n", tree::quote(selector_text), found.size());
  for (std::size_t i = 0; i < found.size() && i < listed; ++i) {
    const tree::Node& n = *found[i];
    fmt::format_to(std::back_inserter(out), "  {} at ({}, {}, {}x{}){}\n", n.describe(),
                   whole(n.frame.x), whole(n.frame.y), whole(n.frame.w), whole(n.frame.h),
                   n.covered ? " (covered)" : "");
  }
  if (found.size() > listed) {
    fmt::format_to(std::back_inserter(out), "  … and {} more\n", found.size() - listed);
  }
  fmt::format_to(std::back_inserter(out), "Add nth:N (e.g. {} nth:1) or target one by #id.",
                 oculet::text::trim(selector_text));
  return out;
}

}  // namespace

std::string bad_selector(std::string_view selector_text, std::string_view message) {
  return fmt::format("bad selector {}: {}. {}", tree::quote(selector_text), message, syntax_hint);
}

std::expected<Selector, std::string> Selector::parse(std::string_view text) {
  auto fail = [&](std::string_view message) {
    return std::unexpected(bad_selector(text, message));
  };
  Selector selector;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while ((i = skip_white_space(text, i)) < n) {
    bool text_term = text[i] == '~' && i + 1 < n && text[i + 1] == '"';
    if (text[i] == '"' || text_term) {
      i += text_term ? 2 : 1;
      std::string body;
      bool closed = false;
      while (i < n && !closed) {
        auto [c, len] = char_at(text, i);
        if (c == '\\') {
          if (i + 1 == n) return fail("dangling backslash");
          auto [escaped, escaped_len] = char_at(text, i + 1);
          if (escaped == 'n') {
            body += '\n';
          } else if (escaped == 't') {
            body += '\t';
          } else {
            body += text.substr(i + 1, escaped_len);
          }
          i += 1 + escaped_len;
        } else if (c == '"') {
          i += 1;
          closed = true;
          if (i < n && !oculet::text::is_white_space(char_at(text, i).first)) {
            return fail("put a space after a closing quote");
          }
        } else {
          body += text.substr(i, len);
          i += len;
        }
      }
      if (!closed) return fail("unterminated quote");
      selector.terms.push_back({text_term ? Term::Kind::text : Term::Kind::name, std::move(body)});
      continue;
    }

    std::size_t start = i;
    while (i < n) {
      auto [c, len] = char_at(text, i);
      if (oculet::text::is_white_space(c)) break;
      i += len;
    }
    std::string_view word = text.substr(start, i - start);
    if (word.find('"') != std::string_view::npos) return fail("a quote must start a term");
    if (word.starts_with('#')) {
      if (word.size() == 1) return fail("empty #id");
      selector.terms.push_back({Term::Kind::id, std::string(word.substr(1))});
    } else if (word.starts_with("role:")) {
      if (word.size() == 5) return fail("empty role:");
      selector.terms.push_back({Term::Kind::role, ascii_lowered(word.substr(5))});
    } else if (word.starts_with("nth:")) {
      std::string_view rest = word.substr(4);
      auto nth = parse_nth(rest);
      if (!nth) return fail(fmt::format("nth must be a number from 1, got {}", rest));
      if (selector.nth) return fail("nth: given twice");
      selector.nth = nth;
    } else if (word.starts_with('~')) {
      return fail("~ must be followed by a quoted string, like ~\"sav\"");
    } else {
      std::string quoted = tree::quote(word);
      return fail(fmt::format("unknown term {}; to match by text write {} or ~{}",
                              oculet::text::quoted(word), quoted, quoted));
    }
  }
  if (selector.terms.empty()) return fail("no terms (nth: alone matches everything)");
  return selector;
}

bool matches(const Selector& selector, const tree::Node& node) {
  return std::ranges::all_of(selector.terms,
                             [&](const Term& term) { return term_matches(term, node); });
}

std::expected<const tree::Node*, ResolveError> resolve(const tree::Node& root,
                                                       const Selector& selector,
                                                       std::string_view selector_text) {
  // Depth first, each node before its children; nothing inside a match is a candidate, so the
  // walk need not enter it.
  std::vector<const tree::Node*> found;
  std::vector<const tree::Node*> pending{&root};
  while (!pending.empty()) {
    const tree::Node* node = pending.back();
    pending.pop_back();
    if (matches(selector, *node)) {
      found.push_back(node);
      continue;
    }
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
      pending.push_back(&*child);
    }
  }

  if (found.empty()) {
    return std::unexpected(ResolveError{
        ResolveError::Kind::no_match,
        fmt::format("no element matches {}. Run inspect to see what is on screen; ids and names "
                    "must match exactly (use ~\"text\" for a partial match).",
                    tree::quote(selector_text))});
  }
  if (selector.nth) {
    if (*selector.nth <= found.size()) return found[*selector.nth - 1];
    return std::unexpected(
        ResolveError{ResolveError::Kind::too_few,
                     fmt::format("{} asks for match {}, but only {} match.",
                                 tree::quote(selector_text), *selector.nth, found.size())});
  }
  if (found.size() > 1 && std::ranges::any_of(found, [](auto* n) { return !n->covered; })) {
    std::erase_if(found, [](auto* n) { return n->covered; });
  }
  if (found.size() == 1) return found.front();
  return std::unexpected(
      ResolveError{ResolveError::Kind::several, several_text(found, selector_text)});
}

// ---------------------------------------------------------------------------------------------
// Lower-casing. The tables come from the Unicode Character Database (15.0): the lowercase
// mappings of single code points, and the Cased and Case_Ignorable properties that decide where
// a capital sigma ends a word.

namespace {

// `count` code points from `first`, `step` apart, each lowered by adding `delta`.
struct LowerRun {
  char32_t first;
  std::uint16_t count;
  std::uint8_t step;
  std::int32_t delta;
};

struct Range {
  char32_t first;
  char32_t last;
};

constexpr LowerRun kLower[] = {
    {0x41, 26, 1, 32},      {0xC0, 23, 1, 32},      {0xD8, 7, 1, 32},       {0x100, 24, 2, 1},
    {0x132, 3, 2, 1},       {0x139, 8, 2, 1},       {0x14A, 23, 2, 1},      {0x178, 1, 1, -121},
    {0x179, 3, 2, 1},       {0x181, 1, 1, 210},     {0x182, 2, 2, 1},       {0x186, 1, 1, 206},
    {0x187, 1, 1, 1},       {0x189, 2, 1, 205},     {0x18B, 1, 1, 1},       {0x18E, 1, 1, 79},
    {0x18F, 1, 1, 202},     {0x190, 1, 1, 203},     {0x191, 1, 1, 1},       {0x193, 1, 1, 205},
    {0x194, 1, 1, 207},     {0x196, 1, 1, 211},     {0x197, 1, 1, 209},     {0x198, 1, 1, 1},
    {0x19C, 1, 1, 211},     {0x19D, 1, 1, 213},     {0x19F, 1, 1, 214},     {0x1A0, 3, 2, 1},
    {0x1A6, 1, 1, 218},     {0x1A7, 1, 1, 1},       {0x1A9, 1, 1, 218},     {0x1AC, 1, 1, 1},
    {0x1AE, 1, 1, 218},     {0x1AF, 1, 1, 1},       {0x1B1, 2, 1, 217},     {0x1B3, 2, 2, 1},
    {0x1B7, 1, 1, 219},     {0x1B8, 1, 1, 1},       {0x1BC, 1, 1, 1},       {0x1C4, 1, 1, 2},
    {0x1C5, 1, 1, 1},       {0x1C7, 1, 1, 2},       {0x1C8, 1, 1, 1},       {0x1CA, 1, 1, 2},
    {0x1CB, 9, 2, 1},       {0x1DE, 9, 2, 1},       {0x1F1, 1, 1, 2},       {0x1F2, 2, 2, 1},
    {0x1F6, 1, 1, -97},     {0x1F7, 1, 1, -56},     {0x1F8, 20, 2, 1},      {0x220, 1, 1, -130},
    {0x222, 9, 2, 1},       {0x23A, 1, 1, 10795},   {0x23B, 1, 1, 1},       {0x23D, 1, 1, -163},
    {0x23E, 1, 1, 10792},   {0x241, 1, 1, 1},       {0x243, 1, 1, -195},    {0x244, 1, 1, 69},
    {0x245, 1, 1, 71},      {0x246, 5, 2, 1},       {0x370, 2, 2, 1},       {0x376, 1, 1, 1},
    {0x37F, 1, 1, 116},     {0x386, 1, 1, 38},      {0x388, 3, 1, 37},      {0x38C, 1, 1, 64},
    {0x38E, 2, 1, 63},      {0x391, 17, 1, 32},     {0x3A4, 8, 1, 32},      {0x3CF, 1, 1, 8},
    {0x3D8, 12, 2, 1},      {0x3F4, 1, 1, -60},     {0x3F7, 1, 1, 1},       {0x3F9, 1, 1, -7},
    {0x3FA, 1, 1, 1},       {0x3FD, 3, 1, -130},    {0x400, 16, 1, 80},     {0x410, 32, 1, 32},
    {0x460, 17, 2, 1},      {0x48A, 27, 2, 1},      {0x4C0, 1, 1, 15},      {0x4C1, 7, 2, 1},
    {0x4D0, 48, 2, 1},      {0x531, 38, 1, 48},     {0x10A0, 38, 1, 7264},  {0x10C7, 1, 1, 7264},
    {0x10CD, 1, 1, 7264},   {0x13A0, 80, 1, 38864}, {0x13F0, 6, 1, 8},      {0x1C90, 43, 1, -3008},
    {0x1CBD, 3, 1, -3008},  {0x1E00, 75, 2, 1},     {0x1E9E, 1, 1, -7615},  {0x1EA0, 48, 2, 1},
    {0x1F08, 8, 1, -8},     {0x1F18, 6, 1, -8},     {0x1F28, 8, 1, -8},     {0x1F38, 8, 1, -8},
    {0x1F48, 6, 1, -8},     {0x1F59, 4, 2, -8},     {0x1F68, 8, 1, -8},     {0x1F88, 8, 1, -8},
    {0x1F98, 8, 1, -8},     {0x1FA8, 8, 1, -8},     {0x1FB8, 2, 1, -8},     {0x1FBA, 2, 1, -74},
    {0x1FBC, 1, 1, -9},     {0x1FC8, 4, 1, -86},    {0x1FCC, 1, 1, -9},     {0x1FD8, 2, 1, -8},
    {0x1FDA, 2, 1, -100},   {0x1FE8, 2, 1, -8},     {0x1FEA, 2, 1, -112},   {0x1FEC, 1, 1, -7},
    {0x1FF8, 2, 1, -128},   {0x1FFA, 2, 1, -126},   {0x1FFC, 1, 1, -9},     {0x2126, 1, 1, -7517},
    {0x212A, 1, 1, -8383},  {0x212B, 1, 1, -8262},  {0x2132, 1, 1, 28},     {0x2160, 16, 1, 16},
    {0x2183, 1, 1, 1},      {0x24B6, 26, 1, 26},    {0x2C00, 48, 1, 48},    {0x2C60, 1, 1, 1},
    {0x2C62, 1, 1, -10743}, {0x2C63, 1, 1, -3814},  {0x2C64, 1, 1, -10727}, {0x2C67, 3, 2, 1},
    {0x2C6D, 1, 1, -10780}, {0x2C6E, 1, 1, -10749}, {0x2C6F, 1, 1, -10783}, {0x2C70, 1, 1, -10782},
    {0x2C72, 1, 1, 1},      {0x2C75, 1, 1, 1},      {0x2C7E, 2, 1, -10815}, {0x2C80, 50, 2, 1},
    {0x2CEB, 2, 2, 1},      {0x2CF2, 1, 1, 1},      {0xA640, 23, 2, 1},     {0xA680, 14, 2, 1},
    {0xA722, 7, 2, 1},      {0xA732, 31, 2, 1},     {0xA779, 2, 2, 1},      {0xA77D, 1, 1, -35332},
    {0xA77E, 5, 2, 1},      {0xA78B, 1, 1, 1},      {0xA78D, 1, 1, -42280}, {0xA790, 2, 2, 1},
    {0xA796, 10, 2, 1},     {0xA7AA, 1, 1, -42308}, {0xA7AB, 1, 1, -42319}, {0xA7AC, 1, 1, -42315},
    {0xA7AD, 1, 1, -42305}, {0xA7AE, 1, 1, -42308}, {0xA7B0, 1, 1, -42258}, {0xA7B1, 1, 1, -42282},
    {0xA7B2, 1, 1, -42261}, {0xA7B3, 1, 1, 928},    {0xA7B4, 8, 2, 1},      {0xA7C4, 1, 1, -48},
    {0xA7C5, 1, 1, -42307}, {0xA7C6, 1, 1, -35384}, {0xA7C7, 2, 2, 1},      {0xA7D0, 1, 1, 1},
    {0xA7D6, 2, 2, 1},      {0xA7F5, 1, 1, 1},      {0xFF21, 26, 1, 32},    {0x10400, 40, 1, 40},
    {0x104B0, 36, 1, 40},   {0x10570, 11, 1, 39},   {0x1057C, 15, 1, 39},   {0x1058C, 7, 1, 39},
    {0x10594, 2, 1, 39},    {0x10C80, 51, 1, 64},   {0x118A0, 32, 1, 32},   {0x16E40, 32, 1, 32},
    {0x1E900, 34, 1, 34},
};

constexpr Range kCased[] = {
    {0x41, 0x5A},       {0x61, 0x7A},       {0xAA, 0xAA},       {0xB5, 0xB5},
    {0xBA, 0xBA},       {0xC0, 0xD6},       {0xD8, 0xF6},       {0xF8, 0x1BA},
    {0x1BC, 0x1BF},     {0x1C4, 0x293},     {0x295, 0x2B8},     {0x2C0, 0x2C1},
    {0x2E0, 0x2E4},     {0x345, 0x345},     {0x370, 0x373},     {0x376, 0x377},
    {0x37A, 0x37D},     {0x37F, 0x37F},     {0x386, 0x386},     {0x388, 0x38A},
    {0x38C, 0x38C},     {0x38E, 0x3A1},     {0x3A3, 0x3F5},     {0x3F7, 0x481},
    {0x48A, 0x52F},     {0x531, 0x556},     {0x560, 0x588},     {0x10A0, 0x10C5},
    {0x10C7, 0x10C7},   {0x10CD, 0x10CD},   {0x10D0, 0x10FA},   {0x10FC, 0x10FF},
    {0x13A0, 0x13F5},   {0x13F8, 0x13FD},   {0x1C80, 0x1C88},   {0x1C90, 0x1CBA},
    {0x1CBD, 0x1CBF},   {0x1D00, 0x1DBF},   {0x1E00, 0x1F15},   {0x1F18, 0x1F1D},
    {0x1F20, 0x1F45},   {0x1F48, 0x1F4D},   {0x1F50, 0x1F57},   {0x1F59, 0x1F59},
    {0x1F5B, 0x1F5B},   {0x1F5D, 0x1F5D},   {0x1F5F, 0x1F7D},   {0x1F80, 0x1FB4},
    {0x1FB6, 0x1FBC},   {0x1FBE, 0x1FBE},   {0x1FC2, 0x1FC4},   {0x1FC6, 0x1FCC},
    {0x1FD0, 0x1FD3},   {0x1FD6, 0x1FDB},   {0x1FE0, 0x1FEC},   {0x1FF2, 0x1FF4},
    {0x1FF6, 0x1FFC},   {0x2071, 0x2071},   {0x207F, 0x207F},   {0x2090, 0x209C},
    {0x2102, 0x2102},   {0x2107, 0x2107},   {0x210A, 0x2113},   {0x2115, 0x2115},
    {0x2119, 0x211D},   {0x2124, 0x2124},   {0x2126, 0x2126},   {0x2128, 0x2128},
    {0x212A, 0x212D},   {0x212F, 0x2134},   {0x2139, 0x2139},   {0x213C, 0x213F},
    {0x2145, 0x2149},   {0x214E, 0x214E},   {0x2160, 0x217F},   {0x2183, 0x2184},
    {0x24B6, 0x24E9},   {0x2C00, 0x2CE4},   {0x2CEB, 0x2CEE},   {0x2CF2, 0x2CF3},
    {0x2D00, 0x2D25},   {0x2D27, 0x2D27},   {0x2D2D, 0x2D2D},   {0xA640, 0xA66D},
    {0xA680, 0xA69D},   {0xA722, 0xA787},   {0xA78B, 0xA78E},   {0xA790, 0xA7CA},
    {0xA7D0, 0xA7D1},   {0xA7D3, 0xA7D3},   {0xA7D5, 0xA7D9},   {0xA7F2, 0xA7F6},
    {0xA7F8, 0xA7FA},   {0xAB30, 0xAB5A},   {0xAB5C, 0xAB69},   {0xAB70, 0xABBF},
    {0xFB00, 0xFB06},   {0xFB13, 0xFB17},   {0xFF21, 0xFF3A},   {0xFF41, 0xFF5A},
    {0x10400, 0x1044F}, {0x104B0, 0x104D3}, {0x104D8, 0x104FB}, {0x10570, 0x1057A},
    {0x1057C, 0x1058A}, {0x1058C, 0x10592}, {0x10594, 0x10595}, {0x10597, 0x105A1},
    {0x105A3, 0x105B1}, {0x105B3, 0x105B9}, {0x105BB, 0x105BC}, {0x10780, 0x10780},
    {0x10783, 0x10785}, {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x10C80, 0x10CB2},
    {0x10CC0, 0x10CF2}, {0x118A0, 0x118DF}, {0x16E40, 0x16E7F}, {0x1D400, 0x1D454},
    {0x1D456, 0x1D49C}, {0x1D49E, 0x1D49F}, {0x1D4A2, 0x1D4A2}, {0x1D4A5, 0x1D4A6},
    {0x1D4A9, 0x1D4AC}, {0x1D4AE, 0x1D4B9}, {0x1D4BB, 0x1D4BB}, {0x1D4BD, 0x1D4C3},
    {0x1D4C5, 0x1D505}, {0x1D507, 0x1D50A}, {0x1D50D, 0x1D514}, {0x1D516, 0x1D51C},
    {0x1D51E, 0x1D539}, {0x1D53B, 0x1D53E}, {0x1D540, 0x1D544}, {0x1D546, 0x1D546},
    {0x1D54A, 0x1D550}, {0x1D552, 0x1D6A5}, {0x1D6A8, 0x1D6C0}, {0x1D6C2, 0x1D6DA},
    {0x1D6DC, 0x1D6FA}, {0x1D6FC, 0x1D714}, {0x1D716, 0x1D734}, {0x1D736, 0x1D74E},
    {0x1D750, 0x1D76E}, {0x1D770, 0x1D788}, {0x1D78A, 0x1D7A8}, {0x1D7AA, 0x1D7C2},
    {0x1D7C4, 0x1D7CB}, {0x1DF00, 0x1DF09}, {0x1DF0B, 0x1DF1E}, {0x1DF25, 0x1DF2A},
    {0x1E030, 0x1E06D}, {0x1E900, 0x1E943}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169},
    {0x1F170, 0x1F189},
};

constexpr Range kCaseIgnorable[] = {
    {0x27, 0x27},       {0x2E, 0x2E},       {0x3A, 0x3A},       {0x5E, 0x5E},
    {0x60, 0x60},       {0xA8, 0xA8},       {0xAD, 0xAD},       {0xAF, 0xAF},
    {0xB4, 0xB4},       {0xB7, 0xB8},       {0x2B0, 0x36F},     {0x374, 0x375},
    {0x37A, 0x37A},     {0x384, 0x385},     {0x387, 0x387},     {0x483, 0x489},
    {0x559, 0x559},     {0x55F, 0x55F},     {0x591, 0x5BD},     {0x5BF, 0x5BF},
    {0x5C1, 0x5C2},     {0x5C4, 0x5C5},     {0x5C7, 0x5C7},     {0x5F4, 0x5F4},
    {0x600, 0x605},     {0x610, 0x61A},     {0x61C, 0x61C},     {0x640, 0x640},
    {0x64B, 0x65F},     {0x670, 0x670},     {0x6D6, 0x6DD},     {0x6DF, 0x6E8},
    {0x6EA, 0x6ED},     {0x70F, 0x70F},     {0x711, 0x711},     {0x730, 0x74A},
    {0x7A6, 0x7B0},     {0x7EB, 0x7F5},     {0x7FA, 0x7FA},     {0x7FD, 0x7FD},
    {0x816, 0x82D},     {0x859, 0x85B},     {0x888, 0x888},     {0x890, 0x891},
    {0x898, 0x89F},     {0x8C9, 0x902},     {0x93A, 0x93A},     {0x93C, 0x93C},
    {0x941, 0x948},     {0x94D, 0x94D},     {0x951, 0x957},     {0x962, 0x963},
    {0x971, 0x971},     {0x981, 0x981},     {0x9BC, 0x9BC},     {0x9C1, 0x9C4},
    {0x9CD, 0x9CD},     {0x9E2, 0x9E3},     {0x9FE, 0x9FE},     {0xA01, 0xA02},
    {0xA3C, 0xA3C},     {0xA41, 0xA42},     {0xA47, 0xA48},     {0xA4B, 0xA4D},
    {0xA51, 0xA51},     {0xA70, 0xA71},     {0xA75, 0xA75},     {0xA81, 0xA82},
    {0xABC, 0xABC},     {0xAC1, 0xAC5},     {0xAC7, 0xAC8},     {0xACD, 0xACD},
    {0xAE2, 0xAE3},     {0xAFA, 0xAFF},     {0xB01, 0xB01},     {0xB3C, 0xB3C},
    {0xB3F, 0xB3F},     {0xB41, 0xB44},     {0xB4D, 0xB4D},     {0xB55, 0xB56},
    {0xB62, 0xB63},     {0xB82, 0xB82},     {0xBC0, 0xBC0},     {0xBCD, 0xBCD},
    {0xC00, 0xC00},     {0xC04, 0xC04},     {0xC3C, 0xC3C},     {0xC3E, 0xC40},
    {0xC46, 0xC48},     {0xC4A, 0xC4D},     {0xC55, 0xC56},     {0xC62, 0xC63},
    {0xC81, 0xC81},     {0xCBC, 0xCBC},     {0xCBF, 0xCBF},     {0xCC6, 0xCC6},
    {0xCCC, 0xCCD},     {0xCE2, 0xCE3},     {0xD00, 0xD01},     {0xD3B, 0xD3C},
    {0xD41, 0xD44},     {0xD4D, 0xD4D},     {0xD62, 0xD63},     {0xD81, 0xD81},
    {0xDCA, 0xDCA},     {0xDD2, 0xDD4},     {0xDD6, 0xDD6},     {0xE31, 0xE31},
    {0xE34, 0xE3A},     {0xE46, 0xE4E},     {0xEB1, 0xEB1},     {0xEB4, 0xEBC},
    {0xEC6, 0xEC6},     {0xEC8, 0xECE},     {0xF18, 0xF19},     {0xF35, 0xF35},
    {0xF37, 0xF37},     {0xF39, 0xF39},     {0xF71, 0xF7E},     {0xF80, 0xF84},
    {0xF86, 0xF87},     {0xF8D, 0xF97},     {0xF99, 0xFBC},     {0xFC6, 0xFC6},
    {0x102D, 0x1030},   {0x1032, 0x1037},   {0x1039, 0x103A},   {0x103D, 0x103E},
    {0x1058, 0x1059},   {0x105E, 0x1060},   {0x1071, 0x1074},   {0x1082, 0x1082},
    {0x1085, 0x1086},   {0x108D, 0x108D},   {0x109D, 0x109D},   {0x10FC, 0x10FC},
    {0x135D, 0x135F},   {0x1712, 0x1714},   {0x1732, 0x1733},   {0x1752, 0x1753},
    {0x1772, 0x1773},   {0x17B4, 0x17B5},   {0x17B7, 0x17BD},   {0x17C6, 0x17C6},
    {0x17C9, 0x17D3},   {0x17D7, 0x17D7},   {0x17DD, 0x17DD},   {0x180B, 0x180F},
    {0x1843, 0x1843},   {0x1885, 0x1886},   {0x18A9, 0x18A9},   {0x1920, 0x1922},
    {0x1927, 0x1928},   {0x1932, 0x1932},   {0x1939, 0x193B},   {0x1A17, 0x1A18},
    {0x1A1B, 0x1A1B},   {0x1A56, 0x1A56},   {0x1A58, 0x1A5E},   {0x1A60, 0x1A60},
    {0x1A62, 0x1A62},   {0x1A65, 0x1A6C},   {0x1A73, 0x1A7C},   {0x1A7F, 0x1A7F},
    {0x1AA7, 0x1AA7},   {0x1AB0, 0x1ACE},   {0x1B00, 0x1B03},   {0x1B34, 0x1B34},
    {0x1B36, 0x1B3A},   {0x1B3C, 0x1B3C},   {0x1B42, 0x1B42},   {0x1B6B, 0x1B73},
    {0x1B80, 0x1B81},   {0x1BA2, 0x1BA5},   {0x1BA8, 0x1BA9},   {0x1BAB, 0x1BAD},
    {0x1BE6, 0x1BE6},   {0x1BE8, 0x1BE9},   {0x1BED, 0x1BED},   {0x1BEF, 0x1BF1},
    {0x1C2C, 0x1C33},   {0x1C36, 0x1C37},   {0x1C78, 0x1C7D},   {0x1CD0, 0x1CD2},
    {0x1CD4, 0x1CE0},   {0x1CE2, 0x1CE8},   {0x1CED, 0x1CED},   {0x1CF4, 0x1CF4},
    {0x1CF8, 0x1CF9},   {0x1D2C, 0x1D6A},   {0x1D78, 0x1D78},   {0x1D9B, 0x1DFF},
    {0x1FBD, 0x1FBD},   {0x1FBF, 0x1FC1},   {0x1FCD, 0x1FCF},   {0x1FDD, 0x1FDF},
    {0x1FED, 0x1FEF},   {0x1FFD, 0x1FFE},   {0x200B, 0x200F},   {0x2018, 0x2019},
    {0x2024, 0x2024},   {0x2027, 0x2027},   {0x202A, 0x202E},   {0x2060, 0x2064},
    {0x2066, 0x206F},   {0x2071, 0x2071},   {0x207F, 0x207F},   {0x2090, 0x209C},
    {0x20D0, 0x20F0},   {0x2C7C, 0x2C7D},   {0x2CEF, 0x2CF1},   {0x2D6F, 0x2D6F},
    {0x2D7F, 0x2D7F},   {0x2DE0, 0x2DFF},   {0x2E2F, 0x2E2F},   {0x3005, 0x3005},
    {0x302A, 0x302D},   {0x3031, 0x3035},   {0x303B, 0x303B},   {0x3099, 0x309E},
    {0x30FC, 0x30FE},   {0xA015, 0xA015},   {0xA4F8, 0xA4FD},   {0xA60C, 0xA60C},
    {0xA66F, 0xA672},   {0xA674, 0xA67D},   {0xA67F, 0xA67F},   {0xA69C, 0xA69F},
    {0xA6F0, 0xA6F1},   {0xA700, 0xA721},   {0xA770, 0xA770},   {0xA788, 0xA78A},
    {0xA7F2, 0xA7F4},   {0xA7F8, 0xA7F9},   {0xA802, 0xA802},   {0xA806, 0xA806},
    {0xA80B, 0xA80B},   {0xA825, 0xA826},   {0xA82C, 0xA82C},   {0xA8C4, 0xA8C5},
    {0xA8E0, 0xA8F1},   {0xA8FF, 0xA8FF},   {0xA926, 0xA92D},   {0xA947, 0xA951},
    {0xA980, 0xA982},   {0xA9B3, 0xA9B3},   {0xA9B6, 0xA9B9},   {0xA9BC, 0xA9BD},
    {0xA9CF, 0xA9CF},   {0xA9E5, 0xA9E6},   {0xAA29, 0xAA2E},   {0xAA31, 0xAA32},
    {0xAA35, 0xAA36},   {0xAA43, 0xAA43},   {0xAA4C, 0xAA4C},   {0xAA70, 0xAA70},
    {0xAA7C, 0xAA7C},   {0xAAB0, 0xAAB0},   {0xAAB2, 0xAAB4},   {0xAAB7, 0xAAB8},
    {0xAABE, 0xAABF},   {0xAAC1, 0xAAC1},   {0xAADD, 0xAADD},   {0xAAEC, 0xAAED},
    {0xAAF3, 0xAAF4},   {0xAAF6, 0xAAF6},   {0xAB5B, 0xAB5F},   {0xAB69, 0xAB6B},
    {0xABE5, 0xABE5},   {0xABE8, 0xABE8},   {0xABED, 0xABED},   {0xFB1E, 0xFB1E},
    {0xFBB2, 0xFBC2},   {0xFE00, 0xFE0F},   {0xFE13, 0xFE13},   {0xFE20, 0xFE2F},
    {0xFE52, 0xFE52},   {0xFE55, 0xFE55},   {0xFEFF, 0xFEFF},   {0xFF07, 0xFF07},
    {0xFF0E, 0xFF0E},   {0xFF1A, 0xFF1A},   {0xFF3E, 0xFF3E},   {0xFF40, 0xFF40},
    {0xFF70, 0xFF70},   {0xFF9E, 0xFF9F},   {0xFFE3, 0xFFE3},   {0xFFF9, 0xFFFB},
    {0x101FD, 0x101FD}, {0x102E0, 0x102E0}, {0x10376, 0x1037A}, {0x10780, 0x10785},
    {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x10A01, 0x10A03}, {0x10A05, 0x10A06},
    {0x10A0C, 0x10A0F}, {0x10A38, 0x10A3A}, {0x10A3F, 0x10A3F}, {0x10AE5, 0x10AE6},
    {0x10D24, 0x10D27}, {0x10EAB, 0x10EAC}, {0x10EFD, 0x10EFF}, {0x10F46, 0x10F50},
    {0x10F82, 0x10F85}, {0x11001, 0x11001}, {0x11038, 0x11046}, {0x11070, 0x11070},
    {0x11073, 0x11074}, {0x1107F, 0x11081}, {0x110B3, 0x110B6}, {0x110B9, 0x110BA},
    {0x110BD, 0x110BD}, {0x110C2, 0x110C2}, {0x110CD, 0x110CD}, {0x11100, 0x11102},
    {0x11127, 0x1112B}, {0x1112D, 0x11134}, {0x11173, 0x11173}, {0x11180, 0x11181},
    {0x111B6, 0x111BE}, {0x111C9, 0x111CC}, {0x111CF, 0x111CF}, {0x1122F, 0x11231},
    {0x11234, 0x11234}, {0x11236, 0x11237}, {0x1123E, 0x1123E}, {0x11241, 0x11241},
    {0x112DF, 0x112DF}, {0x112E3, 0x112EA}, {0x11300, 0x11301}, {0x1133B, 0x1133C},
    {0x11340, 0x11340}, {0x11366, 0x1136C}, {0x11370, 0x11374}, {0x11438, 0x1143F},
    {0x11442, 0x11444}, {0x11446, 0x11446}, {0x1145E, 0x1145E}, {0x114B3, 0x114B8},
    {0x114BA, 0x114BA}, {0x114BF, 0x114C0}, {0x114C2, 0x114C3}, {0x115B2, 0x115B5},
    {0x115BC, 0x115BD}, {0x115BF, 0x115C0}, {0x115DC, 0x115DD}, {0x11633, 0x1163A},
    {0x1163D, 0x1163D}, {0x1163F, 0x11640}, {0x116AB, 0x116AB}, {0x116AD, 0x116AD},
    {0x116B0, 0x116B5}, {0x116B7, 0x116B7}, {0x1171D, 0x1171F}, {0x11722, 0x11725},
    {0x11727, 0x1172B}, {0x1182F, 0x11837}, {0x11839, 0x1183A}, {0x1193B, 0x1193C},
    {0x1193E, 0x1193E}, {0x11943, 0x11943}, {0x119D4, 0x119D7}, {0x119DA, 0x119DB},
    {0x119E0, 0x119E0}, {0x11A01, 0x11A0A}, {0x11A33, 0x11A38}, {0x11A3B, 0x11A3E},
    {0x11A47, 0x11A47}, {0x11A51, 0x11A56}, {0x11A59, 0x11A5B}, {0x11A8A, 0x11A96},
    {0x11A98, 0x11A99}, {0x11C30, 0x11C36}, {0x11C38, 0x11C3D}, {0x11C3F, 0x11C3F},
    {0x11C92, 0x11CA7}, {0x11CAA, 0x11CB0}, {0x11CB2, 0x11CB3}, {0x11CB5, 0x11CB6},
    {0x11D31, 0x11D36}, {0x11D3A, 0x11D3A}, {0x11D3C, 0x11D3D}, {0x11D3F, 0x11D45},
    {0x11D47, 0x11D47}, {0x11D90, 0x11D91}, {0x11D95, 0x11D95}, {0x11D97, 0x11D97},
    {0x11EF3, 0x11EF4}, {0x11F00, 0x11F01}, {0x11F36, 0x11F3A}, {0x11F40, 0x11F40},
    {0x11F42, 0x11F42}, {0x13430, 0x13440}, {0x13447, 0x13455}, {0x16AF0, 0x16AF4},
    {0x16B30, 0x16B36}, {0x16B40, 0x16B43}, {0x16F4F, 0x16F4F}, {0x16F8F, 0x16F9F},
    {0x16FE0, 0x16FE1}, {0x16FE3, 0x16FE4}, {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB},
    {0x1AFFD, 0x1AFFE}, {0x1BC9D, 0x1BC9E}, {0x1BCA0, 0x1BCA3}, {0x1CF00, 0x1CF2D},
    {0x1CF30, 0x1CF46}, {0x1D167, 0x1D169}, {0x1D173, 0x1D182}, {0x1D185, 0x1D18B},
    {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244}, {0x1DA00, 0x1DA36}, {0x1DA3B, 0x1DA6C},
    {0x1DA75, 0x1DA75}, {0x1DA84, 0x1DA84}, {0x1DA9B, 0x1DA9F}, {0x1DAA1, 0x1DAAF},
    {0x1E000, 0x1E006}, {0x1E008, 0x1E018}, {0x1E01B, 0x1E021}, {0x1E023, 0x1E024},
    {0x1E026, 0x1E02A}, {0x1E030, 0x1E06D}, {0x1E08F, 0x1E08F}, {0x1E130, 0x1E13D},
    {0x1E2AE, 0x1E2AE}, {0x1E2EC, 0x1E2EF}, {0x1E4EB, 0x1E4EF}, {0x1E8D0, 0x1E8D6},
    {0x1E944, 0x1E94B}, {0x1F3FB, 0x1F3FF}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xE0100, 0xE01EF},
};

template <std::size_t N>
bool in_ranges(const Range (&table)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(table), std::end(table), c,
                             [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(table) && c <= std::prev(it)->last;
}

char32_t lower_simple(char32_t c) {
  auto it = std::upper_bound(std::begin(kLower), std::end(kLower), c,
                             [](char32_t v, const LowerRun& r) { return v < r.first; });
  if (it == std::begin(kLower)) return c;
  const LowerRun& run = *std::prev(it);
  char32_t offset = c - run.first;
  if (offset % run.step != 0 || offset / run.step >= run.count) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

constexpr char32_t kCapitalSigma = 0x3A3;

// Whether the first code point that is not case-ignorable, walking from `i` in `direction`, is
// cased.
bool cased_beyond(const std::vector<char32_t>& chars, std::size_t i, int direction) {
  for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(i) + direction;
       k >= 0 && k < static_cast<std::ptrdiff_t>(chars.size()); k += direction) {
    char32_t c = chars[static_cast<std::size_t>(k)];
    if (!in_ranges(kCaseIgnorable, c)) return in_ranges(kCased, c);
  }
  return false;
}

}  // namespace

std::string lowercase(std::string_view text) {
  std::vector<char32_t> chars;
  std::vector<std::size_t> lengths;
  for (std::size_t i = 0; i < text.size();) {
    auto [c, len] = char_at(text, i);
    chars.push_back(c);
    lengths.push_back(len);
    i += len;
  }
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < chars.size(); at += lengths[i], ++i) {
    char32_t c = chars[i];
    if (c == 0xFFFD && lengths[i] == 1) {
      out += text[at];  // a stray byte stays as it was
    } else if (c == kCapitalSigma) {
      bool word_end = cased_beyond(chars, i, -1) && !cased_beyond(chars, i, +1);
      oculet::text::append_utf8(out, word_end ? 0x3C2 : 0x3C3);
    } else if (c == 0x130) {
      out += "i\u0307";  // the one code point whose lower case is two
    } else {
      oculet::text::append_utf8(out, lower_simple(c));
    }
  }
  return out;
}

}  // namespace oculet_mcp::selector
