// End to end against an independent drawing: an application of a rounded bordered card, a
// translucent group, a clipped rounded scroller and a picture, built at scale 2, prepared and
// drawn on lavapipe, matches cairo's drawing of the same shapes (app_cairo.py) away from the
// shapes' outlines.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "el/el.h"
#include "pixels/pixels.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/gpu/fixture.h"
#include "quarl_test/headless.h"
#include "reference.h"
#include "render/offscreen.h"
#include "render/renderer.h"
#include "runtime/paint/build.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/window.h"
#include "text/atlas.h"
#include "text/text_system.h"

namespace quarl::render {
namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;

constexpr std::uint32_t kCairoWidth = 128, kCairoHeight = 96;  // 64 x 48 points at scale 2
constexpr gpu::TextureFormat kFormat = gpu::TextureFormat::Bgra8Unorm;

struct CairoApp {
  pixels::Pixels picture;

  El view() {
    El card = El().absolute(4, 4)
                  .size(24, 16)
                  .rounded(4)
                  .fill({0.2f, 0.4f, 0.8f, 1})
                  .border({0.1f, 0.1f, 0.1f, 1}, 1);
    El group = El().absolute(32, 4)
                   .size(28, 16)
                   .child(El().absolute(0, 0).size(18, 16).fill({0.8f, 0.1f, 0.1f, 1}))
                   .child(El().absolute(10, 0).size(18, 16).fill({0.1f, 0.2f, 0.9f, 1}));
    group.paint_mut().opacity = 0.5f;
    El bands;
    bands.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
    bands = std::move(bands)
                .child(El().size(28, 20).fill({0.1f, 0.7f, 0.2f, 1}))
                .child(El().size(28, 20).fill({0.9f, 0.5f, 0.1f, 1}));
    El scroller =
        El().key("scroller").absolute(4, 24).size(28, 20).clip_rounded(6).child(std::move(bands));
    scroller.extras_mut().scroll = 0;
    El pic = El().absolute(36, 26).size(16, 16);
    auto& v = pic.paint_mut().visual.make_mut();
    v.image = picture;
    v.fit = quarl::pixels::Fit::Fill;
    return El()
        .size(64, 48)
        .fill({1, 1, 1, 1})
        .child(std::move(card))
        .child(std::move(group))
        .child(std::move(scroller))
        .child(std::move(pic));
  }
};

// What cairo drew: straight RGBA bytes and the outline mask, per pixel.
std::vector<std::uint8_t> cairo_drawing() {
  const std::string command = std::string("/usr/bin/python3 ") + OCULET_SOURCE_DIR +
                              "/framework/quarl/tests/render/app_cairo.py";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.insert(out.end(), buffer, buffer + n);
  EXPECT_EQ(::pclose(pipe), 0);
  return out;
}

TEST(RenderAppAgainstCairo, AnAppAtScaleTwoMatchesCairosDrawing) {
  CairoApp shapes;
  // A picture of one colour (sRGB bytes), so that filtering shows only at its edge.
  shapes.picture.set(2, 2,
                     {243, 203, 89, 255, 243, 203, 89, 255, 243, 203, 89, 255, 243, 203, 89, 255});
  quarl_test::Headless app([&](const runtime::ViewContext&) { return shapes.view(); }, 64, 48, 2);
  runtime::WindowState& rt = app.rt;
  drive::settings(
      rt, {.srgb_blend = true});  // blending in sRGB, as cairo does, into a plain 8-bit target
  for (int k = 0; k < 240 && quarl::runtime::frame_split(rt, 0, 1.0 / 60); ++k) {
  }
  quarl_test::drive::scrolled(rt, drive::nodes(rt)[*drive::node(rt, "scroller")].id.value,
                              {.offset_y = 10});
  quarl::runtime::build(rt);

  const auto& d = quarl_test::gpu::device();
  Renderer renderer(d, kFormat);
  renderer.upload_images(d, d->queue(), drive::paint(rt).images.pages());
  const Offscreen target =
      reference::drawn(renderer, drive::text_system(rt)->glyph_atlas(), drive::paint(rt).instances,
                       kCairoWidth, kCairoHeight, kFormat);
  const std::vector<reference::Rgba> got = reference::texels(target, kFormat);
  target.readback->unmap();

  const std::vector<std::uint8_t> want = cairo_drawing();
  ASSERT_EQ(want.size(), std::size_t{kCairoWidth} * kCairoHeight * 5);
  int bad = 0, compared = 0;
  for (std::uint32_t y = 0; y < kCairoHeight; ++y) {
    for (std::uint32_t x = 0; x < kCairoWidth; ++x) {
      const std::size_t i = std::size_t{y} * kCairoWidth + x;
      if (want[i * 5 + 4] != 0) continue;  // on an outline
      ++compared;
      for (int c = 0; c < 4; ++c) {
        const float theirs = want[i * 5 + c] / 255.0f;
        if (std::fabs(got[i][c] - theirs) <= 2.0f / 255 + 1e-4f) continue;
        if (++bad <= 8)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": got "
                        << got[i][c] * 255 << ", cairo " << theirs * 255;
      }
    }
  }
  EXPECT_EQ(bad, 0);
  // Most of the frame lies away from the outlines.
  EXPECT_GT(compared, static_cast<int>(kCairoWidth * kCairoHeight * 2 / 3));
}

}  // namespace
}  // namespace quarl::render
