// The drag image of an element, drawn on lavapipe and read back: a known frame (a red square over
// a half-covering grey clear) cut out in RGBA and BGRA surfaces, at scale 1 and 2, with rows
// that are not multiples of 256 bytes, decoded with libpng and compared per pixel; pngcheck reads
// the PNG.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drag_out/drag_out.h"
#include "el/el.h"
#include "gpu/gpu.h"
#include "quarl_test/command.h"
#include "quarl_test/drive.h"
#include "quarl_test/gpu/fixture.h"
#include "quarl_test/rgba_png.h"
#include "quarl_test/view_window.h"
#include "render/renderer.h"
#include "text/text_system.h"

namespace drag_snapshot_test {

using namespace quarl;

TEST(DragSnapshot, TheElementsRectangleReadBackFromTheGpu) {
  const std::shared_ptr<gpu::Device>& device = quarl_test::gpu::device();
  const std::shared_ptr<gpu::Queue> queue = device->queue();
  const struct {
    const char* name;
    gpu::TextureFormat format;
    float scale;
    drag_out::Rect rect;  // window points
  } cases[] = {
      {"RGBA at scale 1", gpu::TextureFormat::Rgba8Unorm, 1, {5, 5, 70, 50}},
      {"BGRA at scale 1", gpu::TextureFormat::Bgra8Unorm, 1, {5, 5, 70, 50}},
      {"RGBA at scale 2, half points", gpu::TextureFormat::Rgba8Unorm, 2, {2.5f, 2.5f, 35, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A red square at (10, 10), 20 device pixels wide, on nothing but the clear colour.
    quarl_test::ViewWindow w(
        [s = c.scale] {
          return el::El()
              .key("root")
              .size(100 / s, 80 / s)
              .child(el::El()
                         .key("red")
                         .absolute(10 / s, 10 / s)
                         .size(20 / s, 20 / s)
                         .fill({1, 0, 0, 1}));
        },
        c.scale, 100 / c.scale, 80 / c.scale);
    render::Renderer renderer(device, c.format);
    renderer.prepare(device, queue, quarl_test::drive::text_system(w.rt)->glyph_atlas(),
                     quarl_test::drive::paint(w.rt).instances, 100, 80);
    // (64, 64, 64, 128) premultiplied is (128, 128, 128, 128) straight.
    const auto image =
        drag_out::snapshot(device, queue, renderer, c.format, 100, 80,
                           {64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 128 / 255.0f}, c.scale, c.rect);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->placement, drag_out::DragImagePlacement::Origin);
    EXPECT_EQ(image->origin, (std::array<float, 2>{5 / c.scale, 5 / c.scale}));
    EXPECT_EQ(image->size, (std::optional<std::array<float, 2>>{{70 / c.scale, 50 / c.scale}}));
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t> rgba = quarl_test::decode_png(image->png, width, height);
    ASSERT_EQ(width, 70u);
    ASSERT_EQ(height, 50u);
    int wrong = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t wx = x + 5, wy = y + 5;  // in the window
        const bool red = wx >= 10 && wx < 30 && wy >= 10 && wy < 30;
        const std::array<std::uint8_t, 4> want =
            red ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                : std::array<std::uint8_t, 4>{128, 128, 128, 128};
        const std::uint8_t* got = rgba.data() + (std::size_t(y) * width + x) * 4;
        if (std::equal(want.begin(), want.end(), got)) continue;
        if (++wrong <= 3)
          ADD_FAILURE() << "(" << x << ", " << y << "): " << int(got[0]) << " " << int(got[1])
                        << " " << int(got[2]) << " " << int(got[3]);
      }
    }
    EXPECT_EQ(wrong, 0);
    const std::string path = ::testing::TempDir() + "drag_snapshot.png";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image->png.data()),
               std::streamsize(image->png.size()));
    const std::string report = quarl_test::command_output("pngcheck " + path);
    EXPECT_NE(report.find("OK:"), std::string::npos) << report;
  }
  // An empty rectangle, one off the surface, another format: no image.
  render::Renderer renderer(device, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_FALSE(drag_out::snapshot(device, queue, renderer, gpu::TextureFormat::Rgba8Unorm, 100, 80,
                                  {}, 1, {10, 10, 0, 5}));
  EXPECT_FALSE(drag_out::snapshot(device, queue, renderer, gpu::TextureFormat::Rgba8Unorm, 100, 80,
                                  {}, 1, {200, 10, 5, 5}));
  EXPECT_FALSE(drag_out::snapshot(device, queue, renderer, gpu::TextureFormat::Rgba16Float, 100, 80,
                                  {}, 1, {10, 10, 5, 5}));
}

}  // namespace drag_snapshot_test
