// Which of the system's materials an element shows.
#pragma once

#include <cstdint>

namespace quarl::system_material {

enum class Kind : std::uint8_t {
  Glass,   // the current translucent glass, where the platform has it
  Legacy,  // the older blurred material
};

}  // namespace quarl::system_material
