// The hub started and restarted directly by the set-up operations: the real oculet-mcp daemon.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hub.h"
#include "sandbox.h"
#include "setup/server.h"

namespace setup = oculet_mcp_gui::setup;
namespace fs = std::filesystem;

namespace {

// The hub's process id from its status, once it answers on its socket.
std::uint64_t hub_pid(const fs::path& dir) {
  EXPECT_TRUE(oculet_test::eventually([&] { return oculet_test::answers(dir / "hub.sock"); }));
  auto status = oculet_mcp::hub::query_status(dir);
  EXPECT_TRUE(status) << (status ? "" : status.error().message);
  return status ? (*status)["pid"].as_uint().value_or(0) : 0;
}

// Ends a process that is not this one's child and waits until it is gone.
void stop(std::uint64_t pid) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  ASSERT_GE(fd, 0);
  ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 15000), 1);
  ::close(fd);
}

TEST(SetupHub, DirectStartLeavesADaemonAndNoChildThenRestartReplacesIt) {
  gui_test::Sandbox box;
  fs::path dir = box.root() / "hub";
  ::setenv("OCULET_MCP_BIN", oculet_test::kOculetMcp.c_str(), 1);
  auto env = box.env(std::nullopt);

  ASSERT_EQ(setup::start_hub(env), setup::Outcome("Started the hub"));
  // The hub is nobody's child here: the process between was reaped, so no zombie stays.
  int status;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  std::uint64_t first = hub_pid(dir);
  ASSERT_NE(first, 0u);
  EXPECT_NE(first, static_cast<std::uint64_t>(::getpid()));

  ASSERT_EQ(setup::restart_hub(first, env), setup::Outcome("Restarted the hub on the new version"));
  std::uint64_t second = hub_pid(dir);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  if (second) stop(second);
}

}  // namespace
