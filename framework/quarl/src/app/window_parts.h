// What a window's runtime is built from, taken from the application's definition.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/app.h"
#include "runtime/runtime_for.h"

namespace quarl::app {

// The font list points into `definition`, which must outlive the runtime's construction.
template <class S>
runtime::WindowFor window_for(const Definition<S>& definition,
                              const std::optional<std::string>& theme, std::array<float, 2> size,
                              float scale) {
  runtime::WindowFor out{theme, definition.name, size[0], size[1], scale, definition.fonts};
  out.families = definition.families;
  return out;
}

}  // namespace quarl::app
