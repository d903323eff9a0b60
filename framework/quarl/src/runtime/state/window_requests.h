// The window's title as the runtime holds it for the window host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarl::runtime::window_requests {

struct Title {
  std::optional<std::string> title;
  // Set whenever the title takes a new value; the host applies it and clears this.
  bool changed = false;

  // A latched title request: a title equal byte for byte to the present one changes nothing.
  void set(std::string next);
  // The initial title of a headless window: stored only when none is present, never marked.
  void start(std::string_view initial);
};

}  // namespace quarl::runtime::window_requests
