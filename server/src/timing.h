// Product time limits shared by the hub, its channels and its clients. Tests that must cross one of
// these pass their own value through the parameter or option that carries it; the defaults here
// are never shortened for tests.
#pragma once

#include <chrono>

namespace oculet_mcp::timing {

using namespace std::chrono_literals;

// Read time-out for a connection's request head, and for connect's handshake and later reads.
inline constexpr std::chrono::milliseconds kHeadReadTimeout = 10s;
inline constexpr std::chrono::milliseconds kConnectReadTimeout = 10s;
// The first message on an app link must arrive within this.
inline constexpr std::chrono::milliseconds kHelloTimeout = 10s;

// Channel pumps: read turn, keep-alive ping, and how long an app may stay silent.
inline constexpr std::chrono::milliseconds kPumpReadTimeout = 20ms;
inline constexpr std::chrono::milliseconds kPingInterval = 10s;
inline constexpr std::chrono::milliseconds kAppSilenceLimit = 35s;

// How long the hub waits for an app's reply to one request.
inline constexpr std::chrono::milliseconds kAppRequestLimit = 60s;

// How long a starting hub tries to reach one already on its socket before leaving the socket be.
inline constexpr std::chrono::milliseconds kBusySocketLimit = 5s;
// How long a relay waits for a hub it had started to answer.
inline constexpr std::chrono::milliseconds kHubStartLimit = 10s;
// How often the hub maps attached Android devices to itself.
inline constexpr std::chrono::milliseconds kReversePeriod = 3s;
// How long a launch waits for the app's first window before saying it has none yet.
inline constexpr std::chrono::milliseconds kLaunchWindowWait = 10s;
// How long a device screenshot (simctl io, adb screencap) may take.
inline constexpr std::chrono::milliseconds kCaptureLimit = 20s;

}  // namespace oculet_mcp::timing
