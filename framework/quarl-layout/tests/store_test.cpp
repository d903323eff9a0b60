#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "quarl_layout/store.h"

namespace {

using quarl_layout::store::LayoutStore;
using quarl_layout::store::NodeId;
using quarl_layout::store::RetainedSlot;
using quarl_layout::store::SlotId;
using quarl_layout::style::CompactStyle;
using quarl_layout::style::Dim;

NodeId id(std::uint64_t value) { return NodeId{value}; }

struct TestNode {
  std::uint64_t key;
  float width = 0;
  bool measured = false;
  std::uint64_t measure_key = 0;
  bool measure_changed = false;
  std::vector<TestNode> children;
};

// Flattening as the element model does it: pre-order indices, children synced before their
// parent, each child's slot pushed for the parent, the children's flags passed up as force.
struct Flattener {
  LayoutStore& store;
  std::uint32_t next_index = 0;
  std::map<std::uint64_t, bool> invalidated;

  LayoutStore::Synced node(const TestNode& n) {
    const std::uint32_t index = next_index++;
    const std::size_t start = store.child_stack_len();
    bool force = false;
    for (const TestNode& child : n.children) {
      const auto synced = node(child);
      store.push_child(synced.slot);
      force |= synced.invalidated;
    }
    CompactStyle style;
    style.set_width(Dim::points(n.width));
    const auto synced = store.sync_node(id(n.key), index, style, n.measured, n.measure_key,
                                        n.measure_changed, start, force);
    invalidated[n.key] = synced.invalidated;
    return synced;
  }
};

std::map<std::uint64_t, bool> pass(LayoutStore& store, const TestNode& root) {
  store.begin_flatten();
  Flattener f{store, 0, {}};
  f.node(root);
  store.finish_flatten();
  return f.invalidated;
}

TestNode tree() {
  return {1, 100, false, 0, false,
          {{2, 10, false, 0, false, {{4, 1, true, 77, false, {}}}}, {3, 20, false, 0, false, {}}}};
}

TEST(LayoutStore, NewIdsGetDirtySlots) {
  LayoutStore store;
  const auto first = pass(store, tree());
  EXPECT_EQ(store.slot_count(), 4u);
  EXPECT_EQ(store.key_count(), 4u);
  for (auto [key, invalidated] : first) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(invalidated);
    const SlotId s = *store.slot_of(id(key));
    EXPECT_TRUE(store.slot(s).dirty());
  }
  EXPECT_EQ(store.dirty_slots().size(), 4u);
  const SlotId root = *store.slot_of(id(1));
  ASSERT_EQ(store.children(root).size(), 2u);
  EXPECT_EQ(store.children(root)[0], *store.slot_of(id(2)));
  EXPECT_EQ(store.children(root)[1], *store.slot_of(id(3)));
  EXPECT_TRUE(store.slot(*store.slot_of(id(4))).measured());
  EXPECT_EQ(store.slot(*store.slot_of(id(4))).measure_key, 77u);
  EXPECT_EQ(store.owner(root), 0u);
  EXPECT_EQ(store.owner(*store.slot_of(id(3))), 3u);
}

// Which nodes a second flatten invalidates, after one change to the first tree.
TEST(LayoutStore, OnlyChangedInputsAndTheirAncestorsInvalidate) {
  struct Case {
    const char* name;
    void (*change)(TestNode&);
    std::map<std::uint64_t, bool> want;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](TestNode&) {}, {{1, false}, {2, false}, {3, false}, {4, false}}},
      {"leaf style", [](TestNode& t) { t.children[1].width = 21; },
       {{1, true}, {2, false}, {3, true}, {4, false}}},
      {"measure key", [](TestNode& t) { t.children[0].children[0].measure_key = 78; },
       {{1, true}, {2, true}, {3, false}, {4, true}}},
      {"measure changed", [](TestNode& t) { t.children[0].children[0].measure_changed = true; },
       {{1, true}, {2, true}, {3, false}, {4, true}}},
      {"no longer measured", [](TestNode& t) { t.children[0].children[0].measured = false; },
       {{1, true}, {2, true}, {3, false}, {4, true}}},
      {"child order", [](TestNode& t) { std::swap(t.children[0], t.children[1]); },
       {{1, true}, {2, false}, {3, false}, {4, false}}},
      {"child removed", [](TestNode& t) { t.children[0].children.clear(); },
       {{1, true}, {2, true}, {3, false}}},
      {"child added", [](TestNode& t) { t.children[1].children.push_back({5, 1, false, 0, false, {}}); },
       {{1, true}, {2, false}, {3, true}, {4, false}, {5, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutStore store;
    pass(store, tree());
    TestNode changed = tree();
    c.change(changed);
    EXPECT_EQ(pass(store, changed), c.want);
  }
}

TEST(LayoutStore, ForceInvalidatesAnUnchangedNode) {
  LayoutStore store;
  pass(store, tree());
  store.begin_flatten();
  CompactStyle style;
  style.set_width(Dim::points(20));
  const std::size_t start = store.child_stack_len();
  EXPECT_FALSE(store.sync_node(id(3), 0, style, false, 0, false, start, false).invalidated);
  EXPECT_TRUE(store.sync_node(id(3), 0, style, false, 0, false, start, true).invalidated);
}

// A measured node given "measure changed" is invalidated on every pass.
TEST(LayoutStore, MeasureChangedInvalidatesEveryPass) {
  LayoutStore store;
  TestNode secret = tree();
  secret.children[0].children[0].measure_changed = true;
  pass(store, secret);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pass(store, secret)[4]);
}

