// A pick: which element lies under a point, asked by a handler and answered by the runtime.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace quarl::el::pick {

// The element under a point.
struct Picked {
  std::string path;
  std::optional<std::string> key;
  friend bool operator==(const Picked&, const Picked&) = default;
};

// Which element lies under `point`, optionally within the element `scope` selects.
struct PickQuery {
  std::optional<std::string> scope;
  std::array<float, 2> point{};
  bool include_undrawn = false;
};

}  // namespace quarl::el::pick
