// A 1,000-record screen with isolated groups on lavapipe, 1280 x 800 at scale 1: twenty cached
// cards (their contents sent once, then as bare references, as the build does for unchanged
// cards), a translucent group and a plus-lighter group. Prints the CPU time of the process per
// steady frame (on lavapipe it includes rasterising) and its parts: prepare, encode and submit,
// and the wait for the GPU. Goal: prepare plus encode and submit at most half the draw-list
// build's time of the same screen (the build is not measured here: a hand-made list stands in).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/vulkan/vulkan.h"
#include "render/offscreen.h"
#include "render/renderer.h"

namespace {

using namespace quarl;
using render::Instance;

constexpr std::uint32_t kWidth = 1280, kHeight = 800;
constexpr int kFrames = 60;

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Instance box(float x, float y, float w, float h, float radius, render::Vec4 fill) {
  Instance r;
  r.rect = {x, y, w, h};
  r.radii = {radius, radius, radius, radius};
  r.fill = fill;
  r.params = {0, render::kind::kRect, 0, 1};
  r.clip = render::as_vec(render::kUnclipped);
  return r;
}

Instance scope_end() {
  Instance r;
  r.params.y = render::kind::kScopeEnd;
  return r;
}

// The screen; `bare` sends the cards as references without contents.
std::vector<Instance> screen(bool bare) {
  std::vector<Instance> out;
  out.push_back(box(0, 0, kWidth, kHeight, 0, {0.1f, 0.1f, 0.12f, 1}));
  for (int c = 0; c < 20; ++c) {
    const float x = 20 + static_cast<float>(c % 5) * 250, y = 20 + static_cast<float>(c / 5) * 190;
    Instance begin = Instance::begin_layer({x, y, 230, 170}, render::kUnclipped, {});
    begin.params.w = 1;
    begin.radii = {static_cast<float>(c + 1), 0, 0, 0};
    begin.uv = {1, 0, 0, 0};
    out.push_back(begin);
    if (!bare) {
      Instance card = box(x, y, 230, 170, 12, {0.9f, 0.9f, 0.92f, 1});
      card.params.x = 1;
      card.border = {0.3f, 0.3f, 0.35f, 1};
      out.push_back(card);
      for (int row = 0; row < 38; ++row) {
        out.push_back(box(x + 10 + static_cast<float>(row % 2) * 110,
                          y + 10 + static_cast<float>(row / 2) * 8, 100, 6, 3,
                          {0.2f, 0.3f, 0.5f, 1}));
      }
    }
    out.push_back(scope_end());
  }
  out.push_back(Instance::begin_layer({100, 600, 600, 150}, render::kUnclipped, {.opacity = 0.6f}));
  for (int i = 0; i < 60; ++i) {
    out.push_back(box(100 + static_cast<float>(i) * 9, 600, 40, 150, 6, {0.5f, 0.1f, 0.1f, 1}));
  }
  out.push_back(scope_end());
  out.push_back(Instance::begin_layer({800, 600, 400, 150}, render::kUnclipped,
                                      {.opacity = 1, .plus_lighter = true}));
  for (int i = 0; i < 40; ++i) {
    out.push_back(
        box(800 + static_cast<float>(i) * 8, 600, 60, 150, 0, {0.05f, 0.05f, 0.1f, 0.1f}));
  }
  out.push_back(scope_end());
  while (!bare && out.size() < 1000) out.push_back(box(0, 790, 4, 4, 0, {1, 1, 1, 1}));
  return out;
}

}  // namespace

int main() {
  std::string error;
  auto adapter = gpu::vulkan::create_instance()->request_adapter({}, &error);
  if (!adapter) {
    std::fprintf(stderr, "no Vulkan device: %s\n", error.c_str());
    return 1;
  }
  const std::shared_ptr<gpu::Device> device = adapter->request_device({});
  const auto queue = device->queue();
  text::atlas::Atlas atlas;
  render::Renderer renderer(device, gpu::TextureFormat::Bgra8Unorm);
  auto target =
      render::Offscreen::with_format(*device, kWidth, kHeight, gpu::TextureFormat::Bgra8Unorm);
  const auto full = screen(false);
  const auto steady = screen(true);
  double prepare = 0, encode = 0, wait = 0;
  for (int frame = 0; frame <= kFrames; ++frame) {
    const auto& list = frame == 0 ? full : steady;
    const double t0 = cpu_seconds();
    renderer.prepare(device, queue, atlas, list, kWidth, kHeight);
    const double t1 = cpu_seconds();
    auto encoder = device->create_command_encoder();
    renderer.draw(*encoder, target.view, gpu::TextureFormat::Bgra8Unorm, {0, 0, 0, 1});
    renderer.submit(*queue, *encoder);
    const double t2 = cpu_seconds();
    device->poll({.wait = true});
    const double t3 = cpu_seconds();
    // The first frame paints the cards and is not steady.
    if (frame == 0) continue;
    prepare += t1 - t0;
    encode += t2 - t1;
    wait += t3 - t2;
  }
  const double ms = 1000.0 / kFrames;
  std::printf("1000-record screen with layers, %ux%u, %d steady frames (CPU time of the process)\n",
              kWidth, kHeight, kFrames);
  std::printf("frame %.3f ms: prepare %.3f ms, encode and submit %.3f ms, GPU wait %.3f ms\n",
              (prepare + encode + wait) * ms, prepare * ms, encode * ms, wait * ms);
  const auto stats = renderer.layer_stats();
  std::printf("layers: %llu targets, %llu bytes, %llu passes a frame, %llu textures made\n",
              static_cast<unsigned long long>(stats.targets),
              static_cast<unsigned long long>(stats.bytes),
              static_cast<unsigned long long>(stats.passes),
              static_cast<unsigned long long>(stats.allocations));
  return 0;
}
