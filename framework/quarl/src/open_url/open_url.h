// Opening links with the desktop's default application, or only recording them.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarl::open_url {

struct Link {
  std::string url;
};

struct OpenUrlError {
  enum class Kind { Invalid, Platform };
  Kind kind = Kind::Invalid;
  std::string message;  // the platform's reason

  // "not a valid link", or "couldn't open the link: " and the reason.
  std::string text() const;
};

// How links leave the app: the schemes it lets out (compared without case) and what opens them.
// A link reaches the desktop only as one argument of a program, never through a shell.
struct Opener {
  std::vector<std::string> schemes{"http", "https", "mailto", "tel"};
  // Opens one link; the reason when nothing opened it.
  std::function<std::expected<void, std::string>(const std::string& url)> launch;

  // xdg-open, for the schemes above.
  static const Opener& standard();
};

// Bytes from 0x80 up are written as "%XX"; the link must then be a URI reference (RFC 3986) whose
// scheme the opener lets out.
std::expected<void, OpenUrlError> open(std::string_view url,
                                       const Opener& opener = Opener::standard());

// Whether `text` starts with a URI scheme and its ':' (letters, digits, '+', '-' and '.' after a
// first letter, before any '/', '?' or '#').
bool has_scheme(std::string_view text);

}  // namespace quarl::open_url
