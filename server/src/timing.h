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

}  // namespace oculet_mcp::timing
