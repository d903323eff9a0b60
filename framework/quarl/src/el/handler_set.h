// The element's handler record: pointer handlers and pointer-interaction settings.
#pragma once

#include <optional>

#include "cursor/cursor.h"

namespace quarl::el::handler_set {

struct Handlers {
  std::optional<cursor::Cursor> cursor;
  std::optional<float> press_scale;  // the element's scale while pressed
};

}  // namespace quarl::el::handler_set
