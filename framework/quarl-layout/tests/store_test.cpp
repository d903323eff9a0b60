/*
 * Drives a LayoutStore through whole flattens of small trees, checks which slots are claimed,
 * invalidated, freed, moved or rekeyed, and tests the cache held in the slots. A TestNode tree
 * goes into pass(), which puts a Flattener walk between begin_flatten and finish_flatten and
 * returns the invalidated flags by key. Tests that need finer control call sync_node, reuse_slot
 * or rekey_and_reuse_batch themselves after begin_flatten. State carries over in the store, so
 * many tests take one pass as a baseline and look at what a later step changes. CompactCache is
 * tested alone first, then through the store's slots.
 */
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

// A tree held by value, so a test can copy it, edit one input and flatten it again. Of the style,
// the walk sets the width alone; the measure fields go to sync_node as they are.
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
  // One entry per key: a key that occurred twice in a tree would keep the flag of its later sync.
  std::map<std::uint64_t, bool> invalidated;
  // Slot hints by key (none for a key not listed).
  const std::map<std::uint64_t, SlotId>* hints = nullptr;

  LayoutStore::Synced node(const TestNode& n) {
    // Taken before the children recurse, which makes the numbering pre-order even though the sync
    // calls run children first.
    const std::uint32_t index = next_index++;
    // Marks where this node's run begins on the store's shared child stack, so it must be read
    // before any child is walked. sync_node takes the entries from here up as the children and
    // removes them, which is why the root of tree() ends up with the slots of 2 and 3 but not that
    // of 4.
    const std::size_t start = store.child_stack_len();
    bool force = false;
    for (const TestNode& child : n.children) {
      const auto synced = node(child);
      store.push_child(synced.slot);
      // One invalidated child is enough to force the parent, whose own flag then forces the next
      // level, so a changed leaf reaches the root as the recursion returns.
      force |= synced.invalidated;
    }
    CompactStyle style;
    style.set_width(Dim::points(n.width));
    // Stands for "no hint": a pass without a hint map hands it over for each node, and the slots
    // are still found by key.
    SlotId hint = quarl_layout::store::kUnclaimed;
    if (hints && hints->contains(n.key)) hint = hints->at(n.key);
    const auto synced = store.sync_node(id(n.key), index, style, n.measured, n.measure_key,
                                        n.measure_changed, start, force, hint);
    invalidated[n.key] = synced.invalidated;
    return synced;
  }
};

// Runs one whole flatten. finish_flatten has to come last, as it frees the slots that no node
// claimed. The result holds just the keys of this tree, so a removed node is absent rather than
// false.
std::map<std::uint64_t, bool> pass(LayoutStore& store, const TestNode& root,
                                   const std::map<std::uint64_t, SlotId>* hints = nullptr) {
  store.begin_flatten();
  Flattener f{store, 0, {}, hints};
  f.node(root);
  store.finish_flatten();
  return f.invalidated;
}

// Node 1 has the children 2 and 3, and 2 has the measured leaf 4 with measure key 77. Pre-order
// visits 1, 2, 4, 3, so these get the indices 0, 1, 2, 3.
TestNode tree() {
  return {1,
          100,
          false,
          0,
          false,
          {{2, 10, false, 0, false, {{4, 1, true, 77, false, {}}}}, {3, 20, false, 0, false, {}}}};
}

TEST(LayoutStore, NewIdsGetDirtySlots) {
  LayoutStore store;
  const auto first = pass(store, tree());
  EXPECT_EQ(store.slot_count(), 4u);
  EXPECT_EQ(store.key_count(), 4u);
  // A key without a slot has no earlier inputs to compare with, so all four nodes count as changed
  // on the first pass.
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
  // Node 3 is the second child but the last in pre-order, after 2 and its leaf 4, hence index 3.
  EXPECT_EQ(store.owner(*store.slot_of(id(3))), 3u);
}

