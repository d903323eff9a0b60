#include "dirs/dirs.h"

#include <cstdlib>
#include <string_view>
#include <utility>

namespace quarl::dirs {

std::optional<std::filesystem::path> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

Bases Bases::rooted(const std::filesystem::path& root, std::optional<std::filesystem::path> home) {
  return {root / "config", root / "data",      root / "cache", root / "state",
          root / "logs",   root / "downloads", std::move(home)};
}

std::optional<std::filesystem::path> config_base() {
  std::optional<std::filesystem::path> home = variable("HOME");
  if (std::optional<std::filesystem::path> root = variable("QUARL_DIRS_ROOT"))
    return Bases::rooted(*root, std::move(home)).config;
  if (home) return *home / "Library" / "Application Support";
  return std::nullopt;
}

}  // namespace quarl::dirs
