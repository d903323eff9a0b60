/*
 * Checks that a colour written as four float lanes by one colour type reads back correctly as the
 * other, first through a bare array, then through the animation store.
 */
#include <gtest/gtest.h>

#include <array>

#include "color/color.h"
#include "quarl_motion/store.h"
#include "quarl_motion/value.h"

namespace {

using quarl::color::Color;
namespace value = quarl_motion::value;

static_assert(value::Animatable<Color>);

// The element model's linear colour and the engine's sRGB-encoded colour share one lane row.
TEST(MotionLanes, BothColourTypesMeetInOneRow) {
  struct Case {
    const char* hex;
  } cases[] = {{"#ff0000ff"}, {"#3366ccff"}, {"#80808080"}, {"#00ff7f40"}, {"#ffffffff"}};
  for (const Case& c : cases) {
    const Color linear = *quarl::color::hex(c.hex);
    std::array<float, 4> lanes{};
    linear.write_lanes(lanes);
    const value::Color srgb = value::Color::read_lanes(lanes);
    EXPECT_NEAR(srgb.r, value::linear_to_srgb(linear.r), 1e-5) << c.hex;
    EXPECT_NEAR(srgb.g, value::linear_to_srgb(linear.g), 1e-5) << c.hex;
    EXPECT_NEAR(srgb.b, value::linear_to_srgb(linear.b), 1e-5) << c.hex;
    // Alpha takes no transfer curve, so it is compared directly while r, g and b go through
    // linear_to_srgb.
    EXPECT_FLOAT_EQ(srgb.a, linear.a) << c.hex;

    std::array<float, 4> back{};
    srgb.write_lanes(back);
    const Color again = Color::read_lanes(back);
    EXPECT_NEAR(again.r, linear.r, 1e-5) << c.hex;
    EXPECT_NEAR(again.g, linear.g, 1e-5) << c.hex;
    EXPECT_NEAR(again.b, linear.b, 1e-5) << c.hex;
    // Hex text can match exactly despite the float round trip: one 8-bit step is about 0.004, far
    // above the 1e-5 tolerance.
    EXPECT_EQ(again.hex(), c.hex);
  }
}

TEST(MotionLanes, TheStoreKeepsElementColours) {
  quarl_motion::store::AnimationStore store;
  const quarl_motion::props::NodeId node{1};
  const quarl_motion::props::PropId fill{7};
  const Color red = *quarl::color::hex("#ff0000ff");
  EXPECT_TRUE(store.set_changed(node, fill, 5, red).second);
  // Writing the same value again must report no change.
  EXPECT_FALSE(store.set_changed(node, fill, 5, red).second);
  EXPECT_EQ(store.get<Color>(node, fill)->hex(), "#ff0000ff");
  const value::Color as_srgb = *store.get<value::Color>(node, fill);
  // Full red needs no conversion here, since the sRGB curve maps 0 to 0 and 1 to 1.
  EXPECT_NEAR(as_srgb.r, 1.0f, 1e-5);
  EXPECT_NEAR(as_srgb.g, 0.0f, 1e-5);
}

}  // namespace
