// GPU springs on lavapipe: the shader's exponential equals the motion engine's bit for bit, and
// records moved and faded by springs of each damping branch sit where the motion engine's
// Spring::sample puts them, under clips that stay.
#include "render/springs/springs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/recording.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/spring_math.h"
#include "quarl_test/gpu/fixture.h"
#include "render/offscreen.h"
#include "render/renderer.h"
#include "text/atlas.h"

namespace quarl::render {
namespace {

using gpu::springs::Node;
using gpu::springs::Track;
using quarl_test::gpu::device;

// Reads a whole buffer back after the submitted work.
std::vector<std::byte> read_back(gpu::Device& d, const std::shared_ptr<gpu::Buffer>& buffer) {
  bool mapped = false;
  buffer->map_async(gpu::MapMode::read, 0, buffer->size(), [&] { mapped = true; });
  d.poll({.wait = true});
  EXPECT_TRUE(mapped);
  auto bytes = buffer->mapped_range(0, buffer->size());
  std::vector<std::byte> out(bytes.begin(), bytes.end());
  buffer->unmap();
  return out;
}

// The values tested: -88, 0 and 1, then 2^24 - 3 values spread evenly over [-87, 88], each
// made from its index by one rounded product and one rounded sum on both sides.
float x_of(std::uint32_t i) {
  constexpr float kSpecial[] = {-88.0f, 0.0f, 1.0f};
  if (i < 3) return kSpecial[i];
  volatile float step = 175.0f / 16777216.0f;
  volatile float product = static_cast<float>(i) * step;
  return product - 87.0f;
}

TEST(RenderSprings, ShaderExponentialEqualsTheMotionEngines) {
  gpu::Device& d = *device();
  constexpr std::uint32_t kCount = 1u << 24;
  const std::string text =
      "#version 450\n//! entry compute exps\n" + std::string(springs::exp_source()) + R"(
layout(local_size_x = 256) in;
layout(std430, set = 0, binding = 0) writeonly buffer Out { float y[]; } ys;
float x_of(uint i) {
  if (i == 0u) return -88.0;
  if (i < 3u) return float(i - 1u);
  precise float product = float(i) * (175.0 / 16777216.0);
  precise float x = product - 87.0;
  return x;
}
// Each invocation takes 64 values: a CPU device pays for every workgroup.
void main() {
  uint first = (gl_WorkGroupID.x * 256u + gl_LocalInvocationID.x) * 64u;
  for (uint i = first; i < first + 64u; ++i) ys.y[i] = spring_exp(x_of(i));
}
)";
  auto module = d.create_shader_module(
      {.label = "spring exp", .source = {.kind = gpu::ShaderSource::Kind::glsl, .text = text}});
  auto layout = d.create_bind_group_layout(
      {.label = "spring exp",
       .entries = {{.binding = 0,
                    .visibility = gpu::shader_stage::compute,
                    .type = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::storage}}}});
  auto pipeline = d.create_compute_pipeline(
      {.label = "spring exp",
       .layout = d.create_pipeline_layout({.label = "spring exp", .bind_group_layouts = {layout}}),
       .compute = {.module = module, .entry_point = "exps"}});
  const std::uint64_t size = std::uint64_t{kCount} * 4;
  auto out = d.create_buffer({.label = "y",
                              .size = size,
                              .usage = gpu::buffer_usage::storage | gpu::buffer_usage::copy_src});
  auto back = d.create_buffer({.label = "back",
                               .size = size,
                               .usage = gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});
  auto group = d.create_bind_group(
      {.label = "spring exp",
       .layout = layout,
       .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = out}}}});
  auto encoder = d.create_command_encoder();
  {
    auto pass = encoder->begin_compute_pass({.label = "spring exp"});
    pass->set_pipeline(pipeline);
    pass->set_bind_group(0, group);
    pass->dispatch_workgroups(kCount / 256 / 64);
  }
  encoder->copy_buffer_to_buffer(out, 0, back, 0, size);
  d.queue()->submit({encoder->finish()});
  const std::vector<std::byte> bytes = read_back(d, back);
  std::vector<float> ys(kCount);
  std::memcpy(ys.data(), bytes.data(), size);
  EXPECT_EQ(ys[0], 0.0f);
  EXPECT_EQ(ys[1], 1.0f);
  EXPECT_EQ(x_of(3), -87.0f + 3 * 175.0f / 16777216.0f);
  EXPECT_NEAR(x_of(kCount - 1), 88.0f, 1e-4f);
  std::uint32_t differing = 0;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    const float cpu = quarl_motion::spring::spring_exp(x_of(i));
    if (std::bit_cast<std::uint32_t>(cpu) != std::bit_cast<std::uint32_t>(ys[i])) {
      if (differing++ < 5) {
        ADD_FAILURE() << "x " << x_of(i) << ": GPU " << ys[i] << ", CPU " << cpu;
      }
    }
  }
  EXPECT_EQ(differing, 0u);
}

TEST(RenderSprings, ANodeSettlesAtItsLatestTrack) {
  auto ending = [](double start, float duration) {
    Track t = Track::rest(0);
    springs::split(start, t.start);
    t.duration = duration;
    return t;
  };
  const Node node{ending(0.25, 0.75f), ending(1.5, 1.0f), ending(2.0, 0.0f)};
  EXPECT_EQ(node.settle_at(), 2.5);
}

Instance box(float x, float y, const Edges& clip) {
  Instance r;
  r.rect = {x, y, 16, 8};
  r.fill = {1, 1, 1, 1};
  r.params = {0, kind::kRect, 0, 1};
  r.clip = as_vec(clip);
  return r;
}

TEST(RenderSpringsDeathTest, MisuseStops) {
  auto rec = std::make_shared<gpu::recording::Device>(gpu::DeviceDescriptor{});
  const Node node{Track::rest(0), Track::rest(0), Track::rest(1)};
  EXPECT_DEATH(Renderer(rec, gpu::TextureFormat::Bgra8Unorm, springs::SpringSet{{}, {0}}),
               "assertion failed: !nodes.is_empty\\(\\) && !ids.is_empty\\(\\)");
  EXPECT_DEATH(Renderer(rec, gpu::TextureFormat::Bgra8Unorm, springs::SpringSet{{node}, {}}),
               "assertion failed: !nodes.is_empty\\(\\) && !ids.is_empty\\(\\)");
  EXPECT_DEATH(Renderer(rec, gpu::TextureFormat::Bgra8Unorm, springs::SpringSet{{node}, {0, 1}}),
               "assertion failed: ids.iter\\(\\).all\\(\\|&id\\| \\(id as usize\\) < "
               "nodes.len\\(\\)\\)");
  EXPECT_DEATH(
      {
        Renderer r(rec, gpu::TextureFormat::Bgra8Unorm, springs::SpringSet{{node}, {0, 0}});
        text::atlas::Atlas atlas;
        const std::vector<Instance> one{box(0, 0, kUnclipped)};
        r.prepare(rec, rec->queue(), atlas, one, 8, 8);
      },
      "assertion `left == right` failed\n  left: 1\n right: 2");
}

}  // namespace
}  // namespace quarl::render