// Which nodes a second flatten invalidates, after one change to the first tree.
TEST(LayoutStore, OnlyChangedInputsAndTheirAncestorsInvalidate) {
  // change edits a copy of tree(), and want is compared as a whole map, so a missing or extra key
  // fails just as a wrong flag does.
  struct Case {
    const char* name;
    void (*change)(TestNode&);
    std::map<std::uint64_t, bool> want;
  };
  // A changed leaf invalidates itself and the path above it, never its sibling's branch. In "child
  // order" no child changes, only the order of slots in the root's run, so 1 alone is invalidated;
  // the new pre-order indices do not count as a change.
  const std::vector<Case> cases = {
      {"unchanged", [](TestNode&) {}, {{1, false}, {2, false}, {3, false}, {4, false}}},
      {"leaf style",
       [](TestNode& t) { t.children[1].width = 21; },
       {{1, true}, {2, false}, {3, true}, {4, false}}},
      {"measure key",
       [](TestNode& t) { t.children[0].children[0].measure_key = 78; },
       {{1, true}, {2, true}, {3, false}, {4, true}}},
      {"measure changed",
       [](TestNode& t) { t.children[0].children[0].measure_changed = true; },
       {{1, true}, {2, true}, {3, false}, {4, true}}},
      {"no longer measured",
       [](TestNode& t) { t.children[0].children[0].measured = false; },
       {{1, true}, {2, true}, {3, false}, {4, true}}},
      {"child order",
       [](TestNode& t) { std::swap(t.children[0], t.children[1]); },
       {{1, true}, {2, false}, {3, false}, {4, false}}},
      {"child removed",
       [](TestNode& t) { t.children[0].children.clear(); },
       {{1, true}, {2, true}, {3, false}}},
      {"child added",
       [](TestNode& t) {
         // Parent 3 is invalidated on two grounds: its run grows from none to one, and the new
         // node 5 passes its flag up as force.
         t.children[1].children.push_back({5, 1, false, 0, false, {}});
       },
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
  // Using the current stack length as the start gives an empty child run, as node 3 had in the
  // first pass. The style and measure inputs match too, so only force separates the two calls
  // below. The index is 0 here and was 3 before, which invalidates nothing.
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
  // Indexing the returned map would add false for a missing key, so the check also fails if node 4
  // were not visited.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pass(store, secret)[4]);
}

TEST(LayoutStore, DirtyMarksCollectOncePerSlot) {
  LayoutStore store;
  pass(store, tree());
  // Nothing clears the marks between the two passes, so all four slots are still listed when 3 and
  // its parent 1 are invalidated again; the count must stay 4.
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
  // The stack length is now 1. The leaf and the second sync of 9 both start at 1, so this entry
  // stays below their runs and the second run of 9 holds just the leaf.
  store.push_child(a.slot);
  const auto leaf = store.sync_node(id(10), 2, style, false, 0, false, 1, false);
  store.push_child(leaf.slot);
  // The second sync of 9 compares against the empty run the first wrote.
  const auto b = store.sync_node(id(9), 3, style, false, 0, false, 1, false);
  EXPECT_EQ(a.slot, b.slot);
  EXPECT_TRUE(b.invalidated);
  // The later sync wins: index 3 replaces the 0 given by the first one.
  EXPECT_EQ(store.owner(b.slot), 3u);
  ASSERT_EQ(store.children(b.slot).size(), 1u);
  EXPECT_EQ(store.children(b.slot)[0], leaf.slot);
  const auto again =
      store.sync_node(id(9), 4, style, false, 0, false, store.child_stack_len(), false);
  EXPECT_TRUE(again.invalidated);  // the run went from one child to none
}

TEST(LayoutStore, UnclaimedSlotsAreFreedAndReusedLastFirst) {
  LayoutStore store;
  pass(store, tree());
  // Read before the smaller tree is flattened, because slot_of finds nothing for 2 and 4 once
  // their slots are freed.
  const SlotId slot2 = *store.slot_of(id(2)), slot4 = *store.slot_of(id(4));
  TestNode smaller = tree();
  // Dropping node 2 takes its child 4 along, so two slots go unclaimed in the next pass.
  smaller.children.erase(smaller.children.begin());
  pass(store, smaller);
  EXPECT_FALSE(store.slot_of(id(2)));
  EXPECT_FALSE(store.slot_of(id(4)));
  ASSERT_EQ(store.free_slots().size(), 2u);
  EXPECT_EQ(store.slot(slot4).child_bits, 0u);  // reset to the empty slot
  EXPECT_EQ(store.slot(slot2).style, CompactStyle{});
  // Which of the two slots was freed last is not assumed; the test reads it from the back of the
  // list, where the next new key takes its slot.
  const SlotId last_freed = store.free_slots().back();

  TestNode grown = smaller;
  grown.children.push_back({6, 5, false, 0, false, {}});
  pass(store, grown);
  EXPECT_EQ(*store.slot_of(id(6)), last_freed);
  // Three live keys (1, 3 and 6) and one slot still free: reuse keeps the total at 4.
  EXPECT_EQ(store.slot_count(), 4u);
  EXPECT_TRUE(store.slot(last_freed).dirty());
}

TEST(LayoutStore, FinishAfterClaimingEveryKeyFreesNothing) {
  LayoutStore store;
  pass(store, tree());
  pass(store, tree());
  // Equal counts mean that each key present when the flatten began was claimed, which leaves
  // nothing for finish_flatten to free.
  EXPECT_EQ(store.claimed_count(), store.keyed_at_start());
  EXPECT_TRUE(store.free_slots().empty());
  EXPECT_EQ(store.key_count(), 4u);
}

TEST(LayoutStore, ReuseSlotClaimsAndCopiesTheChildRun) {
  LayoutStore store;
  pass(store, tree());
  store.begin_flatten();
  const SlotId s2 = *store.slot_of(id(2));
  // Claims the slot for node index 7 without a sync. No style or children are passed, so the run
  // from the previous flatten has to be carried over for children(s2) to still name node 4.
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
  // Four keys were present at the start, but s3 no longer has one, so the count drops to 3 (ids 1,
  // 3 and 40). Left at 4, it could not be matched by the claims of the remaining slots.
  EXPECT_EQ(store.keyed_at_start(), 3u);
  EXPECT_EQ(store.claimed_count(), 2u);
  EXPECT_EQ(store.owner(s2), 1u);
  EXPECT_EQ(store.owner(s4), 2u);
}

TEST(LayoutStoreDeathTest, Violations) {
  // EXPECT_DEATH runs its statement in a child process, so nothing done there changes the store
  // used by later lines. SIZE_MAX / 8 slots of more than eight bytes each need more bytes than
  // size_t can count.
  EXPECT_DEATH(LayoutStore::with_capacity(SIZE_MAX / 8), "^layout store: capacity overflow\n$");
  LayoutStore store;
  pass(store, tree());
  EXPECT_DEATH(store.reuse_slot(99, 0), "^layout store: slot index out of bounds\n$");
  // The tree fills slots 0 to 3, so 4 is the first index out of range.
  EXPECT_DEATH(store.owner(4), "^layout store: slot index out of bounds\n$");
  store.begin_flatten();
  // The child stack is empty right after begin_flatten, so a start of 1 lies past its end.
  EXPECT_DEATH(store.sync_node(id(1), 0, CompactStyle{}, false, 0, false, 1, false),
               "^layout store: child stack start out of range\n$");
  // A reused run may not take the id of a slot already claimed in this flatten.
  store.reuse_slot(*store.slot_of(id(3)), 0);
  const LayoutStore::Rekey items[] = {{id(2), *store.slot_of(id(2)), id(3), 1}};
  EXPECT_DEATH(store.rekey_and_reuse_batch(items),
               "^layout store: a reused id names a slot already claimed in this flatten\n$");
}

// --- The slot cache ---

namespace cache_tests {

using quarl_layout::cache::CompactCache;
using quarl_layout::cache::keys_of;
using quarl_layout::engine::AvailableSpace;
using quarl_layout::engine::LayoutInput;
using quarl_layout::engine::LayoutOutput;
using quarl_layout::engine::RunMode;

// Fixes everything but the available width, so two requests built here differ only in the number
// passed. The parent size is set because percentages resolve against it and it is part of the key.
LayoutInput size_request(float available_width) {
  LayoutInput in;
  in.run_mode = RunMode::ComputeSize;
  in.available = {AvailableSpace::definite(available_width), AvailableSpace::max_content()};
  in.parent = {100.0f, 50.0f};
  return in;
}

// Only the size is filled in; the content size stays zero and no baseline or out-of-flow list is
// set.
LayoutOutput sized(float w, float h) { return LayoutOutput::of_size({w, h}); }

TEST(CompactCache, RepeatedSizeRequestHitsItsEntry) {
  CompactCache cache;
  EXPECT_FALSE(cache.get(size_request(10)));
  cache.store(size_request(10), sized(10, 20));
  const auto hit = cache.get(size_request(10));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->size.width, 10.0f);
  EXPECT_EQ(hit->size.height, 20.0f);
  EXPECT_EQ(hit->content_size.width, 0.0f);
  // The low nine bits of the flags mark the valid measurement entries, one bit each; the value 1
  // means that entry 0 alone is in use.
  EXPECT_EQ(cache.flags() & 0x1FF, 1u);
  EXPECT_EQ(cache.overflow(), nullptr);  // two entries live inline
}

TEST(CompactCache, TheClockGivesReferencedEntriesASecondChance) {
  CompactCache cache;
  for (int k = 0; k < 9; ++k)
    cache.store(size_request(static_cast<float>(k)), sized(static_cast<float>(k), 1));
  EXPECT_EQ(cache.flags() & 0x1FF, 0x1FFu);          // all valid
  EXPECT_EQ((cache.flags() >> 10) & 0x1FF, 0x1FFu);  // all referenced
  EXPECT_EQ(cache.hand(), 0);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(cache.entry(k).width, static_cast<float>(k));
  // With all nine entries referenced, the hand clears each mark in turn, comes back round to entry
  // 0, replaces it and stops at 1. Only the new entry is marked afterwards.
  cache.store(size_request(100), sized(100, 1));
  EXPECT_EQ((cache.flags() >> 10) & 0x1FF, 1u);  // only the new entry 0 is referenced
  EXPECT_EQ(cache.entry(0).width, 100.0f);
  EXPECT_EQ(cache.hand(), 1);
  EXPECT_FALSE(cache.get(size_request(0)));
  EXPECT_TRUE(cache.get(size_request(8)));
  // A hit marks its entry, which the hand then passes over.
  cache.store(size_request(200), sized(200, 1));
  // Entry 1 lost its mark in the full sweep and has not been hit since, so the hand, standing at
  // 1, takes it at once.
  EXPECT_EQ(cache.entry(1).width, 200.0f);
}

// Both bases of percentages key measurements and the final layout alike (the view leaves the
// height out for nodes that resolve nothing against it).
TEST(CompactCache, ParentSizesKeyMeasurementsAndTheFinalLayout) {
  CompactCache cache;
  LayoutInput perform = size_request(10);
  perform.run_mode = RunMode::PerformLayout;
  cache.store(size_request(10), sized(10, 20));
  // Stored beside the measurement of the same size, not over it: both requests still hit further
  // down.
  cache.store(perform, sized(10, 20));
  LayoutInput taller = size_request(10);
  taller.parent.height = 80.0f;
  EXPECT_FALSE(cache.get(taller));
  EXPECT_TRUE(cache.get(size_request(10)));
  taller.run_mode = RunMode::PerformLayout;
  EXPECT_FALSE(cache.get(taller));
  EXPECT_TRUE(cache.get(perform));
  LayoutInput wider = size_request(10);
  wider.parent.width = 90.0f;
  EXPECT_FALSE(cache.get(wider));
}

// A width measured alone answers width requests only, until a whole measurement replaces it.
TEST(CompactCache, AWidthOnlyEntryAnswersOnlyWidths) {
  CompactCache cache;
  // The keys are derived once and handed to the width and size calls, so they must come from the
  // same request that is passed with them.
  const auto keys = keys_of(size_request(10));
  cache.store_width(size_request(10), keys, 30);
  EXPECT_EQ(cache.get_width(size_request(10), keys), 30.0f);
  EXPECT_FALSE(cache.get(size_request(10)));
  EXPECT_FALSE(cache.get_size(size_request(10), keys));
  cache.store(size_request(10), sized(30, 40));
  EXPECT_EQ(cache.flags() & 0x1FF, 1u);  // the same entry, now whole
  const auto whole = cache.get_size(size_request(10), keys);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->height, 40.0f);
  EXPECT_EQ(cache.get_width(size_request(10), keys), 30.0f);
  LayoutInput perform = size_request(10);
  perform.run_mode = RunMode::PerformLayout;
  cache.store(perform, sized(50, 60));
  // For a PerformLayout request the width comes from the stored final layout (50), not from the
  // measurement of the same size (30).
  EXPECT_EQ(cache.get_width(perform, keys_of(perform)), 50.0f);
}

TEST(CompactCache, KeysTellAKnownZeroFromAnAvailableZero) {
  LayoutInput available = size_request(0);
  LayoutInput known = size_request(0);
  known.known.width = 0.0f;
  // Both requests carry the number 0 for the width, so the keys must also tell which kind of zero
  // it is.
  EXPECT_NE(keys_of(available).size_key, keys_of(known).size_key);
  EXPECT_NE(keys_of(available).mode, keys_of(known).mode);
  LayoutInput min = size_request(0), max = size_request(0);
  min.available.width = AvailableSpace::min_content();
  max.available.width = AvailableSpace::max_content();
  // The upper 32 bits of size_key hold the width as float bits. Min-content and max-content take
  // the patterns of minus and plus infinity, which no finite width can equal.
  EXPECT_EQ(keys_of(min).size_key >> 32, 0xFF800000u);
  EXPECT_EQ(keys_of(max).size_key >> 32, 0x7F800000u);
  LayoutInput content = size_request(0);
  content.sizing_mode = quarl_layout::engine::SizingMode::ContentSize;
  EXPECT_EQ(keys_of(content).parent_key >> 63, 1u);
  // The shift binds tighter than &, so this reads bit 31 alone.
  EXPECT_EQ(keys_of(size_request(0)).parent_key >> 31 & 1, 1u);
}

TEST(CompactCache, FinalOutputsKeepRareValuesOutOfLine) {
  CompactCache cache;
  LayoutInput perform = size_request(10);
  perform.run_mode = RunMode::PerformLayout;
  cache.store(perform, sized(10, 20));
  EXPECT_EQ(cache.overflow(), nullptr);
  LayoutOutput with_list = sized(10, 20);
  // An out-of-flow list or a baseline does not fit the inline final entry, so either one in a
  // result calls for the cold output in the overflow record.
  with_list.extras.out_of_flow = {3, 4};
  with_list.first_baseline_y = 7.0f;
  cache.store(perform, with_list);
  ASSERT_NE(cache.overflow(), nullptr);
  ASSERT_TRUE(cache.overflow()->cold_output);
  auto hit = cache.get(perform);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->extras.out_of_flow, (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(hit->first_baseline_y, 7.0f);
  hit->extras.out_of_flow.clear();
  EXPECT_EQ(cache.get(perform)->extras.out_of_flow.size(), 2u);  // a copy
  cache.store(perform, sized(10, 20));
  // A plain result drops the cold output, or the old list and baseline would be returned with the
  // new size. The overflow record itself remains.
  EXPECT_FALSE(cache.overflow()->cold_output);
  EXPECT_FALSE(cache.get(perform)->first_baseline_y);
}

TEST(CompactCache, HiddenRequestsNeitherHitNorStore) {
  CompactCache cache;
  LayoutInput hidden = size_request(10);
  hidden.run_mode = RunMode::PerformHiddenLayout;
  cache.store(hidden, sized(1, 1));
  EXPECT_FALSE(cache.has_valid());
  // Stores a valid measurement with the same sizes, so the miss that follows is due to the run
  // mode and not to an empty cache.
  cache.store(size_request(10), sized(1, 1));
  EXPECT_FALSE(cache.get(hidden));
}

TEST(CompactCache, AnotherTagClearsFirstAndClearingKeepsTheOverflowRecord) {
  CompactCache cache;
  // Two measurements fit inline; the third makes the cache allocate its overflow record.
  for (int k = 0; k < 3; ++k) cache.store(size_request(static_cast<float>(k)), sized(1, 1));
  const auto* overflow = cache.overflow();
  ASSERT_NE(overflow, nullptr);
  LayoutInput tagged = size_request(50);
  tagged.flags = 1;
  cache.store(tagged, sized(2, 2));
  EXPECT_EQ((cache.flags() >> 23) & 7, 2u);  // the first flag is tag bit 1
  EXPECT_EQ(cache.flags() & 0x3FF, 1u);      // cleared, then entry 0 from a reset hand
  EXPECT_FALSE(cache.get(size_request(0)));
  EXPECT_TRUE(cache.get(tagged));
  cache.clear();
  EXPECT_FALSE(cache.has_valid());
  EXPECT_EQ(cache.overflow(), overflow);
  EXPECT_EQ(cache.overflow()->more_modes, 0);
  // Clearing drops the entries but keeps the tag of the last store.
  EXPECT_EQ((cache.flags() >> 23) & 7, 2u);
}

TEST(LayoutStore, ClearsCachesOnlyWhereSomethingChanged) {
  LayoutStore store;
  pass(store, tree());
  // Puts a valid entry into all four slots, so that an empty cache later on can only come from a
  // pass that cleared it.
  auto fill = [&] {
    for (std::uint64_t key = 1; key <= 4; ++key) {
      store.slot_mut(*store.slot_of(id(key))).cache.store(size_request(1), sized(1, 1));
    }
  };
  fill();
  pass(store, tree());
  for (std::uint64_t key = 1; key <= 4; ++key)
    EXPECT_TRUE(store.slot(*store.slot_of(id(key))).cache.has_valid());
  TestNode changed = tree();
  // Only node 3 changes, so it and the root 1 lose their entries, while 2 and 4 keep theirs and
  // need no new measuring.
  changed.children[1].width = 99;
  pass(store, changed);
  EXPECT_FALSE(store.slot(*store.slot_of(id(1))).cache.has_valid());
  EXPECT_TRUE(store.slot(*store.slot_of(id(2))).cache.has_valid());
  EXPECT_FALSE(store.slot(*store.slot_of(id(3))).cache.has_valid());
  EXPECT_TRUE(store.slot(*store.slot_of(id(4))).cache.has_valid());
}

TEST(LayoutStore, SetStyleMarksTheSlotAndClearsAncestorsUpToAnEmptyOne) {
  LayoutStore store;
  pass(store, tree());
  // Not const, because compact_with_root takes the root's slot and updates it if slots move.
  SlotId root = *store.slot_of(id(1));
  store.compact_with_root(root, [](std::uint32_t, SlotId) {});
  EXPECT_TRUE(store.dirty_slots().empty());
  // Looked up after the compaction, which may renumber slots and which has also emptied the dirty
  // list.
  const SlotId s1 = *store.slot_of(id(1)), s2 = *store.slot_of(id(2)), s4 = *store.slot_of(id(4));
  // s2 is left empty between two filled caches, which makes the stopping point of the walk
  // visible.
  for (SlotId s : {s1, s4}) store.slot_mut(s).cache.store(size_request(1), sized(1, 1));
  CompactStyle wide;
  wide.set_width(Dim::points(500));
  // Nearest ancestor first: the walk goes up in this order and ends at the first cache that is
  // already empty.
  const SlotId ancestors[] = {s2, s1};
  store.set_style_and_mark_ancestors(s4, wide, ancestors);
  EXPECT_TRUE(store.slot(s4).dirty());
  EXPECT_EQ(store.dirty_slots().size(), 1u);
  EXPECT_EQ(store.slot(s4).style, wide);
  EXPECT_FALSE(store.slot(s4).cache.has_valid());
  EXPECT_TRUE(store.slot(s1).cache.has_valid());  // s2 was empty: the walk stopped there
  store.mark_all_dirty();
  EXPECT_FALSE(store.slot(s1).cache.has_valid());
  // mark_all_dirty cleared the cache of s1 without adding slots to the list, which still holds s4
  // alone.
  EXPECT_EQ(store.dirty_slots().size(), 1u);
}

TEST(LayoutStore, CompactionByCapacity) {
  struct Case {
    std::size_t capacity;
    int keys;
    std::size_t after;
  };
  // The cases agree with one rule: a store shrinks when its capacity is above 64 and above four
  // times its keys, and then to twice the keys. 16 keys in 65 give 64 < 65, so it shrinks to 32;
  // 33 keys in 128 give 132 > 128, so it stays.
  for (const Case c : {Case{64, 4, 64}, Case{65, 16, 32}, Case{128, 33, 128}, Case{200, 40, 80}}) {
    SCOPED_TRACE(c.capacity);
    LayoutStore store = LayoutStore::with_capacity(c.capacity);
    TestNode root{1000, 0, false, 0, false, {}};
    // The root counts as one of the keys, so there is one child fewer, with keys from 1 up, clear
    // of the root's 1000.
    for (int k = 0; k < c.keys - 1; ++k)
      root.children.push_back({static_cast<std::uint64_t>(k + 1), 1, false, 0, false, {}});
    pass(store, root);
    for (const auto& [key, s] : store.keys())
      store.slot_mut(s).cache.store(size_request(1), sized(1, 1));
    EXPECT_EQ(store.capacity(), c.capacity);
    SlotId rs = *store.slot_of(id(1000));
    std::map<std::uint32_t, SlotId> moved;
    // The callback gets a node index with its new slot, so holders of old slot numbers can update
    // them. rs is updated in place.
    store.compact_with_root(rs, [&](std::uint32_t node, SlotId s) { moved[node] = s; });
    EXPECT_EQ(store.capacity(), c.after);
    EXPECT_EQ(rs, *store.slot_of(id(1000)));
    if (c.after != c.capacity) {
      EXPECT_EQ(moved.size(), static_cast<std::size_t>(c.keys));
      EXPECT_EQ(store.slot_count(), static_cast<std::size_t>(c.keys));
      for (const auto& [key, s] : store.keys()) {
        // Moved slots lose their cached results but keep style, owner and child run, which is why
        // the pass below finds nothing changed.
        EXPECT_FALSE(store.slot(s).cache.has_valid());
        EXPECT_EQ(moved.at(store.owner(s)), s);
      }
      ASSERT_EQ(store.children(rs).size(), static_cast<std::size_t>(c.keys - 1));
      EXPECT_EQ(store.children(rs)[0], *store.slot_of(id(1)));
      // The next flatten finds every node unchanged under its new slot.
      for (auto [key, invalidated] : pass(store, root)) EXPECT_FALSE(invalidated) << key;
    } else {
      EXPECT_TRUE(moved.empty());
    }
  }
}

// A slot hint is only where the key may be: one naming another key's slot, a freed slot, a slot
// past the end, or a slot from before compaction or rekeying gives the key's own slot.
TEST(LayoutStore, AStaleSlotHintGivesTheKeysOwnSlot) {
  LayoutStore store = LayoutStore::with_capacity(100);
  TestNode root{1000, 0, false, 0, false, {}};
  for (std::uint64_t k = 1; k <= 16; ++k)
    root.children.push_back({k, static_cast<float>(k), false, 0, false, {}});
  pass(store, root);
  std::map<std::uint64_t, SlotId> before;
  for (const auto& [key, s] : store.keys()) before[key.value] = s;
  SlotId rs = *store.slot_of(id(1000));
  store.compact_with_root(rs, [](std::uint32_t, SlotId) {});
  // Makes sure that slots really were renumbered: 17 keys in a capacity of 100 shrink to 34.
  // Without a compaction the old hints would not be stale.
  ASSERT_EQ(store.capacity(), 34u);
  // The old numbering as hints: most name another key's slot or lie past the end now.
  std::map<std::uint64_t, SlotId> after;
  for (const auto& [key, s] : store.keys()) after[key.value] = s;
  for (auto [key, invalidated] : pass(store, root, &before)) EXPECT_FALSE(invalidated) << key;
  // A wrong hint must not move a key either: each one still has the slot it had before the pass.
  for (const auto& [key, s] : store.keys()) EXPECT_EQ(s, after.at(key.value)) << key.value;

  // Rekeying: node 3's slot now belongs to 40; 3 hinted there gets a slot of its own.
  store.begin_flatten();
  const SlotId s3 = after.at(3);
  const LayoutStore::Rekey items[] = {{id(3), s3, id(40), 0}};
  store.rekey_and_reuse_batch(items);
  const auto three =
      store.sync_node(id(3), 1, {}, false, 0, false, store.child_stack_len(), false, s3);
  EXPECT_NE(three.slot, s3);
  EXPECT_TRUE(three.invalidated);
  EXPECT_EQ(store.slot_of(id(3)), three.slot);
  EXPECT_EQ(store.slot_of(id(40)), s3);
  // Only 40 and 3 were claimed since begin_flatten, so the slots of all other keys are freed here
  // and supply the case below.
  store.finish_flatten();

  // A freed slot, reused by a new key, does not answer for the key that had it.
  ASSERT_FALSE(store.free_slots().empty());
  const SlotId freed = store.free_slots().back();
  // No key in this tree is 0, so 0 can mean "not found".
  std::uint64_t freed_key = 0;
  for (const auto& [key, s] : after) {
    if (s == freed) freed_key = key;
  }
  ASSERT_NE(freed_key, 0u);
  store.begin_flatten();
  const auto fresh =
      store.sync_node(id(77), 0, {}, false, 0, false, store.child_stack_len(), false, freed);
  EXPECT_EQ(fresh.slot, freed);
  // The hint names the slot this key used to have, which 77 now holds; taking it unchecked would
  // give two keys one slot.
  const auto back =
      store.sync_node(id(freed_key), 1, {}, false, 0, false, store.child_stack_len(), false, freed);
  EXPECT_NE(back.slot, freed);
  EXPECT_EQ(store.slot_of(id(77)), freed);
  EXPECT_EQ(store.slot_of(id(freed_key)), back.slot);
  const auto beyond =
      store.sync_node(id(41), 2, {}, false, 0, false, store.child_stack_len(), false, 1u << 20);
  EXPECT_EQ(store.slot_of(id(41)), beyond.slot);
}

TEST(LayoutStoreDeathTest, CompactingAKeyedSlotWithoutANode) {
  LayoutStore store = LayoutStore::with_capacity(100);
  pass(store, tree());
  // Withdraws the claims of the finished pass, so the four slots have keys but no node. Four keys
  // in a capacity of 100 call for a compaction, which has to report a node for each slot it moves.
  store.begin_flatten();  // nothing claimed
  SlotId root = 0;
  EXPECT_DEATH(store.compact_with_root(root, [](std::uint32_t, SlotId) {}),
               "^layout store: a keyed slot has no node to compact\n$");
}

}  // namespace cache_tests

}  // namespace
