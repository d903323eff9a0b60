// Frame preparation and the frame pass on the recording backend: which record writes reach the
// instance buffer, how it grows, the texture runs, the globals, and the draws of the frame pass.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/recording.h"
#include "recorded_frames.h"
#include "render/renderer.h"

namespace quarl::render {
namespace {

namespace rec = gpu::recording;

// A write into the instance buffer: first record and record count.
struct Write {
  // Both are counted in records, not bytes, so {10, 61} covers records 10 to 70.
  std::uint64_t first, count;
  friend bool operator==(const Write&, const Write&) = default;
};

// Pulls each run of digits out of a log line, in order, including those inside names: "buffer12"
// yields 12. Callers pick values by position, so they rely on the order in which the recording
// backend prints a command's arguments. A sign is skipped, and a number too large for 64 bits
// comes out as 0.
std::vector<std::uint64_t> numbers(const std::string& line) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < line.size();) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(line.data() + i, line.data() + line.size(), v);
    out.push_back(v);
    // from_chars stops at the first character that is not a digit, so the scan goes on from there
    // and a number of several digits is read once.
    i = end - line.data();
  }
  return out;
}

// The index goes into the rectangle's x, so the records of one list differ from each other, while
// record i is the same in lists of different lengths. The tests that grow and shrink the list
// depend on that shared prefix.
Instance record(float i) {
  Instance r;
  r.rect = {i, 1, 2, 3};
  r.fill = {0.5f, 0, 0, 1};
  r.params = {0, kind::kRect, 0, 1};
  r.clip = as_vec(kUnclipped);
  return r;
}

std::vector<Instance> records(std::size_t n) {
  std::vector<Instance> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(record(static_cast<float>(i)));
  return out;
}

// A renderer on the recording device, with helpers that turn its log back into writes. Frames on
// one Bench share the renderer's state, so what a frame is expected to write depends on the frames
// before it.
struct Bench : RecordedFrames {
  // Prepares, draws and submits a frame; answers the log lines it made.
  std::vector<std::string> frame(std::span<const Instance> list, std::uint32_t w = 64,
                                 std::uint32_t h = 64) {
    // This is the base class's record, which hides the free function of that name in here.
    return record(list, w, h);
  }

  // The id the recording backend gave the uniform buffer (P + 16 bytes): its line's number.
  std::uint64_t uniforms_id() const {
    // The whole log is searched, not one frame's lines, because the buffer was made together with
    // the renderer. Ids are line numbers counted from 1, hence the + 1.
    const auto log = device->log();
    const std::string made = fmt::format("create_buffer {}", renderer.projection_offset() + 16);
    return std::find(log.begin(), log.end(), made) - log.begin() + 1;
  }

  // Buffer copies go into the uniform buffer or the instance buffer.
  std::vector<Write> writes(const std::vector<std::string>& lines) const {
    const std::string uniforms = fmt::format(" buffer{} ", uniforms_id());
    std::vector<Write> out;
    for (const auto& l : lines) {
      const auto at = l.find("copy_buffer_to_buffer");
      // The command's name is 21 characters long, so starting at 22 steps past the space before
      // the source buffer. Only the destination can then match, as the pattern begins with a
      // space.
      if (at == std::string::npos || l.find(uniforms, at + 22) != std::string::npos) continue;
      const auto n = numbers(l.substr(at));
      // The numbers are source id, source offset, destination id, destination offset and size. A
      // record takes 128 bytes: offset 64000 with size 128 is {500, 1}.
      out.push_back({n[3] / 128, n[4] / 128});
    }
    return out;
  }
};

// Each frame is compared with the one before it, so the order of the edits matters: an edit made
// for one expectation is already in the buffer by the next.
TEST(RenderPrepare, WritesOnlyChangedRecordsInMergedSpans) {
  Bench b;
  auto list = records(1000);
  EXPECT_EQ(b.writes(b.frame(list)), (std::vector<Write>{{0, 1000}}));
  EXPECT_EQ(b.renderer.instance_capacity(), 1024u);
  const auto runs = b.renderer.texture_runs();
  EXPECT_TRUE(b.writes(b.frame(list)).empty());

  // A new fill colour changes neither kind nor page, so the texture runs stay as they were.
  list[500].fill.y = 1;
  auto lines = b.frame(list);
  EXPECT_EQ(b.writes(lines), (std::vector<Write>{{500, 1}}));
  EXPECT_EQ(b.renderer.texture_runs(), runs);
  EXPECT_TRUE(b.renderer.uploads().plan_valid);

  // Records 11 to 69 are unchanged but go along: one span of 70 - 10 + 1 = 61 records takes the
  // place of two copies.
  list[10].fill.y = 1;
  list[70].fill.y = 1;
  EXPECT_EQ(b.writes(b.frame(list)), (std::vector<Write>{{10, 61}}));
  // Here 189 unchanged records lie between the two, too many to carry along, so two writes are
  // made.
  list[10].fill.z = 1;
  list[200].fill.z = 1;
  EXPECT_EQ(b.writes(b.frame(list)), (std::vector<Write>{{10, 1}, {200, 1}}));
}

