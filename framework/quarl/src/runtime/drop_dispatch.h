// Files dragged over the window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarl::runtime::drop_dispatch {

struct FileDrag {
  std::vector<std::string> paths;
  std::optional<std::string> hover;  // the drop target under the drag
  std::optional<std::array<float, 2>> position;
  bool refresh_pending = false;  // a refresh is queued for the drag in progress
};

enum class FilePhase : std::uint8_t { Hover, Drop, Leave, Refresh };

// A file drag as the window reports it.
struct FileEvent {
  std::vector<std::string> files;
  std::array<float, 2> position{};
  FilePhase phase = FilePhase::Hover;
};

}  // namespace quarl::runtime::drop_dispatch
