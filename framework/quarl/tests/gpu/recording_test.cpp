/*
 * Drives the stack of error scopes and the recording device, a backend that logs its calls as text
 * and keeps real buffer contents. Copies have taken effect by the time submit returns, so word()
 * can read a result at once. Completion is separate: work counts as finished only when the test
 * calls finish() with its index, and a poll after that runs the callbacks and lets go of kept
 * objects.
 */
#include "gpu/recording.h"

#include <gtest/gtest.h>

#include <cstring>

#include "words.h"

namespace quarl::gpu {
namespace {

// Scopes answer only for themselves: the innermost of the error's kind takes its first error.
TEST(GpuErrorScopesDeathTest, TheInnermostScopeOfTheKindTakesItsFirstError) {
  ErrorScopes scopes;
  // raise() tells whether a scope took the error; with none pushed the caller keeps it.
  EXPECT_FALSE(scopes.raise(ErrorFilter::validation, "uncaught"));
  scopes.push(ErrorFilter::validation);
  scopes.push(ErrorFilter::internal);
  EXPECT_TRUE(scopes.raise(ErrorFilter::validation, "first"));
  // The scope takes the second error too, so it is not reported as uncaught, but keeps only the
  // first, as the pop below shows.
  EXPECT_TRUE(scopes.raise(ErrorFilter::validation, "second"));
  EXPECT_FALSE(scopes.raise(ErrorFilter::out_of_memory, "no scope of its kind"));
  // The internal scope is on top and comes off first. It is empty because the validation errors
  // passed it by for the scope beneath.
  EXPECT_EQ(scopes.pop(), std::nullopt);
  EXPECT_EQ(scopes.pop(), (Error{ErrorFilter::validation, "first"}));
  EXPECT_DEATH(scopes.pop(), "pop_error_scope without a pushed error scope");
}

// The recording device logs its scopes and raises the error it was told to at the next pipeline.
TEST(GpuRecording, AFailedPipelineGoesToItsScope) {
  recording::Device d({});
  d.push_error_scope(ErrorFilter::internal);
  d.fail_next_pipeline({ErrorFilter::internal, "told to"});
  // The failed pipeline still comes back as an object, so the scope is where the failure shows.
  EXPECT_TRUE(d.create_render_pipeline({.label = "p"}));
  d.create_render_pipeline({.label = "q"});
  EXPECT_EQ(d.pop_error_scope(), (Error{ErrorFilter::internal, "told to"}));
  EXPECT_EQ(d.log(),
            (std::vector<std::string>{"push_error_scope internal", "create_render_pipeline p",
                                      "create_render_pipeline q", "pop_error_scope"}));
}

// The recording device holds its limits as the Vulkan one does: nothing beyond them is made.
TEST(GpuRecordingDeathTest, NothingBeyondTheLimitsIsMade) {
  Limits small = table_limits();
  small.max_texture_dimension_2d = 64;
  small.max_buffer_size = 1024;
  recording::Device d({.required_limits = small});
  // Both sizes sit exactly on their limits and pass; one texel or one byte more is fatal below.
  d.create_texture({.size = {64, 64, 1}});
  d.create_buffer({.size = 1024});
  EXPECT_DEATH(d.create_texture({.size = {65, 1, 1}}),
               "^a texture of 65 x 1 is beyond the GPU's limit of 64 texels a side\n");
  EXPECT_DEATH(d.create_buffer({.size = 1025}),
               "^a buffer of 1025 bytes is beyond the GPU's limit of 1024 bytes\n");
  // A death test runs its statement in a child process, so this process's log holds just the two
  // calls that were within the limits.
  EXPECT_EQ(d.log(), (std::vector<std::string>{"create_texture Rgba8Unorm 64x64x1 mips 1",
                                               "create_buffer 1024"}));
}

TEST(GpuRecording, WritesAndCopiesFollowQueueOrder) {
  recording::Device device({});
  auto queue = device.queue();
  auto a = device.create_buffer({.size = 4});
  auto b = device.create_buffer({.size = 4 * 8});
  for (std::uint32_t i = 0; i < 8; ++i) {
    // The same four bytes are overwritten each round. Were the writes not kept in order with the
    // submissions, b could hold 7 in several words instead of 0 to 7.
    queue->write_buffer(a, 0, bytes_of(i));
    auto encoder = device.create_command_encoder();
    encoder->copy_buffer_to_buffer(a, 0, b, 4 * i, 4);
    // Indices start at 1 on a new device, so round 0 gives 1 and round 7 gives 8.
    EXPECT_EQ(queue->submit({encoder->finish()}), i + 1);
  }
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(word(*b, 4 * i), i);

  // A write made after the copy was recorded but before it was submitted is what it copies.
  auto encoder = device.create_command_encoder();
  encoder->copy_buffer_to_buffer(a, 0, b, 0, std::nullopt);
  queue->write_buffer(a, 0, bytes_of(77u));
  queue->submit({encoder->finish()});
  EXPECT_EQ(word(*b, 0), 77u);
}

TEST(GpuRecording, MapCallbacksWaitForTheTestToFinishWork) {
  recording::Device device({});
  auto queue = device.queue();
  auto a = device.create_buffer({.size = 4});
  auto encoder = device.create_command_encoder();
  encoder->clear_buffer(a, 0, std::nullopt);
  const auto index = queue->submit({encoder->finish()});
  bool mapped = false;
  a->map_async(MapMode::read, 0, 4, [&] { mapped = true; });
  EXPECT_EQ(device.poll({}).status, PollStatus::polling);
  // Nothing but finish() completes work here, so a waiting poll reports a timeout instead of
  // blocking the test.
  EXPECT_EQ(device.poll({.wait = true}).status, PollStatus::timeout);
  EXPECT_FALSE(mapped);
  // No submission has this index yet, so the poll refuses it and reports both the index asked for
  // and the last one given out.
  auto wrong = device.poll({.wait = true, .index = index + 1});
  EXPECT_EQ(wrong.status, PollStatus::wrong_index);
  EXPECT_EQ(wrong.requested, index + 1);
  EXPECT_EQ(wrong.last, index);
  device.finish(index);
  EXPECT_EQ(device.poll({}).status, PollStatus::queue_empty);
  EXPECT_TRUE(mapped);
}

TEST(GpuRecording, KeptObjectsGoAtRetirement) {
  recording::Device device({});
  auto queue = device.queue();
  // Declared outside the block because the block's end drops the handles and the encoder while the
  // index is still needed.
  std::uint64_t index;
  {
    auto a = device.create_buffer({.size = 16});
    auto t = device.create_texture({.size = {2, 2, 1}, .format = TextureFormat::R32Uint});
    auto encoder = device.create_command_encoder();
    encoder->copy_texture_to_buffer({t}, {a, {}}, {2, 2, 1});
    index = queue->submit({encoder->finish()});
  }
  // The submission alone now holds the buffer and the texture; they go once it is finished and
  // polled.
  EXPECT_EQ(device.live().buffers, 1);
  EXPECT_EQ(device.live().textures, 1);
  device.finish(index);
  device.poll({});
  EXPECT_EQ(device.live().buffers, 0);
  EXPECT_EQ(device.live().textures, 0);
  const auto log = device.log();
  EXPECT_NE(std::find(log.begin(), log.end(), "submit 1 -> 1"), log.end());
}

}  // namespace
}  // namespace quarl::gpu
