/*
 * Checks that growth specs compare unequal after a change to duration, adaptive close or name, and
 * that live bindings move without being copied, keeping target and spring.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "growth/growth_spec.h"
#include "live/bound.h"

namespace {

static_assert(std::is_nothrow_move_constructible_v<quarl::live::Bound>);
static_assert(!std::is_copy_constructible_v<quarl::live::Bound>);

TEST(GrowthSpec, ComparesEveryMember) {
  quarl::el::GrowthSpec a;
  a.name = "feed";
  quarl::el::GrowthSpec b = a;
  EXPECT_EQ(a, b);
  b.min_duration = 0.1f;
  EXPECT_NE(a, b);
  // Starts again from `a`, so each inequality rests on one member alone.
  b = a;
  b.adaptive_close = 1;
  EXPECT_NE(a, b);
  b = a;
  b.name = "feed2";
  EXPECT_NE(a, b);
}

TEST(Bound, MovesWithItsElement) {
  std::vector<quarl::live::Bound> bindings;
  bindings.emplace_back(nullptr, quarl::live::Target::kFill,
                        quarl::live::BoundSpring{true, 0.2f, 0});
  bindings.emplace_back(nullptr, quarl::live::Target::kOpacity);
  // This hands over the buffer; a Bound itself moves only when `emplace_back` regrows the vector.
  std::vector<quarl::live::Bound> moved = std::move(bindings);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].target(), quarl::live::Target::kFill);
  EXPECT_TRUE(moved[0].spring_a().enabled);
  EXPECT_EQ(moved[1].target(), quarl::live::Target::kOpacity);
}

}  // namespace
