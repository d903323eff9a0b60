// A request to scroll an element into view.
#pragma once

#include <optional>
#include <string>

namespace quarl::el::reveal {

struct ScrollReveal {
  std::string key;                   // the target's key, or a key path inside a virtual row
  std::optional<std::string> scope;  // key path within which the target is sought
  bool center = false;               // centre instead of revealing minimally
  bool animate = false;              // glide instead of jumping
  friend bool operator==(const ScrollReveal&, const ScrollReveal&) = default;
};

}  // namespace quarl::el::reveal
