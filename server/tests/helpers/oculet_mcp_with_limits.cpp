// oculet-mcp as the agent or the LaunchAgent runs it, but waiting on its peers and tools for as
// long as the command line says instead of the product's limits, so that end-to-end tests cross
// them in a moment:
//
//   oculet_mcp_with_limits [NAME=MS ...] [ARGUMENTS ...]
//
// NAME is one of head, hello, silence (the hub's waits on its peers), busy-socket (a starting
// hub's try at reaching one already on its socket), hub-start (the relay's wait
// for the hub it started), reverse (the Android reverse loop's period), window (a launch's wait
// for the app's first window) and capture (a device screenshot's), or session-backlog (in bytes:
// how far an agent may fall behind its answers); the ARGUMENTS are oculet-mcp's.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "env.h"

namespace {

std::chrono::milliseconds* limit_named(oculet_mcp::env::Env& env, std::string_view name) {
  if (name == "head") return &env.head_limit;
  if (name == "hello") return &env.hello_limit;
  if (name == "silence") return &env.silence_limit;
  if (name == "busy-socket") return &env.busy_socket_limit;
  if (name == "hub-start") return &env.hub_start_limit;
  if (name == "reverse") return &env.reverse_period;
  if (name == "window") return &env.window_wait;
  if (name == "capture") return &env.capture_limit;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  oculet_mcp::env::Env env;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto equals = arg.find('=');
    if (equals == std::string_view::npos) {
      args.emplace_back(arg);
      continue;
    }
    const std::string_view name = arg.substr(0, equals);
    std::chrono::milliseconds* limit = limit_named(env, name);
    char* end = nullptr;
    const long long value = std::strtoll(argv[i] + equals + 1, &end, 10);
    if ((limit == nullptr && name != "session-backlog") || *end != '\0' || value < 0) {
      std::fprintf(stderr, "oculet_mcp_with_limits: not a limit: %s\n", argv[i]);
      return 2;
    }
    if (limit) {
      *limit = std::chrono::milliseconds(value);
    } else {
      env.session_backlog = static_cast<std::size_t>(value);
    }
  }
  const int status = oculet_mcp::cli::dispatch_command(args, env);
  if (!args.empty() && args[0] == "daemon") {
    // As oculet-mcp's own main: connection threads end with the process.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
