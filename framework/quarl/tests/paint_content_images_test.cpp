// Images and colour icons through the window's image atlas: the image record's rectangle, corner
// radii and texel window, and an icon with its own colours drawn as an image.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "el/el.h"
#include "el/visual.h"
#include "pixels/image_atlas.h"
#include "pixels/pixels.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/settled.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/paint/build.h"
#include "runtime/paint/paint_content.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/window.h"
#include "text/icon.h"

namespace paint_content_images_test {

using quarl::el::El;
using quarl::render::Instance;
using quarl::runtime::paint_content::ContentParams;
namespace kind = quarl::render::kind;

quarl::pixels::Pixels gradient_image(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
      p[3] = 255;
    }
  }
  quarl::pixels::Pixels out;
  out.set(w, h, std::move(rgba));
  return out;
}

// The image in a column, so that it keeps its own size.
El image_el(const quarl::pixels::Pixels& px, quarl::pixels::Fit fit, float radius) {
  El e = El().key("img").size(20, 10).rounded(radius);
  auto& v = e.paint_mut().visual.make_mut();
  v.image = px;
  v.fit = fit;
  v.align_x = quarl::pixels::AxisAlign::Centre;
  v.align_y = quarl::pixels::AxisAlign::Centre;
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return std::move(c).child(std::move(e));
}

struct ImageScreen : quarl_test::Settled {
  explicit ImageScreen(std::function<El()> view) : Settled(std::move(view), 200, 100, 2) {}
  std::vector<Instance> paint(std::string_view key, const ContentParams& params) {
    quarl_test::drive::forget_instances(rt());
    std::uint64_t glyphs = 0;
    quarl::runtime::paint_node_content(rt(), index(key), params, {}, glyphs);
    return quarl_test::drive::paint(rt()).instances;
  }
};

ContentParams image_params(quarl::Edges box, float radius, float scale = 1) {
  ContentParams c;
  c.drawn_box = box;
  c.rounded_box = box;
  c.size = {(box.right - box.left) / 2, (box.bottom - box.top) / 2};
  c.radii = {radius, radius, radius, radius};
  c.scale = scale;
  c.clip = quarl::render::kUnclipped;
  return c;
}

TEST(PaintContentImages, FitModesRadiiAndTheTexelWindow) {
  const quarl::pixels::Pixels px = gradient_image(80, 40);
  struct Case {
    std::string name;
    quarl::pixels::Fit fit;
    quarl::Edges box;
    std::array<float, 4> rect, radii, texels;  // texels relative to the slot
  };
  const std::vector<Case> cases = {
      // Stretched over the whole box, the radii as given.
      {"fill keeps radii 50",
       quarl::pixels::Fit::Fill,
       {10, 10, 50, 30},
       {10, 10, 40, 20},
       {50, 50, 50, 50},
       {0, 0, 80, 40}},
      // Contained 40 x 20 in 40 x 20: radii cut to half the shorter side.
      {"contain cuts radii to 10",
       quarl::pixels::Fit::Contain,
       {10, 10, 50, 30},
       {10, 10, 40, 20},
       {10, 10, 10, 10},
       {0, 0, 80, 40}},
      // Covering a 20 x 20 box centred shows the middle half of the columns.
      {"cover crops the sides",
       quarl::pixels::Fit::Cover,
       {0, 0, 20, 20},
       {0, 0, 20, 20},
       {10, 10, 10, 10},
       {20, 0, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageScreen s([&] { return image_el(px, c.fit, 25); });
    const std::vector<Instance> records = s.paint("img", image_params(c.box, 50));
    ASSERT_EQ(records.size(), 1u);
    const Instance& r = records[0];
    EXPECT_TRUE(r.is(kind::kImage));
    EXPECT_EQ(r.rect, (quarl::render::Vec4{c.rect[0], c.rect[1], c.rect[2], c.rect[3]}));
    EXPECT_EQ(r.radii, (quarl::render::Vec4{c.radii[0], c.radii[1], c.radii[2], c.radii[3]}));
    EXPECT_EQ(r.fill, (quarl::render::Vec4{0, 0, 0, 1}));
    EXPECT_EQ(r.params.z, 0);  // straight texels
    const auto& slot = quarl_test::drive::paint(s.rt()).images.slots().at({px.id(), 0});
    EXPECT_EQ(r.params.x, static_cast<float>(slot.page));
    EXPECT_EQ(r.uv, (quarl::render::Vec4{slot.x + c.texels[0], slot.y + c.texels[1], c.texels[2],
                                         c.texels[3]}));
    // The page holds the image's own rows under the slot.
    const auto& page = quarl_test::drive::paint(s.rt()).images.pages()[slot.page];
    const std::uint8_t* texel = &page.rgba[(std::size_t{slot.y + 5} * page.width + slot.x + 9) * 4];
    EXPECT_EQ((std::array{texel[0], texel[1], texel[2], texel[3]}),
              (std::array<std::uint8_t, 4>{9, 5, 7, 255}));
  }
}

TEST(PaintContentImages, TheBuildDrawsAnImageOnceAndTheAtlasKeepsIt) {
  const quarl::pixels::Pixels px = gradient_image(40, 20);
  ImageScreen s([&] { return image_el(px, quarl::pixels::Fit::Contain, 0); });
  // At rest on whole pixels: the 20 x 10 point box at scale 2 shows the image texel for texel.
  const std::vector<Instance> images = s.of(kind::kImage);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].rect.z, 40);
  EXPECT_EQ(images[0].rect.w, 20);
  EXPECT_EQ(images[0].uv.z, 40);
  EXPECT_EQ(quarl_test::drive::paint(s.rt()).images.slots().size(), 1u);
  quarl_test::drive::image_page_uploaded(s.rt(), 0);
  quarl::runtime::frame_split(s.rt(), 0, 1.0 / 60);
  quarl::runtime::build(s.rt());
  EXPECT_FALSE(quarl_test::drive::paint(s.rt()).images.pages()[0].dirty);  // unchanged pixels are
                                                                           // not copied again
}

// Red with its own colour: the text system rasterises it as a colour icon.
const quarl::text::icon::IconSource kRedSquare{
    "red-square", R"svg(<path fill="#ff0000" d="M0 0H24V24H0Z"/>)svg", 24};

TEST(PaintContentImages, AnIconWithItsOwnColoursIsDrawnFromTheAtlas) {
  quarl_test::Settled s(
      [] {
        El c;
        c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
        return std::move(c).child(quarl::el::icon(kRedSquare, 16).key("i"));
      },
      100, 100, 2);
  const std::vector<Instance> images = s.of(kind::kImage);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(s.count(kind::kGlyph), 0u);
  const Instance& r = images[0];
  EXPECT_EQ(r.rect.z, 32);
  EXPECT_EQ(r.rect.w, 32);
  EXPECT_EQ(r.radii, (quarl::render::Vec4{}));
  EXPECT_EQ(r.uv.z, 32);
  EXPECT_EQ(r.uv.w, 32);
  EXPECT_FLOAT_EQ(r.fill.w, 1);
  const auto& page =
      quarl_test::drive::paint(s.rt()).images.pages().at(static_cast<std::size_t>(r.params.x));
  const std::uint8_t* mid = &page.rgba[((static_cast<std::size_t>(r.uv.y) + 16) * page.width +
                                        static_cast<std::size_t>(r.uv.x) + 16) *
                                       4];
  EXPECT_EQ(mid[0], 255);
  EXPECT_EQ(mid[1], 0);
  EXPECT_EQ(mid[3], 255);
}

}  // namespace paint_content_images_test
