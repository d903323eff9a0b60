// Pixels and words the Vulkan backend's pipelines and passes leave, against values each test
// computes itself.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "gpu/recording.h"
#include "gpu/vulkan/draw.h"
#include "quarl_base/blake3.h"
#include "quarl_test/gpu/fixture.h"

#include "words.h"

namespace quarl::gpu {
namespace {

using quarl_test::gpu::device;
using Rgba = std::array<std::uint8_t, 4>;

// One module for most tests: a full-target triangle, attribute-driven triangles, instanced
// one-pixel quads and fragment colours from immediates, uniforms, storage lengths and overrides.

// The test shaders the build baked, by file name.
std::string baked(std::string_view name) {
  // The sources are compared by whole file name, extension included, and the first match is copied
  // out.
  for (const auto& s : vulkan::builtin::kSources) {
    if (s.name == name) return std::string(s.text);
  }
  // Records the failure and goes on, as an ASSERT cannot be used in a function that returns a
  // value. The caller gets an empty text, so a missing shader shows up here first.
  ADD_FAILURE() << "no baked " << name;
  return {};
}

// Made on first use and kept until the process ends, so the pipelines of many tests share one
// module. A test that needs a fresh one has to create it itself.
std::shared_ptr<ShaderModule> shaders() {
  static const auto kept = device()->create_shader_module({"draw", {.text = baked("draw.glsl")}});
  return kept;
}

// Holds the texture beside its view because both are needed: passes draw into the view, and read
// copies from the texture.
struct Target {
  std::shared_ptr<Texture> texture;
  std::shared_ptr<TextureView> view;
  std::uint32_t width, height;
};

// The copy_src usage is there for read, which copies the texture into a buffer; render_attachment
// is there for the passes.
Target target(std::uint32_t width, std::uint32_t height,
              TextureFormat format = TextureFormat::Rgba8Unorm) {
  auto texture = device()->create_texture(
      {.size = {width, height, 1},
       .format = format,
       .usage = texture_usage::render_attachment | texture_usage::copy_src});
  return {texture, texture->create_view({}), width, height};
}

// The target's texels, rows from the top, `bytes` each.
std::vector<std::byte> read(const Target& t, std::uint32_t bytes = 4) {
  Device& d = *device();
  // Rows of a texture copy are laid out at multiples of 256 bytes, so the width is rounded up.
  // Four texels of 4 bytes are 16 bytes and take 256; 65 texels are 260 bytes and take 512.
  const std::uint32_t row = (t.width * bytes + 255) / 256 * 256;
  auto buffer = d.create_buffer({.size = std::uint64_t{row} * t.height});
  auto encoder = d.create_command_encoder();
  encoder->copy_texture_to_buffer({t.texture}, {buffer, {.bytes_per_row = row}},
                                  {t.width, t.height, 1});
  // Submitted after the caller's own work on the same queue, so the copy sees the finished
  // drawing. The wait has to come before mapped_range, or the bytes might not be there yet.
  d.queue()->submit({encoder->finish()});
  EXPECT_EQ(d.poll({.wait = true}).status, PollStatus::queue_empty);
  std::vector<std::byte> out(std::size_t{t.width} * t.height * bytes);
  // Leaves out the padding at the end of each row, so the result is tightly packed and texel (x,
  // y) starts at (y * width + x) * bytes.
  for (std::uint32_t y = 0; y < t.height; ++y) {
    std::memcpy(out.data() + std::size_t{y} * t.width * bytes,
                buffer->mapped_range(std::uint64_t{y} * row, t.width * bytes).data(),
                t.width * bytes);
  }
  return out;
}

// Fits only formats of 4 bytes a texel, since it relies on read's default. The Rgba32Uint target
// is read directly with 16.
std::vector<Rgba> pixels(const Target& t) {
  auto bytes = read(t);
  std::vector<Rgba> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

Rgba rgba(double r, double g, double b, double a) {
  // Rounds to the nearest step: 0.25 is 63.75 and becomes 64, and 0.5 is 127.5 and becomes 128.
  // Values have to lie in 0 to 1, as nothing clamps them before the cast.
  auto q = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
  return {q(r), q(g), q(b), q(a)};
}

// Equal within one step of 8 bits.
::testing::AssertionResult near(const Rgba& got, const Rgba& want) {
  // Halves are where the GPU and rgba may round apart: 0.5 may come back as 127 or 128, and both
  // pass. One channel off by two fails the whole texel.
  for (int i = 0; i < 4; ++i) {
    if (std::abs(int(got[i]) - int(want[i])) > 1) {
      return ::testing::AssertionFailure()
             << "got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << ","
             << int(got[3]) << " want " << int(want[0]) << "," << int(want[1]) << ","
             << int(want[2]) << "," << int(want[3]);
    }
  }
  return ::testing::AssertionSuccess();
}

// The default clear is transparent black, so a pixel that no draw touched reads 0, 0, 0, 0 and
// stands out from the opaque colours most tests draw.
RenderPassDescriptor pass_into(const Target& t, Color clear = {0, 0, 0, 0},
                               LoadOp load = LoadOp::clear) {
  RenderPassDescriptor d;
  d.color_attachments.push_back(
      RenderPassColorAttachment{.view = t.view, .load = load, .clear_value = clear});
  return d;
}

// Sets no layout, so the pipeline derives one from its shaders. Tests change the returned
// descriptor, for example its layout, blend or vertex buffers, before they create the pipeline.
RenderPipelineDescriptor pipeline_of(std::string vertex, std::string fragment,
                                     TextureFormat format = TextureFormat::Rgba8Unorm) {
  RenderPipelineDescriptor d;
  d.vertex.module = shaders();
  d.vertex.entry_point = std::move(vertex);
  FragmentState f;
  f.module = shaders();
  f.entry_point = std::move(fragment);
  f.targets.push_back(ColorTargetState{.format = format});
  d.fragment = std::move(f);
  return d;
}

// Views the value's own bytes without copying, so the value must outlive the span. A C array is
// seen whole, since the reference keeps its type; a std::vector would give the bytes of its
// header, not of its elements.
std::span<const std::byte> as_bytes_of(const auto& value) {
  return {reinterpret_cast<const std::byte*>(&value), sizeof value};
}

// Does not wait for the GPU. Tests that look at the result wait in read or by polling the device.
void submit(const std::shared_ptr<CommandEncoder>& encoder) {
  device()->queue()->submit({encoder->finish()});
}

TEST(GpuDraw, FloatAndUintClears) {
  auto colour = target(4, 2);
  auto integer = target(2, 2, TextureFormat::Rgba32Uint);
  auto encoder = device()->create_command_encoder();
  // No draw is recorded, so the clear alone has to fill the target. The returned pass is dropped
  // at once, which puts its end before the next pass begins.
  encoder->begin_render_pass(pass_into(colour, {0.25, 0.5, 0.75, 1.0}));
  // An integer target takes the clear values as whole numbers. 70000 does not fit in 16 bits, so a
  // narrower path would return 4464 instead.
  encoder->begin_render_pass(pass_into(integer, {1, 2, 70000, 4}));
  submit(encoder);
  for (const Rgba& p : pixels(colour)) EXPECT_TRUE(near(p, rgba(0.25, 0.5, 0.75, 1.0)));
  auto words = read(integer, 16);
  // Looks at the first of the four texels only, four words of 4 bytes.
  std::uint32_t first[4];
  std::memcpy(first, words.data(), 16);
  EXPECT_EQ(first[0], 1u);
  EXPECT_EQ(first[1], 2u);
  EXPECT_EQ(first[2], 70000u);
  EXPECT_EQ(first[3], 4u);
}

// A triangle over the upper half of clip space (y > 0) fills the top rows; culling the back keeps
// counter-clockwise triangles and drops clockwise ones.
TEST(GpuDraw, ClipSpacePointsUpAndCullingKeepsCounterClockwise) {
  Device& d = *device();
  auto t = target(8, 8);
  auto desc = pipeline_of("attr", "immediate");
  desc.vertex.buffers.push_back(
      VertexBufferLayout{.array_stride = 8, .attributes = {{.format = VertexFormat::Float32x2}}});
  // The front face is left at its default. The first triangle, (-1, 0), (3, 0), (-1, 2), turns
  // counter-clockwise and its long edge passes through (1, 1), so it just covers the top half; the
  // second mirrors it downwards and turns clockwise.
  desc.primitive.cull_mode = Face::back;
  auto pipeline = d.create_render_pipeline(desc);
  // Counter-clockwise over the top half, clockwise over the bottom half.
  const float vertices[] = {-1, 0, 3, 0, -1, 2, -1, 0, 3, 0, -1, -2};
  auto vb = d.create_buffer({.size = sizeof vertices, .usage = buffer_usage::vertex});
  d.queue()->write_buffer(vb, 0, as_bytes_of(vertices));
  const float red[4] = {1, 0, 0, 1};
  auto encoder = d.create_command_encoder();
  {
    // The inner block ends the pass before submit finishes the encoder. The other tests use the
    // same shape.
    auto pass = encoder->begin_render_pass(pass_into(t));
    pass->set_pipeline(pipeline);
    pass->set_vertex_buffer(0, vb);
    pass->set_immediates(0, as_bytes_of(red));
    // Six vertices make both triangles in one draw, so only culling can keep the lower one out.
    pass->draw(6);
  }
  submit(encoder);
  auto p = pixels(t);
  // Rows are read from the top, so y below 4 is the half where clip space y is positive. A flipped
  // viewport would swap the halves.
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      EXPECT_TRUE(near(p[y * 8 + x], y < 4 ? rgba(1, 0, 0, 1) : rgba(0, 0, 0, 0))) << x << "," << y;
    }
  }
}

TEST(GpuDraw, ThousandInstancedQuadsFromANonZeroFirstInstance) {
  Device& d = *device();
  // 40 x 25 is 1000 pixels, one for each instance.
  auto t = target(40, 25);
  auto desc = pipeline_of("quads", "varying");
  desc.primitive.topology = PrimitiveTopology::triangle_strip;
  auto pipeline = d.create_render_pipeline(desc);
  auto encoder = d.create_command_encoder();
  {
    auto pass = encoder->begin_render_pass(pass_into(t));
    pass->set_pipeline(pipeline);
    // Four vertices of a strip form one quad, drawn 1000 times, with 5 as the first instance.
    pass->draw(4, 1000, 0, 5);
  }
  submit(encoder);
  auto p = pixels(t);
  // Pixel i must hold number i + 5, low byte in red and high byte in green. The last, i = 999, is
  // instance 1004 and reads 236, 3. Losing the first instance would shift the colours by five.
  for (std::uint32_t i = 0; i < 1000; ++i) {
    const std::uint32_t instance = i + 5;
    ASSERT_EQ(p[i], (Rgba{std::uint8_t(instance & 255), std::uint8_t(instance >> 8), 0, 255})) << i;
  }
}

TEST(GpuDraw, IndexedDrawReadsFromItsFirstIndexAfterTheBufferOffset) {
  Device& d = *device();
  auto t = target(4, 4);
  auto desc = pipeline_of("attr", "immediate");
  desc.vertex.buffers.push_back(
      VertexBufferLayout{.array_stride = 8, .attributes = {{.format = VertexFormat::Float32x2}}});
  auto pipeline = d.create_render_pipeline(desc);
  // Vertex 0 is degenerate; 1, 2, 3 cover the target.
  const float vertices[] = {0, 0, -1, -1, 3, -1, -1, 3};
  auto vb = d.create_buffer({.size = sizeof vertices});
  d.queue()->write_buffer(vb, 0, as_bytes_of(vertices));
  // 64 words of index 0 from byte 256, and the real triangle at index 10 (byte 296).
  std::vector<std::uint32_t> indices(64 + 64, 0);
  // The offset of 256 bytes skips 64 indices and the first index skips ten more. If either were
  // ignored, the draw would read three zeros, which is vertex 0 three times over and covers
  // nothing.
  indices[64 + 10] = 1;
  indices[64 + 11] = 2;
  indices[64 + 12] = 3;
  auto ib = d.create_buffer({.size = indices.size() * 4});
  d.queue()->write_buffer(ib, 0, std::as_bytes(std::span(indices)));
  const float green[4] = {0, 1, 0, 1};
  auto encoder = d.create_command_encoder();
  {
    auto pass = encoder->begin_render_pass(pass_into(t));
    pass->set_pipeline(pipeline);
    pass->set_vertex_buffer(0, vb);
    pass->set_index_buffer(ib, IndexFormat::uint32, 256);
    pass->set_immediates(0, as_bytes_of(green));
    // Three indices, one instance, starting at index 10 counted from the bound offset.
    pass->draw_indexed(3, 1, 10);
  }
  submit(encoder);
  for (const Rgba& p : pixels(t)) EXPECT_TRUE(near(p, rgba(0, 1, 0, 1)));
}

TEST(GpuDraw, OverAndAdditiveBlending) {
  Device& d = *device();
  struct Case {
    const char* name;
    BlendState blend;
    Rgba want;
  };
  // The source is not premultiplied: its colour is scaled by its alpha here. The same factors
  // serve the alpha channel, hence 0.5 * 0.5 + 1 * 0.5 = 0.75 for "over".
  const BlendComponent over{BlendFactor::src_alpha, BlendFactor::one_minus_src_alpha};
  const BlendComponent add{BlendFactor::one, BlendFactor::one};
  // Source (0.8, 0, 0, 0.5) over destination (0, 0, 0.4, 1).
  const Case cases[] = {
      {"over", {over, over}, rgba(0.4, 0, 0.2, 0.25 + 0.5)},
      {"additive", {add, add}, rgba(0.8, 0, 0.4, 1)},
  };
  for (const Case& c : cases) {
    auto t = target(2, 2);
    auto desc = pipeline_of("fill", "immediate");
    // A target slot is optional, hence the arrow; pipeline_of has filled slot 0.
    desc.fragment->targets[0]->blend = c.blend;
    auto pipeline = d.create_render_pipeline(desc);
    const float source[4] = {0.8f, 0, 0, 0.5f};
    auto encoder = d.create_command_encoder();
    {
      // The clear provides the destination colour. For "additive" the alpha sums to 0.5 + 1 = 1.5,
      // which an 8-bit normalized target holds as 1.
      auto pass = encoder->begin_render_pass(pass_into(t, {0, 0, 0.4, 1}));
      pass->set_pipeline(pipeline);
      pass->set_immediates(0, as_bytes_of(source));
      pass->draw(3);
    }
    submit(encoder);
    for (const Rgba& p : pixels(t)) EXPECT_TRUE(near(p, c.want)) << c.name;
  }
}

TEST(GpuDraw, DynamicOffsetsPickTheirColour) {
  Device& d = *device();
  auto t = target(4, 1);
  // The layout is spelled out instead of derived, because the dynamic offset is a choice of the
  // layout that the pipeline has to be told about.
  auto layout = d.create_bind_group_layout(
      {.entries = {{.binding = 0,
                    .visibility = shader_stage::fragment,
                    .type = BufferBindingLayout{.has_dynamic_offset = true}}}});
  auto desc = pipeline_of("fill", "uniform_color");
  desc.layout = d.create_pipeline_layout({.bind_group_layouts = {layout}});
  auto pipeline = d.create_render_pipeline(desc);
  // Two slots of 256 bytes, each with a 16-byte colour at its start. The spacing keeps the second
  // offset aligned for a uniform buffer.
  auto colours = d.create_buffer({.size = 512, .usage = buffer_usage::uniform});
  const float first[4] = {1, 0, 0, 1}, second[4] = {0, 0, 1, 1};
  d.queue()->write_buffer(colours, 0, as_bytes_of(first));
  d.queue()->write_buffer(colours, 256, as_bytes_of(second));
  // The binding covers 16 bytes from 0, and the dynamic offset is added to that: 0 reads red and
  // 256 reads blue.
  auto group =
      d.create_bind_group({.layout = layout, .entries = {{0, BufferBinding{colours, 0, 16}}}});
  auto encoder = d.create_command_encoder();
  {
    auto pass = encoder->begin_render_pass(pass_into(t));
    pass->set_pipeline(pipeline);
    const std::uint32_t left = 0, right = 256;
    // Each scissor keeps its draw to two of the four pixels. Between the draws the same group is
    // bound again with another offset, so the first draw has to keep the offset it was recorded
    // with.
    pass->set_scissor_rect(0, 0, 2, 1);
    pass->set_bind_group(0, group, std::span(&left, 1));
    pass->draw(3);
    pass->set_scissor_rect(2, 0, 2, 1);
    pass->set_bind_group(0, group, std::span(&right, 1));
    pass->draw(3);
  }
  submit(encoder);
  auto p = pixels(t);
  EXPECT_TRUE(near(p[0], rgba(1, 0, 0, 1)));
  EXPECT_TRUE(near(p[1], rgba(1, 0, 0, 1)));
  EXPECT_TRUE(near(p[2], rgba(0, 0, 1, 1)));
  EXPECT_TRUE(near(p[3], rgba(0, 0, 1, 1)));
}

// A derived layout, a storage array's length from the bound range, and overrides by name and
// by id.
TEST(GpuDraw, StorageLengthAndOverrides) {
  Device& d = *device();
  auto t = target(2, 2);
  // Made before the group, because the group takes its layout from this pipeline.
  auto pipeline = d.create_render_pipeline(pipeline_of("fill", "length"));
  // The head is 42 and the other ten words are zero.
  std::uint32_t words[11] = {42};
  // Larger than the range bound below, so the two lengths can be told apart: 44 bytes give (44 -
  // 4) / 4 = 10 words after the head, while the whole 64 would give 15.
  auto storage = d.create_buffer({.size = 64, .usage = buffer_usage::storage});
  d.queue()->write_buffer(storage, 0, as_bytes_of(words));
  // Bound 44 bytes from the start: the head and ten words.
  auto group = d.create_bind_group(
      {.layout = pipeline->bind_group_layout(0), .entries = {{0, BufferBinding{storage, 0, 44}}}});
  auto desc = pipeline_of("fill", "constant");
  // "red" is given twice and the later value has to win, so red comes out as 1 and not as 0.5. "8"
  // names an override by its id.
  desc.fragment->constants = {{"red", 0.5}, {"8", 128}, {"red", 1.0}};
  auto constant = d.create_render_pipeline(desc);
  auto other = target(2, 2);
  auto encoder = d.create_command_encoder();
  {
    auto pass = encoder->begin_render_pass(pass_into(t));
    pass->set_pipeline(pipeline);
    pass->set_bind_group(0, group);
    pass->draw(3);
  }
  {
    auto pass = encoder->begin_render_pass(pass_into(other));
    pass->set_pipeline(constant);
    pass->draw(3);
  }
  submit(encoder);
  // Red carries the array's length and green its head, compared exactly.
  EXPECT_EQ(pixels(t)[0], (Rgba{10, 42, 0, 255}));
  EXPECT_TRUE(near(pixels(other)[0], rgba(1, 128 / 255.0, 0, 1)));
}

TEST(GpuDraw, PointsAndAScissorPastTheTarget) {
  Device& d = *device();
  auto t = target(8, 4);
  auto points = pipeline_of("points", "immediate");
  points.primitive.topology = PrimitiveTopology::point_list;
  auto point_pipeline = d.create_render_pipeline(points);
  auto fill = d.create_render_pipeline(pipeline_of("fill", "immediate"));
  const float white[4] = {1, 1, 1, 1}, blue[4] = {0, 0, 1, 1};
  auto encoder = d.create_command_encoder();
  {
    auto pass = encoder->begin_render_pass(pass_into(t));
    pass->set_pipeline(fill);
    pass->set_immediates(0, as_bytes_of(blue));
    // Reaches far past the 8 x 4 target and has to be cut to it, which leaves columns 6 and 7 of
    // rows 2 and 3.
    pass->set_scissor_rect(6, 2, 1000, 1000);
    pass->draw(3);
    // The scissor stays in force within a pass. Without this line the points, which lie outside
    // the blue corner, would be cut away.
    pass->set_scissor_rect(0, 0, 8, 4);
    pass->set_pipeline(point_pipeline);
    // The colour is given again after the switch, as these two pipelines derive their layouts
    // separately.
    pass->set_immediates(0, as_bytes_of(white));
    pass->draw(3);
  }
  submit(encoder);
  auto p = pixels(t);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      // The blue corner and the three white pixels of row 1 do not overlap, so the order of these
      // two checks does not matter. Everything else must still hold the clear colour.
      Rgba want = rgba(0, 0, 0, 0);
      if (x >= 6 && y >= 2) want = rgba(0, 0, 1, 1);
      if (y == 1 && (x == 1 || x == 3 || x == 5)) want = rgba(1, 1, 1, 1);
      EXPECT_TRUE(near(p[y * 8 + x], want)) << x << "," << y;
    }
  }
}

