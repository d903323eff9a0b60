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
using quarl_test::gpu::from_half;

// Reads a whole buffer back after the submitted work.
std::vector<std::byte> read_back(gpu::Device& d, const std::shared_ptr<gpu::Buffer>& buffer) {
  // The callback can only have run by the time poll returns because poll is asked to wait, so this
  // must come after the submit that fills the buffer. The bytes are copied out while the range is
  // still mapped, and the unmap lets the caller use the same buffer as a copy target again, as the
  // frame loop below does.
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
  // The step is exact (175 over a power of two) and so is the index as a float below 2^24, so the
  // product is the first rounding. Volatile keeps it a separate rounded float: fused with the
  // subtraction it would round once, and x would no longer match the shader's precise arithmetic
  // in its last bits.
  volatile float step = 175.0f / 16777216.0f;
  volatile float product = static_cast<float>(i) * step;
  return product - 87.0f;
}

// Both sides rebuild x from the index rather than passing it over, so the CPU and GLSL versions of
// x_of have to change together. The shader's early cases give -88, 0 and 1 for indices 0, 1 and 2,
// the same as kSpecial.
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
  // The shader writes a storage buffer that can't be mapped; the results are copied into this
  // second one for the CPU to read.
  auto back = d.create_buffer({.label = "back",
                               .size = size,
                               .usage = gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});
  auto group = d.create_bind_group(
      {.label = "spring exp",
       .layout = layout,
       .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = out}}}});
  auto encoder = d.create_command_encoder();
  {
    // The block drops the pass before the copy is recorded on the same encoder.
    auto pass = encoder->begin_compute_pass({.label = "spring exp"});
    pass->set_pipeline(pipeline);
    pass->set_bind_group(0, group);
    // 2^24 / 256 / 64 = 1024 workgroups; each has 256 invocations writing 64 values, so the
    // outputs are covered exactly once. The divisors must stay equal to the shader's local size
    // and loop length.
    pass->dispatch_workgroups(kCount / 256 / 64);
  }
  encoder->copy_buffer_to_buffer(out, 0, back, 0, size);
  d.queue()->submit({encoder->finish()});
  const std::vector<std::byte> bytes = read_back(d, back);
  std::vector<float> ys(kCount);
  std::memcpy(ys.data(), bytes.data(), size);
  // e^-88 is about 6e-39, below the smallest normal float, and the exponential is expected to give
  // plain zero there. The spread values start at -87, where the result (about 1.6e-38) is still
  // normal.
  EXPECT_EQ(ys[0], 0.0f);
  EXPECT_EQ(ys[1], 1.0f);
  EXPECT_EQ(x_of(3), -87.0f + 3 * 175.0f / 16777216.0f);
  EXPECT_NEAR(x_of(kCount - 1), 88.0f, 1e-4f);
  std::uint32_t differing = 0;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    const float cpu = quarl_motion::spring::spring_exp(x_of(i));
    // Bits are compared instead of values, so 0 and -0 count as different and equal NaN patterns
    // as the same.
    if (std::bit_cast<std::uint32_t>(cpu) != std::bit_cast<std::uint32_t>(ys[i])) {
      // The first five differences are printed, the rest just counted, since a broken exponential
      // could differ at millions of values.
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
  // The ends are 0.25 + 0.75 = 1, 1.5 + 1 = 2.5 and 2 + 0 = 2. The track that starts last isn't
  // the one that ends last, so taking the latest start would fail here.
  EXPECT_EQ(node.settle_at(), 2.5);
}

// The frame's alpha channel, one float per pixel.
struct SpringFrame {
  std::uint32_t width, height;
  std::vector<float> alpha;
  float at(std::uint32_t x, std::uint32_t y) const { return alpha[y * width + x]; }
  // The alpha-weighted mean of the pixel centres along a row or a column.
  float row_centre(std::uint32_t y) const {
    // A box covering 4.25 to 20.25 has 0.75 of pixel 4, 15 full pixels and 0.25 of pixel 20, which
    // gives 196 / 16 = 12.25, its true centre. A uniform alpha cancels out. A row without any
    // alpha divides zero by zero, so the caller must choose one that crosses a box.
    double sum = 0, moment = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      sum += at(x, y);
      moment += (x + 0.5) * at(x, y);
    }
    return static_cast<float>(moment / sum);
  }
  float column_centre(std::uint32_t x, std::uint32_t y0, std::uint32_t y1) const {
    // The rows are limited to y0 up to but not including y1 because the boxes of different bands
    // share columns.
    double sum = 0, moment = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      sum += at(x, y);
      moment += (y + 0.5) * at(x, y);
    }
    return static_cast<float>(moment / sum);
  }
};

Instance box(float x, float y, const Edges& clip) {
  Instance r;
  // 16 x 8 in opaque white, so the alpha read from the frame is the one its spring gives it, and
  // the centre lies at x + 8, y + 4.
  r.rect = {x, y, 16, 8};
  r.fill = {1, 1, 1, 1};
  r.params = {0, kind::kRect, 0, 1};
  r.clip = as_vec(clip);
  return r;
}

