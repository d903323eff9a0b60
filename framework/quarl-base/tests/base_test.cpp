#include <gtest/gtest.h>

#include <string>

#include "quarl_base/fatal.h"
#include "quarl_base/fx.h"
#include "quarl_base/rc.h"
#include "quarl_test/alloc.h"
#include "quarl_test/oracle.h"

namespace {

TEST(Rc, CountsSharesAndFrees) {
  quarl_test::AllocationCounter allocs;
  auto a = quarl::make_rc<std::string>("value");
  EXPECT_EQ(allocs.count(), 1u);
  EXPECT_EQ(a.use_count(), 1u);
  {
    auto b = a;
    EXPECT_EQ(a.use_count(), 2u);
    EXPECT_TRUE(quarl::Rc<std::string>::ptr_eq(a, b));
    EXPECT_FALSE(a.unique());
  }
  EXPECT_TRUE(a.unique());
  auto c = quarl::make_rc<std::string>("value");
  EXPECT_FALSE(a == c);  // identity, not value
  auto moved = std::move(a);
  EXPECT_EQ(a.use_count(), 0u);
  EXPECT_FALSE(a);
  EXPECT_EQ(*moved, "value");
  EXPECT_EQ(allocs.count(), 2u);
}

// The multiply-rotate step, computed independently in python3.
TEST(Fx, MatchesTheReferenceStep) {
  const std::string reference = quarl_test::python(R"(
M = (1 << 64) - 1
def step(s, v): return ((((s << 5) | (s >> 59)) & M) ^ v) * 0x517CC1B727220A95 & M
def text(s, b):
    i = 0
    while len(b) - i >= 8: s = step(s, int.from_bytes(b[i:i+8], 'little')); i += 8
    for w in (4, 2, 1):
        if len(b) - i >= w: s = step(s, int.from_bytes(b[i:i+w], 'little')); i += w
    return step(s, 0xFF)
s = step(step(0, 7), 0xFFFF)
print(s, text(0, b''), text(0, b'abc'), text(0, 'a longer text, 27 bytes ok'.encode()))
)");
  quarl::Fx ints;
  ints.write_int(7);
  ints.write_int(std::uint16_t{0xFFFF});
  auto text = [](std::string_view s) {
    quarl::Fx fx;
    fx.write_str(s);
    return fx.finish();
  };
  EXPECT_EQ(reference, std::to_string(ints.finish()) + " " + std::to_string(text("")) + " " +
                           std::to_string(text("abc")) + " " +
                           std::to_string(text("a longer text, 27 bytes ok")) + "\n");
}

TEST(FatalDeathTest, PrintsTheMessageOnOneLineAndAborts) {
  EXPECT_DEATH(quarl::fatal("memo scope"), "^memo scope\n$");
}

}  // namespace
