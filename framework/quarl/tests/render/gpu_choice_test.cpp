// The GPU a window draws with, on adapters made to order: translucent modes and whether an
// opened GPU serves a surface.
#include <gtest/gtest.h>

#include <string>

#include "fake_gpu.h"
#include "gpu/settings.h"
#include "render/gpu/translucency.h"

namespace quarl::render {
namespace {

using gpu::AlphaMode;

TEST(RenderTranslucency, ModeIsTheFirstTranslucentOne) {
  struct Case {
    std::vector<AlphaMode> offered;
    std::optional<AlphaMode> mode;
  };
  const Case cases[] = {
      {{AlphaMode::opaque, AlphaMode::postmultiplied}, AlphaMode::postmultiplied},
      {{AlphaMode::opaque}, std::nullopt},
      {{}, std::nullopt},
      {{AlphaMode::opaque, AlphaMode::inherit}, AlphaMode::inherit},
      {{AlphaMode::inherit, AlphaMode::postmultiplied, AlphaMode::premultiplied},
       AlphaMode::premultiplied},
      {{AlphaMode::inherit, AlphaMode::postmultiplied}, AlphaMode::postmultiplied},
  };
  fake::Surface surface;
  for (const Case& c : cases) {
    fake::Adapter adapter({.name = "a", .alpha_modes = c.offered});
    EXPECT_EQ(translucency::mode(surface, adapter), c.mode) << c.offered.size();
  }
}

TEST(RenderTranslucency, ServesAnOpenedGpu) {
  const gpu::Features stamps = gpu::Features{}.add(gpu::Feature::timestamp_query);
  const gpu::Features f16 = gpu::Features{}.add(gpu::Feature::shader_f16);
  struct Case {
    const char* name;
    bool presents;
    std::vector<AlphaMode> modes;
    gpu::Features offered;  // by the adapter
    gpu::Features enabled;  // on the device
    gpu::Features wanted;
    bool translucent;
    bool serves;
  };
  const Case cases[] = {
      {"plain", true, {AlphaMode::opaque}, {}, {}, {}, false, true},
      {"no presenting", false, {AlphaMode::premultiplied}, {}, {}, {}, false, false},
      {"offered, not enabled", true, {AlphaMode::opaque}, stamps, {}, stamps, false, false},
      {"offered and enabled", true, {AlphaMode::opaque}, stamps, stamps, stamps, false, true},
      {"not offered at all", true, {AlphaMode::opaque}, {}, {}, f16, false, true},
      {"translucent without a mode", true, {AlphaMode::opaque}, {}, {}, {}, true, false},
      {"translucent with one", true, {AlphaMode::postmultiplied}, {}, {}, {}, true, true},
  };
  gpu::Settings settings([](std::string_view) { return std::nullopt; });
  fake::Surface surface;
  for (const Case& c : cases) {
    auto adapter = std::make_shared<fake::Adapter>(fake::AdapterSpec{
        .name = "a", .presents = c.presents, .alpha_modes = c.modes, .features = c.offered});
    auto device = std::make_shared<gpu::recording::Device>(
        gpu::DeviceDescriptor{.required_features = c.enabled});
    const Gpu g{nullptr, adapter, device, device->queue()};
    EXPECT_EQ(translucency::serves(g, surface, c.wanted, c.translucent, settings), c.serves)
        << c.name;
  }
}

}  // namespace
}  // namespace quarl::render
