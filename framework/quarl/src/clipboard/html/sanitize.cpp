/*
 * Rewrites an HTML string in one forward pass, copying text, re-emitting the tags it accepts and
 * leaving out comments, declarations and listed elements. sanitize_html finds the next '<' and has
 * Tag::parse read the tag; parse drops the attributes that attribute_passes refuses, and
 * Tag::write prints the others double-quoted. URL and style checks work on reduced copies, with
 * entities decoded and white space and controls removed, so that spelling variants meet the same
 * lists, while the output keeps the value as it was written. Markup that never closes ends the
 * pass, and the result is what was written up to there.
 */
#include "clipboard/html/sanitize.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/text.h"

namespace quarl::clipboard::html {
namespace {

constexpr std::size_t kMaxInput = 4194304;

using oculet::text::ascii_lower;
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool name_char(char c) { return letter(c) || digit(c) || c == '-' || c == ':' || c == '_'; }
bool attr_char(char c) { return name_char(c) || c == '.'; }
bool space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Only `s` is lower-cased, so `prefix` has to be given in lower case.
bool starts_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Elements removed from the start tag through the end tag. "style" is listed too, but
// sanitize_html puts it back when its content passes the CSS checks.
bool dropped_with_content(std::string_view name) {
  return one_of(name,
                {"svg", "xml", "math", "style", "script", "iframe", "object", "applet", "portal",
                 "noembed", "noscript", "noframes", "template", "frameset", "fencedframe"});
}

// Elements that lose just their tags: the text between them stays in the output.
bool unwrapped(std::string_view name) {
  return one_of(name, {"xmp", "base", "link", "meta", "form", "embed", "frame", "param", "title",
                       "listing", "textarea", "plaintext"});
}

// Controls, spaces, DEL, C1 controls and Unicode white space removed; ASCII letters lower-cased.
std::string significant(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const char32_t c = oculet::text::next_char(s);
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || oculet::text::is_white_space(c)) continue;
    oculet::text::append_utf8(out, c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return out;
}

// Where the end tag "</name" (not followed by another name character) starts, from `from` on.
std::size_t end_tag(std::string_view s, std::size_t from, std::string_view name) {
  for (std::size_t at = s.find("</", from); at != std::string_view::npos;
       at = s.find("</", at + 2)) {
    const std::string_view rest = s.substr(at + 2);
    // The character after the name decides: "</styles>" does not close "style", while "</style>"
    // and a "</style" at the very end do.
    if (starts_nocase(rest, name) && (rest.size() == name.size() || !name_char(rest[name.size()])))
      return at;
  }
  return std::string_view::npos;
}

// Expects the name already lower-cased, as Tag::parse delivers it, and the value with its entities
// undecoded. A name with a character outside attr_char is refused before the lists are consulted.
bool attribute_passes(std::string_view name, std::string_view value) {
  if (!std::all_of(name.begin(), name.end(), attr_char)) return false;
  if (name.size() >= 2 && name.starts_with("on")) return false;
  if (one_of(name, {"http-equiv", "formaction", "srcdoc", "action"})) return false;
  if (name == "src") return url_is_safe(value, true);
  if (one_of(name,
             {"href", "poster", "cite", "data", "ping", "icon", "lowsrc", "dynsrc", "longdesc",
              "codebase", "manifest", "profile", "classid", "archive", "xlink:href", "background"}))
    return url_is_safe(value, false);
  if (name == "srcset") return srcset_is_safe(value);
  // Checked as written and decoded, so that neither a literal token nor one spelled with entities
  // gets by.
  if (name == "style") return css_is_inert(value) && css_is_inert(decode_entities(value));
  return true;
}

struct Named {
  std::string_view name;
  char c;
};
constexpr std::array<Named, 24> kNamed{{
    {"lt", '<'},     {"gt", '>'},     {"tab", '\t'},     {"sol", '/'},    {"amp", '&'},
    {"num", '#'},    {"lpar", '('},   {"rpar", ')'},     {"bsol", '\\'},  {"nvlt", '<'},
    {"nvgt", '>'},   {"quot", '"'},   {"nbsp", ' '},     {"semi", ';'},   {"plus", '+'},
    {"colon", ':'},  {"grave", '`'},  {"comma", ','},    {"period", '.'}, {"commat", '@'},
    {"equals", '='}, {"dollar", '$'}, {"newline", '\n'}, {"apos", '\''},
}};

}  // namespace

// Decodes once, without rescanning its output: "&amp;lt;" becomes "&lt;", not "<". An ampersand
// that starts nothing known is kept as a plain character.
std::string decode_entities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    std::size_t end = amp + 1;
    while (end < s.size() && (letter(s[end]) || digit(s[end]) || s[end] == '#')) ++end;
    const std::string_view run = s.substr(amp + 1, end - amp - 1);
    i = amp + 1;
    if (run.empty()) {
      out += '&';
      continue;
    }
    std::size_t consumed = 0;
    if (run[0] != '#') {
      std::string name(run);
      for (char& c : name) c = ascii_lower(c);
      for (const Named& n : kNamed) {
        // The whole run must be the name: "&lt" decodes even without a semicolon, while "&ltx"
        // stays as written.
        if (n.name == name) {
          out += n.c;
          consumed = run.size();
        }
      }
    } else {
      const bool hex = run.size() > 1 && (run[1] == 'x' || run[1] == 'X');
      std::size_t d = hex ? 2 : 1;
      const std::size_t first = d;
      std::uint64_t value = 0;
      bool overflow = false;
      for (; d < run.size(); ++d) {
        const char c = run[d];
        int v = -1;
        if (digit(c)) v = c - '0';
        if (hex && ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') v = ascii_lower(c) - 'a' + 10;
        // Digits stop at the first character outside the base, and the rest of the run is ordinary
        // text. "&#106avascript" gives "j" from the four characters "#106", then "avascript".
        if (v < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(v);
        overflow = overflow || value > 0xFFFFFFFFu;
        // Pinned just above 32 bits, so a long digit string stays marked as overflowing and cannot
        // wrap the 64-bit value back into range.
        if (overflow) value = 0x100000000u;
      }
      if (d > first) {
        // Zero, surrogates and values past the last code point become U+FFFD.
        const bool bad =
            overflow || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
        oculet::text::append_utf8(out, bad ? 0xFFFD : static_cast<char32_t>(value));
        consumed = d;
      }
    }
    if (consumed == 0) {
      out += '&';
      continue;
    }
    i = amp + 1 + consumed;
    if (i < s.size() && s[i] == ';') ++i;
  }
  return out;
}

bool url_is_safe(std::string_view url, bool data_images) {
  const std::string u = significant(decode_entities(url));
  const std::size_t colon = u.find(':');
  // A colon starts a scheme only if none of / ? # & comes before it: "mailto:x" has one, "/a:b" is
  // a relative path.
  if (colon != std::string::npos && u.find_first_of("/?#&") > colon) {
    const std::string_view scheme(u.data(), colon);
    if (scheme.empty()) return false;
    if (one_of(scheme, {"http", "https", "mailto", "tel", "cid"})) return true;
    if (scheme != "data" || !data_images || !u.starts_with("data:image/")) return false;
    // Skips the 11 characters of "data:image/". The type must end at ';' or ',', so
    // "png;base64,..." passes and "svg+xml,..." does not.
    const std::string_view rest = std::string_view(u).substr(11);
    for (std::string_view kind : {"png", "jpeg", "jpg", "gif", "webp"}) {
      if (rest.starts_with(kind) && rest.size() > kind.size() &&
          (rest[kind.size()] == ';' || rest[kind.size()] == ','))
        return true;
    }
    return false;
  }
  // Two slashes of either kind reach another host.
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (u.size() >= 2 && slash(u[0]) && slash(u[1])) return false;
  // An ampersand left before the colon may belong to an entity the table does not know, so "a&b:c"
  // is refused.
  return u.substr(0, colon).find('&') == std::string::npos;
}

bool srcset_is_safe(std::string_view srcset) {
  const std::string decoded = decode_entities(srcset);
  const std::string_view v = oculet::text::trim(decoded);
  if (v.empty()) return false;
  std::size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && (space(v[i]) || v[i] == ',')) ++i;
    if (i >= v.size()) break;
    std::size_t end = i;
    if (starts_nocase(v.substr(i), "data:")) {
      // The first comma of a data URL belongs to the URL. In "data:image/png;base64,AAAA 2x, b.png
      // 1x" the first candidate therefore runs to the space after AAAA.
      const std::size_t comma = v.find(',', i);
      end = comma == std::string_view::npos ? v.size() : comma + 1;
    }
    while (end < v.size() && !space(v[end]) && v[end] != ',') ++end;
    if (!url_is_safe(v.substr(i, end - i), true)) return false;
    const std::size_t comma = v.find(',', end);
    // Whatever lies between the URL and the next comma is its descriptor, such as "2x", and is
    // passed over.
    i = comma == std::string_view::npos ? v.size() : comma;
  }
  return true;
}

