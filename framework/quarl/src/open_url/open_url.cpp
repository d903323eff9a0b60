#include "open_url/open_url.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "common/process.h"

namespace quarl::open_url {

namespace {

constexpr std::string_view kHex = "0123456789ABCDEF";

std::string escape_high_bytes(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters a URI reference may hold outside a percent escape.
bool uri_char(char c) {
  static constexpr std::string_view kOther = "-._~:/?#[]@!$&'()*+,;=";
  return alpha(c) || digit(c) || kOther.find(c) != std::string_view::npos;
}

// The scheme of `url` when it has one: letters, digits, '+', '-' and '.' after a first letter,
// ending at the first ':' that comes before any '/', '?' or '#'.
std::optional<std::string_view> scheme_of(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.find_first_of("/?#") < colon) return std::nullopt;
  return url.substr(0, colon);
}

bool valid_scheme(std::string_view scheme) {
  return !scheme.empty() && alpha(scheme[0]) &&
         std::all_of(scheme.begin(), scheme.end(), [](char c) {
           return alpha(c) || digit(c) || c == '+' || c == '-' || c == '.';
         });
}

// A URI reference by RFC 3986's grammar, as far as the characters, the percent escapes, the one
// fragment and the scheme go; brackets only around the host.
bool uri_reference(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%') {
      if (i + 2 >= url.size() || !hex(url[i + 1]) || !hex(url[i + 2])) return false;
      i += 2;
    } else if (!uri_char(url[i])) {
      return false;
    }
  }
  const std::size_t hash = url.find('#');
  if (hash != std::string_view::npos && url.find('#', hash + 1) != std::string_view::npos)
    return false;
  // A first segment holding ':' must be a scheme (a relative path's first segment holds none).
  if (const auto scheme = scheme_of(url); scheme && !valid_scheme(*scheme)) return false;
  const std::size_t open = url.find('['), close = url.find(']');
  if (open != std::string_view::npos || close != std::string_view::npos) {
    const std::size_t authority = url.find("//");
    if (authority == std::string_view::npos || open != authority + 2 || close < open ||
        url.find_first_of("[]", close + 1) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::expected<void, std::string> xdg_open(const std::string& url) {
  namespace process = oculet::process;
  // Every allowed link starts with a letter, so the program never reads it as an option.
  auto run = process::Command(process::Tool::xdg_open).arg(url).output();
  if (!run) return std::unexpected("xdg-open unavailable");
  if (!run->status.success()) return std::unexpected("no app opened it");
  return {};
}

}  // namespace

std::string OpenUrlError::text() const {
  return kind == Kind::Invalid ? "not a valid link" : "couldn't open the link: " + message;
}

const Opener& Opener::standard() {
  static const Opener opener{.launch = xdg_open};
  return opener;
}

std::expected<void, OpenUrlError> open(std::string_view url, const Opener& opener) {
  const std::string link = escape_high_bytes(url);
  if (!uri_reference(link)) return std::unexpected(OpenUrlError{OpenUrlError::Kind::Invalid, {}});
  const auto scheme = scheme_of(link);
  const bool allowed =
      scheme && std::any_of(opener.schemes.begin(), opener.schemes.end(),
                            [&](const std::string& s) { return same_ignoring_case(s, *scheme); });
  if (!allowed) {
    return std::unexpected(
        OpenUrlError{OpenUrlError::Kind::Platform,
                     scheme ? "links of the scheme " + std::string(*scheme) + " are not opened"
                            : std::string("a link without a scheme is not opened")});
  }
  if (auto launched = opener.launch(link); !launched) {
    return std::unexpected(OpenUrlError{OpenUrlError::Kind::Platform, launched.error()});
  }
  return {};
}

bool has_scheme(std::string_view text) {
  const auto scheme = scheme_of(text);
  return scheme && valid_scheme(*scheme);
}

}  // namespace quarl::open_url
