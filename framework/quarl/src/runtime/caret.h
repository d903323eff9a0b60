// The caret as the runtime last saw it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace quarl::runtime {

// None, or the key path of the focused text input and its caret rectangle (x, y, width, height).
using Caret = std::optional<std::pair<std::string, std::array<float, 4>>>;

}  // namespace quarl::runtime
