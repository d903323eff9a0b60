// The element's drag image read back from the GPU: the window's prepared frame drawn again
// offscreen, with the GPU side's flags (so it lives with the renderer's library).
#include <algorithm>
#include <cmath>
#include <utility>

#include "drag_out/drag_out.h"
#include "gpu/gpu.h"
#include "render/renderer.h"

namespace quarl::drag_out {

std::optional<DragImage> snapshot(const std::shared_ptr<gpu::Device>& device,
                                  const std::shared_ptr<gpu::Queue>& queue,
                                  render::Renderer& renderer, gpu::TextureFormat format,
                                  std::uint32_t width, std::uint32_t height,
                                  std::array<float, 4> clear, float scale, Rect rect) {
  using gpu::TextureFormat;
  const bool bgra = format == TextureFormat::Bgra8Unorm || format == TextureFormat::Bgra8UnormSrgb;
  if (!bgra && format != TextureFormat::Rgba8Unorm && format != TextureFormat::Rgba8UnormSrgb)
    return std::nullopt;
  if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  const auto clamp_to = [](double v, std::uint32_t side) {
    return std::uint32_t(std::clamp(v, 0.0, double(side)));
  };
  const std::uint32_t left = clamp_to(std::floor(rect.x * scale), width);
  const std::uint32_t top = clamp_to(std::floor(rect.y * scale), height);
  const std::uint32_t right = clamp_to(std::ceil((rect.x + rect.w) * scale), width);
  const std::uint32_t bottom = clamp_to(std::ceil((rect.y + rect.h) * scale), height);
  if (right <= left || bottom <= top) return std::nullopt;
  const std::uint32_t w = right - left, h = bottom - top;
  const std::uint32_t row = (w * 4 + 255) / 256 * 256;

  const std::shared_ptr<gpu::Texture> texture = device->create_texture(
      {.label = "drag image",
       .size = {width, height, 1},
       .format = format,
       .usage = gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src});
  const std::shared_ptr<gpu::Buffer> readback =
      device->create_buffer({.label = "drag image readback",
                             .size = std::uint64_t{row} * h,
                             .usage = gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});
  std::shared_ptr<gpu::CommandEncoder> encoder = device->create_command_encoder();
  renderer.draw_load(*encoder, texture->create_view({}), format, gpu::LoadOp::clear,
                     gpu::Color{clear[0], clear[1], clear[2], clear[3]}, std::nullopt);
  encoder->copy_texture_to_buffer({texture, 0, {left, top, 0}}, {readback, {0, row, h}}, {w, h, 1});
  renderer.submit(*queue, *encoder);
  bool mapped = false;
  readback->map_async(gpu::MapMode::read, 0, readback->size(), [&] { mapped = true; });
  (void)device->poll({.wait = true});
  if (!mapped) return std::nullopt;
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (const std::byte b : readback->mapped_range(std::uint64_t{y} * row, w * 4))
      rgba.push_back(std::to_integer<std::uint8_t>(b));
  }
  readback->unmap();
  for (std::size_t p = 0; p + 3 < rgba.size(); p += 4) {
    if (bgra) std::swap(rgba[p], rgba[p + 2]);
    const unsigned a = rgba[p + 3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c)
      rgba[p + c] = std::uint8_t(std::min(255u, (rgba[p + c] * 255u + a / 2) / a));
  }
  std::optional<std::vector<std::uint8_t>> encoded = encode_png(w, h, rgba);
  if (!encoded) return std::nullopt;
  return DragImage{std::move(*encoded),
                   std::array<float, 2>{float(w / scale), float(h / scale)},
                   DragImagePlacement::Origin,
                   {float(left / scale), float(top / scale)}};
}

}  // namespace quarl::drag_out
