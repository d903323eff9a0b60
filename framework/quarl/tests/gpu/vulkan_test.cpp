/*
 * Runs the Vulkan backend on the fixture's device: the order of writes and copies, polling, object
 * lifetimes, buffer renaming, formats and fatal texts. The tests share that device, so they drain
 * it with wait_all() or compare against counts taken at the start instead of assuming a fresh one.
 * Where work must stay in flight, a test calls hold() and later release(); a full wait belongs
 * after the release. Results are read from mapped buffers once the work has been waited for. One
 * test replays the same operations on the recording device and compares the bytes.
 */
#include "gpu/vulkan/vulkan.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "gpu/recording.h"
#include "quarl_test/gpu/fixture.h"

#include "words.h"

namespace quarl::gpu {
namespace {

using quarl_test::gpu::device;

// Waits for everything submitted so far. The assertion returns from this helper only, so a calling
// test records the failure and goes on. The timeline must not be held here.
void wait_all(Device& d) {
  const auto result = d.poll({.wait = true});
  ASSERT_EQ(result.status, PollStatus::queue_empty);
}

TEST(GpuVulkan, WritesAreOrderedWithSubmittedCopies) {
  Device& d = *device();
  auto queue = d.queue();
  auto a = d.create_buffer({.size = 4});
  auto b = d.create_buffer({.size = 4 * 1000});
  for (std::uint32_t i = 0; i < 1000; ++i) {
    // One four-byte source serves all 1000 copies, so word i of b equals i only if each write
    // lands after the copy before it and ahead of its own.
    queue->write_buffer(a, 0, bytes_of(i));
    auto encoder = d.create_command_encoder();
    encoder->copy_buffer_to_buffer(a, 0, b, 4 * i, 4);
    queue->submit({encoder->finish()});
  }
  wait_all(d);
  for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(word(*b, 4 * i), i) << i;

  // Written while the copy is recorded but not yet submitted: the copy sees the write.
  auto encoder = d.create_command_encoder();
  encoder->copy_buffer_to_buffer(a, 0, b, 0, std::nullopt);
  // The write comes after the recording but before the submit, and that is the order that counts:
  // it must reach a before the copy runs.
  queue->write_buffer(a, 0, bytes_of(4242u));
  queue->submit({encoder->finish()});
  wait_all(d);
  EXPECT_EQ(word(*b, 0), 4242u);

  // Two staged writes of one place are ordered: the second lands last, with no hazard between
  // their copies.
  encoder = d.create_command_encoder();
  encoder->copy_buffer_to_buffer(a, 0, b, 0, std::nullopt);
  queue->write_buffer(a, 0, bytes_of(1u));
  queue->write_buffer(a, 0, bytes_of(2u));
  queue->submit({encoder->finish()});
  wait_all(d);
  EXPECT_EQ(word(*b, 0), 2u);
}

TEST(GpuVulkan, HeldTimelineDelaysMapsAndPolls) {
  Device& d = *device();
  auto queue = d.queue();
  auto a = d.create_buffer({.size = 4});
  auto b = d.create_buffer({.size = 4});
  queue->write_buffer(a, 0, bytes_of(99u));
  // From here nothing submitted can complete until the release, so the poll results below don't
  // depend on how fast the device is.
  vulkan::testing::hold(d);
  auto encoder = d.create_command_encoder();
  encoder->copy_buffer_to_buffer(a, 0, b, 0, 4);
  const auto index = queue->submit({encoder->finish()});
  std::uint32_t seen = 0;
  bool mapped = false;
  // The callback reads the buffer itself, which checks that the data is already visible when it
  // runs and not merely soon after.
  b->map_async(MapMode::read, 0, 4, [&] {
    mapped = true;
    seen = word(*b, 0);
  });
  EXPECT_EQ(d.poll({}).status, PollStatus::polling);
  // The short timeout bounds the wait, which would otherwise last as long as the hold.
  EXPECT_EQ(d.poll({.wait = true, .index = index, .timeout = std::chrono::milliseconds(1)}).status,
            PollStatus::timeout);
  // This wait has no timeout and the timeline is held, so the unknown index has to be refused
  // before any waiting starts.
  const auto wrong = d.poll({.wait = true, .index = index + 1});
  EXPECT_EQ(wrong.status, PollStatus::wrong_index);
  EXPECT_EQ(wrong.requested, index + 1);
  EXPECT_EQ(wrong.last, index);
  EXPECT_FALSE(mapped);
  vulkan::testing::release(d);
  // The index is the newest submission, so once it is done nothing is left and the answer is
  // queue_empty, not wait_succeeded.
  EXPECT_EQ(d.poll({.wait = true, .index = index}).status, PollStatus::queue_empty);
  EXPECT_TRUE(mapped);
  EXPECT_EQ(seen, 99u);
}

TEST(GpuVulkan, SubmissionIndicesCountUpAndWaitsAnswerByIndex) {
  Device& d = *device();
  auto queue = d.queue();
  // An empty submit returns the last index given out, whatever earlier tests left it at.
  const auto first = queue->submit({});
  EXPECT_EQ(queue->submit({}), first);  // nothing submitted, nothing numbered
  auto b = d.create_buffer({.size = 4});
  std::vector<std::uint64_t> indices;
  for (int i = 0; i < 3; ++i) {
    auto encoder = d.create_command_encoder();
    encoder->clear_buffer(b, 0, std::nullopt);
    indices.push_back(queue->submit({encoder->finish()}));
  }
  EXPECT_EQ(indices[1], indices[0] + 1);
  EXPECT_EQ(indices[2], indices[1] + 1);
  // A later submission follows this one, so the answer is wait_succeeded; waiting for the last of
  // the three gives queue_empty.
  EXPECT_EQ(d.poll({.wait = true, .index = indices[1]}).status, PollStatus::wait_succeeded);
  EXPECT_EQ(d.poll({.wait = true, .index = indices[2]}).status, PollStatus::queue_empty);
  // An encoder that recorded nothing hands on nothing.
  auto empty = d.create_command_encoder();
  empty->push_debug_group("x");
  EXPECT_EQ(queue->submit({empty->finish()}), indices[2]);
}

TEST(GpuVulkan, DroppedObjectsLiveUntilTheirWorkRetires) {
  Device& d = *device();
  // Draining first retires what earlier tests left behind; otherwise those objects could go during
  // this test and upset the counts.
  wait_all(d);
  const LiveCounts before = d.live();
  auto queue = d.queue();
  vulkan::testing::hold(d);
  auto out = d.create_buffer({.size = 16});
  {
    auto source = d.create_buffer({.size = 16});
    auto texture = d.create_texture({.size = {2, 2, 1}, .format = TextureFormat::R32Uint});
    const std::uint32_t words[4] = {1, 2, 3, 4};
    queue->write_texture({texture}, std::as_bytes(std::span(words)), {}, {2, 2, 1});
    auto encoder = d.create_command_encoder();
    encoder->copy_texture_to_buffer({texture}, {out, {}}, {2, 2, 1});
    queue->submit({encoder->finish()});
  }
  // The handle died with the block, so the held submission is all that keeps the texture alive.
  EXPECT_EQ(d.live().textures, before.textures + 1);
  vulkan::testing::release(d);
  wait_all(d);
  EXPECT_EQ(d.live().textures, before.textures);
  // The one extra buffer is out, which this test still holds; source and anything the upload
  // needed are gone.
  EXPECT_EQ(d.live().buffers, before.buffers + 1);
  // Four texels of four bytes in tight rows put the last one, 4, at byte 12.
  EXPECT_EQ(word(*out, 12), 4u);
}

TEST(GpuVulkan, TwoThreadsSubmitAndPoll) {
  Device& d = *device();
  auto queue = d.queue();
  // Each thread appends to its own list, so the lists need no lock; they are read only after both
  // joins.
  std::vector<std::uint64_t> seen[2];
  auto work = [&](int t) {
    auto b = d.create_buffer({.size = 64});
    for (int i = 0; i < 50; ++i) {
      auto encoder = d.create_command_encoder();
      encoder->clear_buffer(b, 0, std::nullopt);
      seen[t].push_back(queue->submit({encoder->finish()}));
      d.poll({});
    }
  };
  std::thread one(work, 0);
  std::thread two(work, 1);
  one.join();
  two.join();
  // Within one thread the indices never go down. Across threads they interleave, so the merged
  // list is sorted first and then searched for neighbours that are equal, which would mean one
  // index given twice.
  for (auto& list : seen) EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  std::vector<std::uint64_t> all = seen[0];
  all.insert(all.end(), seen[1].begin(), seen[1].end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  wait_all(d);
}

// Two threads write whole blocks into one buffer, in place or renaming it, while a third copies it
// out frame by frame: every copy holds one block whole, never parts of two.
TEST(GpuVulkan, WritesFromThreadsLandWhole) {
  Device& d = *device();
  auto queue = d.queue();
  constexpr std::uint64_t kBlock = 256;
  constexpr std::uint32_t kCopies = 64;
  auto shared = d.create_buffer({.size = kBlock});
  auto sink = d.create_buffer({.size = kBlock * kCopies});
  std::atomic<bool> done{false};
  auto writer = [&](std::byte value) {
    // All 256 bytes of a block have the same value, so a mixture of two writes shows up as words
    // that differ.
    const std::vector<std::byte> block(kBlock, value);
    while (!done.load()) (void)vulkan::write_in_place(shared, 0, block);
  };
  std::thread one(writer, std::byte{1});
  std::thread two(writer, std::byte{2});
  for (std::uint32_t i = 0; i < kCopies; ++i) {
    auto encoder = d.create_command_encoder();
    encoder->copy_buffer_to_buffer(shared, 0, sink, kBlock * i, kBlock);
    queue->submit({encoder->finish()});
    // Polling each round lets finished copies retire while the writers are still running.
    d.poll({});
  }
  // Both writers loop until this is set, so it has to come before the joins.
  done = true;
  one.join();
  two.join();
  wait_all(d);
  for (std::uint32_t i = 0; i < kCopies; ++i) {
    const std::uint32_t first = word(*sink, kBlock * i);
    // Zero is allowed because a copy may run before either thread has written; the other two
    // values are a byte of 1 or 2 repeated four times.
    EXPECT_TRUE(first == 0 || first == 0x01010101u || first == 0x02020202u) << i;
    for (std::uint64_t at = 4; at < kBlock; at += 4)
      ASSERT_EQ(word(*sink, kBlock * i + at), first) << i << " at " << at;
  }
}

TEST(GpuVulkan, ACallbackMaySubmit) {
  Device& d = *device();
  auto queue = d.queue();
  auto b = d.create_buffer({.size = 4});
  std::uint64_t inner = 0;
  // The callback submits from inside the poll that runs it, so this would hang if the poll kept a
  // plain lock that submit needs.
  queue->on_submitted_work_done([&] {
    auto encoder = d.create_command_encoder();
    encoder->clear_buffer(b, 0, std::nullopt);
    inner = queue->submit({encoder->finish()});
  });
  wait_all(d);
  EXPECT_GT(inner, 0u);
  // Waits for the submission the callback made, which the first wait need not have covered.
  wait_all(d);
}

// The same seeded writes, copies and clears on both backends leave the same bytes.
void mix(Device& d, std::uint32_t seed, std::vector<std::byte>& out) {
  // The standard fixes this generator's output for a given seed, so both backends draw the same
  // numbers and take the same steps.
  std::mt19937 random(seed);
  auto queue = d.queue();
  const std::uint64_t size = 4096;
  std::vector<std::shared_ptr<Buffer>> buffers;
  for (int i = 0; i < 3; ++i) buffers.push_back(d.create_buffer({.size = size}));
  auto array = d.create_texture(
      {.size = {8, 8, 3}, .mip_level_count = 2, .format = TextureFormat::Rgba8Unorm});
  auto volume = d.create_texture(
      {.size = {4, 4, 4}, .dimension = TextureDimension::d3, .format = TextureFormat::R32Float});
  std::vector<std::byte> noise(size);
  for (auto& b : noise) b = std::byte(random() & 0xff);
  for (int step = 0; step < 40; ++step) {
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    auto encoder = d.create_command_encoder();
    auto& a = buffers[pick(3)];
    auto& b = buffers[pick(3)];
    switch (pick(6)) {
      case 0: {
        // Stays within the 4096 bytes: the largest offset is 3068 and the largest length 1024,
        // ending at 4092. The source part of noise ends by 2047.
        const std::uint32_t offset = pick(768) * 4, length = pick(256) * 4 + 4;
        queue->write_buffer(a, offset, std::span(noise).subspan(pick(1024), length));
        break;
      }
      case 1:
        // The two picks may name the same buffer, and then no copy is made. The language leaves
        // open which offset is drawn first, but both backends run this same code, so their
        // sequences stay alike. The furthest end is 2044 + 1024 = 3068.
        if (a != b) encoder->copy_buffer_to_buffer(a, pick(512) * 4, b, pick(512) * 4, 1024);
        break;
      case 2:
        // The length may come out as 0, so an empty clear is part of the mix.
        encoder->clear_buffer(a, pick(256) * 4, pick(256) * 4);
        break;
      case 3: {
        // Padded rows: 64 bytes a row for at most 8 texels of 4 bytes.
        const std::uint32_t level = pick(2), layers = pick(3) + 1;
        const std::uint32_t w = 8 >> level;
        // The first layer is 3 - layers, so the copy always ends at the last layer: two layers
        // means 1 and 2. At level 0 with three layers it needs at most 252 + 64 * 8 * 3 = 1788
        // bytes.
        encoder->copy_buffer_to_texture({a, {pick(64) * 4, 64, w}},
                                        {array, level, {0, 0, 3 - layers}}, {w, w, layers});
        break;
      }
      case 4: {
        const std::uint32_t level = pick(2);
        const std::uint32_t w = 8 >> level;
        encoder->copy_texture_to_buffer({array, level, {0, 0, 0}}, {b, {pick(64) * 4, 64, w}},
                                        {w, w, 3});
        break;
      }
      case 5: {
        // Fills slices 1 and 2 of the four, then reads all of them back in the same encoder, so
        // the read depends on the write just before it. Slices 0 and 3 are never written and must
        // read as zero. The readback takes 256 bytes from 2048, clear of the 128 bytes read at the
        // start, even when a and b are the same buffer.
        encoder->copy_buffer_to_texture({a, {0, 16, 4}}, {volume, 0, {0, 0, 1}}, {4, 4, 2});
        encoder->copy_texture_to_buffer({volume, 0, {0, 0, 0}},
                                        {b, {2048, std::nullopt, std::nullopt}}, {4, 4, 4});
        break;
      }
    }
    queue->submit({encoder->finish()});
  }
  auto encoder = d.create_command_encoder();
  // Brings the smaller level's final texels into a buffer, since only buffers are compared. Rows
  // of 256 bytes, four rows and three layers span 3072 bytes.
  encoder->copy_texture_to_buffer({array, 1, {0, 0, 0}}, {buffers[0], {0, 256, 4}}, {4, 4, 3});
  queue->submit({encoder->finish()});
  // The recording device completes work only when told; the largest index covers every submission.
  // The Vulkan device needs no such call.
  if (auto* rec = dynamic_cast<recording::Device*>(&d)) rec->finish(~0ull);
  d.poll({.wait = true});
  out.clear();
  for (auto& b : buffers) {
    auto range = b->mapped_range(0, size);
    out.insert(out.end(), range.begin(), range.end());
  }
}

TEST(GpuVulkan, SeededMixLeavesTheSameBytesOnBothBackends) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    std::vector<std::byte> vulkan_bytes, recorded_bytes;
    mix(*device(), seed, vulkan_bytes);
    // A new recording device for each seed; the Vulkan one is reused, which works because mix()
    // makes its own buffers and textures.
    recording::Device rec({});
    mix(rec, seed, recorded_bytes);
    // Compared as a bool so that a mismatch names the seed instead of printing two lists of 12288
    // bytes.
    EXPECT_TRUE(vulkan_bytes == recorded_bytes) << "seed " << seed;
  }
}

TEST(GpuVulkan, ColourFormatsRoundTripAndNewTexturesReadZero) {
  Device& d = *device();
  auto queue = d.queue();
  for (int f = 0; f < kTextureFormatCount; ++f) {
    const auto format = static_cast<TextureFormat>(f);
    const FormatInfo& info = format_info(format);
    // Formats the backend doesn't serve would be fatal to create, and depth formats are left out
    // of this colour test.
    if (!info.served || info.kind == SampleKind::depth) continue;
    SCOPED_TRACE(info.name);
    auto texture = d.create_texture({.size = {4, 2, 1}, .format = format});
    auto out = d.create_buffer({.size = 512});
    auto encoder = d.create_command_encoder();
    // Copied before anything is written to the texture, so whatever comes out is its initial
    // content.
    encoder->copy_texture_to_buffer({texture}, {out, {0, 256, 2}}, {4, 2, 1});
    queue->submit({encoder->finish()});
    wait_all(d);
    // Covers the first row, the gap up to byte 256 and the second row. With 4-byte texels that is
    // 272 bytes.
    auto zeros = out->mapped_range(0, 256 + 4 * info.block_bytes);
    EXPECT_TRUE(
        std::all_of(zeros.begin(), zeros.end(), [](std::byte b) { return b == std::byte{0}; }));

    // Bit patterns every format keeps: small values in each channel's low bits.
    std::vector<std::byte> texels(8 * info.block_bytes);
    // The values run 1, 8, 15 and so on, kept below 64. As the top byte of a float channel that
    // means a positive, finite number, and a signed normalized channel never gets its doubled
    // minimum, so nothing is changed on the way.
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::byte((i * 7 + 1) & 0x3f);
    // The empty layout means tight rows, so the second row starts at 4 * block_bytes in texels but
    // at byte 256 in out.
    queue->write_texture({texture}, texels, {}, {4, 2, 1});
    encoder = d.create_command_encoder();
    encoder->copy_texture_to_buffer({texture}, {out, {0, 256, 2}}, {4, 2, 1});
    queue->submit({encoder->finish()});
    wait_all(d);
    auto row0 = out->mapped_range(0, 4 * info.block_bytes);
    auto row1 = out->mapped_range(256, 4 * info.block_bytes);
    EXPECT_TRUE(std::equal(row0.begin(), row0.end(), texels.begin()));
    EXPECT_TRUE(std::equal(row1.begin(), row1.end(), texels.begin() + 4 * info.block_bytes));
  }
}

TEST(GpuVulkan, RenamingCopiesOnlyWhatChanged) {
  Device& d = *device();
  auto queue = d.queue();
  const std::uint64_t mib = 1 << 20;
  auto big = d.create_buffer({.size = mib});
  auto sink = d.create_buffer({.size = 64});
  std::vector<std::byte> bytes(64, std::byte{7});
  // With the timeline held, each frame's copy keeps its backing busy until advance() lets that
  // frame finish, which makes the choice of backing below predictable.
  vulkan::testing::hold(d);
  std::vector<std::uint64_t> copied;
  std::vector<const void*> backings;
  for (int frame = 0; frame < 6; ++frame) {
    queue->write_buffer(big, 0, bytes);
    copied.push_back(vulkan::testing::copied_bytes(*big));
    backings.push_back(vulkan::testing::backing(*big));
    auto encoder = d.create_command_encoder();
    // This copy puts the current backing in use, so the next write can't go in place.
    encoder->copy_buffer_to_buffer(big, 0, sink, 0, 64);
    queue->submit({encoder->finish()});
    // Two frames in flight: the one two back finishes.
    if (frame >= 2) {
      vulkan::testing::advance(d, 1);
      // At frame 2 there are three submissions, and last - 2 is the first of them. Waiting for it
      // makes backing 0 idle before the write of frame 3.
      d.poll({.wait = true, .index = vulkan::testing::last(d) - 2});
    }
  }
  vulkan::testing::release(d);
  wait_all(d);
  // In place first; the next two renames make new backings and copy the rest of the buffer;
  // then each write reuses the oldest idle spare and copies nothing beyond its own bytes.
  EXPECT_EQ(copied[0], 0u);
  // The 64 bytes being written need no copy, so a new backing takes 1048576 - 64 bytes from the
  // old one.
  EXPECT_EQ(copied[1], mib - 64);
  EXPECT_EQ(copied[2], mib - 64);
  // Every frame writes the same first 64 bytes, so all that a spare has missed is overwritten by
  // the write that takes it up.
  for (int frame = 3; frame < 6; ++frame) EXPECT_EQ(copied[frame], 0u) << frame;
  // Three backings go round: frames 0, 1 and 2 make them, and frames 3 and 4 return to the first
  // two.
  EXPECT_EQ(backings[3], backings[0]);
  EXPECT_EQ(backings[4], backings[1]);
}

TEST(GpuVulkan, ASpareOlderThanTheLogGetsAWholeCopy) {
  Device& d = *device();
  auto queue = d.queue();
  auto buffer = d.create_buffer({.size = 4096});
  auto sink = d.create_buffer({.size = 4});
  // Submits a copy out of the buffer, so that while the timeline is held the current backing is in
  // use and the next write must rename.
  auto busy = [&] {
    auto encoder = d.create_command_encoder();
    encoder->copy_buffer_to_buffer(buffer, 0, sink, 0, 4);
    queue->submit({encoder->finish()});
  };
  vulkan::testing::hold(d);
  busy();
  queue->write_buffer(buffer, 0, bytes_of(1u));  // renamed: the first backing is a spare
  vulkan::testing::release(d);
  wait_all(d);
  // The buffer is idle again, so these go in place and the spare falls behind. The nine ranges are
  // 64 bytes apart and can't merge into one, which is more than the log of changes keeps.
  for (std::uint32_t i = 0; i < 9; ++i) queue->write_buffer(buffer, 64 * i, bytes_of(i));
  vulkan::testing::hold(d);
  busy();
  queue->write_buffer(buffer, 1024, bytes_of(5u));
  // The spare is filled with the whole buffer except the four bytes being written, 4092 in all,
  // and not just with the few words changed since it was last current.
  EXPECT_EQ(vulkan::testing::copied_bytes(*buffer), 4096u - 4);
  vulkan::testing::release(d);
  wait_all(d);
}

TEST(GpuVulkan, ACopyWithoutItsBarrierIsAHazard) {
  Device& d = *device();
  auto queue = d.queue();
  auto source = d.create_buffer({.size = 64});
  auto out = d.create_buffer({.size = 64});
  auto texture = d.create_texture({.size = {4, 4, 1}, .format = TextureFormat::Rgba8Unorm});
  // Drains the queue first, so that work from before can't report into the failures collected
  // below.
  wait_all(d);
  // The switch is on only while the encoder is created and off before anything is recorded, so it
  // is this encoder that leaves out its barriers and no later one.
  vulkan::testing::skip_barriers(d, true);
  auto encoder = d.create_command_encoder();
  vulkan::testing::skip_barriers(d, false);
  testing::TestPartResultArray failures;
  {
    // Validation messages arrive as test failures, from whichever thread raises them. While the
    // reporter lives they go into the list instead of failing this test; the end of the block
    // restores normal reporting before the result is checked.
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    // The first copy writes the texture and the second reads it, with nothing between them to
    // order the two.
    encoder->copy_buffer_to_texture({source, {}}, {texture}, {4, 4, 1});
    encoder->copy_texture_to_buffer({texture}, {out, {}}, {4, 4, 1});
    queue->submit({encoder->finish()});
    // Waiting inside the block keeps messages that come up to the end of the work within the
    // reporter's reach.
    wait_all(d);
  }
  bool hazard = false;
  for (int i = 0; i < failures.size(); ++i) {
    // Other messages may be in the list as well; one that names this hazard is enough.
    hazard |=
        std::string(failures.GetTestPartResult(i).message()).find("SYNC-HAZARD-READ-AFTER-WRITE") !=
        std::string::npos;
  }
  EXPECT_TRUE(hazard);
}

TEST(GpuVulkan, LimitsAndFormatFeatures) {
  std::string error;
  auto adapter = quarl_test::gpu::instance()->request_adapter({}, &error);
  ASSERT_TRUE(adapter);
  const Limits limits = adapter->limits();
  EXPECT_EQ(limits.max_color_attachments, 8u);  // lavapipe's
  EXPECT_EQ(limits.max_immediate_size, 128u);   // lavapipe's push constant size
  EXPECT_TRUE(adapter->features().has(Feature::immediates));
  // No usages at all marks a format the backend doesn't serve; creating a texture of it is fatal,
  // as RefusalsAndFatalTexts checks.
  EXPECT_EQ(adapter->format_features(TextureFormat::Rgba16Snorm).usages, 0u);
  const FormatFeatures rgba = adapter->format_features(TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(rgba.filterable && rgba.blendable);
  EXPECT_FALSE(adapter->format_features(TextureFormat::R32Uint).filterable);
  EXPECT_EQ(device()->adapter_info().backend, Backend::vulkan);
}

TEST(GpuVulkan, AdapterChoiceFollowsThePowerPreference) {
  using vulkan::AdapterFacts;
  // The handles are null because the choice rests on the listed facts alone.
  const std::vector<AdapterFacts> both{{nullptr, "cpu", DeviceType::cpu},
                                       {nullptr, "big", DeviceType::discrete},
                                       {nullptr, "small", DeviceType::integrated}};
  const std::vector<AdapterFacts> one{{nullptr, "small", DeviceType::integrated}};
  const std::vector<AdapterFacts> other{{nullptr, "v", DeviceType::virtual_gpu}};
  struct Case {
    const std::vector<AdapterFacts>* list;
    PowerPreference power;
    // An index into the list. In the list of three, high_performance picks the discrete device at
    // 1, while none and low_power take the first entry, even though an integrated device stands at
    // 2.
    std::size_t chosen;
  } cases[] = {
      {&both, PowerPreference::high_performance, 1}, {&both, PowerPreference::none, 0},
      {&both, PowerPreference::low_power, 0},        {&one, PowerPreference::high_performance, 0},
      {&one, PowerPreference::low_power, 0},         {&other, PowerPreference::none, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(vulkan::choose_adapter(*c.list, c.power), c.chosen);
  EXPECT_DEATH(vulkan::choose_adapter({}, PowerPreference::none),
               "Quarl's Vulkan backend needs a Vulkan device");
}

TEST(GpuVulkanDeathTest, RefusalsAndFatalTexts) {
  Device& d = *device();
  auto queue = d.queue();
  auto b = d.create_buffer({.size = 16});
  const std::string tail = "; no other GPU backend draws on this platform";
  EXPECT_DEATH(d.create_texture({.size = {4, 4, 1}, .format = TextureFormat::Rgba16Snorm}),
               "Quarl's Vulkan backend doesn't support texture format Rgba16Snorm" + tail);
  EXPECT_DEATH(d.create_texture({.size = {4, 4, 1}, .sample_count = 4}),
               "doesn't support multisampled textures");
  EXPECT_DEATH(d.create_query_set({.type = QueryType::occlusion}),
               "doesn't support Occlusion queries");
  // The null texture is never reached: the refusal comes before the argument is looked at.
  EXPECT_DEATH(d.create_command_encoder()->clear_texture(nullptr), "doesn't support clear_texture");
  EXPECT_DEATH(d.create_command_encoder()->write_timestamp(nullptr, 0),
               "doesn't support timestamps between passes");
  // Each range here ends just outside the 16 bytes: 13 + 4 and 8 + 9 are both 17, and the copy
  // below reaches 8 + 12 = 20.
  EXPECT_DEATH(queue->write_buffer(b, 13, bytes_of(1u)), "^a write past the end of a buffer");
  EXPECT_DEATH(b->mapped_range(8, 9), "a mapped range past the end of a buffer");
  EXPECT_DEATH(d.create_command_encoder()->copy_buffer_to_buffer(b, 8, b, 0, 12),
               "a copy past the end of a buffer");
  // The offset alone is past the end. With no length given, 16 - 20 would wrap round to a huge
  // unsigned size, so the offset has to be checked before the remainder is taken.
  EXPECT_DEATH(d.create_command_encoder()->clear_buffer(b, 20, std::nullopt),
               "a copy past the end of a buffer");
  recording::Device rec({});
  // A buffer made by another backend is refused by name before it is used as a Vulkan one.
  EXPECT_DEATH(queue->write_buffer(rec.create_buffer({.size = 4}), 0, bytes_of(1u)),
               "a Vulkan buffer");
  auto t = d.create_texture({.size = {4, 4, 1}});
  // Four texels from x = 2 reach 6 in a texture 4 wide.
  EXPECT_DEATH(
      d.create_command_encoder()->copy_texture_to_buffer({t, 0, {2, 0, 0}}, {b, {}}, {4, 1, 1}),
      "a copy outside a texture");
  const std::byte few[3]{};
  // The offset is past the three bytes given, which is an error; an offset exactly at the end is
  // not, as the next test shows.
  EXPECT_DEATH(queue->write_texture({t}, few, {.offset = 4}, {1, 1, 1}),
               "a texture write past the end of its data");
}

TEST(GpuVulkan, EdgesThatRecordNothing) {
  Device& d = *device();
  auto queue = d.queue();
  auto b = d.create_buffer({.size = 16});
  auto t = d.create_texture({.size = {4, 4, 1}});
  // The device has earlier submissions, so the test measures the step from here and not an
  // absolute index.
  const auto before = vulkan::testing::last(d);
  auto encoder = d.create_command_encoder();
  // An offset equal to the size leaves a remainder of 0 bytes, which is valid and records nothing.
  // The same holds for the clear below.
  encoder->copy_buffer_to_buffer(b, 16, b, 0, std::nullopt);
  encoder->clear_buffer(b, 16, std::nullopt);
  // A width of 0 makes the copy empty, though its height and depth are not.
  encoder->copy_buffer_to_texture({b, {}}, {t}, {0, 4, 1});
  queue->write_buffer(b, 0, {});
  const std::byte four[4]{};
  // The offset sits exactly at the end of the four bytes, so there is no data left to write and
  // the call does nothing.
  queue->write_texture({t}, four, {.offset = 4}, {1, 1, 1});
  queue->submit({encoder->finish()});
  // Only the new texture's clear ran.
  EXPECT_EQ(vulkan::testing::last(d), before + 1);
  // A zero-length buffer still has a backing.
  auto empty = d.create_buffer({.size = 0});
  EXPECT_EQ(empty->size(), 0u);
  // Mapping zero bytes of an empty buffer gives an empty range and is not a fatal error.
  EXPECT_EQ(empty->mapped_range(0, 0).size(), 0u);
  wait_all(d);
}

}  // namespace
}  // namespace quarl::gpu
