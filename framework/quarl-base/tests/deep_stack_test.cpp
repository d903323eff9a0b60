#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "quarl_base/deep_stack.h"
#include "quarl_test/small_stack.h"

namespace deep_stack_test {

using quarl::deep_stack::run;

// Depth-first, one frame a level, with a local that keeps the frame from being folded away.
std::size_t count_down(std::size_t n) {
  volatile char pad[64] = {};
  if (n == 0) return pad[0];
  return 1 + run([&] { return count_down(n - 1); });
}

int& deepest(int& cell, std::size_t n) {
  return n == 0 ? cell : run([&]() -> int& { return deepest(cell, n - 1); });
}

void throw_at_bottom(std::size_t n) {
  if (n == 0) throw std::runtime_error("bottom");
  run([&] { throw_at_bottom(n - 1); });
}

TEST(DeepStack, RecursionFarPastTheThreadsStackCompletes) {
  quarl_test::on_small_stack(128 << 10, [] {
    EXPECT_EQ(count_down(200'000), 200'000u);
    // Again, on the segments the first walk gave back.
    EXPECT_EQ(count_down(20'000), 20'000u);
    int cell = 0;
    deepest(cell, 20'000) = 7;
    EXPECT_EQ(cell, 7);
  });
}

TEST(DeepStack, AnExceptionFromTheBottomReachesTheTop) {
  quarl_test::on_small_stack(128 << 10, [] {
    try {
      throw_at_bottom(20'000);
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "bottom");
    }
    // The thread's own stack is in use again afterwards.
    EXPECT_EQ(count_down(10), 10u);
  });
}

}  // namespace deep_stack_test
