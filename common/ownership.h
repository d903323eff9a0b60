// Whether a directory and the process behind a Unix socket belong to this user alone: the checks
// both ends of the hub socket make before they trust what they find at the hub's path.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace oculet::ownership {

// Fails with the reason unless `dir` itself (a symbolic link is not followed) is a directory owned
// by the real user with no group or other access: "{} exists but is not a directory", "{} is
// owned by uid {}, not {}; refusing to use it", "{} has mode {}; it must not be group or world
// accessible (chmod 700 it)" or "can't stat {}: {}".
std::expected<void, std::string> check_private_dir(const std::filesystem::path& dir);

// The user id of the process at the other end of a connected Unix socket, or the errno.
std::expected<uid_t, int> peer_uid(int fd);

// The process at the other end of a connected Unix socket, as the kernel saw it connect; none when
// the kernel does not say.
std::optional<pid_t> peer_pid(int fd);

}  // namespace oculet::ownership