TEST(GpuDraw, ImmediatesSurviveAPipelineSwitchWithinOneLayout) {
  Device& d = *device();
  auto t = target(2, 1);
  // Both pipelines are given this one layout, whose 16 bytes hold the colour's four floats.
  // Sharing it is what lets the immediates stay valid across the switch.
  auto layout = d.create_pipeline_layout({.immediate_size = 16});
  auto a = pipeline_of("fill", "immediate");
  a.layout = layout;
  auto b = a;
  // The descriptors differ in their label alone, and two separate pipelines are created from them.
  b.label = "second";
  auto first = d.create_render_pipeline(a);
  auto second = d.create_render_pipeline(b);
  const float green[4] = {0, 1, 0, 1};
  auto encoder = d.create_command_encoder();
  {
    auto pass = encoder->begin_render_pass(pass_into(t));
    pass->set_pipeline(first);
    pass->set_immediates(0, as_bytes_of(green));
    pass->set_scissor_rect(0, 0, 1, 1);
    pass->draw(3);
    // The immediates are deliberately not set again. The right pixel turns green only if the bytes
    // set under the first pipeline reach this draw.
    pass->set_pipeline(second);
    pass->set_scissor_rect(1, 0, 1, 1);
    pass->draw(3);
  }
  submit(encoder);
  for (const Rgba& p : pixels(t)) EXPECT_TRUE(near(p, rgba(0, 1, 0, 1)));
}

