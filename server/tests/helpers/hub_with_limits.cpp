// The hub as `oculet-mcp daemon` runs it, with agent sessions, but waiting on its peers for as
// long as the command line says instead of the product's limits, so that end-to-end tests cross
// them in a moment.
//
//   hub_with_limits daemon HELLO_MS SILENCE_MS
//
// It serves the hub directory of OCULET_MCP_DIR until it is killed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "env.h"
#include "hub.h"
#include "mcp.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "daemon") {
    std::fprintf(stderr, "usage: hub_with_limits daemon HELLO_MS SILENCE_MS\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  oculet_mcp::env::Env env;
  env.hello_limit = std::chrono::milliseconds(std::atoll(argv[2]));
  env.silence_limit = std::chrono::milliseconds(std::atoll(argv[3]));
  auto ran = oculet_mcp::hub::run_daemon(std::nullopt, oculet_mcp::mcp::serve_hub_session, env);
  if (!ran) std::fprintf(stderr, "hub_with_limits: %s\n", ran.error().c_str());
  std::fflush(nullptr);
  std::_Exit(ran ? 0 : 1);
}
