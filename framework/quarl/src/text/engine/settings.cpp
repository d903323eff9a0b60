/*
 * Parses both CSS lists through one shared grammar. parse_list moves a Cursor over the text, reads
 * a quoted tag, lets a callback read whatever follows it, then wants a comma or the end. A failure
 * at any step returns an empty vector, the same answer as for "normal" or blank input, so callers
 * cannot tell these apart.
 */
#include "text/engine/settings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace quarl::text::engine {

namespace {

struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  void skip() {
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f'))
      ++i;
  }
  bool done() {
    skip();
    return i >= s.size();
  }
  bool eat(char c) {
    skip();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  std::optional<platform::Tag> tag() {
    skip();
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return std::nullopt;
    const char quote = s[i];
    // The closing quote must stand five bytes after the opening one, which also guarantees that
    // substr below yields four whole bytes.
    if (i + 5 >= s.size() || s[i + 5] != quote) return std::nullopt;
    const std::string_view four = s.substr(i + 1, 4);
    for (char c : four) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
        return std::nullopt;
    }
    i += 6;
    return platform::tag(four);
  }
  std::string_view word() {
    skip();
    const std::size_t start = i;
    while (i < s.size() && s[i] != ',' && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') ++i;
    return s.substr(start, i - start);
  }
};

bool is_normal(std::string_view css) {
  Cursor c{css};
  std::string w(c.word());
  for (char& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return w == "normal" && c.done();
}

// A comma-separated list of "tag" items; `item` reads what follows the tag, false when invalid.
template <class T, class Item>
std::vector<T> parse_list(std::string_view css, Item item) {
  std::vector<T> out;
  if (is_normal(css)) return out;
  Cursor c{css};
  if (c.done()) return out;
  while (true) {
    auto t = c.tag();
    if (!t) return {};
    T value{*t};
    if (!item(c, value)) return {};
    out.push_back(value);
    if (c.done()) return out;
    // After a comma the loop asks for another tag, so a trailing comma empties the whole list.
    if (!c.eat(',')) return {};
  }
}

bool number_text(std::string_view w) {
  return !w.empty() && (std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '+' ||
                        w[0] == '-' || w[0] == '.');
}

}  // namespace

std::vector<Feature> parse_features(std::string_view css) {
  return parse_list<Feature>(css, [css](Cursor& c, Feature& f) {
    c.skip();
    // With no value after the tag, Feature's default of 1 stays: "liga" alone means the same as
    // "liga" 1.
    if (c.i >= css.size() || css[c.i] == ',') return true;
    const std::string_view w = c.word();
    if (w == "on" || w == "off") {
      f.value = w == "on";
      return true;
    }
    // For an unsigned target from_chars takes no sign and reports overflow; "1.5" stops at the dot
    // and fails the end check.
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), f.value);
    return ec == std::errc() && end == w.data() + w.size();
  });
}

std::vector<Variation> parse_variations(std::string_view css) {
  return parse_list<Variation>(css, [](Cursor& c, Variation& v) {
    // Copied because strtof needs a terminating null, which a string_view does not promise.
    const std::string w(c.word());
    if (!number_text(w)) return false;
    char* end = nullptr;
    v.value = std::strtof(w.c_str(), &end);
    return end == w.c_str() + w.size() && std::isfinite(v.value);
  });
}

}  // namespace quarl::text::engine