// Written in place between two draws of one pass, while the first draw's backings are still
// recorded: each draw sees its own bytes.
TEST(GpuDraw, BuffersRenamedBetweenDrawsOfOnePass) {
  Device& d = *device();
  auto t = target(2, 1);
  auto desc = pipeline_of("attr", "uniform_color");
  desc.vertex.buffers.push_back(
      VertexBufferLayout{.array_stride = 8, .attributes = {{.format = VertexFormat::Float32x2}}});
  auto pipeline = d.create_render_pipeline(desc);
  // Sixteen bytes hold one colour, and the 24 bytes of the next buffer hold three vertices of two
  // floats.
  auto colour = d.create_buffer({.size = 16, .usage = buffer_usage::uniform});
  auto vb = d.create_buffer({.size = 24, .usage = buffer_usage::vertex});
  // Triangles covering the left and then the right pixel.
  const float left[6] = {-1, -1, 0, -1, -1, 3}, right[6] = {0, -1, 2, -1, 0, 3};
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  // A write in place may be declined with false, and the rest of the test would then mean nothing,
  // hence ASSERT.
  ASSERT_TRUE(vulkan::write_in_place(colour, 0, as_bytes_of(red)));
  ASSERT_TRUE(vulkan::write_in_place(vb, 0, as_bytes_of(left)));
  auto group = d.create_bind_group(
      {.layout = pipeline->bind_group_layout(0), .entries = {{0, BufferBinding{colour}}}});
  auto encoder = d.create_command_encoder();
  {
    auto pass = encoder->begin_render_pass(pass_into(t));
    pass->set_pipeline(pipeline);
    pass->set_bind_group(0, group);
    pass->set_vertex_buffer(0, vb);
    pass->draw(3);
    // Taken after the first draw is recorded, so that the count below covers just the two writes
    // that follow.
    const auto swaps = vulkan::testing::swaps(d);
    // Nothing is bound again after these writes. The second draw has to find the new bytes through
    // the same group and vertex buffer, while the first keeps the old ones.
    ASSERT_TRUE(vulkan::write_in_place(colour, 0, as_bytes_of(blue)));
    ASSERT_TRUE(vulkan::write_in_place(vb, 0, as_bytes_of(right)));
    // One swap for each buffer: the recorded draw still needs the old bytes, so each write has to
    // move its buffer to another backing.
    EXPECT_EQ(vulkan::testing::swaps(d), swaps + 2);
    pass->draw(3);
  }
  submit(encoder);
  auto p = pixels(t);
  // If both draws read the final bytes, the left pixel would stay clear, because both triangles
  // would fall on the right one.
  EXPECT_TRUE(near(p[0], rgba(1, 0, 0, 1)));
  EXPECT_TRUE(near(p[1], rgba(0, 0, 1, 1)));
}

