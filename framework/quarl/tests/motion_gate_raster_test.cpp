// The raster's own bookkeeping: layer grids taken again start clear, and padded glyphs are found
// whatever order the runtime lists them in.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "motion_gate/check/raster.h"
#include "render/instance.h"

namespace motion_gate_raster_test {

namespace raster = quarl::motion_gate::check::raster;
namespace kind = quarl::render::kind;
using quarl::render::Instance;

Instance drawn(std::array<float, 4> box, std::array<float, 4> fill, float what) {
  Instance in;
  in.rect = {box[0], box[1], box[2], box[3]};
  in.fill = {fill[0], fill[1], fill[2], fill[3]};
  in.params.y = what;
  in.clip = {-1e6f, -1e6f, 1e6f, 1e6f};
  return in;
}

TEST(MotionGateRasterLayers, ALayerAfterAClosedOneStartsClear) {
  const Instance white = drawn({0, 0, 24, 24}, {1, 1, 1, 1}, kind::kRect);
  const Instance half = drawn({0, 0, 0, 0}, {0, 0, 0, 0.5f}, kind::kLayer);
  const Instance end = drawn({0, 0, 0, 0}, {}, kind::kScopeEnd);
  const raster::Grid once = raster::rasterize_with(std::vector{half, white, end}, {}, 24, 24, 1);
  // The second layer holds nothing: composited, it leaves the first's picture as it was.
  EXPECT_EQ(raster::rasterize_with(std::vector{half, white, end, half, end}, {}, 24, 24, 1), once);
}

TEST(MotionGateRasterLayers, PaddedGlyphsAreFoundInAnyOrder) {
  Instance glyph = drawn({0, 0, 12, 12}, {1, 1, 1, 1}, kind::kGlyph);
  glyph.uv = {0.25f, 0.5f, 4, 4};
  glyph.params.z = 3;
  const raster::GlyphKey key = raster::glyph_key(glyph);
  const raster::Grid bare = raster::rasterize_with(std::vector{glyph}, {}, 24, 24, 1);
  const raster::Grid alone =
      raster::rasterize_with(std::vector{glyph}, std::vector{key}, 24, 24, 1);
  EXPECT_NE(alone, bare);
  const std::vector<raster::GlyphKey> shuffled = {
      {~0ull, 9}, key, {0, 1}, {key.first, key.second + 1}, {key.first - 1, 0}};
  EXPECT_EQ(raster::rasterize_with(std::vector{glyph}, shuffled, 24, 24, 1), alone);
}

}  // namespace motion_gate_raster_test
