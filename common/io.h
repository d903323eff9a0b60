// Writing whole buffers to descriptors, the one loop every writer here uses; waiting for an entry
// to appear in a folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace oculet::io {

// Writes every byte, retrying short and interrupted writes and waiting out a full non-blocking
// descriptor. Sockets are written with MSG_NOSIGNAL, so a vanished peer gives EPIPE instead of
// ending the process; a blocking socket's send time-out (SO_SNDTIMEO) ends the write with EAGAIN.
// Fails with the errno, or with 0 when the descriptor took no bytes.
std::expected<void, int> write_all(int fd, std::string_view bytes);

// A file written beside `path` that replaces it when committed (a link there is replaced, not
// followed): synced, then renamed over it, so a reader, another writer or a crash meets the old
// file or a whole new one, never a part. Dropped uncommitted, the new file is removed and `path`
// stays as it was.
class Replacement {
 public:
  // The new file is made exclusively under a fresh name, with `mode` less the umask. Fails with
  // the errno.
  static std::expected<Replacement, int> open(const std::filesystem::path& path,
                                              mode_t mode = 0666);
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&& other) noexcept;
  ~Replacement();

  int fd() const { return fd_; }
  // The new file's own name, for a writer that opens it itself.
  const std::string& temp() const { return temp_; }
  // Syncs and closes the new file and renames it over `path`. Fails with the errno, the new file
  // then removed.
  std::expected<void, int> commit();

 private:
  Replacement(std::filesystem::path path, std::string temp, int fd)
      : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
  void drop();

  std::filesystem::path path_;
  std::string temp_;
  int fd_ = -1;
};

// Replaces `path` by a file holding `content` with exactly `mode`, through a Replacement. Fails
// with the errno.
std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view content,
                                      mode_t mode);
// The same for an output file, made with 0666 less the umask as a newly created file is.
std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view content);

// The regular file at `path`, whole. What is not a regular file is not even opened (a FIFO would
// wait for a writer, a device may act on being opened): EISDIR for a folder, EINVAL for the rest;
// nor, with `follow` false, a link in its place: ELOOP. A file of more than `most` bytes is not
// kept: EFBIG. Fails with the errno.
std::expected<std::string, int> read_regular(const std::filesystem::path& path, std::size_t most,
                                             bool follow = true);

// Watches a folder for entries created in it or moved into it, from construction on.
class FolderWatch {
 public:
  // Watches nothing when the system refuses (then every wait lasts its whole limit).
  explicit FolderWatch(const std::string& folder);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Waits until an entry named `name` has come since the last wait (true), or `limit` has passed.
  bool wait(std::string_view name, std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
};

}  // namespace oculet::io
