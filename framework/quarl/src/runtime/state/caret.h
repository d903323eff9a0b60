// The caret as the runtime last saw it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "quarl_motion/value.h"

namespace quarl::runtime {

// None, or the key path of the focused text input and its caret rectangle.
using Caret = std::optional<std::pair<std::string, quarl_motion::value::Rect>>;

}  // namespace quarl::runtime
