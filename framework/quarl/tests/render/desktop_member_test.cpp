// A desktop window drawn into its compositor slot on lavapipe equals the same frame drawn alone by
// the window's offscreen path, byte for byte, whether its runtime blends encoded or linear.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "../apps/desk_demo/desk_demo.h"
#include "common/json.h"
#include "headless/desktop/composite.h"
#include "headless/desktop/displays.h"
#include "headless/desktop/render.h"
#include "headless/desktop/window.h"
#include "quarl_test/drive.h"
#include "quarl_test/gpu/fixture.h"
#include "render/gpu/choice.h"
#include "render/offscreen.h"
#include "render/png.h"
#include "render/renderer.h"
#include "runtime/state/window.h"
#include "window/surface/frames.h"
#include "windows/erased.h"

namespace desktop_member_test {

namespace fs = std::filesystem;
namespace dw = quarl::desktop::window;
using quarl::desktop::displays::VirtualDesktop;

// The slot's window texture read back as tightly packed RGBA rows.
std::vector<std::uint8_t> read_slot(quarl::gpu::Device& device,
                                    const quarl::desktop::composite::Slot& slot) {
  const auto [w, h] = slot.size;
  // The padded row may be longer than the w * 4 bytes of pixels in it, so the buffer is sized by
  // the padded length and the padding is dropped when the rows are read.
  const std::uint32_t row = quarl::render::padded_row(w, quarl::gpu::TextureFormat::Rgba8Unorm);
  auto buffer = device.create_buffer(
      {.label = "slot readback",
       .size = std::uint64_t{row} * h,
       .usage = quarl::gpu::buffer_usage::map_read | quarl::gpu::buffer_usage::copy_dst});
  auto encoder = device.create_command_encoder();
  // The copy moves texels as they are stored, without converting colour, so the result can be
  // compared byte for byte with another readback.
  encoder->copy_texture_to_buffer({slot.window_texture}, {buffer, {0, row, h}}, {w, h, 1});
  device.queue()->submit({encoder->finish()});
  std::promise<void> mapped;
  buffer->map_async(quarl::gpu::MapMode::read, 0, buffer->size(), [&] { mapped.set_value(); });
  // The blocking poll comes before the wait on the future, as the mapping callback sets the
  // promise. The bytes may be read only once that has happened.
  device.poll({.wait = true});
  mapped.get_future().wait();
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Each row starts at a multiple of the padded length, but only its first w * 4 bytes are
    // taken, which packs the output tightly.
    auto bytes = buffer->mapped_range(std::uint64_t{y} * row, w * 4);
    for (const std::byte b : bytes) out.push_back(std::to_integer<std::uint8_t>(b));
  }
  buffer->unmap();
  return out;
}

TEST(DesktopMemberRender, TheSlotHoldsWhatTheWindowDrawsAlone) {
  const fs::path dir = fs::temp_directory_path() / ("desk-member-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string backdrop = (dir / "backdrop.png").string();
  // The 64 bytes are 4 x 4 pixels of four channels. The composite needs a backdrop to be built,
  // but the comparison below reads only the slot's own texture.
  ASSERT_TRUE(quarl::render::write_png(backdrop, 4, 4, std::vector<std::uint8_t>(64, 200)));

  const std::shared_ptr<quarl::gpu::Device>& device = quarl_test::gpu::device();
  const quarl::render::Gpu gpu{nullptr, nullptr, device, device->queue()};
  dw::install_renderer();
  const quarl::desktop::composite::Composite composite(device, backdrop, 64, 64);
  const oculet::json::Value script =
      *oculet::json::parse(R"({"displays": [{"frame": [0, 0, 1280, 800], "primary": true}]})");
  const VirtualDesktop desktop = *VirtualDesktop::from_script_sized(&script, std::nullopt, 2);

  for (const bool srgb_blend : {false, true}) {
    SCOPED_TRACE(srgb_blend ? "blending encoded" : "blending linear");
    std::vector<quarl::windows::AnyWindowSpec> specs;
    specs.push_back(desk_demo::windows());
    specs = quarl::windows::flatten(std::move(specs));
    // The scale of 2 has to agree with the desktop above, the slot and the pixel sizes below, or
    // the two drawings would differ in size or layout.
    auto member = specs[0]->desktop({}, true, 2);
    auto& window = dynamic_cast<dw::Window&>(*member);
    // The blend mode goes in before start, so every frame advanced below runs under it, and both
    // renders read it from the same runtime.
    quarl_test::drive::settings(quarl_test::drive::of(window.runtime()),
                                {.srgb_blend = srgb_blend});
    member->start(desktop);
    // Steps the window until it neither advances nor is stale, so that both drawings see a settled
    // state. The first step takes no time, and the bound of 240 steps, just under four seconds,
    // keeps an endless animation from hanging the test. stale() is asked only when advance()
    // returns false.
    for (int i = 0; i < 240 && (member->advance(i == 0 ? 0 : 1.0 / 60) || member->stale()); ++i) {
    }
    const auto frame = member->frame();
    // The frame is in points, and two device pixels make a point. The same w and h size the slot,
    // the member's render and the offscreen one.
    const auto w = static_cast<std::uint32_t>(frame.w * 2),
               h = static_cast<std::uint32_t>(frame.h * 2);
    const quarl::desktop::composite::Slot slot(*device, composite, w, h, 2);
    member->render({1.0 / 60, 0}, gpu, slot, w, h);
    const std::vector<std::uint8_t> in_slot = read_slot(*device, slot);

    quarl::render::Renderer alone_renderer(device, quarl::gpu::TextureFormat::Rgba8UnormSrgb);
    const std::vector<std::uint8_t> alone =
        quarl::window::surface::render_offscreen(window.runtime(), alone_renderer, device, w, h);
    ASSERT_EQ(in_slot.size(), std::size_t{w} * h * 4);
    ASSERT_EQ(alone.size(), in_slot.size());
    EXPECT_TRUE(in_slot == alone);
    // The window's own background fills its corner; the button is drawn too.
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      return std::vector<std::uint8_t>(in_slot.begin() + (std::size_t{y} * w + x) * 4,
                                       in_slot.begin() + (std::size_t{y} * w + x) * 4 + 4);
    };
    // Two blank images would also be equal, so this requires two differing pixels. At scale 2 they
    // lie at points (2, 2) and (76, 32).
    EXPECT_NE(at(4, 4), at(152, 64));
    EXPECT_EQ(at(4, 4)[3], 255);
    // Drawing again reuses the renderer and gives the same pixels.
    member->render({1.0 / 60, 0}, gpu, slot, w, h);
    EXPECT_TRUE(read_slot(*device, slot) == in_slot);
  }
  fs::remove_all(dir);
}

}  // namespace desktop_member_test
