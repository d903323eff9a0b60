// What the server takes from the world that tests must steer, handed to the modules that use it
// instead of being read from globals: the clock, the waits that let it pass, and how long the hub
// waits on its peers (the product's limits unless a test must cross them quickly). (Command-line
// tools are found through the one table in common/process, which resolves names on PATH; tests
// steer that with PATH.)
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <thread>

#include "timing.h"

namespace oculet_mcp::env {

struct Env {
  // Now on the steady clock, for idleness and deadlines.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // Lets that much time pass on the clock above.
  std::function<void(std::chrono::steady_clock::duration)> sleep = [](auto d) {
    std::this_thread::sleep_for(d);
  };
  // From a connection's start to the end of its request head, in all.
  std::chrono::milliseconds head_limit = timing::kHeadReadTimeout;
  // From the upgrade to an app link's hello, in all.
  std::chrono::milliseconds hello_limit = timing::kHelloTimeout;
  // How long an app may stay silent, and any peer of the hub may take nothing of what it is sent.
  std::chrono::milliseconds silence_limit = timing::kAppSilenceLimit;
  // What the log rings of all local apps, and those of all devices, hold together: past it the
  // oldest lines of the largest rings leave first. Each ring keeps its newest line, so the floor
  // (a line for each connection the hub serves) stays well under these.
  std::size_t apps_log_bytes = std::size_t{64} << 20;
  std::size_t devices_log_bytes = std::size_t{16} << 20;
  // How long a starting hub tries to reach a hub already on its socket that is too busy to answer.
  std::chrono::milliseconds busy_socket_limit = timing::kBusySocketLimit;
  // How long a relay waits for the hub it had started.
  std::chrono::milliseconds hub_start_limit = timing::kHubStartLimit;
  // The period of the Android reverse loop.
  std::chrono::milliseconds reverse_period = timing::kReversePeriod;
  // How long a launch waits for the app's first window.
  std::chrono::milliseconds window_wait = timing::kLaunchWindowWait;
  // How long a device screenshot may take.
  std::chrono::milliseconds capture_limit = timing::kCaptureLimit;
  // How far an agent may fall behind its answers, in bytes; none for hub::kSessionBacklogLimit.
  std::optional<std::size_t> session_backlog;

  static const Env& standard() {
    static const Env env;
    return env;
  }
};

}  // namespace oculet_mcp::env
