/*
 * Exercises the counted pointer, the two unkeyed hashes, the fatal exit and the self-wiping
 * string. The string tests work through the shared `wiped` list: `record_wipe`, installed as the
 * observer, appends to it, and `saw_zeroed` searches it. They clear the list between steps, so
 * that a check sees only the wipes of its own step, and uninstall the observer at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarl_base/fatal.h"
#include "quarl_base/fnv.h"
#include "quarl_base/fx.h"
#include "quarl_base/rc.h"
#include "quarl_base/secret.h"
#include "quarl_test/alloc.h"
#include "quarl_test/oracle.h"

namespace {

TEST(Rc, CountsSharesAndFrees) {
  // Constructed first so that it counts from zero. One allocation per `make_rc` means that the
  // count and the value share a block; the short text stays inside the string object.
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
  // Moving empties the source, which then reads as a count of zero and tests false, and the
  // allocation total below shows that neither copy nor move allocates.
  EXPECT_EQ(a.use_count(), 0u);
  EXPECT_FALSE(a);
  EXPECT_EQ(*moved, "value");
  EXPECT_EQ(allocs.count(), 2u);
}

// The multiply-rotate step, computed independently in python3.
// The published FNV-1a 64 vectors; the bytes and text forms agree.
TEST(Fnv1a64, PublishedVectors) {
  struct Case {
    std::string_view text;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
  for (const Case& c : cases) {
    EXPECT_EQ(quarl::fnv1a64(c.text), c.hash) << c.text;
    const auto bytes = std::as_bytes(std::span(c.text));
    EXPECT_EQ(quarl::fnv1a64(
                  std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
              c.hash)
        << c.text;
  }
  // The hash must also work in a constant expression.
  static_assert(quarl::fnv1a64(std::string_view("a")) == 0xaf63dc4c8601ec8cull);
}

TEST(Fx, MatchesTheReferenceStep) {
  // Python's integers do not overflow, so the script masks to 64 bits by hand. Text is taken in
  // 8-byte words, then at most one piece each of 4, 2 and 1 bytes, then a closing 0xFF step: "abc"
  // takes three steps and the empty text one.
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
  // Anchored at both ends, so anything else on stderr fails the match.
  EXPECT_DEATH(quarl::fatal("memo scope"), "^memo scope\n$");
}

}  // namespace

namespace {

struct Wiped {
  const void* data;
  std::size_t size;
  bool zero;
};
std::vector<Wiped> wiped;

void record_wipe(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  bool zero = true;
  // The bytes have to be examined here, during the callback, because the buffer may be gone once
  // it returns.
  for (std::size_t i = 0; i < size; ++i) zero = zero && p[i] == 0;
  wiped.push_back({data, size, zero});
}

// Whether a zeroed wipe covered [data, data + size) before it was released or reused.
bool saw_zeroed(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  for (const Wiped& w : wiped) {
    const auto* q = static_cast<const char*>(w.data);
    // Containment rather than equality, since a wipe may cover a buffer's whole capacity and not
    // just its text.
    if (w.zero && q <= p && p + size <= q + w.size) return true;
  }
  return false;
}

TEST(SecretString, EveryBufferIsZeroedBeforeRelease) {
  quarl::set_wipe_observer(record_wipe);
  const std::string long_text(100, 's');
  {
    quarl::SecretString heap(long_text);
    quarl::SecretString inline_text("short");
    // These addresses are only compared with recorded ones later, never read through, so they may
    // outlive their buffers.
    const void* heap_bytes = heap.data();
    const void* inline_bytes = inline_text.data();
    heap.assign("replaced by a text that is also long enough for the heap buffer");
    EXPECT_TRUE(saw_zeroed(heap_bytes, long_text.size()));
    wiped.clear();
    inline_text.assign("x");
    EXPECT_TRUE(saw_zeroed(inline_bytes, 5));
    EXPECT_EQ(inline_text, std::string_view("x"));

    wiped.clear();
    quarl::SecretString moved(std::move(inline_text));
    EXPECT_TRUE(saw_zeroed(inline_bytes, 1));  // the source's inline copy
    EXPECT_EQ(moved, std::string_view("x"));

    wiped.clear();
    const void* grown = heap.data();
    heap.append(long_text);  // outgrows its buffer
    // The replaced text is longer than 40 characters, so this range lies wholly within the old
    // buffer.
    EXPECT_TRUE(saw_zeroed(grown, 40));
    wiped.clear();
  }
  // `moved`, `inline_text` and `heap` are all destroyed after the last clear, and each is expected
  // to wipe at least once, the moved-from one included.
  EXPECT_GE(wiped.size(), 3u);
  for (const Wiped& w : wiped) EXPECT_TRUE(w.zero);
  quarl::set_wipe_observer(nullptr);
}

// Dropping a long text zeroes its buffer once, as it is released, and an inline one in place.
TEST(SecretString, ADroppedBufferIsZeroedOnce) {
  quarl::set_wipe_observer(record_wipe);
  for (const std::size_t size : {std::size_t{5}, std::size_t{1} << 20}) {
    wiped.clear();
    const void* bytes = nullptr;
    {
      const quarl::SecretString text(std::string(size, 's'));
      bytes = text.data();
    }
    // An ASSERT, because the next line indexes the first record and must not run on an empty list.
    ASSERT_EQ(wiped.size(), 1u) << size;
    EXPECT_TRUE(wiped[0].zero);
    EXPECT_TRUE(saw_zeroed(bytes, size)) << size;
  }
  quarl::set_wipe_observer(nullptr);
}

}  // namespace
