// Writing whole buffers to descriptors, the one loop every writer here uses; waiting for an entry
// to appear in a folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace oculet::io {

// Writes every byte, retrying short and interrupted writes and waiting out a full non-blocking
// descriptor. Sockets are written with MSG_NOSIGNAL, so a vanished peer gives EPIPE instead of
// ending the process. Fails with the errno, or with 0 when the descriptor took no bytes.
std::expected<void, int> write_all(int fd, std::string_view bytes);

// Replaces `path` (a link there is replaced, not followed) by a file holding `content` with `mode`:
// written to a new file beside it, synced, then renamed over it, so a reader or a crash meets the
// old file or the new one, never a part. Fails with the errno.
std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view content,
                                      mode_t mode);

// `mode` less the process's umask, as open would give a file it creates. Read from the process's
// status, since asking umask itself means setting it, which races other threads' creations; when
// that cannot be read, group and others lose write.
mode_t without_umask(mode_t mode);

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
