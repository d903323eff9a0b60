#include "setup/quarantine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace oculet_mcp_gui::quarantine {

namespace fs = std::filesystem;

void clear(const fs::path& path, const char* name) { (void)::lremovexattr(path.c_str(), name); }

void walk(const fs::path& path, const char* name) {
  // Depth first, without recursion, so a deep tree cannot exhaust the stack.
  std::vector<fs::path> folders{path};
  clear(path, name);
  while (!folders.empty()) {
    fs::path folder = std::move(folders.back());
    folders.pop_back();
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      continue;
    }
    std::vector<fs::path> below;
    while (dirent* entry = ::readdir(dir)) {
      std::string_view entry_name(entry->d_name);
      if (entry_name == "." || entry_name == "..") continue;
      fs::path at = folder / entry_name;
      clear(at, name);
      if (entry->d_type == DT_DIR) below.push_back(std::move(at));
    }
    ::closedir(dir);
    folders.insert(folders.end(), below.rbegin(), below.rend());
  }
}

std::optional<fs::path> bundle_of(const fs::path& executable) {
  fs::path macos = executable.parent_path();
  fs::path contents = macos.parent_path();
  fs::path bundle = contents.parent_path();
  if (executable.filename().empty() || macos.filename() != "MacOS" ||
      contents.filename() != "Contents" || bundle.extension() != ".app" || bundle.stem().empty()) {
    return std::nullopt;
  }
  return bundle;
}

std::optional<std::jthread> clear_own_bundle(const setup::Env& env) {
  auto exe = env.executable();
  if (!exe) return std::nullopt;
  std::error_code ec;
  fs::path canonical = fs::canonical(*exe, ec);
  if (ec) return std::nullopt;
  auto bundle = bundle_of(canonical);
  if (!bundle) return std::nullopt;
  try {
    return std::jthread([bundle = *bundle] { walk(bundle); });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::exit(1);
  }
}

}  // namespace oculet_mcp_gui::quarantine
