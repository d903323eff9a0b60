// What the server takes from the world that tests must steer, handed to the modules that use it
// instead of being read from globals: the clock, and the waits that let it pass. (Command-line
// tools are found through the one table in common/process, which resolves names on PATH; tests
// steer that with PATH.)
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace oculet_mcp::env {

struct Env {
  // Now on the steady clock, for idleness and deadlines.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // Lets that much time pass on the clock above.
  std::function<void(std::chrono::steady_clock::duration)> sleep = [](auto d) {
    std::this_thread::sleep_for(d);
  };

  static const Env& standard() {
    static const Env env;
    return env;
  }
};

}  // namespace oculet_mcp::env
