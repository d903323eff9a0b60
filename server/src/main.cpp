#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
  // Writes to a vanished peer or agent fail with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = oculet_mcp::cli::dispatch_command(args);
  if (!args.empty() && args[0] == "daemon") {
    // Connection threads still run; they end with the process, without static destructors
    // pulling state from under them.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
