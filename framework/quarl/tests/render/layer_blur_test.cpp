// The layer blur: its tap tables and reductions on the CPU, its uniform writes on the recording
// backend, and its pixels on lavapipe against a double-precision Gaussian of the same content,
// zero-extended beyond the used extent.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blur_reference.h"
#include "gpu/recording.h"
#include "quarl_staging/staging.h"
#include "quarl_test/gpu/fixture.h"
#include "recorded_frames.h"
#include "render/layer_blur/layer_blur.h"
#include "render/renderer.h"

namespace quarl::render::layer_blur_tests {
namespace {

using layer_blur::Block;
using layer_blur::Tap;

// Each side of the kernel is read by sampling between texels with linear filtering, so one tap
// covers two of them. At sigma 1 texels 1 and 2 weigh about 0.242 and 0.054, which makes one tap
// of 0.296 at 1 + 0.054 / 0.296 = 1.1824. Texel 3 is the last and has no partner, so its tap sits
// exactly at 3.0.
TEST(RenderLayerBlur, TapTablesPairTexels) {
  struct Case {
    float sigma;
    std::vector<Tap> want;
  };
  const std::vector<Case> cases = {
      {1, {{0, 0.39905f}, {1.1824f, 0.29604f}, {3.0f, 0.00443f}}},
      {2, {{0, 0.19968f}, {1.4073f, 0.29732f}, {3.2942f, 0.09185f}, {5.2018f, 0.01099f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("sigma {}", c.sigma));
    const auto got = layer_blur::taps(c.sigma, 1);
    ASSERT_EQ(got.size(), c.want.size());
    // The centre tap is sampled once and the others once on either side, hence the doubling below:
    // for sigma 1, 0.39905 + 2 x (0.29604 + 0.00443) is 1 within rounding. A sum off 1 would
    // brighten or darken whatever is blurred.
    double sum = got[0].weight;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].offset, c.want[i].offset, 5e-5) << i;
      EXPECT_NEAR(got[i].weight, c.want[i].weight, 5e-6) << i;
      if (i > 0) sum += 2 * got[i].weight;
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
}

// A small sigma runs two Gaussian passes at full size. A larger one runs four: reduce, blur along
// both axes, and return to full size. The tap count follows the real ratio of the extents, not the
// nominal divisor: 5 texels reduced to 1 give 24 / 5 = 4.8, three sigmas reach 15 texels, and the
// centre plus 8 taps makes 9, where a ratio of 8 would give 6.
TEST(RenderLayerBlur, LargeRadiiReduceFirst) {
  struct Case {
    std::string name;
    float sigma;
    std::array<float, 2> extent;
    std::size_t passes;
    // Reduced extent, and the tap count of the Gaussian passes.
    std::array<float, 2> reduced;
    float taps;
  };
  const std::vector<Case> cases = {
      {"sigma 3 stays at full size", 3, {100, 100}, 2, {100, 100}, 6},
      {"sigma 6 on 100 texels halves them", 6, {100, 100}, 4, {50, 50}, 6},
      {"sigma 64 on a multiple of 8 reduces by 8", 64, {64, 128}, 4, {8, 16}, 13},
      {"5 texels at d 8 become one", 24, {5, 5}, 4, {1, 1}, 9},
      {"sigma 0.001 copies", 0.001f, {30, 20}, 2, {30, 20}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto b = layer_blur::blocks(c.extent, c.sigma);
    ASSERT_EQ(b.size(), c.passes);
    // With four passes b[0] is the reduction, so the first Gaussian block moves to b[1].
    const Block& gauss = c.passes == 2 ? b[0] : b[1];
    EXPECT_EQ(gauss.config[0], c.reduced[0]);
    EXPECT_EQ(gauss.config[1], c.reduced[1]);
    EXPECT_EQ(gauss.config[3], c.taps);
    if (c.passes == 4) {
      // The fourth entry is taken from the block itself, so this line pins only the first three.
      EXPECT_EQ(b[0].config, (std::array<float, 4>{c.extent[0], c.extent[1], 2, b[0].config[3]}));
      EXPECT_EQ(b[0].mapping[0], c.extent[0] / c.reduced[0]);
      EXPECT_EQ(b[3].config[2], 3);
      // The last pass maps the other way from the first: 100 texels halved give 2 in b[0] and 50 /
      // 100 = 0.5 here.
      EXPECT_FLOAT_EQ(b[3].mapping[0], c.reduced[0] / c.extent[0]);
      EXPECT_EQ(b[2].config[2], 1);
    }
    // Entries from the tap count on are zero.
    for (std::size_t t = static_cast<std::size_t>(gauss.config[3]); t < layer_blur::kMaxTaps; ++t) {
      ASSERT_EQ(gauss.taps[t], (std::array<float, 4>{})) << t;
    }
  }
  EXPECT_EQ(layer_blur::taps(0.001f, 1).size(), 1u);
  EXPECT_EQ(layer_blur::taps(0.001f, 1)[0].weight, 1.0f);
  // sigma 6 over a ratio of 2: s = 2.9686, n = 9.
  const auto six = layer_blur::taps(6, 2);
  EXPECT_EQ(six.size(), 6u);
  EXPECT_EQ(layer_blur::taps(64, 8).size(), 13u);
}

// Counts the uniform blocks copied in the log from line `from` on. The copy's logged ending tells
// a block from the other staged uploads, so it must change along with the size of the block.
std::size_t block_writes(const std::vector<std::string>& log, std::size_t from) {
  return static_cast<std::size_t>(std::count_if(log.begin() + from, log.end(), [](const auto& l) {
    return l.find("copy_buffer_to_buffer") != std::string::npos && l.ends_with(" 0 2080");
  }));
}

// The scratch remembers what it last wrote, so every expectation below depends on the calls before
// it and the order can't be changed freely.
TEST(RenderLayerBlur, PrepareWritesOnlyWhatChanged) {
  auto device = std::make_shared<gpu::recording::Device>(gpu::DeviceDescriptor{});
  quarl_staging::Staging staging(device, device->queue());
  layer_blur::Pipeline pipeline(*device);
  auto layer = device->create_texture(
      {.size = {128, 64, 1},
       .format = gpu::TextureFormat::Rgba16Float,
       .usage = gpu::texture_usage::texture_binding | gpu::texture_usage::render_attachment});
  auto scratch = pipeline.scratch(*device, layer);
  // Returns the number of blocks one prepare wrote. `made` is the expected result of prepare, true
  // only for the call that has to create something: the first four-pass sigma, 9. Sigma 12
  // rewrites its four blocks but reuses what is there.
  auto writes = [&](std::array<float, 2> extent, bool plus, float sigma, bool made = false) {
    const std::size_t from = device->log().size();
    EXPECT_EQ(scratch.prepare(*device, pipeline, staging, extent, plus, sigma), made);
    staging.submit();
    return block_writes(device->log(), from);
  };
  EXPECT_EQ(writes({100, 40}, false, 2), 2u);
  EXPECT_EQ(writes({100, 40}, false, 2), 0u);
  EXPECT_EQ(writes({100, 40}, true, 2), 2u);
  EXPECT_EQ(writes({100, 40}, true, 9, true), 4u);
  EXPECT_EQ(writes({100, 40}, true, 9), 0u);
  EXPECT_EQ(writes({100, 40}, true, 12), 4u);
  // Below the floor and at it are the same σ.
  EXPECT_EQ(writes({100, 40}, true, 0.0001f), 2u);
  EXPECT_EQ(writes({100, 40}, true, 0.001f), 0u);
  // Forgetting drops the record of what was written, not the textures: the same arguments write
  // both blocks again while prepare still reports nothing made.
  scratch.forget();
  EXPECT_EQ(writes({100, 40}, true, 0.001f), 2u);
  // The cost of two textures of the layer's size at 8 bytes a texel, 131072 bytes.
  EXPECT_EQ(scratch.cost(), 2u * 128 * 64 * 8);
}

Instance blurred_group(float blur, bool plus = false) {
  return Instance::begin_layer({20, 20, 30, 20}, kUnclipped,
                               {.opacity = 1, .blur = blur, .plus_lighter = plus});
}

Instance box() {
  Instance r;
  r.rect = {20, 20, 30, 20};
  r.fill = {0.5f, 0, 0, 1};
  r.params = {0, kind::kRect, 0, 1};
  r.clip = as_vec(kUnclipped);
  return r;
}

Instance scope_end() {
  Instance r;
  r.params.y = kind::kScopeEnd;
  return r;
}

TEST(RenderLayerBlur, BlurredLayersRunTheirPassesAndSurviveALostBelt) {
  RecordedFrames f;
  // Draws one blurred group holding one box and returns the log lines of that frame. The renderer
  // is shared by all calls, so what it retains carries over from frame to frame.
  auto frame = [&](float blur) {
    const std::vector<Instance> list{blurred_group(blur), box(), scope_end()};
    return f.record(list, 64, 64);
  };
  auto passes = [](const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(), [](const auto& l) {
      return l.find("begin_render_pass 1 layer gaussian axis") != std::string::npos;
    });
  };
  const auto first = frame(2);
  EXPECT_EQ(passes(first), 2);
  EXPECT_EQ(block_writes(first, 0), 2u);
  const auto stats = f.renderer.layer_stats();
  // The group's own contents and two Gaussian passes; the pass over the frame isn't counted. The
  // allocations are the layer's texture and its scratch.
  EXPECT_EQ(stats.passes, 3u);
  EXPECT_EQ(stats.allocations, 2u);
  EXPECT_EQ(stats.bytes, 2u * 64 * 64 * 8);
  EXPECT_EQ(block_writes(frame(2), 0), 0u);

  // Sigma 6 grows the group by 18 pixels a side instead of 6. Its 32-pixel box becomes 68 wide,
  // past the 64-pixel step, so the old texture no longer fits. Allocations add up over frames: 2
  // before and 3 here.
  const auto reduced = frame(6);
  EXPECT_EQ(passes(reduced), 4);
  EXPECT_EQ(block_writes(reduced, 0), 4u);
  EXPECT_EQ(f.renderer.layer_stats().passes, 5u);
  // A larger target, its scratch and the scratch's reduced texture.
  EXPECT_EQ(f.renderer.layer_stats().allocations, 5u);

  // A frame whose chunks never come back: the next one writes every block again.
  const std::vector<Instance> list{blurred_group(6), box(), scope_end()};
  // The frame is spelled out step by step because the maps have to be lost after the submit and
  // before the submission finishes.
  f.renderer.prepare(f.device, f.device->queue(), f.atlas, list, 64, 64);
  auto encoder = f.device->create_command_encoder();
  f.renderer.draw(*encoder, f.target->create_view({}), gpu::TextureFormat::Rgba8UnormSrgb,
                  {0, 0, 0, 1});
  f.renderer.submit(*f.device->queue(), *encoder);
  f.device->lose_maps();
  f.device->finish(f.device->last_submitted());
  // Without a chunk really lost, the next check would mean nothing: an unchanged blur writes no
  // blocks at all.
  ASSERT_GT(f.renderer.uploads().staging->lost(), 0u);
  EXPECT_EQ(block_writes(frame(6), 0), 4u);

  // Back to no blur: the scratch goes.
  EXPECT_EQ(passes(frame(0)), 0);
  // Either outcome passes, a layer that draws in place without a target or a target without a
  // scratch. The first operand also keeps an empty target from being read.
  EXPECT_FALSE(f.renderer.layers().targets.at(0).has_value() &&
               f.renderer.layers().targets.at(0)->scratch.has_value());
}

// --- pixels on lavapipe -------------------------------------------------------------------

using quarl_test::gpu::device;
using quarl_test::gpu::from_half;
using Image = std::vector<float>;  // rows of RGBA

// `w` and `h` are the used extent, not the texture's size, since the reference takes everything
// outside its input as zero.
Image gaussian_of(const Image& in, std::uint32_t w, std::uint32_t h, float sigma) {
  return blur_reference::run(fmt::format("gaussian {} {} {}", w, h, sigma), in);
}

// Texel values exact in half precision.
float exact(float v) { return std::round(v * 64) / 64; }

std::vector<std::uint16_t> halves(const Image& image) {
  std::vector<std::uint16_t> out(image.size());
  for (std::size_t i = 0; i < image.size(); ++i) out[i] = to_half(image[i]);
  return out;
}

// The texture's texels after `sigma`'s passes over `image` (the texture's size; texels beyond
// `extent` hold what the image holds there).
Image blurred(const Image& image, std::uint32_t w, std::uint32_t h, std::array<float, 2> extent,
              bool plus, float sigma) {
  const auto& d = device();
  auto texture = d->create_texture(
      {.label = "blurred layer",
       .size = {w, h, 1},
       .format = gpu::TextureFormat::Rgba16Float,
       .usage = gpu::texture_usage::texture_binding | gpu::texture_usage::render_attachment |
                gpu::texture_usage::copy_dst | gpu::texture_usage::copy_src});
  const auto texels = halves(image);
  d->queue()->write_texture({.texture = texture}, std::as_bytes(std::span(texels)),
                            {.bytes_per_row = w * 8}, {w, h, 1});
  layer_blur::Pipeline pipeline(*d);
  auto scratch = pipeline.scratch(*d, texture);
  quarl_staging::Staging staging(d, d->queue());
  scratch.prepare(*d, pipeline, staging, extent, plus, sigma);
  // Rows in a texture-to-buffer copy must start at multiples of 256 bytes. A row of 64 texels
  // takes 512 and stays; 65 texels would take 520 and be padded to 768.
  const std::uint32_t row = (w * 8 + 255) / 256 * 256;
  auto readback =
      d->create_buffer({.label = "blur readback",
                        .size = std::uint64_t{row} * h,
                        .usage = gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});
  auto encoder = d->create_command_encoder();
  // The staged uniform blocks have to be copied in this encoder ahead of the passes that read
  // them, and staging is told of the submission only once it has been made. The blur ends in the
  // texture it started from, which is what gets copied out.
  staging.flush(*encoder);
  pipeline.encode(*encoder, scratch, texture->create_view({}));
  encoder->copy_texture_to_buffer(
      {.texture = texture}, {.buffer = readback, .layout = {.bytes_per_row = row}}, {w, h, 1});
  d->queue()->submit({encoder->finish()});
  staging.submitted();
  bool mapped = false;
  readback->map_async(gpu::MapMode::read, 0, readback->size(), [&] { mapped = true; });
  // The callback that sets `mapped` runs while polling, so the buffer can't be read before this
  // returns.
  d->poll({.wait = true});
  EXPECT_TRUE(mapped);
  Image out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    auto bytes = readback->mapped_range(std::uint64_t{y} * row, w * 8);
    for (std::uint32_t i = 0; i < w * 4; ++i) {
      std::uint16_t half;
      std::memcpy(&half, bytes.data() + i * 2, 2);
      out[std::size_t{y} * w * 4 + i] = from_half(half);
    }
  }
  readback->unmap();
  return out;
}

// Content reaching the used extent's edges is blurred exactly at full resolution; a reduced blur
// is measured as layers use it, with its content ceil(3 sigma) inside the extent.
TEST(RenderLayerBlurPixels, MatchesAGaussianOfTheUsedExtent) {
  struct Case {
    std::string name;
    float sigma;
    bool plus;
    std::uint32_t w, h;
    std::array<std::uint32_t, 2> content;
    std::uint32_t margin;
    float tolerance;
  };
  const std::vector<Case> cases = {
      {"sigma 1", 1, false, 64, 64, {41, 27}, 0, 1.0f / 255},
      {"sigma 2", 2, false, 64, 64, {41, 27}, 0, 1.0f / 255},
      {"sigma 6, reduced by 2", 6, false, 128, 128, {50, 37}, 18, 0.01f},
      {"sigma 64, reduced by 8", 64, false, 448, 448, {40, 20}, 192, 0.01f},
      {"plus-lighter above 1 blurs from 1", 2, true, 64, 64, {41, 27}, 0, 1.0f / 255},
  };
  // One fixed-seed generator serves all cases in turn, so adding or reordering a case changes the
  // colours of those after it.
  std::mt19937 random(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t m = c.margin;
    // The margin lies on both sides: sigma 6 with 50 x 37 content and 18 around it uses 86 x 73 of
    // the 128 x 128 texture.
    const std::uint32_t ew = c.content[0] + 2 * m, eh = c.content[1] + 2 * m;
    // Rectangles, a one-texel line and a dot in the content; beyond the used extent, bright
    // garbage.
    Image image(std::size_t{c.w} * c.h * 4, 7.0f);
    Image inside(std::size_t{ew} * eh * 4, 0.0f);
    // Plus-lighter content goes up to 3 so that its clamp to 1 has something to cut.
    const float scale = c.plus ? 3.0f : 1.0f;
    // Fills a rectangle given in content coordinates with one random colour, cut at the content's
    // edge. Later rectangles replace earlier ones rather than blend.
    auto paint = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
      std::array<float, 4> colour;
      for (auto& v : colour) v = exact(std::uniform_real_distribution<float>(0, scale)(random));
      for (std::uint32_t y = m + y0; y < m + std::min(y1, c.content[1]); ++y) {
        for (std::uint32_t x = m + x0; x < m + std::min(x1, c.content[0]); ++x) {
          for (int k = 0; k < 4; ++k) inside[(std::size_t{y} * ew + x) * 4 + k] = colour[k];
        }
      }
    };
    const std::uint32_t cw = c.content[0], ch = c.content[1];
    paint(0, 0, cw / 3, ch / 2);
    paint(cw / 4, ch / 3, cw, ch);
    paint(cw / 2, 0, cw / 2 + 1, ch);
    paint(cw - 3, 2, cw - 2, 3);
    // Copied texel by texel because the rows differ in length, `ew` texels in `inside` and the
    // full texture width in `image`.
    for (std::uint32_t y = 0; y < eh; ++y) {
      for (std::uint32_t x = 0; x < ew; ++x) {
        for (int k = 0; k < 4; ++k) {
          image[(std::size_t{y} * c.w + x) * 4 + k] = inside[(std::size_t{y} * ew + x) * 4 + k];
        }
      }
    }
    Image source = inside;
    // The reference knows nothing of plus-lighter, so it is handed content already clamped.
    if (c.plus) {
      for (float& v : source) v = std::min(v, 1.0f);
    }
    const Image want = gaussian_of(source, ew, eh, c.sigma);
    ASSERT_EQ(want.size(), inside.size());
    const Image got = blurred(image, c.w, c.h, {float(ew), float(eh)}, c.plus, c.sigma);
    int bad = 0;
    float worst = 0;
    for (std::uint32_t y = 0; y < c.h; ++y) {
      for (std::uint32_t x = 0; x < c.w; ++x) {
        for (int k = 0; k < 4; ++k) {
          const float g = got[(std::size_t{y} * c.w + x) * 4 + k];
          // Texels beyond the used extent are checked too: the passes must leave zero where the
          // texture held 7.
          const bool in = x < ew && y < eh;
          const float e = in ? want[(std::size_t{y} * ew + x) * 4 + k] : 0.0f;
          const float off = std::fabs(g - e);
          worst = std::max(worst, off);
          // The allowance is absolute plus a thousandth of the expected value, about 0.0044 for
          // 0.5 at 1/255. Every texel channel past it is counted, but only the first five are
          // printed.
          if (off > c.tolerance + 1e-3f * std::fabs(e) && ++bad <= 5) {
            ADD_FAILURE() << "texel " << x << "," << y << " channel " << k << ": got " << g
                          << ", want " << e;
          }
        }
      }
    }
    EXPECT_EQ(bad, 0) << "worst " << worst;
  }
}

}  // namespace
}  // namespace quarl::render::layer_blur_tests
