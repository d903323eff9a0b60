// Files dragged over the window.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quarl::runtime::drop_dispatch {

struct FileDrag {
  std::vector<std::string> paths;
  std::optional<std::string> hover;  // the drop target under the drag
  std::optional<std::array<float, 2>> position;
};

}  // namespace quarl::runtime::drop_dispatch
