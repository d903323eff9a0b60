// The harness's time limits. Tests that must cross one pass their own value through the parameter
// that carries it; these defaults are never shortened for tests.
#pragma once

#include <chrono>

namespace Oculet::timing {

using namespace std::chrono_literals;

// The hub's upgrade reply must start arriving within this.
inline constexpr std::chrono::milliseconds kHandshakeReadTimeout = 10s;
// A receive on the hub link returns idle after this long without a byte: the link's tick.
inline constexpr std::chrono::milliseconds kReceiveReadTimeout = 1s;

}  // namespace Oculet::timing