TEST(RenderPrepare, GrowsToAPowerOfTwoAndShrinksWithoutWriting) {
  Bench b;
  b.frame(records(100));
  EXPECT_EQ(b.renderer.instance_capacity(), 256u);
  // The first 100 records equal those of the frame before, yet all 300 are written: the larger
  // buffer starts without them.
  EXPECT_EQ(b.writes(b.frame(records(300))), (std::vector<Write>{{0, 300}}));
  EXPECT_EQ(b.renderer.instance_capacity(), 512u);
  // The shorter list is a prefix of what the buffer already holds, so only the count and the runs
  // change.
  auto lines = b.frame(records(100));
  EXPECT_TRUE(b.writes(lines).empty());
  EXPECT_EQ(b.renderer.instance_count(), 100u);
  EXPECT_EQ(b.renderer.texture_runs(), (std::vector<upload::TextureRun>{{0, 100, 0, 0}}));
  // The frame pass draws the 100 records in one run.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const auto& l) { return l.ends_with("pass draw 4 100 0 0"); }),
            lines.end());
}

// 1.28 MB of records go in pieces of at most the largest chunk the belt keeps, so a frame that
// changes them all again reuses the chunks of the frame before.
TEST(RenderPrepare, ALargeWriteReusesItsChunksNextFrame) {
  Bench b;
  auto list = records(10000);
  // 8192 records of 128 bytes are 1,048,576 bytes; the remaining 10000 - 8192 = 1808 make the
  // second piece.
  EXPECT_EQ(b.writes(b.frame(list)), (std::vector<Write>{{0, 8192}, {8192, 1808}}));
  // Every record has to change, or the second frame would need less staging space and prove
  // nothing about reuse.
  for (auto& r : list) r.fill.y = 1;
  const auto lines = b.frame(list);
  EXPECT_EQ(b.writes(lines), (std::vector<Write>{{0, 8192}, {8192, 1808}}));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) { return l.starts_with("create_buffer"); }),
            0);
}

TEST(RenderPrepare, GlyphPagesMakeTheirOwnRuns) {
  Bench b;
  // The atlas starts with a page of its own, so these become pages 1 and 2, with 40 and 41 rows
  // written.
  for (int k = 0; k < 2; ++k) {
    text::atlas::Page page;
    page.pixels = std::make_unique<std::uint8_t[]>(std::size_t{text::atlas::kPageSize} *
                                                   text::atlas::kPageSize);
    page.created = 100 + k;
    page.written_rows = 40 + k;
    b.atlas.pages().push_back(std::move(page));
  }
  auto list = records(6);
  // The page sits in a different parameter for each kind: the third for a glyph, the first for an
  // image.
  auto as_glyph = [](Instance& r, float page) { r.params = {0, kind::kGlyph, page, 1}; };
  auto as_image = [](Instance& r, float page) { r.params = {page, kind::kImage, 0, 0}; };
  as_image(list[1], 1);
  as_glyph(list[2], 0);
  as_image(list[3], 1);
  as_glyph(list[4], 0);
  auto lines = b.frame(list);
  EXPECT_EQ(b.renderer.glyph_page_count(), 2u);
  // A run's second number is one past its last record. Record 1 needs image page 1 and opens a
  // run; the glyphs and images after it agree on their pages, and the plain rectangle at 5 needs
  // none, so all stay in it.
  EXPECT_EQ(b.renderer.texture_runs(),
            (std::vector<upload::TextureRun>{{0, 1, 0, 0}, {1, 6, 0, 1}}));
  // On its first frame each page went up as far as images were written on it; the first page,
  // with none, not at all.
  const auto uploads = [](const std::vector<std::string>& lines, std::string_view extent) {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
      return l.find("copy_buffer_to_texture") != std::string::npos && l.ends_with(extent);
    });
  };
  EXPECT_EQ(uploads(lines, "2048x40x1"), 1);
  EXPECT_EQ(uploads(lines, "2048x41x1"), 1);
  // Every upload's extent ends in "x1", so this counts them all and shows that no other page went
  // up.
  EXPECT_EQ(uploads(lines, "x1"), 2);
  const std::uint64_t epoch = b.renderer.binding_epoch();

  as_glyph(list[4], 2);
  b.frame(list);
  EXPECT_EQ(b.renderer.texture_runs(),
            (std::vector<upload::TextureRun>{{0, 1, 0, 0}, {1, 4, 0, 1}, {4, 6, 1, 1}}));
  EXPECT_EQ(b.renderer.binding_epoch(), epoch);

  // Dirty rows alone go up afterwards.
  b.atlas.pages()[2].dirty = text::atlas::Rows{10, 13};
  lines = b.frame(list);
  EXPECT_EQ(uploads(lines, "2048x3x1"), 1);
  EXPECT_EQ(uploads(lines, "x1"), 1);

  // With their changed columns, only that rectangle.
  b.atlas.pages()[1].dirty = text::atlas::Rows{20, 24};
  b.atlas.pages()[1].dirty_columns = text::atlas::Rows{100, 140};
  lines = b.frame(list);
  // The leading space makes 40 the whole width, 140 - 100, where "40x4x1" alone would also match a
  // width of 140.
  EXPECT_EQ(uploads(lines, " 40x4x1"), 1);
  EXPECT_EQ(uploads(lines, "x1"), 1);
}

