// The framework-drawn caption bar through the renderer on lavapipe at scales 1, 1.5 and 2: the
// buttons' keys, labels and roles, their widths on whole device pixels, a hovered close button's
// colour as python3 composites it, and the glyphs' boxes read back from the PNG.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/command.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/gpu/fixture.h"
#include "quarl_test/headless.h"
#include "quarl_test/rgba_png.h"
#include "render/instance.h"
#include "render/png.h"
#include "render/renderer.h"
#include "runtime/paint/build.h"
#include "runtime/state/types.h"
#include "titlebar/frame_mode.h"
#include "window/surface/frames.h"

namespace drive = quarl_test::drive;

namespace caption_pixels_test {

using namespace quarl;
using titlebar::caption::Button;
using titlebar::caption::FrameMode;
using titlebar::caption::State;

constexpr float kWidth = 240, kHeight = 32;  // points
constexpr const char* kBar = "#1E2126";
constexpr const char* kRed = "#E81123";

// The defaults describe an empty box, so the first pixel folded in with min and max replaces all
// four edges. A scan that finds nothing leaves left above right, which can't equal an expected
// box.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom exclusive
  friend bool operator==(const Box&, const Box&) = default;
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "[" << b.left << ", " << b.right << ") x [" << b.top << ", " << b.bottom << ")";
}

using quarl_test::read_png;

// The red at 152/255 over the bar, each composited in sRGB-encoded bytes as the window blends.
std::array<int, 3> python_composite() {
  // The + 1 drops the leading '#', which bytes.fromhex would reject. With the colours above, the
  // script mixes red as 232 * 152/255 + 30 * 103/255 = 150.4, and prints 150 23 36.
  const std::string out = quarl_test::command_output(
      std::string("python3 -c \"") + "bar = bytes.fromhex('" + (kBar + 1) +
      "'); red = bytes.fromhex('" + (kRed + 1) + "'); a = 152 / 255\n" +
      "print(*[round(r * a + b * (1 - a)) for r, b in zip(red, bar)])\"");
  // sscanf fills from the left, so output without a number leaves the first channel at -1, a value
  // no byte can have. The test asserts on that channel before it draws anything.
  std::array<int, 3> rgb{-1, -1, -1};
  std::sscanf(out.c_str(), "%d %d %d", &rgb[0], &rgb[1], &rgb[2]);
  return rgb;
}

// One element in the bar's colour is the whole view. The buttons the test looks for come from the
// caption state it sets, not from here.
el::El bar_view(const runtime::ViewContext&) { return el::El().key("bar").fill(*color::hex(kBar)); }

