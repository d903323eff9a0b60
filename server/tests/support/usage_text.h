// The usage text of oculet-mcp, written out once for the tests that check it.
#pragma once

#include <string>

namespace oculet_test {

inline const std::string kUsage =
    "usage:\n"
    "  oculet-mcp              MCP server for your agent (stdio); starts the hub if needed\n"
    "  oculet-mcp daemon       run the hub (what the LaunchAgent runs)\n"
    "  oculet-mcp status       show the hub and the apps connected to it\n"
    "  oculet-mcp install      run the hub as a LaunchAgent, so it's always up\n"
    "  oculet-mcp uninstall    remove the LaunchAgent\n"
    "  oculet-mcp update       install the latest Oculet release and restart the hub on it\n"
    "                            (--check: only say whether there's one; --keep-hub: don't restart "
    "the hub)\n"
    "  oculet-mcp --version";

}  // namespace oculet_test
