// Hidden variation axes that a font's named instances move together with its weight.
#pragma once

#include <optional>
#include <vector>

#include "text/platform/font.h"

namespace quarl::text::hidden_axes {

struct Variation {
  platform::Tag tag = 0;
  float value = 0;
  friend bool operator==(const Variation&, const Variation&) = default;
};

// The hidden axes' values for a weight, where they leave their defaults; nothing without a
// 'wght' axis, a hidden axis or a usable named instance.
std::optional<std::vector<Variation>> hidden_axes(const platform::FontRef& font, float weight);

}  // namespace quarl::text::hidden_axes
