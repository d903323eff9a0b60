// Bytes from the system's secure random-number generator.
#pragma once

#include <cstdint>
#include <span>

namespace Oculet {

void secureRandom(std::span<std::uint8_t> out);

}  // namespace Oculet
