// What the set-up operations take from the world that tests must steer: the running executable's
// path and the clock. Command-line tools are found through the tool table on PATH.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace oculet_mcp_gui::setup {

// The path of the running executable, or none when it cannot be read.
std::optional<std::filesystem::path> own_executable();

struct Env {
  std::function<std::optional<std::filesystem::path>()> executable = own_executable;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;

  static const Env& standard() {
    static const Env env;
    return env;
  }
};

}  // namespace oculet_mcp_gui::setup
