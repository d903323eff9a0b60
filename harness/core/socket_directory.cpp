#include "core/socket_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/ownership.h"
#include "common/text.h"
#include "platform/foundation/process_info.h"

namespace Oculet {

namespace {

// Set and not empty.
const std::string* setting(const Environment& env, std::string_view name) {
  auto it = env.find(name);
  if (it == env.end() || it->second.empty()) return nullptr;
  return &it->second;
}

std::string joined(const std::string& directory, std::string_view name) {
  if (!directory.empty() && directory.back() == '/') return directory + std::string(name);
  if (directory.empty()) return std::string(name);
  return directory + "/" + std::string(name);
}

}  // namespace

Environment processEnvironment() {
  Environment env;
  for (auto& [name, value] : platform::foundation::ProcessInfo::processInfo().environment()) {
    env.emplace(name, value);
  }
  return env;
}

namespace SocketDirectory {

std::expected<std::string, HarnessError> hubSocketPath(const Options& options,
                                                       const Environment& env) {
  if (const std::string* hub = setting(env, "OCULET_MCP_HUB")) return parse(*hub);
  if (options.hub) return parse(*options.hub);
  std::string directory;
  if (const std::string* dir = setting(env, "OCULET_MCP_DIR")) {
    directory = *dir;
  } else if (options.directory) {
    directory = *options.directory;
  } else {
    directory = defaultPath(env);
  }
  return joined(directory, "hub.sock");
}

std::expected<std::string, HarnessError> parse(std::string_view address) {
  if (address.starts_with("unix:")) return std::string(address.substr(5));
  if (address.starts_with("/")) return std::string(address);
  if (address.starts_with("ws://") || address.starts_with("wss://")) {
    return std::unexpected(HarnessError::unsupported("connecting to a hub over the network (" +
                                                     std::string(address) +
                                                     ") isn't supported yet; use unix:/path"));
  }
  return std::unexpected(HarnessError::invalid(
      "OCULET_MCP_HUB must be unix:/path/to/hub.sock, not " + std::string(address)));
}

std::string defaultPath(const Environment& env) {
  if (const std::string* dir = setting(env, "OCULET_MCP_DIR")) return *dir;
  return "/tmp/oculet-mcp-" + std::to_string(::getuid());
}

std::string defaultPath() { return defaultPath(processEnvironment()); }

std::expected<void, HarnessError> checkHubSocket(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      return std::unexpected(HarnessError::failed("the hub isn't running (no " + path + ")"));
    }
    return std::unexpected(
        HarnessError::failed("can't stat " + path + ": " + oculet::text::os_error(err)));
  }
  if (!S_ISSOCK(status.st_mode)) {
    return std::unexpected(HarnessError::failed(path + " is not a socket"));
  }
  const uid_t own = ::getuid();
  if (status.st_uid != own) {
    return std::unexpected(HarnessError::failed(path + " belongs to uid " +
                                                std::to_string(status.st_uid) + ", not " +
                                                std::to_string(own) + "; refusing to connect"));
  }
  // The hub's own rules for its directory: whoever else may write there could swap the socket.
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
  if (auto own_directory = oculet::ownership::check_private_dir(directory); !own_directory) {
    return std::unexpected(HarnessError::failed(own_directory.error()));
  }
  return {};
}

}  // namespace SocketDirectory

}  // namespace Oculet
