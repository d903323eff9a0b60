// The pointer during a file drag, for platforms whose drag reports carry no position.
#pragma once

#include <array>
#include <optional>

#include "platform/appkit/objc.h"

namespace quarl::input::drop_pointer {

struct DropPointer {
  // The mouse in the window's content view, points from its top-left corner; none without a view,
  // without its window, or when the platform tells no mouse position.
  static std::optional<std::array<float, 2>> sample(const platform::appkit::Id& view);
};

}  // namespace quarl::input::drop_pointer
