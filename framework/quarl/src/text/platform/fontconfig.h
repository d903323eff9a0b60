// The system's installed fonts through fontconfig: files of a family by exact name, the alias
// order of generic keywords, and the best match for a name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarl::text::platform::fontconfig {

// The files of an installed family whose name equals `name` (ignoring ASCII case); empty when
// none is installed. Order as fontconfig lists them, without repeated paths.
std::vector<std::string> installed_family_files(std::string_view name);

// The family names a CSS generic keyword stands for, in fontconfig's alias order.
const std::vector<std::string>& generic_names(std::string_view keyword);

// The file fontconfig would use for a family name it may not have.
struct Match {
  std::string path;
  int index = 0;
};
std::optional<Match> best_match(std::string_view name);

}  // namespace quarl::text::platform::fontconfig