TEST(CaptionPixels, ButtonsGlyphsAndTheHoveredCloseAtThreeScales) {
  const std::array<int, 3> hovered = python_composite();
  ASSERT_GE(hovered[0], 0);
  render::Renderer renderer(quarl_test::gpu::device(), gpu::TextureFormat::Rgba8Unorm);
  // The process id keeps test processes running at the same time from writing to each other's
  // PNGs.
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("caption_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  for (const float s : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(s);
    quarl_test::Headless h(bar_view, kWidth, kHeight, s);
    // Blending in encoded bytes is what python_composite models; a linear blend of the same
    // translucent red would give other bytes.
    drive::settings(h.rt, {.srgb_blend = true});
    drive::settings(h.rt, {.dark = true});
    // The pointer state is handed in directly, with Close as the hovered button, so the other two
    // stay on the plain bar colour and can be scanned for ink.
    drive::caption(h.rt, State{.height = kHeight,
                               .pointer = State::kHovered,
                               .button = Button::Close,
                               .mode = FrameMode::Captioned});
    h.commit(true);
    drive::hand_scene(h.rt).frame();
    drive::hand_scene(h.rt).present();
    quarl::runtime::build(h.rt);

    // The element tree: keys, labels and roles; each button 46 points on whole pixels, the bar at
    // the right edge.
    const int button = int(std::lround(46 * s));
    const std::vector<std::pair<std::string, std::string>> want = {
        {"quarl-caption-minimize", "Minimize"},
        {"quarl-caption-maximize", "Maximize"},
        {"quarl-caption-close", "Close"}};
    std::vector<int> lefts;
    for (const auto& [key, label] : want) {
      // If two nodes shared a key, the last would be taken. The pointer refers into the runtime's
      // nodes and is used only within this pass of the loop.
      const runtime::types::Node* found = nullptr;
      for (const runtime::types::Node& n : drive::nodes(h.rt))
        if (n.key == key) found = &n;
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->path, "quarl-frame/quarl-caption/" + key);
      EXPECT_EQ(found->role, "button") << key;
      // Both the cold part and the label inside it are optional, so both are checked before the
      // next line dereferences them.
      ASSERT_TRUE(found->cold.is_some() && found->cold->label) << key;
      EXPECT_EQ(*found->cold->label, label);
      EXPECT_FLOAT_EQ(found->rect.w * s, float(button)) << key;
      EXPECT_FLOAT_EQ(found->rect.h * s, kHeight * s) << key;
      lefts.push_back(int(std::lround(found->rect.x * s)));
    }
    const int width = int(kWidth * s), height = int(kHeight * s);
    // The lefts are in the order of `want`, counted back from the right edge: 102, 148 and 194 at
    // scale 1, and 153, 222 and 291 at scale 1.5.
    EXPECT_EQ(lefts, (std::vector<int>{width - 3 * button, width - 2 * button, width - button}));

    const std::vector<std::uint8_t> rgba =
        window::surface::render_offscreen(h.runtime, renderer, quarl_test::gpu::device(),
                                          std::uint32_t(width), std::uint32_t(height));
    ASSERT_EQ(rgba.size(), std::size_t(width) * std::size_t(height) * 4);
    const std::string path = (dir / ("caption@" + std::to_string(s) + ".png")).string();
    ASSERT_TRUE(render::write_png(path, std::uint32_t(width), std::uint32_t(height), rgba));
    EXPECT_EQ(std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()), 0);
    std::uint32_t w = 0, hh = 0;
    const std::vector<std::uint8_t> png = read_png(path, w, hh);
    // Equality with the renderer's own bytes shows that writing and reading the PNG lost nothing,
    // so the checks below speak for both.
    ASSERT_EQ(png, rgba);
    const auto at = [&](int x, int y, int c) { return int(png[(std::size_t(y) * w + x) * 4 + c]); };

    // The hovered close button, away from its glyph.
    for (const std::array<int, 2> p :
         {std::array<int, 2>{width - button + 2, 2}, std::array<int, 2>{width - 3, height - 3}}) {
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(at(p[0], p[1], c), hovered[c], 1) << p[0] << "," << p[1] << " channel " << c;
    }

    // A glyph's box: the pixels inside a button brighter than halfway from the bar to white.
    const int bar_level = at(lefts[0] + 1, 1, 0);
    const auto ink_box = [&](int left) {
      Box b;
      for (int y = 0; y < height; ++y) {
        for (int x = left; x < left + button; ++x) {
          // Doubling avoids a fraction: with a bar level of 30 the bound is 285, so 142 is skipped
          // and 143 counts as ink. The hovered close fill, at about 150, would count as well,
          // which is why ink_box is used only on the other two buttons.
          if (at(x, y, 0) * 2 < bar_level + 255) continue;
          b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1),
               std::max(b.bottom, y + 1)};
        }
      }
      return b;
    };
    const int g = int(std::lround(10 * s));
    const int stroke = std::max(int(std::lround(s)), 1);
    // Integer division rounds down. At scale 1.5 the glyph is 15 pixels in a height of 48, so
    // inset_y is 16, and the minimize stroke covers rows 23 and 24.
    const int inset_x = (button - g) / 2, inset_y = (height - g) / 2;
    EXPECT_EQ(ink_box(lefts[0]), (Box{lefts[0] + inset_x, inset_y + g / 2, lefts[0] + inset_x + g,
                                      inset_y + g / 2 + stroke}))
        << "minimize";
    // The close glyph's diagonals cross at the middle of its box, in white.
    const int middle_x = lefts[2] + inset_x + g / 2, middle_y = inset_y + g / 2;
    // Red alone would not settle it, since the fill behind the glyph already has about 150 there.
    // Its blue is only about 36, so a blue above 200 has to come from the glyph.
    EXPECT_GT(at(middle_x, middle_y, 0), 200);
    EXPECT_GT(at(middle_x, middle_y, 2), 200);
    EXPECT_EQ(ink_box(lefts[1]),
              (Box{lefts[1] + inset_x, inset_y, lefts[1] + inset_x + g, inset_y + g}))
        << "maximize";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace caption_pixels_test
