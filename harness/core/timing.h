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
// The hub must answer hello within this.
inline constexpr std::chrono::milliseconds kHelloLimit = 10s;
// Reconnection back-off: the first wait, doubled after each failed attempt up to the second.
inline constexpr std::chrono::milliseconds kReconnectFirstDelay = 250ms;
inline constexpr std::chrono::milliseconds kReconnectMaxDelay = 5s;
// Window readiness: polled this often, for up to this long.
inline constexpr std::chrono::milliseconds kReadyWindowsPoll = 50ms;
inline constexpr std::chrono::milliseconds kReadyWindowsLimit = 3s;
// How long the first accessibility reads after the switch-on wait for the app to catch up.
inline constexpr double kAccessibilitySettle = 0.4;

}  // namespace Oculet::timing