// After the belt loses a chunk, the next frame uploads every row of every atlas page (a lost chunk
// may have held any), every record and both globals; the frame after it writes only what changed.
TEST(RenderPrepare, ALostChunkUploadsEverythingAgain) {
  Bench b;
  text::atlas::Page page;
  page.pixels = std::make_unique<std::uint8_t[]>(std::size_t{text::atlas::kPageSize} *
                                                 text::atlas::kPageSize);
  page.created = 7;
  page.written_rows = text::atlas::kPageSize;
  b.atlas.pages().push_back(std::move(page));
  auto list = records(300);
  list[5].params = {0, kind::kGlyph, 1, 1};
  auto whole_pages = [](const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(), [](const auto& l) {
      return l.find("copy_buffer_to_texture") != std::string::npos && l.ends_with("2048x2048x1");
    });
  };
  auto uniform_writes = [&](const std::vector<std::string>& lines) {
    const std::string into = fmt::format(" buffer{} ", b.uniforms_id());
    return std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
      const auto at = l.find("copy_buffer_to_buffer");
      return at != std::string::npos && l.find(into, at) != std::string::npos;
    });
  };
  EXPECT_EQ(whole_pages(b.frame(list)), 1);
  EXPECT_TRUE(b.writes(b.frame(list)).empty());

  // A frame whose chunks never come back.
  list[40].fill.x = 0.25f;
  // The frame is recorded by hand so that lose_maps falls between the submit and its completion,
  // which is when the chunks would come back.
  b.renderer.prepare(b.device, b.device->queue(), b.atlas, list, 64, 64);
  auto encoder = b.device->create_command_encoder();
  b.renderer.draw(*encoder, b.target->create_view({}), gpu::TextureFormat::Rgba8UnormSrgb,
                  {0, 0, 0, 1});
  b.renderer.submit(*b.device->queue(), *encoder);
  b.device->lose_maps();
  b.device->finish(b.device->last_submitted());
  // Without a lost chunk the expectations below would be testing an ordinary frame.
  ASSERT_GT(b.renderer.uploads().staging->lost(), 0u);

  auto lines = b.frame(list);
  EXPECT_EQ(b.writes(lines), (std::vector<Write>{{0, 300}}));
  // Page 0 goes up whole too, although no image was ever written on it and the first frame skipped
  // it.
  EXPECT_EQ(whole_pages(lines), 2);
  EXPECT_EQ(uniform_writes(lines), 2);
  EXPECT_EQ(b.renderer.texture_runs(),
            (std::vector<upload::TextureRun>{{0, 5, 0, 0}, {5, 300, 1, 0}}));

  // A single record now makes a single write, so the loss is made good once and not on every later
  // frame.
  list[41].fill.x = 0.25f;
  lines = b.frame(list);
  EXPECT_EQ(b.writes(lines), (std::vector<Write>{{41, 1}}));
  EXPECT_EQ(whole_pages(lines), 0);
  EXPECT_EQ(uniform_writes(lines), 0);
}

