// A window's GPU side: its GPU, surface and renderer made at creation, each frame drawn and
// presented, and the same frame drawn offscreen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/gpu.h"
#include "render/renderer.h"

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime

namespace quarl::window::surface {

// Installs this side into every window host of the process.
void install_frames();

// The runtime's current draw list as the window would show it, drawn alone into a texture of
// width x height pixels (an RGBA8 one, linear when the runtime blends in sRGB) and read back as
// tightly packed RGBA rows.
std::vector<std::uint8_t> render_offscreen(runtime::Runtime& rt, render::Renderer& renderer,
                                           const std::shared_ptr<gpu::Device>& device,
                                           std::uint32_t width, std::uint32_t height);

}  // namespace quarl::window::surface