TEST(LayoutStore, DirtyMarksCollectOncePerSlot) {
  LayoutStore store;
  pass(store, tree());
  const std::size_t after_first = store.dirty_slots().size();
  TestNode changed = tree();
  changed.children[1].width = 30;
  pass(store, changed);
  EXPECT_EQ(store.dirty_slots().size(), after_first);  // all still marked: no duplicates
}

TEST(LayoutStore, TwoSyncsUnderOneKeyShareASlot) {
  LayoutStore store;
  store.begin_flatten();
  CompactStyle style;
  const auto a = store.sync_node(id(9), 0, style, false, 0, false, 0, false);
  store.push_child(a.slot);
  const auto leaf = store.sync_node(id(10), 2, style, false, 0, false, 1, false);
  store.push_child(leaf.slot);
  // The second sync of 9 compares against the empty run the first wrote.
  const auto b = store.sync_node(id(9), 3, style, false, 0, false, 1, false);
  EXPECT_EQ(a.slot, b.slot);
  EXPECT_TRUE(b.invalidated);
  EXPECT_EQ(store.owner(b.slot), 3u);
  ASSERT_EQ(store.children(b.slot).size(), 1u);
  EXPECT_EQ(store.children(b.slot)[0], leaf.slot);
  const auto again = store.sync_node(id(9), 4, style, false, 0, false, store.child_stack_len(), false);
  EXPECT_TRUE(again.invalidated);  // the run went from one child to none
}

TEST(LayoutStore, UnclaimedSlotsAreFreedAndReusedLastFirst) {
  LayoutStore store;
  pass(store, tree());
  const SlotId slot2 = *store.slot_of(id(2)), slot4 = *store.slot_of(id(4));
  TestNode smaller = tree();
  smaller.children.erase(smaller.children.begin());
  pass(store, smaller);
  EXPECT_FALSE(store.slot_of(id(2)));
  EXPECT_FALSE(store.slot_of(id(4)));
  ASSERT_EQ(store.free_slots().size(), 2u);
  EXPECT_EQ(store.slot(slot4).child_bits, 0u);  // reset to the empty slot
  EXPECT_EQ(store.slot(slot2).style, CompactStyle{});
  const SlotId last_freed = store.free_slots().back();

  TestNode grown = smaller;
  grown.children.push_back({6, 5, false, 0, false, {}});
  pass(store, grown);
  EXPECT_EQ(*store.slot_of(id(6)), last_freed);
  EXPECT_EQ(store.slot_count(), 4u);
  EXPECT_TRUE(store.slot(last_freed).dirty());
}

TEST(LayoutStore, FinishAfterClaimingEveryKeyFreesNothing) {
  LayoutStore store;
  pass(store, tree());
  pass(store, tree());
  EXPECT_EQ(store.claimed_count(), store.keyed_at_start());
  EXPECT_TRUE(store.free_slots().empty());
  EXPECT_EQ(store.key_count(), 4u);
}

TEST(LayoutStore, ReuseSlotClaimsAndCopiesTheChildRun) {
  LayoutStore store;
  pass(store, tree());
  store.begin_flatten();
  const SlotId s2 = *store.slot_of(id(2));
  store.reuse_slot(s2, 7);
  store.reuse_slot(*store.slot_of(id(4)), 8);
  EXPECT_EQ(store.owner(s2), 7u);
  EXPECT_EQ(store.claimed_count(), 2u);
  ASSERT_EQ(store.children(s2).size(), 1u);
  EXPECT_EQ(store.children(s2)[0], *store.slot_of(id(4)));
  store.reuse_slot(s2, 9);  // a second claim is not counted again
  EXPECT_EQ(store.claimed_count(), 2u);
}

TEST(LayoutStore, RekeyedBatchMovesSlotsAndFreesTheSlotOfATakenId) {
  LayoutStore store;
  pass(store, tree());
  const SlotId s2 = *store.slot_of(id(2)), s4 = *store.slot_of(id(4)), s3 = *store.slot_of(id(3));
  store.begin_flatten();
  // Node 2's run moves to ids 3 (which still holds a slot) and 40.
  const LayoutStore::Rekey items[] = {{id(2), s2, id(3), 1}, {id(4), s4, id(40), 2}};
  store.rekey_and_reuse_batch(items);
  EXPECT_EQ(store.slot_of(id(3)), s2);
  EXPECT_EQ(store.slot_of(id(40)), s4);
  EXPECT_FALSE(store.slot_of(id(2)));
  EXPECT_FALSE(store.slot_of(id(4)));
  ASSERT_EQ(store.free_slots().size(), 1u);
  EXPECT_EQ(store.free_slots()[0], s3);
  EXPECT_EQ(store.keyed_at_start(), 3u);
  EXPECT_EQ(store.claimed_count(), 2u);
  EXPECT_EQ(store.owner(s2), 1u);
  EXPECT_EQ(store.owner(s4), 2u);
}

TEST(LayoutStoreDeathTest, Violations) {
  LayoutStore store;
  pass(store, tree());
  EXPECT_DEATH(store.reuse_slot(99, 0), "^layout store: slot index out of bounds\n$");
  EXPECT_DEATH(store.owner(4), "^layout store: slot index out of bounds\n$");
  store.begin_flatten();
  EXPECT_DEATH(store.sync_node(id(1), 0, CompactStyle{}, false, 0, false, 1, false),
               "^layout store: child stack start out of range\n$");
  // A reused run may not take the id of a slot already claimed in this flatten.
  store.reuse_slot(*store.slot_of(id(3)), 0);
  const LayoutStore::Rekey items[] = {{id(2), *store.slot_of(id(2)), id(3), 1}};
  EXPECT_DEATH(store.rekey_and_reuse_batch(items),
               "^layout store: a reused id names a slot already claimed in this flatten\n$");
}

}  // namespace
