// SHA-1, for the WebSocket accept value only. The harness carries its own so that loading it into
// an app brings in no crypto library beside the app's own.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace Oculet {

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data);

}  // namespace Oculet