TEST(GpuDraw, TimestampsOfAPassBeginBeforeTheyEnd) {
  Device& d = *device();
  auto t = target(2, 2);
  auto set = d.create_query_set({.type = QueryType::timestamp, .count = 2});
  // Two timestamps of 8 bytes each.
  auto result = d.create_buffer({.size = 16, .usage = buffer_usage::query_resolve});
  auto fill = d.create_render_pipeline(pipeline_of("fill", "immediate"));
  auto encoder = d.create_command_encoder();
  {
    auto desc = pass_into(t);
    // Query 0 is written at the start of the pass and query 1 at its end.
    desc.timestamp_writes = PassTimestampWrites{set, 0, 1};
    auto pass = encoder->begin_render_pass(desc);
    pass->set_pipeline(fill);
    // No immediates are set here, as the colour is never looked at.
    pass->draw(3);
  }
  // Comes after the block, so the pass has ended and both queries are recorded before they are
  // resolved.
  encoder->resolve_query_set(set, 0, 2, result, 0);
  submit(encoder);
  ASSERT_EQ(d.poll({.wait = true}).status, PollStatus::queue_empty);
  std::uint64_t stamps[2];
  std::memcpy(stamps, result->mapped_range(0, 16).data(), 16);
  // A stamp that was never written would most likely read zero. The two may be equal, because a
  // short pass can begin and end within one tick.
  EXPECT_GT(stamps[0], 0u);
  EXPECT_LE(stamps[0], stamps[1]);
}

