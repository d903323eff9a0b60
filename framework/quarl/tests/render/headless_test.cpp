// End to end: an application of boxes built headless at scale 2, its draw list drawn offscreen
// on lavapipe and written as a PNG, against the reference's drawing of the boxes the application
// describes.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/gpu/fixture.h"
#include "quarl_test/headless.h"
#include "quarl_test/rgba_png.h"
#include "reference.h"
#include "render/offscreen.h"
#include "render/png.h"
#include "render/renderer.h"
#include "runtime/paint/build.h"

namespace quarl::render {
namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;

constexpr float kScale = 2;
constexpr std::uint32_t kSize = 128;  // 64 points

// A column 6 points in, 4 apart: a red bar, a half-transparent blue one, and a green panel
// whose inset square is drawn over it.
El boxes(const runtime::ViewContext&) {
  El column;
  column.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return std::move(column)
      .padding(6)
      .gap(4)
      .child(El().size(50, 12).fill({0.8f, 0.2f, 0.1f, 1}))
      .child(El().size(30, 9).fill({0.1f, 0.4f, 0.7f, 0.5f}))
      .child(El().size(40, 20)
                 .padding(3)
                 .fill({0.2f, 0.6f, 0.3f, 1})
                 .child(El().size(10, 10).fill({0.9f, 0.9f, 0.2f, 0.25f})));
}

// The same boxes as records in device pixels, colours premultiplied.
std::vector<Instance> described() {
  auto record = [](float x, float y, float w, float h, Vec4 straight) {
    Instance r;
    r.rect = {x * kScale, y * kScale, w * kScale, h * kScale};
    r.fill = {straight.x * straight.w, straight.y * straight.w, straight.z * straight.w,
              straight.w};
    r.clip = as_vec(kUnclipped);
    return r;
  };
  return {record(6, 6, 50, 12, {0.8f, 0.2f, 0.1f, 1}),
          record(6, 22, 30, 9, {0.1f, 0.4f, 0.7f, 0.5f}),
          record(6, 35, 40, 20, {0.2f, 0.6f, 0.3f, 1}),
          record(9, 38, 10, 10, {0.9f, 0.9f, 0.2f, 0.25f})};
}

using quarl_test::read_png;

TEST(RenderHeadless, BoxesAtScaleTwoDrawWhatTheyDescribe) {
  quarl_test::Headless app(boxes, 64, 64, kScale);
  // The sRGB target encodes by itself, so the build blends in linear light; and it paints only
  // what the motion scene has presented.
  drive::settings(app.rt, {.srgb_blend = false});
  app.commit(true);
  drive::hand_scene(app.rt).frame();
  drive::hand_scene(app.rt).present();
  quarl::runtime::build(app.rt);
  const std::vector<Instance>& records = drive::paint(app.rt).instances;
  ASSERT_EQ(records.size(), 4u);
  const auto want_records = described();
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].rect, want_records[i].rect) << i;
  }

  const auto format = gpu::TextureFormat::Rgba8UnormSrgb;
  text::atlas::Atlas atlas;
  Renderer renderer(quarl_test::gpu::device(), format);
  Offscreen target = reference::drawn(renderer, atlas, records, kSize, kSize, format);
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < kSize; ++y) {
    auto row = target.readback->mapped_range(std::uint64_t{y} * target.bytes_per_row, kSize * 4);
    for (const std::byte b : row) rgba.push_back(std::to_integer<std::uint8_t>(b));
  }
  target.readback->unmap();

  const std::string path =
      ::testing::TempDir() + "render_headless_" + std::to_string(::getpid()) + "/boxes.png";
  ASSERT_TRUE(write_png(path, kSize, kSize, rgba).has_value());
  std::uint32_t width = 0, height = 0;
  const auto file = read_png(path, width, height);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  ASSERT_EQ(width, kSize);
  ASSERT_EQ(height, kSize);
  ASSERT_EQ(file, rgba);

  std::vector<reference::Rgba> got(std::size_t{kSize} * kSize);
  for (std::size_t i = 0; i < got.size(); ++i) {
    for (int c = 0; c < 4; ++c) got[i][c] = file[i * 4 + c] / 255.0f;
  }
  const auto want = reference::draw(
      {{.width = kSize, .height = kSize, .srgb_blend = false, .records = want_records}});
  ASSERT_EQ(want.size(), 1u);
  reference::compare(got, want[0], kSize, {0, 0, kSize, kSize}, true);
}

}  // namespace
}  // namespace quarl::render
