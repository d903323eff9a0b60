// SHA-1, for the WebSocket accept value only. The project carries its own so that loading the
// harness into an app brings in no crypto library beside the app's own.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace oculet::sha1 {

std::array<std::uint8_t, 20> digest(std::span<const std::uint8_t> data);

}  // namespace oculet::sha1
