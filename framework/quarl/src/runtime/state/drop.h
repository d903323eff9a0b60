// Files dragged over the window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "el/drop.h"

namespace quarl::runtime::drop_dispatch {

using Point = std::array<float, 2>;  // window points

// A drag's target: its key path and whether it takes at least one path (the aim), or whether the
// handlers were told of an accepted drag (the hover).
struct Aim {
  std::string key;
  bool accepts = false;
  friend bool operator==(const Aim&, const Aim&) = default;
};

struct FileDrag {
  std::vector<std::string> paths;  // kept while the drag is active
  std::optional<Aim> aim;          // what the host side last computed
  std::optional<Aim> hover;        // what the handlers were last told
  // The callback the hover was told through: a vanished element still hears its drag go.
  el::drop::HoverFn hover_callback;
  std::optional<Point> pointer;
  bool active = false;
  bool move_pending = false;
};

enum class FilePhase : std::uint8_t { Hover, Move, Drop, Leave };

// A file event on the action queue: a hover and a drop carry their paths and pointer.
struct FileEvent {
  std::vector<std::string> files;
  std::optional<Point> position;
  FilePhase phase = FilePhase::Hover;
};

// The accepted and rejected paths and the node that takes them.
struct Target {
  std::vector<std::string> accepted, rejected;
  std::uint32_t index = 0;
};

}  // namespace quarl::runtime::drop_dispatch
