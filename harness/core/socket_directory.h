// Which hub socket the harness uses, and the check before each connection that it is a socket of
// the same user. The harness only reads the directory and the socket; the hub makes them.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/oculet.h"

namespace Oculet {

using Environment = std::map<std::string, std::string, std::less<>>;

// The process environment as it is now.
Environment processEnvironment();

namespace SocketDirectory {

// OCULET_MCP_HUB when not empty, else the hub option, else hub.sock in OCULET_MCP_DIR when not
// empty, else in the directory option, else in the default directory.
std::expected<std::string, HarnessError> hubSocketPath(const Options& options,
                                                       const Environment& env);
// The socket path of a hub address ("unix:PATH" or "/PATH").
std::expected<std::string, HarnessError> parse(std::string_view address);
// OCULET_MCP_DIR when not empty, else "/tmp/oculet-mcp-" and the real user id.
std::string defaultPath(const Environment& env);
std::string defaultPath();
// Fails unless the path itself (a final link not followed) is a socket owned by our real user, in a
// directory that is ours alone as the hub requires of its directory.
std::expected<void, HarnessError> checkHubSocket(const std::string& path);

}  // namespace SocketDirectory

}  // namespace Oculet
