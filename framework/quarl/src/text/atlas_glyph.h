// Where an image lies in the glyph atlas: what glyph runs keep without the atlas itself.
#pragma once

#include <cstdint>

namespace quarl::text::atlas {

// Where one image lies.
struct AtlasGlyph {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  std::int32_t left = 0, top = 0;
  std::uint16_t page = 0;

  friend bool operator==(const AtlasGlyph&, const AtlasGlyph&) = default;
};

}  // namespace quarl::text::atlas