bool css_tokens_clean(std::string_view css) {
  // With white space gone, "url (" is found as "url(". A backslash is refused outright because CSS
  // escapes could spell a listed word.
  const std::string s = significant(css);
  for (std::string_view bad :
       {"expression(", "javascript:", "vbscript:", "data:", "@import", "url(", "image-set(",
        "behavior:", "-moz-binding", "</", "\\", "<"}) {
    if (s.find(bad) != std::string::npos) return false;
  }
  return true;
}

bool css_is_inert(std::string_view css) {
  std::string stripped;
  for (std::size_t i = 0; i < css.size();) {
    const std::size_t open = css.find("/*", i);
    if (open == std::string_view::npos) {
      stripped.append(css.substr(i));
      break;
    }
    stripped.append(css.substr(i, open - i));
    const std::size_t close = css.find("*/", open + 2);
    // A comment that never closes refuses the whole style.
    if (close == std::string_view::npos) return false;
    i = close + 2;
  }
  return css_tokens_clean(css) && css_tokens_clean(stripped);
}

// Takes the text right after "<" or "</". On success `len` counts up to and including the '>';
// input that ends before the '>' gives nothing.
std::optional<Tag> Tag::parse(std::string_view t) {
  Tag tag;
  std::size_t i = 0;
  while (i < t.size() && name_char(t[i])) tag.name += ascii_lower(t[i++]);
  if (i >= t.size()) return std::nullopt;
  while (true) {
    while (i < t.size() && (space(t[i]) || t[i] == '/')) tag.self_closing = t[i++] == '/';
    if (i >= t.size()) return std::nullopt;
    if (t[i] == '>') {
      tag.len = i + 1;
      return tag;
    }
    // Takes one character whatever it is, so the loop always advances. A stray '=' or quote ends
    // up in the name, which attribute_passes then refuses.
    std::string name(1, ascii_lower(t[i++]));
    while (i < t.size() && !space(t[i]) && t[i] != '/' && t[i] != '=' && t[i] != '>')
      name += ascii_lower(t[i++]);
    // A slash counts only directly before the '>', so one seen before this attribute is forgotten.
    tag.self_closing = false;
    while (i < t.size() && space(t[i])) ++i;
    std::optional<std::string> value;
    if (i < t.size() && t[i] == '=') {
      ++i;
      while (i < t.size() && space(t[i])) ++i;
      if (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
        // The search for the closing quote passes over '>', so "a>b" in quotes does not end the
        // tag.
        const std::size_t close = t.find(t[i], i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        value = std::string(t.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        // An unquoted value runs through slashes: in "<a href=x/>" it is "x/" and the tag is not
        // self-closing.
        const std::size_t start = i;
        while (i < t.size() && !space(t[i]) && t[i] != '>') ++i;
        value = std::string(t.substr(start, i - start));
      }
    }
    // An attribute without a value is checked as an empty one but stored as valueless, so write
    // prints the bare name.
    if (attribute_passes(name, value.value_or(""))) tag.attrs.emplace_back(std::move(name), value);
  }
}

void Tag::write(const Tag& tag, std::string& out) {
  out += '<';
  out += tag.name;
  for (const auto& [name, value] : tag.attrs) {
    out += ' ';
    out += name;
    if (!value) continue;
    out += "=\"";
    // Ampersands are copied as they are, because the value was never decoded: "&amp;" must not
    // become "&amp;amp;". Quotes need escaping since a value that was single-quoted may contain
    // them.
    for (char c : *value) {
      if (c == '"') {
        out += "&quot;";
      } else if (c == '<') {
        out += "&lt;";
      } else if (c == '>') {
        out += "&gt;";
      } else {
        out += c;
      }
    }
    out += '"';
  }
  if (tag.self_closing) out += " /";
  out += '>';
}

std::string sanitize_html(std::string_view html) {
  std::size_t cut = std::min(html.size(), kMaxInput);
  // Backs up to the start of a UTF-8 character. If the limit falls on the last byte of E2 82 AC,
  // two steps leave all three bytes out.
  while (cut > 0 && cut < html.size() && (static_cast<unsigned char>(html[cut]) & 0xC0) == 0x80)
    --cut;
  std::string input(html.substr(0, cut));
  // Removed before validation and scanning, so a NUL inside a tag name cannot split it.
  std::erase(input, '\0');
  // Every byte string is accepted: invalid sequences become U+FFFD.
  if (!oculet::text::valid_utf8(input)) input = oculet::text::lossy(input);
  const std::string_view s = input;
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  auto skip_past = [&](std::size_t at, std::size_t skip) {
    i = at == std::string_view::npos ? s.size() : at + skip;
    return at != std::string_view::npos;
  };
  while (i < s.size()) {
    const std::size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, lt - i));
    i = lt;
    const std::string_view rest = s.substr(i);
    const char next = rest.size() > 1 ? rest[1] : '\0';
    // The two short forms are complete comments and must be tested before "<!--", whose search for
    // an end would swallow the text after them.
    if (rest.starts_with("<!-->")) {
      i += 5;
    } else if (rest.starts_with("<!--->")) {
      i += 6;
    } else if (rest.starts_with("<!--")) {
      const std::size_t a = s.find("-->", i + 4), b = s.find("--!>", i + 4);
      if (a == std::string_view::npos && b == std::string_view::npos) break;
      // npos is the largest value, so the comparison also works when one of the two endings is
      // absent. Their lengths differ, 3 and 4.
      i = a < b ? a + 3 : b + 4;
    } else if (starts_nocase(rest, "<![cdata[")) {
      if (!skip_past(s.find("]]>", i + 9), 3)) break;
    } else if (next == '/' && rest.size() > 2 && letter(rest[2])) {
      // Attributes on an end tag are parsed to find its '>' but not written back.
      const std::optional<Tag> tag = Tag::parse(rest.substr(2));
      if (!tag) break;
      if (!dropped_with_content(tag->name) && !unwrapped(tag->name)) out += "</" + tag->name + ">";
      i += 2 + tag->len;
    } else if (next == '!' || next == '?' || next == '/') {
      if (!skip_past(s.find('>', i), 1)) break;
    } else if (letter(next)) {
      const std::optional<Tag> tag = Tag::parse(rest.substr(1));
      if (!tag) break;
      i += 1 + tag->len;
      if (dropped_with_content(tag->name)) {
        // Takes the first matching end tag without counting nested elements. If none follows, the
        // rest of the input is dropped.
        const std::size_t close = end_tag(s, i, tag->name);
        const std::size_t gt = close == std::string_view::npos ? close : s.find('>', close);
        if (gt == std::string_view::npos) break;
        const std::string_view content = s.substr(i, close - i);
        // The content is written back exactly as read, so it has to pass both as it stands and
        // with entities decoded.
        if (tag->name == "style" && !tag->self_closing && css_is_inert(content) &&
            css_is_inert(decode_entities(content))) {
          Tag::write(*tag, out);
          out.append(content);
          out += "</style>";
        }
        i = gt + 1;
      } else if (!unwrapped(tag->name)) {
        Tag::write(*tag, out);
      }
    } else {
      // A '<' that opens nothing is text: "a < b" becomes "a &lt; b".
      out += "&lt;";
      i += 1;
    }
  }
  return out;
}

}  // namespace quarl::clipboard::html
