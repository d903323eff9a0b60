/*
 * Inspects a directory's own metadata and asks the kernel who is at the other end of a Unix
 * socket. The functions keep no state, and failures come back as values.
 */
#include "common/ownership.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.h"

namespace oculet::ownership {

std::expected<void, std::string> check_private_dir(const std::filesystem::path& dir) {
  std::string shown = text::lossy(dir.native());
  struct stat st;
  // lstat describes a symbolic link itself, so a link to a directory fails the directory test
  // below.
  if (::lstat(dir.c_str(), &st) != 0) {
    return std::unexpected(fmt::format("can't stat {}: {}", shown, text::os_error(errno)));
  }
  if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(fmt::format("{} exists but is not a directory", shown));
  }
  if (st.st_uid != ::getuid()) {
    return std::unexpected(fmt::format("{} is owned by uid {}, not {}; refusing to use it", shown,
                                       st.st_uid, ::getuid()));
  }
  // 077 covers the group and other bits: 0700 passes, while 0750 leaves 050 and is refused.
  if ((st.st_mode & 077) != 0) {
    return std::unexpected(
        fmt::format("{} has mode {:o}; it must not be group or world accessible (chmod 700 it)",
                    shown, st.st_mode & 0777));
  }
  return {};
}

std::expected<uid_t, int> peer_uid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return std::unexpected(errno);
  return cred.uid;
}

std::optional<pid_t> peer_pid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  // A pid of zero or less names no single process, so it is reported as none.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.pid <= 0)
    return std::nullopt;
  return cred.pid;
}

}  // namespace oculet::ownership
