// The chips, icons and inline images of a laid-out text's pills.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "text/decorations.h"
#include "text/engine/layout.h"
#include "text/span.h"

namespace quarl::text::pill_chips {

struct IconPlacement {
  const icon::IconSource* icon = nullptr;
  float x = 0, y = 0;  // whole pixels
  std::uint32_t size = 0;
  std::optional<color::Color> color;
};

struct ImagePlacement {
  std::size_t pill = 0;
  float x = 0, y = 0;  // whole pixels
  float size = 0;
};

struct Origin {
  float x = 0, y = 0;
};

// One chip per pill and line, and one icon per drawn chip with an icon.
void pill_chips(const engine::Layout& layout, std::span<const span::PillChip> pills, Origin origin,
                const color::Color& default_fill, std::vector<decorations::PaintedDeco>& decos,
                float font_size, float scale, std::vector<IconPlacement>& icons);
// One placement per image pill and line on which its leading box lies.
void bare_icons(const engine::Layout& layout, std::span<const span::PillChip> pills, Origin origin,
                std::vector<ImagePlacement>& placements, float scale);

}  // namespace quarl::text::pill_chips
