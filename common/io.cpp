#include "common/io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace oculet::io {

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  bool socket = true;
  while (!bytes.empty()) {
    ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                       : ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return std::unexpected(0);
    if (errno == ENOTSOCK && socket) {
      socket = false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      (void)::poll(&p, 1, -1);
    } else if (errno != EINTR) {
      return std::unexpected(errno);
    }
  }
  return {};
}

std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view content,
                                      mode_t mode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // mkostemp makes a new name exclusively (mode 0600), so nothing planted there is followed.
  std::string temp = (dir / ("." + path.filename().native() + ".XXXXXX")).native();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  int err = 0;
  if (::fchmod(fd, mode) != 0) {
    err = errno;
  } else if (auto wrote = write_all(fd, content); !wrote) {
    err = wrote.error() ? wrote.error() : EIO;
  } else if (::fsync(fd) != 0) {
    err = errno;
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(err);
  }
  return {};
}

}  // namespace oculet::io
