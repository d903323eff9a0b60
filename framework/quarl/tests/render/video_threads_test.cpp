// The video pipeline's completion thread against the frames the main thread submits, finishes
// and drops, on the recording backend; built again under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "gpu/recording.h"
#include "native_surface/pipeline.h"

namespace quarl::native_surface::pipeline {
namespace {

using gpu::TextureFormat;

struct Counted {
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t pending = 0, completed = 0;
};

TEST(VideoThreads, ReportsArriveFromTheCompletionThreadAndDroppingJoinsIt) {
  auto counted = std::make_shared<Counted>();
  auto device = std::make_shared<gpu::recording::Device>(gpu::DeviceDescriptor{
      .required_features = gpu::Features{}.add(gpu::Feature::timestamp_query)});
  auto queue = device->queue();
  auto renderer = std::make_unique<SurfaceRenderer>(device, TextureFormat::Rgba8UnormSrgb);
  std::vector<NativeSurface> surfaces(3);
  std::vector<SurfaceDraw> draws;
  for (NativeSurface& s : surfaces) {
    s.set_on_report([counted](const FrameTiming& t) {
      {
        std::lock_guard lock(counted->mutex);
        ++(t.completed ? counted->completed : counted->pending);
      }
      counted->arrived.notify_all();
    });
    SurfaceDraw d;
    d.surface = s;
    d.rect = {0, 0, 4, 4};
    draws.push_back(d);
  }
  auto target = device->create_texture({.size = {8, 8, 1},
                                        .format = TextureFormat::Rgba8UnormSrgb,
                                        .usage = gpu::texture_usage::render_attachment});
  constexpr int kFrames = 20;
  for (int frame = 0; frame < kFrames; ++frame) {
    for (NativeSurface& s : surfaces) {
      ByteFrame bytes{.plane0 = std::vector<std::uint8_t>(2 * 2 * 4), .width = 2, .height = 2};
      ASSERT_EQ(s.push_bytes(std::move(bytes), static_cast<std::uint64_t>(frame)), std::nullopt);
    }
    renderer->prepare(*device, *queue, draws, 8, 8);
    auto encoder = device->create_command_encoder();
    {
      gpu::RenderPassDescriptor d;
      d.color_attachments.push_back(
          gpu::RenderPassColorAttachment{.view = target->create_view({})});
      d.timestamp_writes = renderer->timestamp_writes();
      auto pass = encoder->begin_render_pass(d);
      for (std::size_t i = 0; i < renderer->prepared().size(); ++i) {
        renderer->draw_blended(*pass, i, TextureFormat::Rgba8UnormSrgb, false);
      }
    }
    renderer->set_timestamps_written(renderer->timestamp_writes().has_value());
    renderer->submit(*queue, *encoder);
    // Every other frame's work finishes while the thread polls.
    if (frame % 2 == 0) device->finish(device->last_submitted());
  }
  {
    // The timed frames' readbacks are submitted from the completion thread as their frames
    // finish; each report that arrives may have made another submission to finish.
    std::unique_lock lock(counted->mutex);
    while (!counted->arrived.wait_for(lock, std::chrono::milliseconds(5),
                                      [&] { return counted->completed == kFrames * 3; })) {
      device->finish(device->last_submitted());
    }
    EXPECT_EQ(counted->pending, std::size_t{kFrames * 3});
  }
  // A last frame left unfinished: dropping the pipeline joins its thread all the same, and the
  // report comes when the device lets the work go.
  renderer->prepare(*device, *queue, draws, 8, 8);
  auto encoder = device->create_command_encoder();
  {
    gpu::RenderPassDescriptor d;
    d.color_attachments.push_back(gpu::RenderPassColorAttachment{.view = target->create_view({})});
    auto pass = encoder->begin_render_pass(d);
    renderer->draw_blended(*pass, 0, TextureFormat::Rgba8UnormSrgb, false);
  }
  renderer->submit(*queue, *encoder);
  renderer.reset();
  device.reset();
  std::lock_guard lock(counted->mutex);
  EXPECT_EQ(counted->completed, std::size_t{kFrames * 3 + 1});
}

}  // namespace
}  // namespace quarl::native_surface::pipeline
