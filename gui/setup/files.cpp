/*
 * Finds the home and PATH folders, and reads, replaces and backs up files for the set-up code. Two
 * readers share read_all(): read_file() takes what it can open, while read_config() admits only
 * regular files up to kMaxConfigBytes. Both return an empty optional for a file that isn't there,
 * so callers can tell that from an error. The writers replace a file whole and carry over its
 * mode.
 */
#include "setup/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "common/io.h"
#include "common/text.h"

namespace oculet_mcp_gui::setup {

namespace text = oculet::text;

std::optional<fs::path> home() {
  const char* h = std::getenv("HOME");
  // An empty HOME counts as unset; paths built on it would otherwise be relative to the working
  // directory.
  if (!h || !*h) return std::nullopt;
  return fs::path(h);
}

std::string shown(const fs::path& path) { return text::lossy(path.native()); }

std::vector<fs::path> path_folders() {
  std::vector<fs::path> out;
  const char* path = std::getenv("PATH");
  if (!path) return out;
  std::string_view rest(path);
  // From "/usr/bin::bin:/bin" the entries are "/usr/bin", "", "bin" and "/bin"; the empty and
  // relative ones are skipped, as they depend on the working directory. The last entry has no
  // colon, so substr(0, npos) takes the rest.
  for (;;) {
    std::size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    if (entry.starts_with('/')) out.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

std::optional<fs::path> first_file(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates) {
    struct stat st;
    // stat follows links, so a link to a regular file counts, and the link's own path is returned.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return std::nullopt;
}

namespace {

// Everything the descriptor gives, or the first byte past `limit` and no more.
std::expected<std::string, int> read_all(int fd, std::size_t limit) {
  std::string out;
  char buf[16384];
  // Reading goes on at exactly the limit, which is how a file that just fits is told from a larger
  // one. A read takes up to 16384 bytes, so callers compare the size with the limit.
  while (out.size() <= limit) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

}  // namespace

std::expected<std::optional<std::string>, int> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(errno);
  }
  // No string can be longer than max_size(), so this reads to the end of the file.
  auto out = read_all(fd, std::string().max_size());
  ::close(fd);
  if (!out) return std::unexpected(out.error());
  return std::optional<std::string>(std::move(*out));
}

namespace {

std::string_view kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  return "something";
}

}  // namespace

std::expected<std::optional<std::string>, ConfigFault> read_config(const fs::path& path) {
  const std::string file = shown(path);
  auto failed = [&](int err) {
    return std::unexpected(ConfigFault{"can't read " + file + ": " + text::os_error(err)});
  };
  auto refused = [&](const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
      return std::unexpected(ConfigFault{
          file + " is " + std::string(kind_of(st.st_mode)) + ", not a regular file", true});
    }
    return std::unexpected(ConfigFault{file + " is larger than 16 MiB", true});
  };
  auto fits = [](const struct stat& st) {
    return S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= kMaxConfigBytes;
  };
  // Looked at before it is opened: opening a FIFO would wait for a writer, and a device may act
  // on being opened.
  struct stat looked;
  if (::stat(path.c_str(), &looked) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return failed(errno);
  }
  if (!fits(looked)) return refused(looked);
  // The path may name something else since the first look: O_NONBLOCK keeps a FIFO from blocking
  // the open, and O_NOCTTY keeps a terminal from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failed(errno);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    // Saved first, because close() may overwrite errno.
    int err = errno;
    ::close(fd);
    return failed(err);
  }
  // Checked again on the descriptor, which is the file that will really be read.
  if (!fits(opened)) {
    ::close(fd);
    return refused(opened);
  }
  // A file that grows while it is read is cut at one byte past the limit, and refused.
  auto out = read_all(fd, kMaxConfigBytes);
  ::close(fd);
  if (!out) return failed(out.error());
  // The mode still says regular file, so refused() reports the size.
  if (out->size() > kMaxConfigBytes) {
    opened.st_size = static_cast<off_t>(out->size());
    return refused(opened);
  }
  return std::optional<std::string>(std::move(*out));
}

fs::path link_target(const fs::path& path) {
  fs::path at = path;
  // As many links as the system itself follows in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) break;
    // A relative link counts from the folder that holds it: "/h/a/f" pointing to "../b/f" gives
    // "/h/a/../b/f". A dangling link yields its missing target, so a write creates the file there
    // and the link survives.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at;
}

std::expected<void, int> write_through_links(const fs::path& path, std::string_view content,
                                             mode_t new_mode) {
  fs::path target = link_target(path);
  struct stat st;
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : new_mode;
  return oculet::io::replace_file(target, content, mode);
}

std::expected<void, std::string> backup(const fs::path& path, std::string_view previous) {
  // Nothing to save, and an earlier backup isn't replaced by an empty one. Otherwise "mcp.json" is
  // copied to "mcp.json.oculet-backup" beside it, over any previous copy.
  if (previous.empty()) return {};
  struct stat st;
  mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  fs::path copy = path;
  copy += ".oculet-backup";
  if (auto wrote = oculet::io::replace_file(copy, previous, mode); !wrote) {
    return std::unexpected("can't back up " + shown(path) + ": " + text::os_error(wrote.error()));
  }
  return {};
}

}  // namespace oculet_mcp_gui::setup
