// A renderer on the recording backend whose frames answer the log lines they made.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/recording.h"
#include "render/renderer.h"

namespace quarl::render {

struct RecordedFrames {
  std::shared_ptr<gpu::recording::Device> device =
      std::make_shared<gpu::recording::Device>(gpu::DeviceDescriptor{});
  text::atlas::Atlas atlas;
  Renderer renderer{device, gpu::TextureFormat::Rgba8UnormSrgb};
  std::shared_ptr<gpu::Texture> target =
      device->create_texture({.size = {64, 64, 1},
                              .format = gpu::TextureFormat::Rgba8UnormSrgb,
                              .usage = gpu::texture_usage::render_attachment});

  // Prepares `list` at w x h, draws it over a clear colour and submits the frame; its work is
  // finished and its callbacks run.
  std::vector<std::string> record(std::span<const Instance> list, std::uint32_t w, std::uint32_t h,
                                  std::optional<gpu::PassTimestampWrites> timestamps = {}) {
    const std::size_t from = device->log().size();
    renderer.prepare(device, device->queue(), atlas, list, w, h);
    auto encoder = device->create_command_encoder();
    renderer.draw_load(*encoder, target->create_view({}), gpu::TextureFormat::Rgba8UnormSrgb,
                       gpu::LoadOp::clear, {0.25, 0.5, 0.75, 1}, std::move(timestamps));
    renderer.submit(*device->queue(), *encoder);
    device->finish(device->last_submitted());
    device->poll({});
    const auto log = device->log();
    return {log.begin() + from, log.end()};
  }
};

}  // namespace quarl::render
