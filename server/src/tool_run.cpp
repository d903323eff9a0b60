#include "tool_run.h"

#include <fmt/format.h>

namespace oculet_mcp::tool_run {

namespace process = oculet::process;

long long whole_seconds(std::chrono::milliseconds limit) {
  return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

std::expected<process::Output, std::string> within(const process::Command& command,
                                                   std::string_view label,
                                                   std::chrono::milliseconds limit,
                                                   std::string_view advice,
                                                   std::string_view cannot_start) {
  process::Command c = command;
  c.stdin_(process::Stdio::null());
  auto out = c.output(process::Clock::now() + limit);
  if (!out) {
    if (out.error().stage == process::RunError::Stage::start) {
      return std::unexpected(fmt::format("{} {}: {}", cannot_start, label, out.error().message()));
    }
    return std::unexpected(fmt::format("{}: {}", label, out.error().message()));
  }
  if (out->timed_out) {
    return std::unexpected(
        fmt::format("{} didn't finish within {} s{}", label, whole_seconds(limit), advice));
  }
  return std::move(*out);
}

}  // namespace oculet_mcp::tool_run
