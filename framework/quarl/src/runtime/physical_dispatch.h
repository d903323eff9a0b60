// The physical key held down, for the key-release pairing.
#pragma once

#include <cstdint>
#include <string>

namespace quarl::runtime::physical_dispatch {

struct HeldKey {
  std::uint32_t code = 0;
  std::string text;  // dropped when the key is marked released
  bool released = false;
};

}  // namespace quarl::runtime::physical_dispatch
