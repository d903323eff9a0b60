// The server program and the hub: finding `oculet-mcp`, starting and restarting the hub, and
// switching its LaunchAgent.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "setup/env.h"
#include "setup/run.h"

namespace oculet_mcp_gui::setup {

inline constexpr std::string_view kServerName = "oculet-mcp";
// What the copyable snippets show when no program is found.
inline constexpr std::string_view kFallbackServerPath =
    "/Applications/Oculet.app/Contents/MacOS/oculet-mcp";
// How long a direct restart waits for the old hub to end before it starts the new one.
inline constexpr std::chrono::seconds kHubExitWait{3};

// OCULET_MCP_BIN, the program beside the running executable, the absolute PATH folders, then
// (with HOME) ~/.local/bin, /opt/homebrew/bin and /usr/local/bin: the first regular file.
std::optional<std::filesystem::path> server_binary(const Env& env = Env::standard());
// The found program's path as shown, else the fallback path.
std::string server_path(const Env& env = Env::standard());
// Whether the running executable sits in an app bundle's Contents/MacOS.
bool in_app_bundle(const Env& env = Env::standard());
// The hub socket path as shown.
std::string hub_socket();

Outcome start_hub(const Env& env = Env::standard());
// `pid` is the hub's process id as its status reported it, 0 when unknown.
Outcome restart_hub(std::uint64_t pid, const Env& env = Env::standard());
Outcome set_launch_agent(bool on, const Env& env = Env::standard());

// A process descriptor that keeps naming the process it was opened for.
class Pidfd {
 public:
  explicit Pidfd(int fd) : fd_(fd) {}
  Pidfd(Pidfd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Pidfd& operator=(Pidfd&&) = delete;
  ~Pidfd();
  int fd() const { return fd_; }
  // Waits until the process has ended or `deadline` passed; true once it has ended.
  bool wait_gone(std::chrono::steady_clock::time_point deadline, const Env& env) const;

 private:
  int fd_;
};

// Sends SIGTERM to `pid` only when it is a process of this user whose executable is oculet-mcp,
// checked through a process descriptor opened before the checks, so a reused id is never hit.
// The descriptor of a signalled process, or none when nothing was signalled.
std::optional<Pidfd> signal_hub(std::uint64_t pid);

// Starts `program` with `args` in a new session, its standard streams on the null device and the
// process's environment, as a grandchild that is not this process's child, so no zombie is left
// when it ends. Fails with the errno of the start.
std::expected<void, int> start_detached(const std::filesystem::path& program,
                                        const std::vector<std::string>& args);

}  // namespace oculet_mcp_gui::setup
