// The staging belt on the recording backend: where writes land in chunks, which chunks are made,
// kept and dropped, and what the destinations hold once the copies have run.
#include "quarl_staging/staging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "gpu/recording.h"

namespace quarl_staging {
namespace {

namespace rec = quarl::gpu::recording;

std::vector<std::byte> pattern(std::size_t n, int seed) {
  std::vector<std::byte> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::byte((i * 7 + seed) & 255);
  return out;
}

std::vector<std::byte> contents(gpu::Buffer& buffer, std::uint64_t offset, std::uint64_t size) {
  auto span = buffer.mapped_range(offset, size);
  return {span.begin(), span.end()};
}

// Log lines since `from` that start with `prefix`.
std::vector<std::string> lines(const rec::Device& device, std::size_t from,
                               std::string_view prefix) {
  const auto log = device.log();
  std::vector<std::string> out;
  for (std::size_t i = from; i < log.size(); ++i) {
    if (log[i].starts_with(prefix)) out.push_back(log[i]);
  }
  return out;
}

// The copies encoders recorded since `from`, without the encoder's name.
std::vector<std::string> copies(const rec::Device& device, std::size_t from) {
  std::vector<std::string> out;
  const auto log = device.log();
  for (std::size_t i = from; i < log.size(); ++i) {
    const auto at = log[i].find(" copy_");
    if (log[i].starts_with("encoder") && at != std::string::npos)
      out.push_back(log[i].substr(at + 1));
  }
  return out;
}

// The process-wide hook writes in place only while a test asks it to.
bool direct_on = false;
int direct_second_calls = 0;
bool direct_write(const std::shared_ptr<gpu::Buffer>& dst, std::uint64_t offset,
                  const std::byte* bytes, std::uint64_t length) {
  if (!direct_on) return false;
  std::memcpy(dst->mapped_range(offset, length).data(), bytes, length);
  return true;
}
bool direct_second(const std::shared_ptr<gpu::Buffer>&, std::uint64_t, const std::byte*,
                   std::uint64_t) {
  ++direct_second_calls;
  return false;
}

struct Belt {
  std::shared_ptr<rec::Device> device = std::make_shared<rec::Device>(gpu::DeviceDescriptor{});
  Staging staging{device, device->queue()};
  std::size_t mark() const { return device->log().size(); }
  // Submits the pending copies and lets the GPU finish everything, so chunks come back.
  void complete() {
    staging.submit();
    device->finish(device->last_submitted());
    device->poll({});
  }
};

// A 100 x 4 texture of 400-byte rows, padded to 512 when staged.
std::shared_ptr<gpu::Texture> rows_texture(Belt& belt) {
  return belt.device->create_texture(
      {.size = {100, 4, 1},
       .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::texture_usage::copy_dst | gpu::texture_usage::copy_src});
}

// Writes of every size reach their destinations, through the chunks and through the direct hook
// alike; with the hook on nothing is staged.
class StagingWrites : public ::testing::TestWithParam<bool> {};

TEST_P(StagingWrites, LandInTheirDestinations) {
  set_direct(direct_write);
  direct_on = GetParam();
  Belt belt;
  auto dst = belt.device->create_buffer({.size = 1 << 20, .usage = gpu::buffer_usage::copy_dst});
  const std::size_t start = belt.mark();
  struct Write {
    std::uint64_t offset;
    std::size_t size;
  };
  const Write writes[] = {{0, 1}, {4, 3}, {16, 100}, {200, 200000}, {300000, 5}, {400000, 131072}};
  int seed = 0;
  for (const Write& w : writes) belt.staging.write_buffer(dst, w.offset, pattern(w.size, ++seed));
  belt.staging.write_buffer(dst, 900000, {});
  belt.complete();
  direct_on = false;
  seed = 0;
  for (const Write& w : writes) {
    EXPECT_EQ(contents(*dst, w.offset, w.size), pattern(w.size, ++seed)) << w.offset;
  }
  EXPECT_EQ(lines(*belt.device, start, "create_buffer").empty(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Hook, StagingWrites, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "direct" : "staged"; });

TEST(Staging, PlacesBufferWritesAtEightAlignedStartsInChunksOfAPowerOfTwo) {
  Belt belt;
  auto dst = belt.device->create_buffer({.size = 1 << 19});
  std::size_t from = belt.mark();
  belt.staging.write_buffer(dst, 0, pattern(1, 1));
  belt.staging.write_buffer(dst, 4, pattern(1, 2));
  // The first occupies 4 bytes at 0, so the second starts at 8; both copy their own length.
  belt.complete();
  EXPECT_EQ(lines(*belt.device, from, "create_buffer"),
            (std::vector<std::string>{"create_buffer 131072"}));
  EXPECT_EQ(copies(*belt.device, from),
            (std::vector<std::string>{"copy_buffer_to_buffer buffer2 0 buffer1 0 1",
                                      "copy_buffer_to_buffer buffer2 8 buffer1 4 1"}));
  EXPECT_EQ(contents(*dst, 0, 5),
            (std::vector<std::byte>{pattern(1, 1)[0], {}, {}, {}, pattern(1, 2)[0]}));

  Belt big;
  auto wide = big.device->create_buffer({.size = 1 << 19});
  from = big.mark();
  big.staging.write_buffer(wide, 0, pattern(200000, 3));
  big.staging.write_buffer(wide, 200000, pattern(100, 4));
  EXPECT_EQ(lines(*big.device, from, "create_buffer"),
            (std::vector<std::string>{"create_buffer 262144"}));
  Belt small;
  from = small.mark();
  small.staging.write_buffer(small.device->create_buffer({.size = 128}), 0, pattern(100, 5));
  EXPECT_EQ(lines(*small.device, from, "create_buffer"),
            (std::vector<std::string>{"create_buffer 128", "create_buffer 131072"}));
}

TEST(Staging, PadsTextureRowsTo256BytesFromA256AlignedStart) {
  Belt belt;
  auto texture = rows_texture(belt);
  auto dst = belt.device->create_buffer({.size = 64});
  belt.staging.write_buffer(dst, 0, pattern(10, 1));
  // Three rows of 400 bytes and a partial fourth, which is left out.
  const auto rows = pattern(3 * 400 + 17, 2);
  const std::size_t from = belt.mark();
  belt.staging.write_texture_rows(texture, 1, rows);
  belt.staging.write_buffer(dst, 16, pattern(4, 3));
  belt.staging.write_texture_rows(texture, 0, pattern(399, 4));  // not one whole row
  belt.complete();
  EXPECT_EQ(copies(*belt.device, from),
            (std::vector<std::string>{"copy_buffer_to_buffer buffer3 0 buffer2 0 10",
                                      "copy_buffer_to_texture buffer3 texture1 100x3x1",
                                      "copy_buffer_to_buffer buffer3 1792 buffer2 16 4"}));

  auto readback = belt.device->create_buffer({.size = 512 * 4});
  auto encoder = belt.device->create_command_encoder();
  encoder->copy_texture_to_buffer({texture}, {readback, {.bytes_per_row = 512}}, {100, 4, 1});
  belt.device->queue()->submit({encoder->finish()});
  EXPECT_EQ(contents(*readback, 0, 400), std::vector<std::byte>(400));
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(contents(*readback, 512 * (r + 1), 400),
              std::vector<std::byte>(rows.begin() + r * 400, rows.begin() + (r + 1) * 400))
        << r;
  }
  EXPECT_EQ(contents(*dst, 16, 4), pattern(4, 3));
}

// Columns of whole rows land at their place; the rest of the texture stays as it was.
TEST(Staging, TextureColumnsLandAtTheirPlace) {
  Belt belt;
  auto texture = rows_texture(belt);
  const auto rows = pattern(2 * 400, 5);
  const std::size_t from = belt.mark();
  belt.staging.write_texture_columns(texture, 1, 10, 20, rows);
  belt.complete();
  EXPECT_EQ(copies(*belt.device, from),
            (std::vector<std::string>{"copy_buffer_to_texture buffer2 texture1 20x2x1"}));

  auto readback = belt.device->create_buffer({.size = 512 * 4});
  auto encoder = belt.device->create_command_encoder();
  encoder->copy_texture_to_buffer({texture}, {readback, {.bytes_per_row = 512}}, {100, 4, 1});
  belt.device->queue()->submit({encoder->finish()});
  for (int r = 0; r < 4; ++r) {
    std::vector<std::byte> want(400);
    if (r == 1 || r == 2)
      std::copy(rows.begin() + (r - 1) * 400 + 40, rows.begin() + (r - 1) * 400 + 120,
                want.begin() + 40);
    EXPECT_EQ(contents(*readback, 512 * r, 400), want) << r;
  }
}

TEST(Staging, SubmitsFifteenMegabytesOnTheirOwnBeforeATwoMegabyteWrite) {
  Belt belt;
  auto dst = belt.device->create_buffer({.size = 20 << 20});
  const auto first = pattern(15 << 20, 1);
  belt.staging.write_buffer(dst, 0, first);
  const std::size_t from = belt.mark();
  const auto second = pattern(2 << 20, 2);
  belt.staging.write_buffer(dst, 15 << 20, second);
  const auto log = belt.device->log();
  const auto submitted = lines(*belt.device, from, "submit");
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_EQ(contents(*dst, 0, first.size()), first);
  // The second write's chunk is made after the first batch went.
  const auto made = std::find(log.begin() + from, log.end(), "create_buffer 2097152");
  const auto went = std::find_if(log.begin() + from, log.end(),
                                 [](const auto& l) { return l.starts_with("submit"); });
  EXPECT_LT(went, made);
  belt.complete();
  EXPECT_EQ(contents(*dst, 15 << 20, second.size()), second);
}

TEST(Staging, KeepsEightSmallReturnedChunksAndDropsLargeOnes) {
  Belt belt;
  auto dst = belt.device->create_buffer({.size = 4 << 20});
  auto batch = [&](std::size_t count, std::size_t size) {
    for (std::size_t i = 0; i < count; ++i) belt.staging.write_buffer(dst, 0, pattern(size, 1));
  };
  batch(9, kMinChunk);
  batch(1, 2 << 20);
  belt.complete();
  EXPECT_EQ(belt.device->live().buffers, 1 + 10);  // returned, not yet taken back
  // The next writes take the chunks back: eight small ones are reused, the ninth and the large
  // one were dropped.
  std::size_t from = belt.mark();
  batch(9, kMinChunk);
  EXPECT_EQ(lines(*belt.device, from, "create_buffer"),
            (std::vector<std::string>{"create_buffer 131072"}));
  EXPECT_EQ(belt.device->live().buffers, 1 + 9);
  from = belt.mark();
  batch(1, 2 << 20);
  EXPECT_EQ(lines(*belt.device, from, "create_buffer"),
            (std::vector<std::string>{"create_buffer 2097152"}));
}

TEST(Staging, FlushRecordsIntoTheCallersEncoderAndChunksReturnAfterItsSubmission) {
  Belt belt;
  auto dst = belt.device->create_buffer({.size = 64});
  belt.staging.write_buffer(dst, 0, pattern(8, 1));
  auto encoder = belt.device->create_command_encoder();
  belt.staging.flush(*encoder);
  std::size_t from = belt.mark();
  // Nothing written since: both record and submit nothing.
  belt.staging.flush(*encoder);
  belt.staging.submit();
  EXPECT_EQ(belt.mark(), from);
  belt.device->queue()->submit({encoder->finish()});
  EXPECT_EQ(contents(*dst, 0, 8), pattern(8, 1));
  // The chunk is asked to map only once the belt hears of the submission.
  EXPECT_TRUE(lines(*belt.device, from, "map_async").empty());
  belt.staging.submitted();
  EXPECT_EQ(lines(*belt.device, from, "map_async").size(), 1u);
  belt.device->finish(belt.device->last_submitted());
  belt.device->poll({});
  from = belt.mark();
  belt.staging.write_buffer(dst, 8, pattern(8, 2));
  EXPECT_TRUE(lines(*belt.device, from, "create_buffer").empty());
  EXPECT_EQ(belt.staging.lost(), 0u);
}

TEST(Staging, ChunkDroppedUnmappedCountsAsLost) {
  auto device = std::make_unique<rec::Device>(gpu::DeviceDescriptor{});
  // The belt must not keep the device alive here: its end drops the pending map unrun.
  std::shared_ptr<gpu::Device> alias(std::shared_ptr<void>{}, device.get());
  Staging staging(alias, device->queue());
  auto dst = device->create_buffer({.size = 64});
  staging.write_buffer(dst, 0, pattern(8, 1));
  staging.write_texture_rows(
      device->create_texture({.size = {4, 1, 1}, .format = gpu::TextureFormat::R8Unorm}), 0,
      pattern(4, 1));
  staging.submit();
  EXPECT_EQ(staging.lost(), 0u);
  device.reset();
  EXPECT_EQ(staging.lost(), 1u);
}

TEST(Staging, SetDirectKeepsTheFirstHook) {
  set_direct(direct_write);
  set_direct(direct_second);
  Belt belt;
  belt.staging.write_buffer(belt.device->create_buffer({.size = 8}), 0, pattern(8, 1));
  EXPECT_EQ(direct_second_calls, 0);
}

}  // namespace
}  // namespace quarl_staging
