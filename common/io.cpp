/*
 * Writes buffers whole, swaps files in by rename, reads regular files up to a size limit and waits
 * for folder entries through inotify. Both replace_file forms go through write_replacing, which
 * opens a Replacement, fills it with write_all and commits it; on an early return the destructor
 * removes the temporary file. Errors travel as errno values, and a descriptor of -1 marks an
 * object that holds nothing.
 */
#include "common/io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace oculet::io {

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  // Starts with send and changes to write for good once ENOTSOCK shows another kind of descriptor;
  // the failed call took no bytes, so the loop just repeats.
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
      // On a blocking descriptor this is its send time-out passing: the writer's limit, not a
      // reason to wait on.
      const int error = errno;
      // The error was saved first because fcntl may overwrite errno.
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0 && (flags & O_NONBLOCK) == 0) return std::unexpected(error);
      pollfd p{fd, POLLOUT, 0};
      (void)::poll(&p, 1, -1);
    } else if (errno != EINTR) {
      return std::unexpected(errno);
    }
  }
  return {};
}

std::expected<Replacement, int> Replacement::open(const std::filesystem::path& path, mode_t mode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // The temporary name lies in the target's own folder, since rename cannot cross file systems:
  // out/a.json gives out/.a.json. followed by eight random letters or digits.
  const std::string stem = (dir / ("." + path.filename().native() + ".")).native();
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // A fresh name made exclusively, so nothing planted there is followed; mkostemp would fix the
  // mode at 0600 where a new output takes the umask's.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      return std::unexpected(errno ? errno : EIO);
    std::string temp = stem;
    for (const unsigned char r : random) temp += kLetters[r % (sizeof kLetters - 1)];
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return Replacement(path, std::move(temp), fd);
    // Only a name already taken is worth another try.
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

Replacement::Replacement(Replacement&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)) {}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  if (this != &other) {
    drop();
    path_ = std::move(other.path_);
    temp_ = std::move(other.temp_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Replacement::~Replacement() { drop(); }

// An open descriptor marks an uncommitted file, so this does nothing after commit or on a
// moved-from object.
void Replacement::drop() {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  ::unlink(temp_.c_str());
}

std::expected<void, int> Replacement::commit() {
  if (fd_ < 0) return std::unexpected(EBADF);
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file. The descriptor is closed even when the sync fails, and the first error
  // is the one reported.
  int err = ::fsync(fd_) == 0 ? 0 : errno;
  if (::close(std::exchange(fd_, -1)) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp_.c_str());
    return std::unexpected(err);
  }
  return {};
}

namespace {

std::expected<void, int> write_replacing(const std::filesystem::path& path,
                                         std::string_view content, std::optional<mode_t> exact) {
  auto file = Replacement::open(path, exact.value_or(0666));
  if (!file) return std::unexpected(file.error());
  // open applies the umask, so 0666 under 022 would end as 0644; fchmod sets the mode exactly.
  if (exact && ::fchmod(file->fd(), *exact) != 0) return std::unexpected(errno);
  if (auto wrote = write_all(file->fd(), content); !wrote)
    return std::unexpected(wrote.error() ? wrote.error() : EIO);
  return file->commit();
}

}  // namespace

std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view content,
                                      mode_t mode) {
  return write_replacing(path, content, mode);
}

std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view content) {
  return write_replacing(path, content, std::nullopt);
}

std::expected<std::string, int> read_regular(const std::filesystem::path& path, std::size_t most,
                                             bool follow) {
  struct stat looked {};
  if ((follow ? ::stat(path.c_str(), &looked) : ::lstat(path.c_str(), &looked)) != 0)
    return std::unexpected(errno);
  if (S_ISLNK(looked.st_mode)) return std::unexpected(ELOOP);
  if (S_ISDIR(looked.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(looked.st_mode)) return std::unexpected(EINVAL);
  if (static_cast<std::uintmax_t>(looked.st_size) > most) return std::unexpected(EFBIG);
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since the check.
  const int fd = ::open(path.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::unexpected(errno);
  // What was looked at may have been swapped for something else before the open.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return std::unexpected(EINVAL);
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(opened.st_size, most)));
  char buffer[16384];
  int error = 0;
  // Reads on at exactly `most` bytes, to tell a full file from a grown one: with a limit of 100, a
  // 100-byte file ends on a read of 0, while 150 bytes leave the loop and give EFBIG.
  while (out.size() <= most) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (error != 0) return std::unexpected(error);
  // It grew while it was read.
  if (out.size() > most) return std::unexpected(EFBIG);
  return out;
}

FolderWatch::FolderWatch(const std::string& folder)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::wait(std::string_view name, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  auto until = Clock::now() + limit;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    // Rounded up, so that a last 0.4 ms is waited out as 1 ms instead of being cut to zero.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (fd_ < 0) {
      if (left.count() > 0) ::poll(nullptr, 0, static_cast<int>(left.count()));
      return false;
    }
    pollfd p{fd_, POLLIN, 0};
    // Past the deadline this still polls once without waiting, so an entry already queued is found
    // even with a limit of 0.
    int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    bool seen = false;
    for (ssize_t at = 0; n > 0 && at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      // The kernel pads the name with NULs up to event.len, so it is cut at the first one.
      std::string_view entry(buffer + at + sizeof event, event.len);
      entry = entry.substr(0, entry.find('\0'));
      // The rest of the batch is still walked, but other names are not remembered: an entry read
      // here while waiting for another name is not seen by a later wait.
      seen = seen || entry == name;
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
    if (seen) return true;
  }
}

}  // namespace oculet::io