TEST(GpuCompute, WorkgroupsWriteTheirGlobalIdsWithAGroupBoundBeforeThePipeline) {
  Device& d = *device();
  auto module = d.create_shader_module({"ids", {.text = baked("ids.glsl")}});
  // Names no entry point, so the module's only compute entry is taken.
  auto pipeline = d.create_compute_pipeline({.compute = {.module = module}});
  // Room for 4096 words. The dispatch of 64 groups below must fill them all, which means 64 words
  // a group.
  auto ids = d.create_buffer({.size = 64 * 64 * 4, .usage = buffer_usage::storage});
  auto group = d.create_bind_group(
      {.layout = pipeline->bind_group_layout(0), .entries = {{0, BufferBinding{ids}}}});
  auto encoder = d.create_command_encoder();
  {
    auto pass = encoder->begin_compute_pass({});
    // Bound before any pipeline is set, so the pass has to keep the group until the dispatch.
    pass->set_bind_group(0, group);
    pass->set_pipeline(pipeline);
    // A count of zero runs nothing, and must not disturb the real dispatch that follows.
    pass->dispatch_workgroups(0, 1, 1);
    pass->dispatch_workgroups(64);
  }
  submit(encoder);
  ASSERT_EQ(d.poll({.wait = true}).status, PollStatus::queue_empty);
  // Each word holds its index plus one, so no expected value is zero and a word left at zero shows
  // up.
  for (std::uint32_t i = 0; i < 64 * 64; ++i) ASSERT_EQ(word(*ids, 4 * i), i + 1) << i;

  // A dispatch with a zero count leaves the buffer as it was.
  d.queue()->write_buffer(ids, 0, bytes_of(0u));
  // Word 0 was just set to 0, and a group that ran would turn it back into 1.
  auto nothing = d.create_command_encoder();
  {
    auto pass = nothing->begin_compute_pass({});
    pass->set_pipeline(pipeline);
    pass->set_bind_group(0, group);
    pass->dispatch_workgroups(1, 0, 1);
  }
  submit(nothing);
  ASSERT_EQ(d.poll({.wait = true}).status, PollStatus::queue_empty);
  EXPECT_EQ(word(*ids, 0), 0u);
}

}  // namespace
}  // namespace quarl::gpu

