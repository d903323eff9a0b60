/*
 * Exercises the memo cache through whole passes and through direct calls. A pass moves a cache
 * into a scope with enter or enter_partial, works on it there, and gets it back from finish with
 * its generation raised by one. That generation is what entries are stamped with and what eviction
 * compares against. The later tests cover path and span matching between two node lists, equality
 * of inherited state, and handing moved nodes back to the previous list. Scopes and snapshot maps
 * are shared state outside the objects, so tests close what they open and several check that the
 * depth is zero again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/scroll_bars.h"
#include "runtime/state/memo.h"
#include "runtime/state/memo_reuse.h"

namespace {

namespace memo = quarl::memo;
namespace reuse = quarl::runtime::memo_reuse;
namespace types = quarl::runtime::types;
using quarl::el::El;

// Builds the reference-counted string that the entry map uses as its key. Lookups further down
// pass a plain string_view to contains and find, so only insertion needs this allocation.
memo::KeyPath key(std::string_view text) {
  return quarl::make_rc<const std::string>(std::string(text));
}

// An entry whose build carries `hash`, last used in `used`, nested keys given.
memo::Entry entry(std::uint64_t hash, std::uint64_t used, std::uint64_t tag = 0,
                  std::vector<std::string_view> nested = {}) {
  // The flat_hash set here is the link to the flattened map: a memo stored under the same number
  // belongs to this entry. Eviction tests rely on that pairing, so the hashes within one cache
  // must differ.
  memo::Entry e;
  auto built = quarl::make_rc<memo::Built>();
  built->flat_hash = hash;
  e.built = built;
  e.last_used = used;
  e.row_tag = tag;
  for (auto n : nested) e.nested.push_back(key(n));
  return e;
}

// Sets the position only. The node ids stay at their defaults, which lets the commit test see that
// rebasing fills them in from the new node list.
reuse::FlattenedMemo flat_at(std::size_t start, std::size_t len) {
  reuse::FlattenedMemo m;
  m.start = start;
  m.len = len;
  return m;
}

// Gives consecutive ids, so node i has id first + i and an expected id can be read straight off an
// index: with first = 100, index 4 is id 104.
std::vector<types::Node> nodes_with_ids(std::uint64_t first, std::size_t count) {
  std::vector<types::Node> nodes(count);
  for (std::size_t i = 0; i < count; ++i) nodes[i].id = types::NodeId{first + i};
  return nodes;
}

// Runs a pass that does nothing in between, which leaves the generation step as the thing to
// observe. The guard has to be moved because finish consumes it.
memo::Finished run_pass(memo::MemoCache cache) {
  memo::Guard guard = memo::enter(std::move(cache), {}, {});
  return std::move(guard).finish();
}

// Reports all ones when no scope is open. Zero can't serve for that, since it is the tag of an
// open scope that is outside a virtual row.
std::uint64_t current_tag() {
  std::uint64_t tag = ~0ull;
  memo::with_scope([&](memo::Scope* s) { tag = s ? s->row_tag : ~0ull; });
  return tag;
}

TEST(MemoScopes, EnterCountsGenerationsAndFinishHandsTheCacheBack) {
  memo::MemoCache cache;
  EXPECT_EQ(cache.generation, 0u);
  // The entry and the pass index tell apart what enter keeps and what it resets: the entry must
  // come out of the pass again, while the index must be gone as soon as the scope opens.
  cache.entries.emplace(key("#0/a"), entry(7, 0));
  cache.pass_indices.insert(3);
  memo::Guard guard = memo::enter(std::move(cache), {}, {});
  EXPECT_EQ(memo::open_scopes(), 1u);
  memo::with_scope([](memo::Scope* s) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cache.generation, 1u);
    EXPECT_TRUE(s->cache.pass_indices.empty());
    EXPECT_EQ(s->row_tag, 0u);
    // What is written to the scope during the pass has to reappear in the Finished value, after
    // the scope itself has been closed.
    s->replay_flag = true;
    s->replayed.push_back({"#0/a", {1, 2, 3, 4}});
  });
  memo::Finished done = std::move(guard).finish();
  EXPECT_EQ(memo::open_scopes(), 0u);
  EXPECT_EQ(done.cache.generation, 1u);
  EXPECT_EQ(done.cache.entries.size(), 1u);
  EXPECT_TRUE(done.replay_flag);
  ASSERT_EQ(done.replayed.size(), 1u);
  EXPECT_EQ(done.replayed[0].path, "#0/a");
  // Feeding the returned cache into another pass takes the generation from 1 to 2, so the count
  // belongs to the cache and not to the scope stack.
  EXPECT_EQ(run_pass(std::move(done.cache)).cache.generation, 2u);
}

TEST(MemoScopes, AnAbandonedPassDropsItsScopeAndCache) {
  memo::MemoCache cache;
  cache.entries.emplace(key("#0"), entry(1, 0));
  {
    // Neither guard is finished. Their destructors run at the closing brace, inner first, and must
    // pop both scopes, or the depth would leak into later tests.
    memo::Guard guard = memo::enter(std::move(cache), {}, {});
    memo::Guard inner = memo::enter(memo::MemoCache{}, {}, {});
    EXPECT_EQ(memo::open_scopes(), 2u);
  }
  EXPECT_EQ(memo::open_scopes(), 0u);
  EXPECT_TRUE(cache.entries.empty());  // moved into the pass and lost with it
}

// GoogleTest runs suites whose names end in DeathTest before the others. The statement executes in
// a child process, so the scopes it opens and the abort never touch the parent's scope stack.
TEST(MemoScopesDeathTest, FinishWithoutAScopeStops) {
  EXPECT_DEATH(
      {
        memo::Guard first = memo::enter(memo::MemoCache{}, {}, {});
        memo::Guard second = memo::enter(memo::MemoCache{}, {}, {});
        (void)std::move(first).finish();
        (void)std::move(second).finish();
        (void)memo::Guard{}.finish();
      },
      "^memo scope\n$");
}

TEST(MemoScopes, EnvironmentHashFollowsEveryInput) {
  const memo::Environment base;
  const std::uint64_t h = memo::env_hash(base);
  EXPECT_EQ(memo::env_hash(base), h);
  // One copy of the base per input, each changed in a single field, so a field left out of the
  // hash shows up as an equal value at its index i.
  std::vector<memo::Environment> changed(7, base);
  changed[0].dark = true;
  changed[1].scale = 2;
  changed[2].window_state = 1;
  changed[3].accents[1].first = {1, 0, 0, 1};
  changed[4].blends_srgb = true;
  changed[5].chrome[3] = 1;
  changed[6].scale = -0.0f;  // a bit pattern, not a number
  for (std::size_t i = 0; i < changed.size(); ++i) EXPECT_NE(memo::env_hash(changed[i]), h) << i;
  // Only the accents of the current appearance count.
  memo::Environment dark_only = base;
  // Each accent is a pair, with the first colour used in the light appearance and the second in
  // the dark one. The base is light, so changing a second colour must leave the hash alone, while
  // the change to a first colour above must alter it.
  dark_only.accents[0].second = {0, 1, 0, 1};
  EXPECT_EQ(memo::env_hash(dark_only), h);
  {
    // Scroll bar settings reach the hash from outside the Environment. They apply while the scope
    // object lives, so the nested scope changes the hash again and the final check, after both are
    // destroyed, finds the starting value.
    auto bars = quarl::platform::scroll_bars::scope({0, 0, 0}, 1);
    const std::uint64_t with_bars = memo::env_hash(base);
    EXPECT_NE(with_bars, h);
    auto always = quarl::platform::scroll_bars::scope({0, 0, 2}, 1);
    EXPECT_NE(memo::env_hash(base), with_bars);
  }
  EXPECT_EQ(memo::env_hash(base), h);
}

TEST(MemoRows, TagsAreTheHashOfBothKeysAndNeverZero) {
  quarl::Fx fx;
  fx.write_str("list");
  fx.write_str("row-1");
  EXPECT_EQ(memo::virtual_row_tag("list", "row-1"), fx.finish());
  // Both pairs join to the same text, "listrow-1". The tags differ only if the boundary between
  // the two keys takes part in the hash.
  EXPECT_NE(memo::virtual_row_tag("list", "row-1"), memo::virtual_row_tag("lis", "trow-1"));
  // Zero means "not in a row", so even two empty keys must not produce it.
  EXPECT_NE(memo::virtual_row_tag("", ""), 0u);
}

TEST(MemoRows, InVirtualRowSetsAndRestoresTheTag) {
  // Without a scope the closure runs and nothing changes.
  int runs = 0;
  memo::in_virtual_row(5, [&] {
    ++runs;
    return El();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(memo::open_scopes(), 0u);

  memo::Guard guard = memo::enter(memo::MemoCache{}, {}, {});
  // Tags nest like a stack: 0, then 5, then 9 and back to 5. The throwing closure shows that the
  // restore also happens during unwinding; otherwise 11 would stay in force for the rest of row 5.
  memo::in_virtual_row(5, [&] {
    EXPECT_EQ(current_tag(), 5u);
    memo::in_virtual_row(9, [&] {
      EXPECT_EQ(current_tag(), 9u);
      return El();
    });
    EXPECT_EQ(current_tag(), 5u);
    EXPECT_THROW(memo::in_virtual_row(11,
                                      []() -> El {
                                        EXPECT_EQ(current_tag(), 11u);
                                        throw std::runtime_error("row failed");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(current_tag(), 5u);
    return El();
  });
  EXPECT_EQ(current_tag(), 0u);
  (void)std::move(guard).finish();
}

TEST(MemoCache, KeepSinceEvictsByGeneration) {
  struct Case {
    const char* name;
    std::uint64_t generation;
    std::uint64_t since;
    std::size_t entries_left;
    std::size_t flattened_left;
  };
  // Entries a (used 3, hash 1) and b (used 5, hash 2); flattened memos 1, 2 and 99 (of no entry).
  const Case cases[] = {
      {"since after the generation removes nothing", 5, 6, 2, 3},
      {"nothing stale leaves even orphan memos", 5, 3, 2, 3},
      {"a stale entry goes with its memo and orphans", 5, 4, 1, 1},
      {"everything stale", 9, 9, 0, 0},
  };
  for (const Case& c : cases) {
    memo::MemoCache cache;
    cache.generation = c.generation;
    cache.entries.emplace(key("a"), entry(1, 3));
    cache.entries.emplace(key("b"), entry(2, 5));
    for (std::uint64_t h : {1, 2, 99}) cache.flattened.emplace(h, flat_at(0, 1));
    cache.keep_since(c.since);
    EXPECT_EQ(cache.entries.size(), c.entries_left) << c.name;
    EXPECT_EQ(cache.flattened.size(), c.flattened_left) << c.name;
    // The count alone could hide the wrong survivor. Memo 2 is the one that belongs to b, the
    // entry still in use.
    if (c.flattened_left == 1) {
      EXPECT_TRUE(cache.flattened.contains(2)) << c.name;
    }
  }
}

TEST(MemoCache, EvictPrefixMatchesAtTheStartOfAnySegment) {
  const std::vector<std::string_view> paths = {"ab/c", "x/abc", "x/ab", "xab", "x/yab", "#0/a/b"};
  struct Case {
    std::string_view prefix;
    std::vector<std::string_view> kept;
  };
  // A segment begins at the start of the path or after a "/", and it need only start with the
  // prefix. So "ab" removes "x/abc" but keeps "xab", and "a" also removes "#0/a/b" through its
  // middle segment. The empty prefix matches everything.
  const Case cases[] = {
      {"", {}},
      {"ab", {"xab", "x/yab", "#0/a/b"}},
      {"a", {"xab", "x/yab"}},
      {"zz", {"ab/c", "x/abc", "x/ab", "xab", "x/yab", "#0/a/b"}},
  };
  for (const Case& c : cases) {
    memo::MemoCache cache;
    std::uint64_t hash = 1;
    for (auto p : paths) {
      cache.entries.emplace(key(p), entry(hash, 0));
      cache.flattened.emplace(hash++, flat_at(0, 1));
    }
    cache.evict_prefix(c.prefix);
    EXPECT_EQ(cache.entries.size(), c.kept.size()) << c.prefix;
    EXPECT_EQ(cache.flattened.size(), c.kept.size()) << c.prefix;
    for (auto p : c.kept) EXPECT_TRUE(cache.entries.contains(p)) << c.prefix << " keeps " << p;
  }
}

TEST(MemoCache, ClearKeepsTheGeneration) {
  memo::MemoCache cache;
  cache.entries.emplace(key("a"), entry(1, 1));
  cache.flattened.emplace(1, flat_at(0, 1));
  cache.boundary = 4;
  // The pass comes first so that the generation is 1 when clear runs. At 0, a generation that was
  // kept would look the same as one that was reset.
  memo::Finished done = run_pass(std::move(cache));
  done.cache.clear();
  EXPECT_TRUE(done.cache.entries.empty());
  EXPECT_TRUE(done.cache.flattened.empty());
  EXPECT_EQ(done.cache.boundary, 0u);
  EXPECT_EQ(done.cache.generation, 1u);
  EXPECT_EQ(run_pass(std::move(done.cache)).cache.generation, 2u);
}

TEST(MemoCache, EnterPartialStampsKeptRowsAndTheirNestedEntries) {
  // An empty cache only counts the pass.
  {
    memo::Guard g = memo::enter_partial(memo::MemoCache{}, {}, {}, {});
    memo::Finished done = std::move(g).finish();
    EXPECT_EQ(done.cache.generation, 1u);
    EXPECT_TRUE(done.cache.entries.empty());
  }
  memo::MemoCache cache;
  cache.generation = 4;
  // Tag 0 marks an entry outside virtual rows. It is stamped although the kept set holds just 10,
  // and the stamp carries on to what it nests.
  cache.entries.emplace(key("outside"), entry(1, 1, 0, {"inner"}));
  cache.entries.emplace(key("inner"), entry(2, 1, 77));  // tag 77 not kept, nested under "outside"
  cache.entries.emplace(key("kept"), entry(3, 1, 10, {"cyc-a"}));
  // The two cyc entries nest each other, so the walk must stop at entries it has already stamped.
  // The key "missing" has no entry and has to be passed over.
  cache.entries.emplace(key("cyc-a"), entry(4, 1, 20, {"cyc-b"}));
  cache.entries.emplace(key("cyc-b"), entry(5, 1, 30, {"cyc-a", "missing"}));
  cache.entries.emplace(key("dropped"), entry(6, 1, 40));
  // With generation 4 going in, kept entries are stamped 5. Nested ones also take the tag of the
  // row they were reached from: "inner" goes from 77 to 0, and both cyc entries become 10.
  // "dropped" is reached from nowhere and keeps its use of 1.
  memo::Guard g = memo::enter_partial(std::move(cache), {}, {}, {10});
  memo::Finished done = std::move(g).finish();
  const auto& e = done.cache.entries;
  EXPECT_EQ(done.cache.generation, 5u);
  struct Want {
    std::string_view path;
    std::uint64_t used;
    std::uint64_t tag;
  };
  for (const Want& w : {Want{"outside", 5, 0}, Want{"inner", 5, 0}, Want{"kept", 5, 10},
                        Want{"cyc-a", 5, 10}, Want{"cyc-b", 5, 10}, Want{"dropped", 1, 40}}) {
    const memo::Entry& got = e.find(w.path)->second;
    EXPECT_EQ(got.last_used, w.used) << w.path;
    EXPECT_EQ(got.row_tag, w.tag) << w.path;
  }
  EXPECT_TRUE(done.cache.row_worklist.empty());
  // Stamping is what protects rows that were not rebuilt in this pass: evicting at the new
  // generation removes "dropped" and leaves the other five.
  done.cache.keep_since(5);
  EXPECT_FALSE(done.cache.entries.contains(std::string_view("dropped")));
  EXPECT_EQ(done.cache.entries.size(), 5u);
}

TEST(MemoCache, CommitFlattenedRebasesAndStores) {
  const std::vector<types::Node> nodes = nodes_with_ids(100, 10);
  // Without a pending list only the boundary and the storages change.
  {
    memo::MemoCache cache;
    cache.flattened.emplace(1, flat_at(0, 2));
    std::vector<reuse::MovedSpan> moved(1);
    // The reserved capacity acts as a marker. The cache should take over this vector's storage and
    // empty it, so that the next pass can fill it without allocating.
    moved.reserve(8);
    memo::MemoCache::PathPairs paths = {{1, 2}};
    cache.commit_flattened(nodes, 7, nullptr, std::move(moved), std::move(paths));
    EXPECT_EQ(cache.boundary, 7u);
    EXPECT_EQ(cache.flattened.size(), 1u);
    EXPECT_TRUE(cache.moved_spans.empty());
    EXPECT_GE(cache.moved_spans.capacity(), 8u);
    EXPECT_TRUE(cache.moved_paths.empty());
  }
  memo::MemoCache cache;
  cache.flattened.emplace(1, flat_at(2, 2));   // inside a same-path span
  cache.flattened.emplace(2, flat_at(10, 3));  // inside a re-pathed span
  cache.flattened.emplace(3, flat_at(20, 1));  // in no span
  cache.flattened.emplace(4, flat_at(0, 3));   // starts before the first span
  // Each span gives the new start, the previous start and the length. Memo 2 at 10 lies in
  // previous nodes 10 to 13, which now begin at 0, so it moves to 10 - 10 + 0 = 0. Memos 3 and 4
  // don't fit inside a span and are dropped.
  std::vector<reuse::MovedSpan> moved = {{5, 1, 3, true, false}, {0, 10, 4, false, true}};
  std::vector<reuse::PendingFlat> pending(4);
  // The first three fields are hash, start and length. The end may touch the boundary but not pass
  // it: 4 + 3 = 7 and 7 + 1 = 8 are accepted with a boundary of 8, while 6 + 3 = 9 is not.
  pending[0] = {10, 4, 3, {}, {}};
  pending[1] = {11, 5, 0, {}, {}};  // empty
  pending[2] = {12, 6, 3, {}, {}};  // past the boundary of 8
  pending[3] = {1, 7, 1, {}, {}};   // replaces the rebased memo 1
  pending[3].inherited.row_state = 2;
  cache.commit_flattened(nodes, 8, &pending, std::move(moved), {});
  EXPECT_EQ(cache.boundary, 8u);
  // Left are the rebased memo 2 and the pending memos 10 and 1. Ids are read from the new list at
  // the first and last covered index, so memo 10 at 4 with length 3 gets 104 and 106.
  ASSERT_EQ(cache.flattened.size(), 3u);
  const auto& m2 = cache.flattened.at(2);
  EXPECT_EQ(m2.start, 0u);
  EXPECT_EQ(m2.first_id, types::NodeId{100});
  EXPECT_EQ(m2.last_id, types::NodeId{102});
  const auto& m10 = cache.flattened.at(10);
  EXPECT_EQ(m10.start, 4u);
  EXPECT_EQ(m10.len, 3u);
  EXPECT_EQ(m10.first_id, types::NodeId{104});
  EXPECT_EQ(m10.last_id, types::NodeId{106});
  EXPECT_EQ(cache.flattened.at(1).start, 7u);
  EXPECT_EQ(cache.flattened.at(1).inherited.row_state, 2);
  EXPECT_TRUE(pending.empty());
  EXPECT_GE(cache.pending_memos.capacity(), 4u);
  EXPECT_TRUE(cache.pending_memos.empty());
}

TEST(MemoCache, OnPruneKeepsOnlyContiguousSpans) {
  using R = std::vector<std::optional<std::size_t>>;
  memo::MemoCache cache;
  cache.boundary = 5;
  cache.flattened.emplace(1, flat_at(0, 3));  // middle node dropped
  cache.flattened.emplace(2, flat_at(3, 2));  // survives, shifted
  cache.flattened.emplace(3, flat_at(5, 2));  // last node past the remap
  // Indexed by old position, giving the new one or nothing for a removed node. Node 1 is gone, so
  // memo 2 moves from 3 to 2, still covering adjacent nodes. Memo 3 needs old index 6, but the
  // table ends at 5. Four nodes remain below the old boundary of 5.
  const R remap = {0, std::nullopt, 1, 2, 3, 4};
  cache.on_prune(remap);
  EXPECT_EQ(cache.boundary, 4u);
  ASSERT_EQ(cache.flattened.size(), 1u);
  EXPECT_EQ(cache.flattened.at(2).start, 2u);
}

TEST(MemoSnapshot, MapsLiveForOneGuard) {
  EXPECT_EQ(memo::snapshot::depth(), 0u);
  // With no guard there is no map to store into, so put reports false instead of keeping the
  // value.
  EXPECT_FALSE(memo::snapshot::put(typeid(int), "x", std::make_shared<int>(1)));
  {
    memo::snapshot::Guard outer = memo::snapshot::enter();
    ASSERT_TRUE(memo::snapshot::put(typeid(int), "x", std::make_shared<int>(1)));
    {
      memo::snapshot::Guard inner = memo::snapshot::enter();
      EXPECT_EQ(memo::snapshot::depth(), 2u);
      // A nested guard starts with an empty map and does not fall through to the outer one. The
      // outer value is visible again once the inner guard is gone.
      EXPECT_EQ(memo::snapshot::get(typeid(int), "x"), nullptr);
    }
    auto got = memo::snapshot::get(typeid(int), "x");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*static_cast<int*>(got.get()), 1);
    // The type is part of the key: the same name under another type finds nothing.
    EXPECT_EQ(memo::snapshot::get(typeid(long), "x"), nullptr);
  }
  EXPECT_EQ(memo::snapshot::depth(), 0u);
}

TEST(MemoReuse, PathMatches) {
  struct Case {
    std::string_view previous, parent;
    std::optional<std::string_view> key;
    std::uint64_t index;
    bool want;
  };
  // A path matches when it is the parent, a "/" and one segment; under an empty parent there is no
  // "/". Without a key the segment is "#" and a decimal index, where a leading "+" or zeros are
  // accepted. The largest 64-bit value still parses, and one more is rejected rather than wrapping
  // round to 0.
  const Case cases[] = {
      {"#0/#3", "#0", {}, 3, true},
      {"#0/#+3", "#0", {}, 3, true},
      {"#0/#03", "#0", {}, 3, true},
      {"#0/#-3", "#0", {}, 3, false},
      {"#0/#+", "#0", {}, 0, false},
      {"#0/#", "#0", {}, 0, false},
      {"#0/#3/4", "#0", {}, 3, false},
      {"#0/#4", "#0", {}, 3, false},
      {"#0/#18446744073709551615", "#0", {}, 18446744073709551615ull, true},
      {"#0/#18446744073709551616", "#0", {}, 0, false},
      {"#3", "", {}, 3, true},
      {"#0", "#0", {}, 0, false},      // not longer than the parent
      {"#0x/#3", "#0", {}, 3, false},  // no "/" after the parent
      {"#1/#3", "#0", {}, 3, false},
      {"#0/list", "#0", "list", 0, true},
      {"#0/list", "#0", "lis", 0, false},
      {"#0/", "#0", "", 0, true},      // the empty key
      {"#0/#3", "#0", "#3", 9, true},  // a key is compared as written
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reuse::path_matches(c.previous, c.parent, c.key, c.index), c.want)
        << c.previous << " under " << c.parent << " index " << c.index;
  }
}

TEST(MemoReuse, IsInCleanSpans) {
  // The first field is the start and the last is the length, so {2, 0, 3} covers 2, 3 and 4, and a
  // length of 0 covers nothing. The middle field has no part in the lookup. The largest index
  // guards against overflow in the range arithmetic.
  const std::vector<reuse::CleanSpan> spans = {{2, 0, 3}, {10, 20, 1}, {12, 0, 0}};
  struct Case {
    std::uint64_t i;
    bool want;
  };
  for (const Case& c :
       {Case{0, false}, Case{1, false}, Case{2, true}, Case{4, true}, Case{5, false},
        Case{10, true}, Case{11, false}, Case{12, false}, Case{~0ull, false}}) {
    EXPECT_EQ(reuse::is_in_clean_spans(spans, c.i), c.want) << c.i;
  }
  EXPECT_FALSE(reuse::is_in_clean_spans({}, 0));
}

TEST(MemoReuse, InheritedEquality) {
  const reuse::InheritedFlatten base;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(base, base);
  struct Case {
    const char* name;
    reuse::InheritedFlatten other;
    bool want;
  };
  std::vector<Case> cases(9, Case{"", base, false});
  cases[0] = {"same", base, true};
  cases[1].name = "names",
  cases[1].other.names = std::pair<std::string_view, std::string_view>{"a", "b"};
  cases[2].name = "spring", cases[2].other.spring_duration = 0.5f;
  cases[3].name = "nan bounce", cases[3].other.spring_bounce = nan;
  cases[4].name = "scale -0.0", cases[4].other.scale = -1.0f;
  cases[5].name = "foreground", cases[5].other.foreground = quarl::color::Color{0, 0, 0, 1};
  cases[6].name = "row state", cases[6].other.row_state = 1;
  cases[7].name = "growth", cases[7].other.parent_growth = true;
  cases[8].name = "flag b", cases[8].other.parent_flag_b = true;
  for (const Case& c : cases) EXPECT_EQ(base == c.other, c.want) << c.name;

  reuse::InheritedFlatten zero = base, negative_zero = base;
  zero.scale = 0.0f;
  negative_zero.scale = -0.0f;
  // Scale is compared by its bits, so 0.0 and -0.0 differ. The spring values below are compared as
  // numbers instead: a NaN makes a value unequal even to itself, and -0.0 equals the default zero.
  EXPECT_FALSE(zero == negative_zero);
  reuse::InheritedFlatten nan_a = base;
  nan_a.spring_duration = nan;
  EXPECT_FALSE(nan_a == nan_a);
  reuse::InheritedFlatten signed_zero_spring = base;
  signed_zero_spring.spring_bounce = -0.0f;
  EXPECT_TRUE(signed_zero_spring == base);
}

TEST(MemoReuse, RestoreMovedNodesGivesThePreviousListBack) {
  // Previous frame: five nodes; a pass moved nodes 1..3 to new indices 2..4, leaving placeholders,
  // and borrowed node 0's path for new node 0.
  std::vector<types::Node> previous = nodes_with_ids(1, 5);
  for (std::size_t i = 0; i < previous.size(); ++i) {
    previous[i].path = "#0/#" + std::to_string(i);
    previous[i].layout_box = {float(i), 0, 10, 10};
    previous[i].rect = {float(i), 1, 2, 3};
    previous[i].parent = i == 0 ? std::nullopt : std::optional<std::uint32_t>(0);
    previous[i].apply_hold = static_cast<std::uint8_t>(i);
    previous[i].slot_words = {i, i + 1};
  }
  // Gives one node a run layout and shares its cold part, to tell a change made on a private copy
  // from one that reaches other holders.
  previous[2].cold.make_mut().run_layout = quarl::make_rc<quarl::text::run::RunLayout>();
  auto shared_cold = previous[2].cold;  // a copy elsewhere keeps its run layout
  // Snapshots the compared fields one by one before anything moves. The cold part is left out
  // because its run layout is not expected to survive.
  const std::vector<types::Node> before = [&] {
    std::vector<types::Node> copy;
    for (const auto& n : previous) {
      types::Node c;
      c.id = n.id;
      c.path = n.path;
      c.layout_box = n.layout_box;
      c.rect = n.rect;
      c.parent = n.parent;
      c.apply_hold = n.apply_hold;
      c.slot_words = n.slot_words;
      copy.push_back(std::move(c));
    }
    return copy;
  }();

  std::vector<types::Node> now(5);
  now[0].path = std::move(previous[0].path);
  previous[0].path.clear();
  for (std::size_t k = 0; k < 3; ++k) {
    types::Node& placeholder = now[2 + k];
    // After the swap the name `placeholder` refers to the real node in its new slot, and the
    // default node sits in the previous list. The lines below copy the old geometry and state onto
    // that default node, as restoring needs them there once the pass has overwritten the moved
    // node.
    std::swap(placeholder, previous[1 + k]);
    // The placeholder keeps what the node had; the moved node takes new values in the pass.
    previous[1 + k].parent = now[2 + k].parent;
    previous[1 + k].rect = now[2 + k].rect;
    previous[1 + k].layout_box = now[2 + k].layout_box;
    previous[1 + k].slot_words = now[2 + k].slot_words;
    previous[1 + k].apply_hold = now[2 + k].apply_hold;
    now[2 + k].layout_box = {99, 99, 99, 99};
    now[2 + k].parent = 7;
    now[2 + k].apply_hold = 9;
    now[2 + k].extra = std::array<std::uint64_t, 2>{1, 2};
    now[2 + k].elision = quarl::runtime::text_layout::Elision{0, 1};
  }
  // The first span says that new indices 2 to 4 came from previous indices 1 to 3. The second has
  // length 0 and must change nothing. The last argument pairs node 0 in both lists, for the
  // borrowed path.
  const std::vector<reuse::MovedSpan> spans = {{2, 1, 3, false, true}, {0, 0, 0, true, true}};
  reuse::restore_moved_nodes(now, previous, spans, {{0, 0}});

  ASSERT_EQ(previous.size(), before.size());
  for (std::size_t i = 0; i < previous.size(); ++i) {
    EXPECT_EQ(previous[i].id, before[i].id) << i;
    EXPECT_EQ(previous[i].path, before[i].path) << i;
    EXPECT_EQ(previous[i].layout_box, before[i].layout_box) << i;
    EXPECT_EQ(previous[i].rect, before[i].rect) << i;
    EXPECT_EQ(previous[i].parent, before[i].parent) << i;
    EXPECT_EQ(previous[i].apply_hold, before[i].apply_hold) << i;
    EXPECT_EQ(previous[i].slot_words, before[i].slot_words) << i;
    EXPECT_FALSE(previous[i].extra.has_value()) << i;
    EXPECT_FALSE(previous[i].elision.has_value()) << i;  // it described the dropped layout
  }
  EXPECT_TRUE(now[0].path.empty());
  // Restoring clears the run layout through copy-on-write, so the shared cold part taken earlier
  // still has its own.
  EXPECT_FALSE(previous[2].cold->run_layout);  // the documented loss
  EXPECT_TRUE(shared_cold->run_layout);        // copies keep theirs
  // The default nodes, with id 0, are back in the new list, so each real node is owned by one list
  // again.
  for (std::size_t k = 2; k < 5; ++k) EXPECT_EQ(now[k].id, types::NodeId{0}) << k;
}

TEST(MemoReuseDeathTest, RestoreOutsideTheListsStops) {
  std::vector<types::Node> now(1), previous(1);
  // Both lists hold one node. A path index of 3 is past the end, and so is the second node of a
  // span of length 2 starting at 0; either must stop the process before it is used to index a
  // list.
  EXPECT_DEATH(reuse::restore_moved_nodes(now, previous, {}, {{3, 0}}),
               "^moved path outside the node lists\n$");
  EXPECT_DEATH(reuse::restore_moved_nodes(now, previous, {{0, 0, 2, true, true}}, {}),
               "^moved span outside the node lists\n$");
}

}  // namespace
