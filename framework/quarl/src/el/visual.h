// The element's cold paint record: paint values that few elements use.
#pragma once

#include <optional>

#include "color/color.h"
#include "text/icon.h"

namespace quarl::el::visual {

struct VisualCold {
  const text::icon::IconSource* icon = nullptr;
  color::Color icon_tint{};
  bool icon_tint_set = false;
  float icon_rotation = 0;
};

}  // namespace quarl::el::visual