namespace quarl::gpu {
namespace {

// One text with three entries: the declaring lines name them, and the QUARL_ENTRY_ macro picks the
// branch. With one vertex entry and two fragment entries, a vertex stage may go unnamed but a
// fragment stage may not.
constexpr const char* kTwoFragments = R"(#version 450
//! entry vertex vs
//! entry fragment a
//! entry fragment b
layout(location = 0) out vec4 o;
void main() {
#ifdef QUARL_ENTRY_vs
  gl_Position = vec4(0.0);
#else
  o = vec4(1.0);
#endif
}
)";

// The entry a stage names, or the stage's only one; texts of the choice and of a passthrough
// module that does not read.
TEST(GpuShaderDeathTest, EntryChoiceAndItsTexts) {
  Device& d = *device();
  auto two = d.create_shader_module({"two", {.text = kTwoFragments}});
  EXPECT_TRUE(two->ready());
  EXPECT_TRUE(two->compilation_info().empty());
  RenderPipelineDescriptor nameless;
  // No entry is named in either stage. The vertex stage has just one to take, so it is the
  // fragment stage that fails.
  nameless.vertex.module = two;
  nameless.fragment = FragmentState{{.module = two}, {ColorTargetState{}}};
  // A death test runs its statement in a child process, so the device and this descriptor are
  // untouched afterwards and the next step can go on from them.
  EXPECT_DEATH(d.create_render_pipeline(nameless), "^pipeline: no single Fragment entry point\n");
  nameless.fragment->entry_point = "c";
  EXPECT_DEATH(d.create_render_pipeline(nameless), "^pipeline: no entry point c\n");
  nameless.fragment->entry_point = "a";
  // The label takes the place of the word "pipeline" at the head of the text.
  nameless.label = "named";
  nameless.fragment->constants = {{"nothing", 1}};
  EXPECT_DEATH(d.create_render_pipeline(nameless),
               "^named: a: overrides: no override named nothing\n");

  // The third line of the text as written is the one named, so whatever is put in front for the
  // entry must not shift the numbering.
  EXPECT_DEATH(d.create_shader_module(
                   {"bad", {.text = "#version 450\n//! entry vertex v\nvoid main() { x; }\n"}}),
               "^bad: v: GLSL: bad:3: error: 'x' : undeclared identifier");
  EXPECT_DEATH(d.create_shader_module({"w", {.kind = ShaderSource::Kind::wgsl}}),
               "^Quarl's Vulkan backend doesn't support shaders other than GLSL; no other GPU "
               "backend draws on this platform\n");
  EXPECT_DEATH(d.create_shader_module_passthrough({.other = "metallib"}),
               "doesn't support passthrough shaders other than SPIR-V;");

  // Creating the module does not stop the program, even though its first word is 1 and not the
  // SPIR-V magic number. The failure is kept in the module and comes out when a pipeline uses it.
  auto broken =
      d.create_shader_module_passthrough({.label = "broken",
                                          .spirv = std::vector<std::uint32_t>{1, 2, 3, 4, 5},
                                          .entries = {{"main"}}});
  EXPECT_FALSE(broken->ready());
  RenderPipelineDescriptor from_broken;
  from_broken.label = "label";
  from_broken.vertex.module = broken;
  // A layout is given because none can be derived from a precompiled module, as the last check of
  // this test shows.
  from_broken.layout = d.create_pipeline_layout({});
  EXPECT_DEATH(d.create_render_pipeline(from_broken),
               "^label: SPIR-V: magic 0x00000001, not 0x07230203\n");
  // Compiled here to get real SPIR-V. Entry 0 is the vertex entry, the first one declared.
  vulkan::Glsl glsl{
      .label = "v", .source = kTwoFragments, .entries = vulkan::declared_entries(kTwoFragments)};
  auto words = vulkan::compile_glsl(glsl, glsl.entries[0], false);
  ASSERT_TRUE(words.has_value());
  // The words contain one entry point, called main. Listing "b" as well makes the module not
  // ready, while listing main alone is fine.
  auto two_entries =
      d.create_shader_module_passthrough({.spirv = *words, .entries = {{"main"}, {"b"}}});
  EXPECT_FALSE(two_entries->ready());
  EXPECT_TRUE(
      d.create_shader_module_passthrough({.spirv = *words, .entries = {{"main"}}})->ready());
  from_broken.vertex.module = two_entries;
  EXPECT_DEATH(d.create_render_pipeline(from_broken), "^label: no single Vertex entry point\n");
  // Dropping the layout asks for a derived one, and that refusal is expected even though this
  // module has no usable entry.
  from_broken.layout = nullptr;
  EXPECT_DEATH(d.create_render_pipeline(from_broken),
               "doesn't support label: a layout derived from a precompiled module's entry points");
}

// Inside a scope of its kind a failed pipeline is the scope's error and an invalid pipeline, not
// the end of the program; the scope keeps the first error, and the pipeline stops a user.
TEST(GpuShaderDeathTest, AScopedFailureIsTheScopesError) {
  Device& d = *device();
  auto broken =
      d.create_shader_module_passthrough({.label = "broken",
                                          .spirv = std::vector<std::uint32_t>{1, 2, 3, 4, 5},
                                          .entries = {{"main"}}});
  RenderPipelineDescriptor from_broken;
  from_broken.label = "label";
  from_broken.vertex.module = broken;
  from_broken.layout = d.create_pipeline_layout({});
  // Validation is pushed first and internal on top. The failure is a validation error, so it has
  // to pass by the inner scope and reach the outer one.
  d.push_error_scope(ErrorFilter::validation);
  d.push_error_scope(ErrorFilter::internal);
  auto pipeline = d.create_render_pipeline(from_broken);
  from_broken.label = "second";
  // Fails in the same way under another label. The scope already holds an error, so this one is
  // dropped.
  d.create_render_pipeline(from_broken);
  // Scopes are popped in reverse order: the internal one first, which caught nothing, then the
  // validation one with the error labelled "label".
  EXPECT_EQ(d.pop_error_scope(), std::nullopt);
  EXPECT_EQ(d.pop_error_scope(),
            (Error{ErrorFilter::validation, "label: SPIR-V: magic 0x00000001, not 0x07230203"}));
  // A failed creation inside a scope gives an object, not null. It is the first use of that object
  // that stops the program.
  ASSERT_TRUE(pipeline);
  EXPECT_DEATH(pipeline->bind_group_layout(0), "^an invalid pipeline: its creation failed\n");
  // Out of the scopes the same failure stops the program again.
  EXPECT_DEATH(d.create_render_pipeline(from_broken),
               "^second: SPIR-V: magic 0x00000001, not 0x07230203\n");
  // Both scopes were popped above, so there is none left to pop.
  EXPECT_DEATH(d.pop_error_scope(), "^pop_error_scope without a pushed error scope\n");
}

// Every refusal and fatal text of layouts, groups, pipelines and passes.
// Textures, buffers and viewports past the device's limits stop the program with their sizes
// and the limit before Vulkan is asked for anything (the validation layer would name them).
TEST(GpuDrawDeathTest, ObjectsBeyondTheDevicesLimitsAreRefusedBeforeTheyAreMade) {
  Device& d = *device();
  const Limits& l = d.limits();
  const std::uint32_t side = l.max_texture_dimension_2d;
  // Returns a function, so that nothing is created until the death test calls it. Size and
  // dimension are copied because the parameters are gone by then.
  const auto texture = [&](Extent3d size, TextureDimension dimension) {
    return [&d, size, dimension] {
      d.create_texture({.size = size, .dimension = dimension, .usage = texture_usage::copy_dst});
    };
  };
  auto t = target(2, 2);
  // Records into an encoder that is never submitted: the check has to come while the viewport is
  // set. The target is held by reference and must outlive the rows.
  const auto viewport = [&](float w, float h) {
    return [&d, &t, w, h] {
      auto encoder = d.create_command_encoder();
      auto pass = encoder->begin_render_pass(pass_into(t));
      pass->set_viewport(0, 0, w, h, 0, 1);
    };
  };
  // Each row passes one limit by one and keeps its other sizes small, so the text can name only
  // that limit. The same third size counts as layers in a 2D texture and as depth in a 3D one.
  const struct {
    std::function<void()> make;
    std::string text;
  } rows[] = {
      {texture({side + 1, 100, 1}, TextureDimension::d2),
       fmt::format("a texture of {} x 100 is beyond the GPU's limit of {} texels a side", side + 1,
                   side)},
      {texture({1, side + 1, 1}, TextureDimension::d2),
       fmt::format("a texture of 1 x {} is beyond the GPU's limit of {} texels a side", side + 1,
                   side)},
      {texture({4, 4, l.max_texture_array_layers + 1}, TextureDimension::d2),
       fmt::format("a texture of {} layers is beyond the GPU's limit of {} layers",
                   l.max_texture_array_layers + 1, l.max_texture_array_layers)},
      {texture({l.max_texture_dimension_1d + 1, 1, 1}, TextureDimension::d1),
       fmt::format("a 1D texture of {} texels is beyond the GPU's limit of {}",
                   l.max_texture_dimension_1d + 1, l.max_texture_dimension_1d)},
      {texture({4, 4, l.max_texture_dimension_3d + 1}, TextureDimension::d3),
       fmt::format("a 3D texture of 4 x 4 x {} is beyond the GPU's limit of {} texels a side",
                   l.max_texture_dimension_3d + 1, l.max_texture_dimension_3d)},
      {[&] { d.create_buffer({.size = l.max_buffer_size + 1, .usage = buffer_usage::copy_dst}); },
       fmt::format("a buffer of {} bytes is beyond the GPU's limit of {} bytes",
                   l.max_buffer_size + 1, l.max_buffer_size)},
      {viewport(float(side) + 1, 100),
       fmt::format("a viewport of {} x 100 is beyond the GPU's limit of {} pixels a side", side + 1,
                   side)},
  };
  // The text is used as a regular expression, anchored at its start. A row whose message has
  // parentheses or other special characters would need them escaped.
  for (const auto& row : rows) EXPECT_DEATH(row.make(), "^" + row.text + "\n") << row.text;
  // At the limits nothing is refused.
  d.create_texture({.size = {side, 1, 1}, .usage = texture_usage::copy_dst});
  // Called directly, not in a death test, so a refusal at the limit would end the test program
  // itself.
  viewport(float(side), float(side))();
}

TEST(GpuDrawDeathTest, RefusalsAndFatalTexts) {
  Device& d = *device();
  // A refusal reads as this prefix, the thing refused and the advice. The anchor keeps anything
  // from being printed before it.
  const std::string refusal = "^Quarl's Vulkan backend doesn't support ";
  const std::string advice = "; no other GPU backend draws on this platform\n";
  auto buffer = d.create_buffer({.size = 64});
  auto uniform = d.create_bind_group_layout(
      {.entries = {
           {.binding = 0, .visibility = shader_stage::fragment, .type = BufferBindingLayout{}}}});
  auto dynamic = d.create_bind_group_layout(
      {.entries = {{.binding = 0,
                    .visibility = shader_stage::fragment,
                    .type = BufferBindingLayout{.has_dynamic_offset = true}}}});
  auto t = target(2, 2);
  auto fill = d.create_render_pipeline(pipeline_of("fill", "immediate"));
  // Gives each step a fresh pass into a valid target, so what fails is the step and not the setup.
  // Nothing is submitted.
  auto in_pass = [&](auto&& step) {
    auto encoder = d.create_command_encoder();
    auto pass = encoder->begin_render_pass(pass_into(t));
    step(*pass);
  };
  auto in_compute = [&](auto&& step) {
    auto encoder = d.create_command_encoder();
    auto pass = encoder->begin_compute_pass({});
    step(*pass);
  };
  EXPECT_DEATH(d.create_bind_group_layout(
                   {.entries = {{.binding = 0, .type = BufferBindingLayout{}, .count = 2}}}),
               refusal + "binding arrays" + advice);
  EXPECT_DEATH(d.create_bind_group_layout({.entries = {{.type = ExternalTextureBindingLayout{}}}}),
               refusal + "binding ExternalTexture" + advice);
  // The layout has one entry and the group brings none.
  EXPECT_DEATH(d.create_bind_group({.layout = uniform}),
               "^a bind group entry for every layout entry\n");
  EXPECT_DEATH(
      d.create_bind_group({.layout = uniform, .entries = {{0, OtherResource{"TextureViewArray"}}}}),
      refusal + "bind group resource TextureViewArray" + advice);
  // The offset of 96 alone is beyond the 64 bytes of the buffer.
  EXPECT_DEATH(
      d.create_bind_group({.layout = uniform, .entries = {{0, BufferBinding{buffer, 96}}}}),
      "^a binding past the end of a buffer\n");
  // The offset lies inside the buffer but the end does not: 32 + 64 is 96, past 64.
  EXPECT_DEATH(
      d.create_bind_group({.layout = uniform, .entries = {{0, BufferBinding{buffer, 32, 64}}}}),
      "^a binding past the end of a buffer\n");
  // A sampler where the layout wants a buffer. The shared pointer type is written out to pick the
  // right kind of resource.
  EXPECT_DEATH(
      d.create_bind_group(
          {.layout = uniform, .entries = {{0, std::shared_ptr<Sampler>(d.create_sampler({}))}}}),
      "^a buffer for a buffer binding\n");
  EXPECT_DEATH(fill->bind_group_layout(1), "^no bind group 1 in the pipeline's layout\n");
  // The parentheses are escaped because the text is matched as a regular expression.
  EXPECT_DEATH(d.create_pipeline_layout({.immediate_size = 4096}),
               refusal + "immediate data of 4096 bytes \\(at most 128\\)" + advice);

  // Eight real targets and an empty slot make nine: an empty slot counts towards the limit too.
  auto nine = pipeline_of("fill", "immediate");
  nine.fragment->targets.assign(8, ColorTargetState{});
  nine.fragment->targets.push_back(std::nullopt);
  EXPECT_DEATH(d.create_render_pipeline(nine), refusal + "more than eight color targets" + advice);
  auto depth = pipeline_of("fill", "immediate");
  depth.depth_stencil = DepthStencilState{};
  EXPECT_DEATH(d.create_render_pipeline(depth), refusal + "depth and stencil" + advice);
  auto float64 = pipeline_of("attr", "immediate");
  float64.vertex.buffers.push_back(
      VertexBufferLayout{.array_stride = 8, .attributes = {{.format = VertexFormat::Float64}}});
  EXPECT_DEATH(d.create_render_pipeline(float64), refusal + "vertex format Float64" + advice);

  // One encoder serves both checks, since each failing call happens in a child process.
  auto encoder = d.create_command_encoder();
  RenderPassDescriptor many;
  // Nine empty slots are enough: the count is refused whatever the slots hold.
  many.color_attachments.resize(9);
  EXPECT_DEATH(encoder->begin_render_pass(many),
               refusal + "more than eight color attachments" + advice);
  auto resolving = pass_into(t);
  resolving.color_attachments[0]->resolve_target = t.view;
  EXPECT_DEATH(encoder->begin_render_pass(resolving), refusal + "multisample resolves" + advice);

  struct Step {
    const char* text;
    std::function<void(RenderPass&)> step;
  };
  // Several steps pass null objects, so the refusal has to come before the arguments are used.
  const Step render_steps[] = {
      {"bind group 8", [&](RenderPass& p) { p.set_bind_group(8, nullptr); }},
      {"indirect draws", [&](RenderPass& p) { p.draw_indirect(buffer, 0); }},
      {"indirect draws", [&](RenderPass& p) { p.draw_indexed_indirect(buffer, 0); }},
      {"mesh shaders", [&](RenderPass& p) { p.draw_mesh_tasks(1, 1, 1); }},
      {"render bundles", [&](RenderPass& p) { p.execute_bundles(); }},
      {"timestamps", [&](RenderPass& p) { p.write_timestamp(nullptr, 0); }},
      {"occlusion queries", [&](RenderPass& p) { p.begin_occlusion_query(0); }},
      {"occlusion queries", [&](RenderPass& p) { p.end_occlusion_query(); }},
      {"query sets", [&](RenderPass& p) { p.begin_pipeline_statistics_query(nullptr, 0); }},
      {"query sets", [&](RenderPass& p) { p.end_pipeline_statistics_query(); }},
  };
  for (const Step& s : render_steps) {
    EXPECT_DEATH(in_pass(s.step), refusal + s.text + advice) << s.text;
  }
  EXPECT_DEATH(in_compute([&](ComputePass& p) { p.set_bind_group(9, nullptr); }),
               refusal + "bind group 9" + advice);
  EXPECT_DEATH(in_compute([&](ComputePass& p) { p.dispatch_workgroups_indirect(buffer, 0); }),
               refusal + "indirect dispatches" + advice);
  // The wording differs from the render pass, which says "timestamps" alone.
  EXPECT_DEATH(in_compute([&](ComputePass& p) { p.write_timestamp(nullptr, 0); }),
               refusal + "timestamps inside passes" + advice);
  EXPECT_DEATH(in_compute([&](ComputePass& p) { p.end_pipeline_statistics_query(); }),
               refusal + "query sets" + advice);

  // Foreign objects and a dynamic group without its offsets.
  recording::Device rec({});
  EXPECT_DEATH(in_pass([&](RenderPass& p) { p.set_pipeline(rec.create_render_pipeline({})); }),
               "^a Vulkan render pipeline\n");
  EXPECT_DEATH(in_compute([&](ComputePass& p) { p.set_pipeline(rec.create_compute_pipeline({})); }),
               "^a Vulkan compute pipeline\n");
  EXPECT_DEATH(in_pass([&](RenderPass& p) { p.set_bind_group(0, rec.create_bind_group({})); }),
               "^a Vulkan bind group\n");
  EXPECT_DEATH(d.create_pipeline_layout({.bind_group_layouts = {rec.create_bind_group_layout({})}}),
               "^a Vulkan bind group layout\n");
  auto with_dynamic = pipeline_of("fill", "uniform_color");
  with_dynamic.layout = d.create_pipeline_layout({.bind_group_layouts = {dynamic}});
  auto dynamic_pipeline = d.create_render_pipeline(with_dynamic);
  // Sixteen bytes from offset 0 of a 64-byte buffer, so dynamic offsets of up to 48 stay inside.
  auto group =
      d.create_bind_group({.layout = dynamic, .entries = {{0, BufferBinding{buffer, 0, 16}}}});
  // The group is bound without an offset although its layout asks for one. The text has to come by
  // the time of the draw.
  EXPECT_DEATH(in_pass([&](RenderPass& p) {
                 p.set_pipeline(dynamic_pipeline);
                 p.set_bind_group(0, group);
                 p.draw(3);
               }),
               "^a dynamic offset for every dynamic binding\n");
  // The dynamic offset is added to the binding: 64 + 16 is 80, past the buffer's 64 bytes, though
  // the binding on its own fits.
  const std::uint32_t past = 64;
  EXPECT_DEATH(in_pass([&](RenderPass& p) {
                 p.set_pipeline(dynamic_pipeline);
                 p.set_bind_group(0, group, std::span(&past, 1));
                 p.draw(3);
               }),
               "^a binding past the end of a buffer\n");
}

}  // namespace
}  // namespace quarl::gpu

