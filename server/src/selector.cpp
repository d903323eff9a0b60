#include "selector.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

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
      return oculet::text::ascii_iequal(node.role, term.text);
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
      selector.terms.push_back({Term::Kind::role, oculet::text::ascii_lower(word.substr(5))});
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
      ResolveError{ResolveError::Kind::several, several_text(found, selector_text), found.size()});
}

namespace {

void append_lowered(std::string& out, std::string_view valid) {
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
}

}  // namespace

std::string lowercase(std::string_view text) {
  // Full case mapping over each valid run; bytes that are not UTF-8 stay as they were.
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;
  for (std::string_view rest = text; !rest.empty();) {
    std::size_t at = text.size() - rest.size();
    bool valid;
    oculet::text::next_char(rest, &valid);
    if (valid) continue;
    append_lowered(out, text.substr(run, at - run));
    run = text.size() - rest.size();
    out.append(text.substr(at, run - at));
  }
  append_lowered(out, text.substr(run));
  return out;
}

}  // namespace oculet_mcp::selector
