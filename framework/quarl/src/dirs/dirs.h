// A user's base folders: where an application keeps its settings, data, caches, state and logs.
#pragma once

#include <filesystem>
#include <optional>

namespace quarl::dirs {

// The base folders of one user, all absolute.
struct Bases {
  std::filesystem::path config;
  std::filesystem::path data;
  std::filesystem::path cache;
  std::filesystem::path state;
  std::filesystem::path logs;
  std::filesystem::path downloads;
  std::optional<std::filesystem::path> home;

  // Every folder inside `root`, under its own name; creates none of them.
  static Bases rooted(const std::filesystem::path& root, std::optional<std::filesystem::path> home);

  friend bool operator==(const Bases&, const Bases&) = default;
};

// The folder the environment variable `name` names; none when it is unset or empty.
std::optional<std::filesystem::path> variable(const char* name);

// The folder settings go in: "config" inside QUARL_DIRS_ROOT when that is set, else the user's
// Application Support under HOME; none without either. Empty variables count as unset.
std::optional<std::filesystem::path> config_base();

}  // namespace quarl::dirs
