// Icons placed in the glyph atlas, and the transforms of the SVG subset they are drawn from.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/atlas.h"
#include "text/icon.h"
#include "text/platform/path_mask.h"

namespace quarl::text::icon {

enum class Rasterized : std::uint8_t { Empty, Placed, Failed };
struct IconRaster {
  Rasterized result = Rasterized::Failed;
  atlas::AtlasGlyph placed;
};
// The coverage placed in the atlas with a one-pixel empty border.
IconRaster rasterize_icon(const IconSource& icon, std::uint32_t px, atlas::Atlas& atlas);

// The matrix of a transform attribute.
platform::Affine transform(std::string_view text);

}  // namespace quarl::text::icon
