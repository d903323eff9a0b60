// The motion gate's sampler over a stepped runtime: a grid per distinct draw list, the lists of
// every frame aligned.
#include <gtest/gtest.h>

#include "headless/sampler.h"
#include "quarl_test/headless.h"

namespace {

TEST(MotionGateSampler, StillFramesShareOneGrid) {
  quarl_test::Driver d;
  quarl::motion_gate::Sampler sampler(400, 300, 60);
  for (int i = 0; i < 600; ++i) sampler.frame(d.runtime, d.frame());
  const quarl::motion_gate::check::Recording& r = sampler.recording();
  ASSERT_EQ(r.frames, 600u);
  ASSERT_EQ(r.grids.size(), 600u);
  EXPECT_TRUE(r.grids.front());
  EXPECT_EQ(r.grids.front(), r.grids.back());
  EXPECT_EQ(r.busy.size(), 600u);
  EXPECT_EQ(r.commits.size(), 600u);
  EXPECT_EQ(r.tips.size(), 600u);
  const auto& label = r.tracks[r.index.at("column/label")];
  EXPECT_EQ(label.snaps.size(), 600u);
  EXPECT_EQ(label.texts.size(), 1u);
  EXPECT_EQ(label.label, "pressed 0");
  ASSERT_EQ(label.paints.size(), 600u);
  EXPECT_TRUE(label.paints.back());

  // A new draw list rasterizes anew, at the recording's viewport.
  d.app().rows = 6;
  d.runtime.invalidate({.commit = true});
  sampler.frame(d.runtime, d.frame());
  EXPECT_NE(r.grids.back(), r.grids.front());
  EXPECT_EQ(r.grids.back()->cols, 34u);
  EXPECT_TRUE(r.index.contains("column/list/row5"));
}

}  // namespace
