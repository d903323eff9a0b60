// The readback ring on the recording backend, whose submissions finish only when the test says:
// three copies in flight, a fourth refused until room is made, copies collected in their order,
// nothing collected before the GPU finished, each frame's rows without their padding, and a wait
// for a copy that never completes ending with its error.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/recording.h"
#include "headless/readback.h"

namespace readback_test {

namespace gpu = quarl::gpu;
using Ring = quarl::tooling::record::Readback<int>;

struct RingSetup {
  std::shared_ptr<gpu::recording::Device> device =
      std::make_shared<gpu::recording::Device>(gpu::DeviceDescriptor{});
  std::shared_ptr<gpu::Queue> queue = device->queue();
  std::shared_ptr<gpu::Texture> target =
      device->create_texture({.size = {2, 3, 1},
                              .format = gpu::TextureFormat::Rgba8UnormSrgb,
                              .usage = gpu::texture_usage::copy_src});
  Ring ring{*device, 2, 3, 256};

  // One frame's copy in its own command buffer, submitted.
  void frame(int tag) {
    auto encoder = device->create_command_encoder();
    ring.copy(*encoder, target, tag);
    queue->submit({encoder->finish()});
    ring.submitted();
  }
  std::vector<int> tags(const Ring::Frames& frames) {
    std::vector<int> out;
    EXPECT_TRUE(frames.has_value()) << frames.error();
    if (!frames) return out;
    for (const Ring::Frame& f : *frames) {
      out.push_back(f.tag);
      EXPECT_EQ(f.rgba.size(), 2u * 3 * 4);
    }
    return out;
  }
};

TEST(ToolingReadback, CopiesComeBackInTheirOrderOnceTheGpuFinished) {
  RingSetup s;
  s.frame(1);
  s.frame(2);
  EXPECT_TRUE(s.ring.ready(*s.device).empty());
  s.frame(3);
  s.device->finish(s.device->last_submitted());
  EXPECT_EQ(s.tags(s.ring.finish(*s.device)), (std::vector<int>{1, 2, 3}));
  // The ring goes round again; room is made by taking the oldest copy alone.
  EXPECT_TRUE(s.ring.make_room(*s.device)->empty());
  for (int tag = 4; tag <= 6; ++tag) s.frame(tag);
  s.device->finish(s.device->last_submitted());
  EXPECT_EQ(s.tags(s.ring.make_room(*s.device)), (std::vector<int>{4}));
  s.frame(7);
  s.device->finish(s.device->last_submitted());
  EXPECT_EQ(s.tags(s.ring.ready(*s.device)), (std::vector<int>{5, 6, 7}));
  EXPECT_TRUE(s.ring.finish(*s.device)->empty());
}

// The recording device finishes nothing on its own, and a lost device drops its maps: each wait
// ends at once with its text, where it used to poll for ever.
TEST(ToolingReadback, AWaitForACopyThatNeverCompletesEndsWithItsError) {
  const std::string late = "the GPU didn't finish reading a frame back within 60 s";
  const std::string lost = "the GPU finished its work without completing a frame's read-back";
  {
    RingSetup s;
    s.frame(1);
    const Ring::Frames got = s.ring.finish(*s.device);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), late);
  }
  {
    RingSetup s;
    for (int tag = 1; tag <= 3; ++tag) s.frame(tag);
    const Ring::Frames got = s.ring.make_room(*s.device);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), late);
  }
  {
    RingSetup s;
    s.frame(1);
    s.device->lose_maps();
    s.device->finish(s.device->last_submitted());
    const Ring::Frames got = s.ring.finish(*s.device);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), lost);
  }
}

TEST(ToolingReadbackDeath, AFourthCopyWithoutMakingRoomIsFatal) {
  RingSetup s;
  for (int tag = 1; tag <= 3; ++tag) s.frame(tag);
  auto encoder = s.device->create_command_encoder();
  EXPECT_DEATH(s.ring.copy(*encoder, s.target, 4), "Readback::make_room first");
}

}  // namespace readback_test