TEST(RenderPrepare, GlobalsAreWrittenOnlyWhenTheyChange) {
  Bench b;
  auto uniform_writes = [&](const std::vector<std::string>& lines) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    const auto log = b.device->log();
    // The uniform buffer is the one made P + 16 bytes long.
    const std::string made = fmt::format("create_buffer {}", b.renderer.projection_offset() + 16);
    const std::size_t id = std::find(log.begin(), log.end(), made) - log.begin() + 1;
    const std::string into = fmt::format(" buffer{} ", id);
    for (const auto& l : lines) {
      const auto at = l.find("copy_buffer_to_buffer");
      if (at == std::string::npos || l.find(into, at) == std::string::npos) continue;
      const auto n = numbers(l.substr(at));
      // Offset and size stay in bytes here, unlike in Bench::writes.
      out.emplace_back(n[3], n[4]);
    }
    return out;
  };
  const auto list = records(3);
  EXPECT_EQ(uniform_writes(b.frame(list)),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 8}, {16, 16}}));
  EXPECT_TRUE(uniform_writes(b.frame(list)).empty());
  // A new frame width rewrites the 8 bytes at offset 0; the 16 bytes at offset 16 do not depend on
  // it.
  EXPECT_EQ(uniform_writes(b.frame(list, 80, 64)),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 8}}));
}

TEST(RenderPrepare, AnEmptyListClearsTheTargetAndDrawsNothing) {
  Bench b;
  auto lines = b.frame({});
  EXPECT_TRUE(b.renderer.texture_runs().empty());
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const auto& l) { return l.find("begin_render_pass 1") != std::string::npos; }),
            1);
  // The pass itself does the clearing, so it must begin even when there is nothing to draw.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) { return l.find("pass draw") != std::string::npos; }),
            0);
}

TEST(RenderCreate, ProjectionSitsAtTheUniformAlignment) {
  for (const std::uint32_t alignment : {256u, 16u}) {
    gpu::Limits limits = gpu::table_limits();
    limits.min_uniform_buffer_offset_alignment = alignment;
    auto device = std::make_shared<rec::Device>(gpu::DeviceDescriptor{.required_limits = limits});
    Renderer r(device, gpu::TextureFormat::Bgra8Unorm);
    // The other globals end at byte 32, and the projection takes the next multiple of the
    // alignment: 32 when that is 16, 256 when it is 256.
    EXPECT_EQ(r.projection_offset(), alignment == 256 ? 256u : 32u);
    EXPECT_EQ(r.uniforms()->size(), r.projection_offset() + 16);
    EXPECT_TRUE(r.srgb_blend());
  }
}

TEST(RenderCreate, SetFormatThereAndBackReusesThePipeline) {
  auto device = std::make_shared<rec::Device>(gpu::DeviceDescriptor{});
  Renderer r(device, gpu::TextureFormat::Bgra8Unorm);
  const auto first = r.pipeline();
  r.set_format(*device, gpu::TextureFormat::Bgra8Unorm);
  EXPECT_EQ(r.pipeline(), first);
  r.set_format(*device, gpu::TextureFormat::Rgba8UnormSrgb);
  // An sRGB target is blended in linear space by the GPU, so the flag is set only for the plain
  // format.
  EXPECT_FALSE(r.srgb_blend());
  const auto second = r.pipeline();
  const std::size_t made = device->log().size();
  r.set_format(*device, gpu::TextureFormat::Bgra8Unorm);
  EXPECT_EQ(r.pipeline(), first);
  EXPECT_TRUE(r.srgb_blend());
  // The list holds the pipelines set aside, not the one in use, so after switching back only the
  // sRGB one is in it.
  ASSERT_EQ(r.format_pipelines().size(), 1u);
  EXPECT_EQ(r.format_pipelines()[0].second, second);
  // An unchanged log length shows that switching back created nothing on the device.
  EXPECT_EQ(device->log().size(), made);
}

TEST(RenderCreateDeathTest, DrawingIntoAFormatWithoutItsPipelineStops) {
  // The statement runs in a child process, so the Bench is built inside it and the stop does not
  // end the test program. Preparing succeeds; it is the draw, given a format other than the
  // renderer's own, that stops with this message.
  EXPECT_DEATH(
      {
        Bench b;
        const auto list = records(2);
        b.renderer.prepare(b.device, b.device->queue(), b.atlas, list, 64, 64);
        auto encoder = b.device->create_command_encoder();
        b.renderer.draw(*encoder, b.target->create_view({}), gpu::TextureFormat::Rgba16Float,
                        {0, 0, 0, 0});
      },
      "Renderer::add_format first");
}

}  // namespace
}  // namespace quarl::render
