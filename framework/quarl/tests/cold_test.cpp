/*
 * Checks two copy-on-write holders: Cold, which has no box until it is first written and reads a
 * shared default until then, and SharedBox, which starts out with a value. Copies share one box,
 * and make_mut gives a holder its own box only if another still uses it. Since equal values can't
 * reveal sharing, the tests count heap allocations and compare addresses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copy_on_write/cold.h"
#include "quarl_test/alloc.h"

namespace {

using quarl::cold::Cold;
using quarl::cold::SharedBox;

struct Part {
  std::string name;
  std::vector<int> values;
  float scale = 1.0f;
};

struct Owner {
  Cold<Part> part;
};

TEST(Cold, AbsentReadsTheStaticDefaultWithoutAllocating) {
  (void)Cold<Part>::default_value();  // the static itself is made once, outside the count
  Owner a;
  quarl_test::AllocationCounter allocs;
  Owner b = a;
  EXPECT_EQ(b.part->scale, 1.0f);
  EXPECT_TRUE(b.part->name.empty());
  EXPECT_EQ(&*b.part, &Cold<Part>::default_value());
  EXPECT_TRUE(b.part.is_none());
  EXPECT_EQ(allocs.count(), 0u);
}

TEST(Cold, FirstWriteMakesOneBoxAndLaterWritesReuseIt) {
  Owner owner;
  quarl_test::AllocationCounter allocs;
  owner.part.make_mut().scale = 2.0f;
  // The single allocation is the box; its empty string and vector need no memory.
  EXPECT_EQ(allocs.count(), 1u);
  EXPECT_EQ(owner.part->scale, 2.0f);
  EXPECT_TRUE(owner.part->values.empty());
  allocs.reset();
  owner.part.make_mut().scale = 3.0f;
  // reserve(0) asks for no memory, so any allocation counted would come from make_mut.
  owner.part.make_mut().values.reserve(0);
  EXPECT_EQ(allocs.count(), 0u);
}

TEST(Cold, WriteThroughOneCloneLeavesTheOther) {
  Owner a;
  a.part.make_mut().name = "kept";
  Owner b = a;
  EXPECT_TRUE(Cold<Part>::ptr_eq(a.part, b.part));
  EXPECT_EQ(a.part.use_count(), 2u);

  quarl_test::AllocationCounter allocs;
  b.part.make_mut().scale = 5.0f;
  EXPECT_EQ(allocs.count(), 1u);  // one new box; the short name copies inline
  EXPECT_FALSE(Cold<Part>::ptr_eq(a.part, b.part));
  EXPECT_EQ(a.part->scale, 1.0f);
  EXPECT_EQ(b.part->scale, 5.0f);
  EXPECT_EQ(b.part->name, "kept");
  EXPECT_EQ(a.part.use_count(), 1u);

  allocs.reset();
  b.part.make_mut().scale = 6.0f;
  b.part.make_mut().name = "x";
  EXPECT_EQ(allocs.count(), 0u);
  EXPECT_EQ(a.part->scale, 1.0f);
}

TEST(SharedBox, CopiesOnWriteWhenShared) {
  SharedBox<Part> a(Part{"t", {1, 2}, 1.0f});
  SharedBox<Part> b = a;
  EXPECT_TRUE(SharedBox<Part>::ptr_eq(a, b));
  // b gets its own box before the push, so a keeps two values.
  b.make_mut().values.push_back(3);
  EXPECT_EQ(a->values.size(), 2u);
  EXPECT_EQ(b->values.size(), 3u);
  EXPECT_FALSE(SharedBox<Part>::ptr_eq(a, b));
  const Part* before = &*a;
  a.make_mut().scale = 9.0f;  // sole owner: in place
  EXPECT_EQ(&*a, before);
}

}  // namespace