namespace quarl::gpu {
namespace {

TEST(GpuBuiltin, TheSwitchesOfBuiltIns) {
  struct Case {
    const char* disable;
    const char* capture;
    bool on;
  };
  // Only certain spellings disable: "1", "true", "TRUE" and "yes" do, while "True", "0" and "no"
  // leave the built-ins on. A capture directory turns them off without the other variable.
  const Case cases[] = {
      {nullptr, nullptr, true}, {"1", nullptr, false},   {"true", nullptr, false},
      {"TRUE", nullptr, false}, {"yes", nullptr, false}, {"True", nullptr, true},
      {"0", nullptr, true},     {"no", nullptr, true},   {nullptr, "/tmp", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(vulkan::builtin::enabled_by(c.disable, c.capture), c.on)
        << (c.disable ? c.disable : "-") << " " << (c.capture ? c.capture : "-");
  }
}

// The same draw with every entry baked and with every entry compiled at run time.
TEST(GpuBuiltin, BakedEntriesCompileNothingAtRunTimeAndDrawTheSame) {
  Device& d = *device();
  auto draw_once = [&] {
    // A new module for each run instead of the one from shaders(), so that each run has to obtain
    // its entries under the switch as it stands then.
    auto module = d.create_shader_module({"draw", {.text = baked("draw.glsl")}});
    RenderPipelineDescriptor desc;
    desc.vertex.module = module;
    desc.vertex.entry_point = "quads";
    desc.primitive.topology = PrimitiveTopology::triangle_strip;
    desc.fragment =
        FragmentState{{.module = module, .entry_point = "varying"}, {ColorTargetState{}}};
    auto pipeline = d.create_render_pipeline(desc);
    auto points = pipeline_of("points", "immediate");
    // pipeline_of has put the shared module into both stages. Both are replaced, or the points
    // would bypass the module under test.
    points.vertex.module = points.fragment->module = module;
    points.primitive.topology = PrimitiveTopology::point_list;
    auto point_pipeline = d.create_render_pipeline(points);
    auto t = target(40, 25);
    auto encoder = d.create_command_encoder();
    {
      auto pass = encoder->begin_render_pass(pass_into(t));
      pass->set_pipeline(pipeline);
      pass->draw(4, 1000, 0, 5);
      const float white[4] = {1, 1, 1, 1};
      pass->set_pipeline(point_pipeline);
      pass->set_immediates(0, as_bytes_of(white));
      pass->draw(3);
    }
    submit(encoder);
    return pixels(t);
  };
  // The settings are shared beyond this test, so the switch has to be put back before it ends.
  Settings& s = quarl_test::gpu::settings();
  s.set_builtins(true);
  // The counter runs on across tests, so only its change since this point means anything.
  const auto before = s.runtime_compiles.load();
  const auto baked_pixels = draw_once();
  // The baked run must add nothing to the counter. An entry that is not baked would be compiled
  // here and raise it.
  EXPECT_EQ(s.runtime_compiles.load(), before);
  s.set_builtins(false);
  const auto compiled_pixels = draw_once();
  EXPECT_GT(s.runtime_compiles.load(), before);
  // Reached even when a check above fails, because EXPECT carries on where ASSERT would return and
  // leave the switch off for later tests.
  s.set_builtins(true);
  // Compared exactly, without the one step that near allows, as both runs should draw from the
  // same shaders.
  EXPECT_EQ(baked_pixels, compiled_pixels);
}

TEST(GpuBuiltin, TwoCapturesWriteTheSameBytes) {
  const std::string source = baked("ids.glsl");
  vulkan::Glsl glsl{.label = "ids", .source = source, .entries = vulkan::declared_entries(source)};
  // The hash covers the source text as it stands, and it goes into the key that names the captured
  // files.
  glsl.hash = quarl::blake3(std::as_bytes(std::span(source)));
  auto words = vulkan::compile_glsl(glsl, glsl.entries[0], false);
  ASSERT_TRUE(words.has_value());
  const std::string key = vulkan::builtin::key(glsl.hash, ShaderStage::compute, "ids", false, {});
  // Arrays and not string literals, because mkdtemp writes the real name over the final X
  // characters.
  char first[] = "/tmp/capture-XXXXXX", second[] = "/tmp/capture-XXXXXX";
  ASSERT_TRUE(::mkdtemp(first) && ::mkdtemp(second));
  for (const char* dir : {first, second}) {
    // Capturing twice into one directory has to leave the same files with the same contents. If
    // the second capture appended instead, the length of the .spv file below would be wrong.
    for (int twice = 0; twice < 2; ++twice) {
      vulkan::builtin::capture(dir, source, glsl.hash, glsl.entries[0], key, *words);
    }
  }
  // The map sorts by file name, so the order in which a directory lists its files does not matter.
  auto contents = [](const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(file.path(), std::ios::binary);
      out[file.path().filename()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return out;
  };
  const auto a = contents(first);
  EXPECT_EQ(a, contents(second));
  // The count is fixed as well, so an extra file fails the test even when both directories have
  // it.
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(a.at(key + ".glsl"), source);
  EXPECT_EQ(a.at(key + ".row"), "    (\"" + key + "\", \"Compute\", \"ids\"),\n");
  // A SPIR-V word takes 4 bytes.
  EXPECT_EQ(a.at(key + ".spv").size(), words->size() * 4);
  std::filesystem::remove_all(first);
  std::filesystem::remove_all(second);
}

}  // namespace
}  // namespace quarl::gpu
