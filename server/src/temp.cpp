#include "temp.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "common/text.h"

namespace oculet_mcp::temp {

std::optional<fs::path> private_dir() {
  static const std::optional<fs::path> dir = [] -> std::optional<fs::path> {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    std::string pattern = (base / "oculet-mcp-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    fs::path made(pattern);
    static const std::string remove_at_exit = made.string();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(remove_at_exit, ignored);
    });
    return made;
  }();
  return dir;
}

std::optional<fs::path> new_private_file(std::string_view name) {
  auto dir = private_dir();
  if (!dir) return std::nullopt;
  fs::path path = *dir / name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return path;
}

std::expected<fs::path, std::string> new_private_folder(std::string_view name) {
  auto dir = private_dir();
  if (!dir) {
    fs::path wanted = fs::temp_directory_path() / name;
    return std::unexpected(
        fmt::format("can't create {}: no private temporary folder", wanted.string()));
  }
  fs::path path = *dir / name;
  if (::mkdir(path.c_str(), 0700) != 0) {
    return std::unexpected(
        fmt::format("can't create {}: {}", path.string(), oculet::text::os_error(errno)));
  }
  return path;
}

}  // namespace oculet_mcp::temp