TEST(RenderSprings, RecordsSitWhereTheMotionEnginePutsThem) {
  namespace ms = quarl_motion::spring;
  const std::shared_ptr<gpu::Device>& d = device();
  constexpr std::uint32_t kW = 64, kH = 128, kBand = 32;
  constexpr double kStart = 3.25;
  const ms::Spring branches[] = {ms::Spring(0.4f, 0.3f), ms::Spring(0.4f, 0.0f),
                                 ms::Spring(0.4f, -0.5f)};
  springs::SpringSet set;
  std::vector<Instance> records;
  for (std::uint32_t i = 0; i < 3; ++i) {
    // The tracks are x offset, y offset and alpha, in that order, and their values must match the
    // sample calls below.
    set.nodes.push_back(Node{Track::of(branches[i], 0, 0, 24, kStart, 5),
                             Track::of(branches[i], 0, 0, 6, kStart, 5),
                             Track::of(branches[i], 0.25f, 0, 0.875f, kStart, 5)});
    // ids runs parallel to the records: entry i names the node that moves record i. Several
    // records may share a node, as the fourth does with the first.
    set.ids.push_back(i);
    records.push_back(box(4, 4.0f + kBand * i, kUnclipped));
  }
  // Moved out of its clip, which stays where it is.
  set.ids.push_back(0);
  records.push_back(box(4, 4.0f + kBand * 3, {0, 0, 16, kH}));
  Renderer renderer(d, gpu::TextureFormat::Rgba16Float, set);
  text::atlas::Atlas atlas;
  Offscreen target = Offscreen::with_format(*d, kW, kH, gpu::TextureFormat::Rgba16Float);
  for (const double after : {-0.5, 0.05, 0.12, 0.25, 0.6}) {
    SCOPED_TRACE(after);
    // Spring time is absolute, on the same clock as kStart: 0.12 after the start is 3.37. The
    // records are the same for each frame; the time alone moves them.
    renderer.set_spring_time(kStart + after);
    auto encoder = d->create_command_encoder();
    renderer.prepare(d, d->queue(), atlas, records, kW, kH);
    renderer.draw(*encoder, target.view, gpu::TextureFormat::Rgba16Float, {0, 0, 0, 0});
    target.copy_to(*encoder, target.readback);
    renderer.submit(*d->queue(), *encoder);
    const std::vector<std::byte> bytes = read_back(*d, target.readback);
    SpringFrame frame{kW, kH, std::vector<float>(kW * kH)};
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        std::uint16_t half;
        // A texel is four half floats, 8 bytes, with alpha in bytes 6 and 7. Rows are found by
        // bytes_per_row, which may be larger than 64 * 8.
        std::memcpy(&half, bytes.data() + y * target.bytes_per_row + x * 8 + 6, 2);
        frame.alpha[y * kW + x] = from_half(half);
      }
    }
    // Before its start a spring holds its starting values, so the frame at -0.5 is compared with
    // the sample at time 0: no offset and alpha 0.25.
    const float t = static_cast<float>(std::max(after, 0.0));
    for (std::uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const float dx = branches[i].sample(0, 0, 24, t).value;
      const float dy = branches[i].sample(0, 0, 6, t).value;
      const float alpha = branches[i].sample(0.25f, 0, 0.875f, t).value;
      // The box starts 4 into its band and is 8 tall, so its centre is at 8 + dy. Truncating to a
      // whole pixel stays well inside the box, where coverage is full and alpha can be compared
      // directly.
      const std::uint32_t mid_y = static_cast<std::uint32_t>(kBand * i + 8 + dy);
      const std::uint32_t mid_x = static_cast<std::uint32_t>(12 + dx);
      EXPECT_NEAR(frame.at(mid_x, mid_y), alpha, 1.0 / 255);
      EXPECT_NEAR(frame.row_centre(mid_y), 12 + dx, 1.0 / 64);
      EXPECT_NEAR(frame.column_centre(mid_x, kBand * i, kBand * (i + 1)), kBand * i + 8 + dy,
                  1.0 / 64);
    }
    // The clipped record keeps only what lies left of x = 16.
    const float dx = branches[0].sample(0, 0, 24, t).value;
    const float alpha = branches[0].sample(0.25f, 0, 0.875f, t).value;
    double row = 0;
    const std::uint32_t mid_y =
        static_cast<std::uint32_t>(kBand * 3 + 8 + branches[0].sample(0, 0, 6, t).value);
    for (std::uint32_t x = 0; x < kW; ++x) row += frame.at(x, mid_y);
    // With no offset the box spans 4 to 20 and the clip leaves 12 pixels, so the row sums to 12 *
    // 0.25 = 3. From an offset of 12 on nothing is left. A clip that moved along with the record
    // would keep the 12 pixels throughout.
    EXPECT_NEAR(row, std::clamp(16.0f - (4 + dx), 0.0f, 16.0f) * alpha, 0.05);
  }
}

TEST(RenderSpringsDeathTest, MisuseStops) {
  auto rec = std::make_shared<gpu::recording::Device>(gpu::DeviceDescriptor{});
  const Node node{Track::rest(0), Track::rest(0), Track::rest(1)};
  EXPECT_DEATH(Renderer(rec, gpu::TextureFormat::Bgra8Unorm, springs::SpringSet{{}, {0}}),
               "assertion failed: !nodes.is_empty\\(\\) && !ids.is_empty\\(\\)");
  EXPECT_DEATH(Renderer(rec, gpu::TextureFormat::Bgra8Unorm, springs::SpringSet{{node}, {}}),
               "assertion failed: !nodes.is_empty\\(\\) && !ids.is_empty\\(\\)");
  // With one node the valid id is 0, so id 1 is refused.
  EXPECT_DEATH(Renderer(rec, gpu::TextureFormat::Bgra8Unorm, springs::SpringSet{{node}, {0, 1}}),
               "assertion failed: ids.iter\\(\\).all\\(\\|&id\\| \\(id as usize\\) < "
               "nodes.len\\(\\)\\)");
  // The constructor accepts this set, since ids may repeat. The mismatch shows in prepare, where
  // one record (left) meets two ids (right).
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
