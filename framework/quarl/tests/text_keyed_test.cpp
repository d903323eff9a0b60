// Styled-text layout through the caches: keys, eviction, the end of a commit, span flattening,
// line breaking with blocks and pills, tab stops, concealed text and live text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "el/text_spec.h"
#include "fonts/fixture_fonts.h"
#include "text/glyph_emit.h"
#include "text/hash.h"
#include "text/layout_cache.h"
#include "text/line_break.h"
#include "text/span.h"
#include "text/text_system.h"
#include "tooling/interaction.h"

namespace {

using namespace quarl::text;
namespace tok = quarl::tok;
using quarl::Rc;
using quarl::color::Color;
using span::PillChip;
using span::Span;

// The 13 px size comes back as a literal in the expected pill, list, quote and icon sums further
// down, so a change here must be made there too.
tok::Font base_font() {
  tok::Font font;
  font.size = 13;
  return font;
}

// Both offsets count bytes and the end is exclusive: keyed_pill(11, 16) over "alpha beta gamma
// delta" covers just "gamma". The other fields keep their defaults, so a pill made here has no
// icon, fill or image until a test sets one.
PillChip keyed_pill(std::uint32_t start, std::uint32_t end) {
  PillChip p;
  p.start = start;
  p.end = end;
  return p;
}

// A span with nothing but a byte range. A test adds the one or two properties it is about, and
// those left unset count as "not styled here".
Span range(std::uint32_t start, std::uint32_t end) {
  Span s;
  s.start = start;
  s.end = end;
  return s;
}

// A layout is found in two steps: the shape key covers what affects the glyphs, and the break key
// adds width, alignment and blocks on top. With none of those three the break key is the shape key
// itself, so an unwrapped layout can be looked up by its shape key alone, as later tests do.
TEST(LayoutKeys, WhatChangesWhichKey) {
  const tok::Font font = base_font();
  Span bold = range(0, 5);
  bold.weight = 700;
  const std::vector<Span> spans = {bold};
  const std::uint64_t key = hash::shape_key("hello world", spans, font, false, 2, {});
  EXPECT_EQ(hash::break_key(key, std::nullopt, 0, std::nullopt), key);

  // Colour, underline and background only matter when painting. They must stay out of the key, or
  // a mere recolouring would shape the text again.
  Span coloured = bold;
  coloured.color = Color{1, 0, 0, 1};
  coloured.underline = Color{0, 0, 1, 1};
  coloured.background = {{Color{0, 1, 0, 1}, 2}};
  EXPECT_EQ(hash::shape_key("hello world", std::vector{coloured}, font, false, 2, {}), key);

  // Starts from fresh copies of the base inputs on each call and applies one change, so any
  // difference in the returned key comes from that change alone.
  auto with = [&](auto change) {
    tok::Font f = font;
    std::vector<Span> s = spans;
    std::string text = "hello world";
    float scale = 2;
    bool secure = false;
    std::vector<PillChip> pills;
    change(f, s, text, scale, secure, pills);
    return hash::shape_key(text, s, f, secure, scale, pills);
  };
  using F = tok::Font;
  using S = std::vector<Span>;
  using P = std::vector<PillChip>;
  // One entry per input that affects shaping. Some ask for similar things by different routes,
  // such as a weight of 500 and a "wght" variation of 500, and still need keys of their own. A new
  // font field that affects shaping belongs in this list.
  const std::vector<std::uint64_t> changed = {
      with([](F&, S&, std::string& t, float&, bool&, P&) { t = "hello World"; }),
      with([](F&, S& s, std::string&, float&, bool&, P&) { s[0].end = 4; }),
      with([](F&, S& s, std::string&, float&, bool&, P&) { s[0].code = true; }),
      with([](F& f, S&, std::string&, float&, bool&, P&) { f.size = 14; }),
      with([](F& f, S&, std::string&, float&, bool&, P&) { f.weight = 500; }),
      with([](F& f, S&, std::string&, float&, bool&, P&) {
        f.family = {tok::Family::Kind::Named, "Serif"};
      }),
      with([](F& f, S&, std::string&, float&, bool&, P&) { f.line_height = 20; }),
      with([](F& f, S&, std::string&, float&, bool&, P&) { f.letter_spacing = 1; }),
      with([](F& f, S&, std::string&, float&, bool&, P&) { f.variations = "\"wght\" 500"; }),
      with([](F& f, S&, std::string&, float&, bool&, P&) { f.features = "\"tnum\""; }),
      with([](F& f, S&, std::string&, float&, bool&, P&) {
        f.optical_size = {tok::OpticalSize::Kind::Fixed, 12};
      }),
      with([](F& f, S&, std::string&, float&, bool&, P&) { f.italic = true; }),
      with([](F&, S&, std::string&, float& scale, bool&, P&) { scale = 1; }),
      with([](F&, S&, std::string&, float&, bool& secure, P&) { secure = true; }),
      with([](F&, S&, std::string&, float&, bool&, P& p) { p.push_back(keyed_pill(0, 5)); }),
  };
  // Comparing every pair, not just each key with the base, also catches two fields that feed the
  // hash in the same way and so could stand in for each other.
  for (std::size_t i = 0; i < changed.size(); ++i) {
    EXPECT_NE(changed[i], key) << i;
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(changed[i], changed[j]) << i << " " << j;
  }
  // A block is a kind followed by a level. Kind 1 is a list item here, and kinds 3 and 4 are the
  // quote and the code block in the indent test below.
  const std::vector<quarl::edit::model::Block> blocks = {{1, 0}};
  const std::uint64_t wrapped = hash::break_key(key, 100, 0, std::nullopt);
  EXPECT_NE(wrapped, key);
  EXPECT_NE(hash::break_key(key, std::nullopt, 1, std::nullopt), key);
  EXPECT_NE(hash::break_key(key, std::nullopt, 0, std::span(blocks)), key);
  // The width goes into the key as it is: one pixel more, 101 against 100, already makes a
  // separate entry.
  EXPECT_NE(hash::break_key(key, 101, 0, std::nullopt), wrapped);
  // A level only counts for list items.
  const std::vector<quarl::edit::model::Block> quote = {{3, 0}}, quote_deep = {{3, 2}};
  // Two quotes that differ only in level lay out alike, so they share one entry.
  EXPECT_EQ(hash::break_key(key, 100, 0, std::span(quote)),
            hash::break_key(key, 100, 0, std::span(quote_deep)));
}

TEST(LayoutCache, EvictionKeepsTheYoungestColdEntriesWithinBudget) {
  constexpr std::uint32_t MiB = 1024 * 1024;
  using Cache = layout_cache::Cache<int>;
  // Takes pairs of age and byte size, builds a cache from them, evicts, and returns the sorted
  // ages of what is left. Sorting is needed because the cache has no useful order of its own.
  auto survivors = [](std::vector<std::pair<std::uint32_t, std::uint32_t>> entries) {
    Cache cache;
    const std::uint32_t now = 100;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The stamp is stored as the current count minus the wanted age, so an age of 3 at count 100
      // gives stamp 97.
      cache[i] = {static_cast<int>(i), i, now - entries[i].first, entries[i].second};
    }
    layout_cache::evict(cache, now);
    std::vector<std::uint32_t> ages;
    for (const auto& [key, entry] : cache) ages.push_back(now - entry.stamp);
    std::sort(ages.begin(), ages.end());
    return ages;
  };
  using A = std::vector<std::uint32_t>;
  // Four cold entries of 1 MiB against a budget of 3 MiB: ages 2, 3 and 4 fill it, and the oldest
  // goes.
  EXPECT_EQ(survivors({{2, MiB}, {3, MiB}, {4, MiB}, {5, MiB}}), (A{2, 3, 4}));
  // Ages 2 and 3 take 2 MiB, which leaves room for only one of the two entries aged 4. The other
  // is dropped, and so is everything older than that age.
  EXPECT_EQ(survivors({{2, MiB}, {3, MiB}, {4, MiB}, {4, MiB}, {5, MiB}}), (A{2, 3, 4}));
  // Ages 0 and 1 are still warm: their 18 MiB neither count against the budget nor get evicted.
  // The entry aged 2 is too big at 4 MiB, and the one aged 3 goes as well although its 1 MiB would
  // fit, because nothing older than the cut age stays.
  EXPECT_EQ(survivors({{0, 9 * MiB}, {1, 9 * MiB}, {2, 4 * MiB}, {3, MiB}}), (A{0, 1}));
  // Cold entries within the budget stay however old they are. Age alone evicts nothing.
  EXPECT_EQ(survivors({{2, MiB}, {3, MiB}}), (A{2, 3}));
}

// The eviction by its stated steps: cold entries sorted by (age, bytes), walked youngest first
// for the cut age and the budget left, then one walk of the cache in its own order.
std::vector<std::uint64_t> evicted_by_sorting(const layout_cache::Cache<int>& cache,
                                              std::uint32_t now) {
  constexpr std::uint64_t budget = 3 * 1024 * 1024;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cold;
  std::uint64_t total = 0;
  for (const auto& [key, entry] : cache) {
    // The unsigned subtraction gives the right age even when the counter has wrapped: at count 5
    // an entry aged 29 has a stamp near the top of the 32-bit range, and 5 minus that stamp is 29
    // again. Comparing the stamps directly would go wrong there.
    if (now - entry.stamp < 2) continue;
    cold.emplace_back(now - entry.stamp, entry.bytes);
    total += entry.bytes;
  }
  std::vector<std::uint64_t> kept;
  // Only the cold total decides whether anything is evicted. Below this point the total exceeds
  // the budget, so the walk is sure to find a cut age.
  if (total <= budget) {
    for (const auto& [key, entry] : cache) kept.push_back(key);
    return kept;
  }
  std::sort(cold.begin(), cold.end());
  std::uint32_t cut = 0;
  std::uint64_t left = budget, running = 0, younger = 0;
  for (std::size_t i = 0; i < cold.size(); ++i) {
    // At each change of age, younger takes the bytes of all the ages before it. It must be set
    // before the current entry is added to running, or the new age would count itself as younger.
    if (i > 0 && cold[i].first != cold[i - 1].first) younger = running;
    running += cold[i].second;
    // With 1 MiB entries aged 2, 3, 4, 4 and 5, running passes 3 MiB at the second entry aged 4.
    // The cut is then 4, younger is 2 MiB, and 1 MiB is left for the entries of that age to share.
    if (running > budget) {
      cut = cold[i].first;
      left = i == 0 ? budget : budget - younger;
      break;
    }
  }
  for (const auto& [key, entry] : cache) {
    const std::uint32_t age = now - entry.stamp;
    // Warm entries always pass, since the cut is at least 2. Entries at the cut age are taken in
    // the cache's own order, not by size: one that is too big for the rest is skipped, and a
    // smaller one after it may still fit. Which of them survive therefore depends on the iteration
    // order.
    if (age < cut || (age == cut && entry.bytes <= left)) {
      if (age == cut) left -= entry.bytes;
      kept.push_back(key);
    }
  }
  return kept;
}

TEST(LayoutCache, EvictionKeepsWhatTheSortedWalkKeeps) {
  // Seeded caches over the budget: few ages (large groups), many ages, huge single entries, and
  // stamps across the counter's wrap.
  struct Shape {
    std::uint32_t entries, ages, max_bytes, now;
  };
  const std::vector<Shape> shapes = {{300, 4, 64 * 1024, 100},
                                     {1500, 400, 8 * 1024, 1000},
                                     {40, 40, 2 * 1024 * 1024, 50},
                                     {600, 30, 40 * 1024, 5}};
  // A fixed seed makes a failing round repeat exactly. The state runs on from round to round and
  // from shape to shape, so adding a shape in the middle changes the data of those after it.
  std::uint64_t seed = 0x9e3779b97f4a7c15;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 20; ++round) {
      layout_cache::Cache<int> cache;
      for (std::uint32_t i = 0; i < shape.entries; ++i) {
        const auto age = static_cast<std::uint32_t>(next() % shape.ages);
        // Each entry has at least 2048 bytes, and max_bytes is added on top of that as an
        // exclusive limit.
        const auto bytes = static_cast<std::uint32_t>(2048 + next() % shape.max_bytes);
        cache[next()] = {static_cast<int>(i), i, shape.now - age, bytes};
      }
      // The reference has to run first, because evict changes the cache in place, and on this same
      // map, because ties at the cut age are settled by its iteration order. A copy could iterate
      // differently and keep other entries.
      std::vector<std::uint64_t> expected = evicted_by_sorting(cache, shape.now);
      layout_cache::evict(cache, shape.now);
      std::vector<std::uint64_t> kept;
      for (const auto& [key, entry] : cache) kept.push_back(key);
      // Only the set of surviving keys matters, so both lists are sorted before they are compared.
      std::sort(expected.begin(), expected.end());
      std::sort(kept.begin(), kept.end());
      EXPECT_EQ(kept, expected) << shape.entries << " entries, round " << round;
    }
  }
}

TEST(Spans, Flattening) {
  Span red = range(0, 10);
  red.color = Color{1, 0, 0, 1};
  Span heavy = range(5, 15);
  heavy.weight = 700;
  heavy.code = true;
  // Overlapping spans are cut at every edge: 0 to 5 is red only, 5 to 10 has the properties of
  // both, and 10 to 15 is heavy only. An unset property of the later span does not clear the
  // earlier one's value.
  auto flat = span::flatten_spans(std::vector{red, heavy});
  ASSERT_EQ(flat.size(), 3u);
  EXPECT_EQ(std::tie(flat[0].start, flat[0].end), std::make_tuple(0u, 5u));
  EXPECT_FALSE(flat[0].weight);
  EXPECT_EQ(std::tie(flat[1].start, flat[1].end), std::make_tuple(5u, 10u));
  EXPECT_EQ(flat[1].color, red.color);
  EXPECT_EQ(flat[1].weight, 700);
  EXPECT_TRUE(flat[1].code);
  EXPECT_EQ(std::tie(flat[2].start, flat[2].end), std::make_tuple(10u, 15u));
  EXPECT_FALSE(flat[2].color);
  // Identical neighbours join; gaps stay; a later span wins; empty spans go.
  Span a = range(0, 4), b = range(4, 8), c = range(10, 12), later = range(2, 3),
       empty = range(7, 7);
  a.weight = b.weight = 600;
  later.weight = 300;
  // The input is out of order on purpose. The result is 0-2 at 600, 2-3 at 300, 3-8 at 600 and the
  // unstyled 10-12. The piece 3-8 joins the rest of a with b across byte 4, and the empty span at
  // 7 does not split it.
  auto joined = span::flatten_spans(std::vector{a, c, b, later, empty});
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(joined[1].weight, 300);
  EXPECT_EQ(std::tie(joined[2].start, joined[2].end), std::make_tuple(3u, 8u));
  EXPECT_EQ(joined[3].start, 10u);
  Span nan = range(0, 2), nan2 = range(2, 4);
  nan.weight = nan2.weight = NAN;
  // The span at 2-3 overrides part of the second NaN span, which leaves the pieces 0-2, 2-3 and
  // 3-4.
  EXPECT_EQ(span::flatten_spans(std::vector{nan, nan2, later}).size(), 3u);
}

// Every test gets a new text system, so its caches start empty and full_layouts() counts from
// zero. The two names are the face for normal text and the one for monospace and code. A test may
// change font freely, as the member is rebuilt for the next one.
struct Text : ::testing::Test {
  TextSystem system{{}, {"Inter", "DejaVu Sans Mono"}};
  tok::Font font = base_font();
};

TEST_F(Text, SecondWidthReBreaksWithoutShapingAndColoursHitTheCache) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  Span red = range(4, 9);
  red.color = Color{1, 0, 0, 1};
  // The first request shapes the text, which is the one full layout this test allows. Everything
  // after it has to be served from that shaping.
  auto wide = system.layout_keyed(
      {.text = text, .font = font, .scale = 2, .max_width = 2000, .spans = std::vector{red}});
  EXPECT_EQ(system.full_layouts(), 1u);
  EXPECT_EQ(wide->lines().size(), 1u);
  auto narrow = system.layout_keyed(
      {.text = text, .font = font, .scale = 2, .max_width = 200, .spans = std::vector{red}});
  // Still one: the new width reuses the shaped glyphs and only chooses the line breaks again.
  EXPECT_EQ(system.full_layouts(), 1u);
  EXPECT_GT(narrow->lines().size(), 2u);
  EXPECT_EQ(wide->lines().size(), 1u);  // the shared layout was copied, not changed
  EXPECT_NE(wide->serial(), narrow->serial());
  Span blue = red;
  blue.color = Color{0, 0, 1, 1};
  auto again = system.layout_keyed(
      {.text = text, .font = font, .scale = 2, .max_width = 200, .spans = std::vector{blue}});
  // The blue request returns the very same object as the red one. That works only because a layout
  // holds no colours, so whoever paints it must look them up in the current spans.
  EXPECT_TRUE(Rc<engine::Layout>::ptr_eq(again, narrow));
  EXPECT_EQ(system.full_layouts(), 1u);
  // Brushes: outside every span 0, the span's text 1.
  for (const auto& run : narrow->runs()) {
    // The brush is a span number counted from one, with zero for text outside the spans. Runs have
    // to end at the span's edges, bytes 4 and 9, even though only the colour changes there.
    EXPECT_EQ(narrow->styles()[run.style].brush, run.start >= 4 && run.end <= 9 ? 1 : 0);
  }
}

TEST_F(Text, ConcealedTextIsNotCachedAndBreaksBetweenCharacters) {
  const std::string secret = "correcthorsebatterystaple";
  // One long word with nowhere to break, so at 60 px the line can only be ended by force. The
  // reason checked below is what tells that from an ordinary break.
  auto layout = system.layout_keyed({.text = secret,
                                     .font = font,
                                     .scale = 1,
                                     .max_width = 60,
                                     .secure = true,
                                     .cacheable = false});
  // Neither the layouts nor the key map may hold anything, not even the hash of the text.
  EXPECT_TRUE(system.layouts().empty());
  EXPECT_TRUE(system.key_map().empty());
  ASSERT_GT(layout->lines().size(), 1u);
  EXPECT_EQ(layout->lines()[0].reason, engine::BreakReason::Emergency);
}

TEST_F(Text, LiveTextLeavesTheCachesAsTheyWere) {
  auto cached = system.layout_rich("status: ok", {}, font, 2, 40);
  const auto layouts = system.layouts().size();
  // A copy, not a reference, so it still shows the state from before the live calls.
  const auto keys = system.key_map();
  system.layout_live("status: ok", font, 2);
  system.layout_live("status: busy", font, 2);
  // Going back to the first text matters: it has the same shape key as the cached rich text, and
  // must neither replace that text's mapping nor add one.
  system.layout_live("status: ok", font, 2);
  EXPECT_EQ(system.layouts().size(), layouts);
  EXPECT_EQ(system.key_map(), keys);
  // The rule to keep: each break key in the map names a layout that is still in the cache. A stale
  // one would send a later lookup to an entry that is gone.
  for (const auto& [shape, brk] : system.key_map()) EXPECT_TRUE(system.layouts().contains(brk));
}

TEST_F(Text, EndCommitDropsReleasedAndKeepsTheMapConsistent) {
  auto a = system.layout_rich("alpha", {}, font, 1, std::nullopt);
  auto b = system.layout_rich("beta", {}, font, 1, std::nullopt);
  // Closes the commit in which both texts were laid out, so that in the next one only beta counts
  // as used.
  system.end_commit();
  system.layout_rich("beta", {}, font, 1, std::nullopt);  // used in this commit
  // The released keys must be built from the same arguments as the layouts above: no spans, not
  // secure, scale 1, no pills. Any difference would name an entry that does not exist.
  system.released_keys().insert(hash::shape_key("alpha", {}, font, false, 1, {}));
  system.released_keys().insert(hash::shape_key("beta", {}, font, false, 1, {}));
  system.end_commit();
  // Both keys were released, but beta was asked for again in the same commit and so stays. Alpha
  // goes although the test still holds its handle: a handle keeps the layout alive, not its place
  // in the cache.
  EXPECT_EQ(system.layouts().size(), 1u);
  EXPECT_EQ(system.key_map().size(), 1u);
  EXPECT_TRUE(system.layouts().contains(hash::shape_key("beta", {}, font, false, 1, {})));
}

// Commit after commit past the idle budget, with texts broken again at a width and live ones:
// end_commit keeps exactly the key-map entries whose layouts it keeps.
TEST_F(Text, EndCommitDropsTheKeyMapEntriesOfTheLayoutsItDrops) {
  for (int commit = 0; commit < 12; ++commit) {
    for (int i = 0; i < 200; ++i) {
      // The number runs on across commits, so no text comes up twice and each commit adds 200 new
      // ones.
      const std::string text = "row " + std::to_string(commit * 200 + i);
      system.layout_rich(text, {}, font, 1, std::nullopt);
      if (i % 3 == 0) system.layout_rich(text, {}, font, 1, 30);
      if (i % 7 == 0) system.layout_live(text, font, 1);
    }
    // Taken before end_commit, which changes the map. The expected map is this copy without the
    // entries whose layout has gone, so both a stale entry and one dropped needlessly make the
    // test fail.
    const auto before = system.key_map();
    system.end_commit();
    std::unordered_map<std::uint64_t, std::uint64_t> kept;
    for (const auto& [shape, brk] : before)
      if (system.layouts().contains(brk)) kept.emplace(shape, brk);
    EXPECT_EQ(system.key_map(), kept) << "commit " << commit;
  }
  // The loop laid out 2400 different texts, so fewer than 2400 layouts means eviction really ran.
  // Without this the checks above could pass with nothing dropped.
  EXPECT_LT(system.layouts().size(), 12u * 200u);  // the budget evicted some
}

TEST_F(Text, TabStopsInMonospaceText) {
  tok::Font mono = font;
  mono.family = {tok::Family::Kind::Mono, {}};
  auto space = system.layout_rich(" ", {}, mono, 1, std::nullopt);
  const float w = space->clusters()[0].advance;
  // Returns the advance of the cluster that starts at the given byte, or -1 if there is none,
  // which no expected width can match.
  auto tab_advance = [&](const std::string& text, std::size_t at, const tok::Font& f,
                         std::vector<Span> spans = {}) {
    auto layout = system.layout_keyed({.text = text, .font = f, .scale = 1, .spans = spans});
    for (const auto& c : layout->clusters()) {
      if (c.start == at) return c.advance;
    }
    return -1.0f;
  };
  // Stops come every four columns. After "a" the tab stands at column 1 and fills 3 columns; after
  // "abc" it fills 1. After "abcd" it is already on a stop and takes a full 4, never zero.
  EXPECT_NEAR(tab_advance("a\tb", 1, mono), 3 * w, 0.01);
  EXPECT_NEAR(tab_advance("abcd\tb", 4, mono), 4 * w, 0.01);
  EXPECT_NEAR(tab_advance("abc\tb", 3, mono), w, 0.01);
  EXPECT_NEAR(tab_advance("ab\ncd\te", 5, mono), 2 * w, 0.01);  // column 2 after the line feed
  // Outside every code span a tab is a plain space of the text font.
  const float text_space =
      system.layout_rich(" ", {}, font, 1, std::nullopt)->clusters()[0].advance;
  EXPECT_NEAR(tab_advance("a\tb", 1, font), text_space, 0.01);
  Span code = range(0, 3);
  code.code = true;
  // The code span turns the same bytes into monospace text, so the tab again runs to the next
  // stop, measured in the monospace space.
  EXPECT_NEAR(tab_advance("a\tb", 1, font, {code}), 3 * w, 0.01);
  // The measurement did not count as a layout of its own.
  const auto before = system.full_layouts();
  // Scale 3 is new to this test, so nothing here can come from the cache. The count rises by one
  // for the text alone, although the width of a space had to be found for the tab as well.
  system.layout_rich("x\ty", {}, mono, 3, std::nullopt);
  EXPECT_EQ(system.full_layouts(), before + 1);
}

TEST_F(Text, FeatureListsAndTheTrakSwitch) {
  tok::Font f = font;
  f.features = "\"trak\" 0, \"tnum\"";
  auto layout = system.layout_rich("123", {}, f, 1, std::nullopt);
  const auto& features = layout->styles()[0].features;
  // The "trak" entry is a switch for the text system and is taken out of the list. A feature named
  // without a value, like "tnum", is turned on with 1.
  EXPECT_EQ(features, (std::vector<engine::Feature>{{platform::tag("tnum"), 1}}));
  tok::Font mono = font;
  mono.family = {tok::Family::Kind::Mono, {}};
  auto code = system.layout_rich("fi", {}, mono, 1, std::nullopt);
  std::vector<engine::Feature> off;
  // Monospace text switches these four ligature features off, so "fi" keeps one glyph per column.
  // The comparison also fixes their order.
  for (auto t : {"liga", "clig", "calt", "dlig"}) off.push_back({platform::tag(t), 0});
  EXPECT_EQ(code->styles()[0].features, off);
}

TEST_F(Text, PillsMoveWholeAndGetTheirBoxes) {
  const std::string text = "alpha beta gamma delta";
  std::vector<PillChip> pills = {keyed_pill(11, 16)};
  auto wide = system.layout_keyed({.text = text, .font = font, .scale = 1, .pills = pills});
  std::vector<std::uint64_t> ids;
  for (const auto& box : wide->boxes()) ids.push_back(box.id);
  // A pill gets two boxes, one before and one after its text, with ids made from the pill's index
  // and the side.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{line_break::pill_box_id(0, false),
                                             line_break::pill_box_id(0, true)}));
  // At 13 px the gap is 1.56 and the padding 4.68, both just above their minimums. The box is
  // their sum, 6.24, rounded to 6. Rounding each first would give 7.
  const float gap = std::max(0.12f * 13, 1.5f), padding = std::max(0.36f * 13, 3.0f);
  EXPECT_EQ(wide->boxes()[0].width, std::round(gap + padding));
  // Break inside the keyed_pill: it moves to the next line whole.
  float pill_mid = 0;
  // Finds the pill's leading box and takes a point 20 px to its right, so the second layout has
  // its width limit inside the pill.
  for (const auto& item : wide->lines()[0].items) {
    if (item.box != engine::Cluster::kNone &&
        wide->boxes()[item.box].id == line_break::pill_box_id(0, false)) {
      pill_mid = item.x + 20;
    }
  }
  auto narrow = system.layout_keyed(
      {.text = text, .font = font, .scale = 1, .max_width = pill_mid, .pills = pills});
  for (const auto& line : narrow->lines()) {
    int boxes = 0;
    for (const auto& item : line.items) boxes += item.box != engine::Cluster::kNone;
    EXPECT_TRUE(boxes == 0 || boxes == 2) << line.start;
  }
  // A keyed_pill spanning a line feed, or splitting a character, gets no boxes.
  std::vector<PillChip> bad = {keyed_pill(0, 3), keyed_pill(1, 2)};
  auto none = system.layout_keyed({.text = "a\nb\u00e9", .font = font, .scale = 1, .pills = bad});
  EXPECT_TRUE(none->boxes().empty());
}

TEST_F(Text, BlocksIndentListsQuotesAndCode) {
  const std::string text = "one\ntwo\nthree\nfour";
  const std::vector<quarl::edit::model::Block> blocks = {{1, 5}, {1, 3}, {3, 0}, {4, 0}};
  auto layout = system.layout_keyed(
      {.text = text, .font = font, .scale = 2, .max_width = 1000, .blocks = blocks});
  ASSERT_EQ(layout->lines().size(), 4u);
  // One list step is 1.45 * 13 = 18.85, rounded to 19, and doubled by the scale to 38. Levels 5
  // and 3 both get four steps, 152, since level 3 is the fourth step and deeper levels are held
  // there.
  const float list = std::round(4 * std::max(std::round(1.45f * 13), 18.0f) * 2);
  EXPECT_EQ(layout->lines()[0].start_offset, list);
  EXPECT_EQ(layout->lines()[1].start_offset, list);
  EXPECT_EQ(layout->lines()[2].start_offset,
            std::round(std::max(std::round(1.1f * 13), 14.0f) * 2));
  // The code block is inset by 20 on each side at scale 2. The left inset shows in the offset, and
  // both together in the shorter line of 960.
  EXPECT_EQ(layout->lines()[3].start_offset, 20);
  EXPECT_EQ(layout->lines()[3].max_advance, 1000 - 40);
}

TEST_F(Text, StreamHeightLagAndTimingSlot) {
  auto layout = system.layout_rich("half", {}, font, 1, std::nullopt);
  const auto& line = layout->lines()[0];
  // Twice the line's advance makes the last line exactly half full, which is where the factor 0.5
  // in the expected lag comes from. The result is rounded to 1/64 px.
  const float width = line.advance * 2;
  EXPECT_FLOAT_EQ(line_metrics::stream_height_lag(*layout, width, 1),
                  std::round(0.5f * line.line_height * 0.52f * 64) / 64);
  auto& times = quarl::tooling::interaction::times();
  // The timing slots and the switch are global, so the slots are cleared first and the switch is
  // turned off again before the checks. Left on, it would go on timing the tests that follow.
  times = {};
  quarl::tooling::interaction::ACTIVE = true;
  system.layout_rich("timed text", {}, font, 1, std::nullopt);
  const double after_full = times[3];
  system.layout_rich("timed text", {}, font, 1, std::nullopt);  // a hit adds nothing
  quarl::tooling::interaction::ACTIVE = false;
  EXPECT_GT(after_full, 0);
  // An exact comparison of doubles is right here: a cache hit must not add to the slot at all.
  EXPECT_EQ(times[3], after_full);
}

}  // namespace

namespace {

// One rich text through the whole pipeline over the packaged Linux fonts, at two widths.
TEST_F(Text, PipelineOverTheLinuxFonts) {
  const std::string keycap = "1\uFE0F\u20E3", heart = "\u2764\uFE0F";
  const std::string first =
      "Say x\ty now " + keycap + " " + heart + " \u05E9\u05DC\u05D5\u05DD " +
      "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \U0001D431\u211D and a pill chip here end";
  const std::string text = first + "\nlist item\nquoted words\ncode\tblock";
  // Gives the byte offset of the first match. A needle has to occur in the text, and first at the
  // place that is meant, because a miss would be cast to a huge offset.
  auto at = [&](const std::string& needle) {
    return static_cast<std::uint32_t>(text.find(needle));
  };
  // Bold runs over the whole start of the line, and italic and code both cover "x\ty" inside it.
  // Flattening leaves bold, then bold italic code, then bold again.
  Span bold = range(0, at("now") + 3), italic = range(at("x\t"), at("x\t") + 3),
       code = range(at("x\t"), at("x\t") + 3);
  bold.weight = 700;
  bold.color = Color{1, 0, 0, 1};
  italic.italic = true;
  code.code = true;
  const auto spans = span::flatten_spans(std::vector{bold, italic, code});
  const std::vector<PillChip> pills = {keyed_pill(at("pill"), at("pill") + 9)};
  // One block for each line of the text: plain, list item, quote and code.
  const std::vector<quarl::edit::model::Block> blocks = {{0, 0}, {1, 0}, {3, 0}, {4, 0}};

  auto lay = [&](float width, const std::vector<Span>& s) {
    return system.layout_keyed({.text = text,
                                .font = font,
                                .scale = 2,
                                .max_width = width,
                                .spans = s,
                                .blocks = blocks,
                                .pills = pills});
  };
  auto wide = lay(4000, spans);
  EXPECT_EQ(system.full_layouts(), 1u);
  auto narrow = lay(420, spans);
  EXPECT_EQ(system.full_layouts(), 1u);  // re-broken, not shaped again
  EXPECT_GT(narrow->lines().size(), wide->lines().size());

  // Family of the run that covers the byte, or an empty string when no run does.
  auto family_at = [&](const engine::Layout& layout, std::size_t byte) -> std::string {
    for (const auto& run : layout.runs()) {
      if (run.start <= byte && byte < run.end) return platform::face_info(run.font)->family;
    }
    return "";
  };
  struct Case {
    std::string needle, family;
  };
  for (const Case& c :
       {Case{keycap, "Noto Color Emoji"}, Case{heart, "Noto Color Emoji"},
        Case{"\U0001D431", "Noto Sans Math"}, Case{"\u211D", "Noto Sans Math"},
        Case{"\u05E9", "DejaVu Sans"} /* the fixed families come before the script's */,
        Case{"\u0E2A", "Noto Sans Thai"}, Case{"x\t", "DejaVu Sans Mono"}, Case{"Say", "Inter"}}) {
    EXPECT_EQ(family_at(*narrow, at(c.needle)), c.family) << c.needle;
  }
  // The keyed_pill moves whole: its two boxes share a line.
  for (const auto& line : narrow->lines()) {
    int boxes = 0;
    for (const auto& item : line.items) boxes += item.box != engine::Cluster::kNone;
    EXPECT_TRUE(boxes == 0 || boxes == 2);
  }
  // Paragraph blocks indent their lines.
  float quote_offset = -1;
  // The offset starts at -1, which no indent gives, so the check below also fails if no line
  // begins at the quote. The expected value is 14.3 rounded to 14, times the scale: 28.
  for (const auto& line : narrow->lines()) {
    if (line.start == at("quoted")) quote_offset = line.start_offset;
  }
  EXPECT_EQ(quote_offset, std::round(std::max(std::round(1.1f * 13), 14.0f) * 2));
  // A colour-only change hits the cache.
  auto recoloured = spans;
  // This gives a colour even to pieces that had none, and the layout still has to be the same
  // object.
  for (auto& s : recoloured) s.color = Color{0, 1, 0, 1};
  EXPECT_TRUE(Rc<engine::Layout>::ptr_eq(lay(420, recoloured), narrow));

  // Concealed text: in no cache, broken between characters.
  const auto cached = system.layouts().size();
  auto secret = system.layout_keyed({.text = "hunter2hunter2hunter2",
                                     .font = font,
                                     .scale = 2,
                                     .max_width = 120,
                                     .secure = true,
                                     .cacheable = false});
  EXPECT_EQ(system.layouts().size(), cached);
  EXPECT_GT(secret->lines().size(), 1u);
  EXPECT_EQ(secret->lines()[0].reason, engine::BreakReason::Emergency);
}

TEST(TrackedText, TrackingSpacesLettersAndKeepsLigaturesOnUnlessTheAuthorSpaces) {
  // Declared before the text system, so the font's bytes are destroyed after it.
  const auto bytes = quarl_test::fonts::bytes_of(quarl_test::fonts::fixture("trak-three.ttf"));
  const std::span<const std::uint8_t> block(bytes);
  TextSystem system(std::span(&block, 1), {"Trak Three", "Trak Three"});
  tok::Font font = base_font();
  font.family = {tok::Family::Kind::Named, "Trak Three"};
  // Point size 13 tracks 12 + (-3 - 12) / 5 = 9 units; an optical size of 24 tracks -25.
  font.optical_size = {tok::OpticalSize::Kind::Fixed, 24};
  auto tracked = system.layout_rich("AAA", {}, font, 1, std::nullopt);
  const auto& style = tracked->styles()[0];
  // The style carries the difference between the tracking wanted at optical size 24 and that of
  // the point size: 13 * (-25 - 9) / 1000 = -0.442 px.
  EXPECT_NEAR(style.letter_spacing, 13 * (-25 - 9) / 1000.0f, 1e-5);
  ASSERT_GE(style.features.size(), 2u);
  // Ligatures are asked for by name, and ahead of any other feature, although the style has a
  // letter spacing that is not zero. That spacing comes from tracking, not from the author.
  EXPECT_EQ(style.features[0], (engine::Feature{platform::tag("liga"), 1}));
  EXPECT_EQ(style.features[1], (engine::Feature{platform::tag("clig"), 1}));
  // Tracking off: only the rounded tracking at the size is taken away.
  font.features = "\"trak\" 0";
  auto untracked = system.layout_rich("AAA", {}, font, 1, std::nullopt);
  // With the switch off the optical size no longer matters, and only the 9 units are subtracted:
  // -0.117 px.
  EXPECT_NEAR(untracked->styles()[0].letter_spacing, -13 * 9 / 1000.0f, 1e-5);
  // An author's own letter spacing leaves the ligatures to the font.
  font.features = "";
  font.letter_spacing = 1;
  auto spaced = system.layout_rich("AAA", {}, font, 1, std::nullopt);
  // The author's 1 px is added to the tracking and does not replace it: 1 - 0.442 = 0.558 px.
  EXPECT_NEAR(spaced->styles()[0].letter_spacing, 1 + 13 * (-25 - 9) / 1000.0f, 1e-5);
  EXPECT_TRUE(spaced->styles()[0].features.empty());
}

TEST_F(Text, SpansAreClampedAndUnstyledTextHasBrushZero) {
  auto plain = system.layout_rich("plain text", {}, font, 1, std::nullopt);
  for (const auto& run : plain->runs()) EXPECT_EQ(plain->styles()[run.style].brush, 0);
  Span past = range(6, 400), empty = range(3, 3);
  past.weight = 700;
  auto clamped = system.layout_rich("plain text", std::vector{empty, past}, font, 1, std::nullopt);
  ASSERT_FALSE(clamped->runs().empty());
  const auto& last = clamped->runs().back();
  // The span asked for bytes 6 to 400, but the text has 10, so its run ends at 10.
  EXPECT_EQ(last.end, 10u);
  // Brush 2, not 1: the empty span styles nothing but keeps its number. Brushes can therefore be
  // used to index the caller's own list of spans.
  EXPECT_EQ(clamped->styles()[last.style].brush, 2);
  EXPECT_EQ(clamped->styles()[last.style].weight, 700);
}

TEST_F(Text, ASpecLaysOutItsTextAndFontThroughTheCache) {
  quarl::el::text_spec::TextSpec spec;
  spec.content.assign("labelled");
  spec.font = font;
  auto a = quarl::el::text_spec::layout_for(system, spec, 300, quarl::text::Align::Center, 2);
  auto b = system.layout_keyed({.text = "labelled",
                                .font = font,
                                .scale = 2,
                                .max_width = 300,
                                .alignment = quarl::text::Align::Center});
  // The same object, so the spec's route builds the same key as the direct call from text, font,
  // scale, width and alignment.
  EXPECT_TRUE(Rc<engine::Layout>::ptr_eq(a, b));
  EXPECT_GT(a->lines()[0].offset, 0);  // centred in 300 px
}

TEST_F(Text, LiveTextOverTextLaidOutUnwrapped) {
  system.layout_rich("ready", {}, font, 2, std::nullopt);
  const auto keys = system.key_map();
  // The keys are kept in the cache's own order and compared unsorted at the end, so the live calls
  // may not even add an entry and take it out again in a way that moves the others.
  std::vector<std::uint64_t> layouts;
  for (const auto& [k, e] : system.layouts()) layouts.push_back(k);
  const auto ready = hash::shape_key("ready", {}, font, false, 2, {});
  system.end_commit();
  // Unwrapped text is stored under its shape key, the very key the live "ready" has. If live text
  // counted as a use, this stamp would move and keep the entry from growing old.
  const auto stamp = system.layouts().at(ready).stamp;
  system.layout_live("ready", font, 2);
  system.layout_live("steady", font, 2);
  EXPECT_EQ(system.layouts().at(ready).stamp, stamp);
  EXPECT_EQ(system.key_map(), keys);
  std::vector<std::uint64_t> after;
  for (const auto& [k, e] : system.layouts()) after.push_back(k);
  EXPECT_EQ(after, layouts);
}

}  // namespace

#include "text/pill_chips.h"

namespace {

// Pills point to their icon and do not own it, so it stands at namespace scope, where it outlives
// them.
const quarl::text::icon::IconSource kIcon{"dot", "<svg/>", 24};

TEST_F(Text, PillChipsAndBareImages) {
  const std::string text = "see the pill now";
  std::vector<PillChip> pills = {keyed_pill(8, 12)};
  pills[0].icon = &kIcon;
  pills[0].fill = Color{0, 0, 1, 1};
  auto layout = system.layout_keyed({.text = text, .font = font, .scale = 2, .pills = pills});
  std::vector<decorations::PaintedDeco> decos;
  std::vector<pill_chips::IconPlacement> icons;
  pill_chips::pill_chips(*layout, pills, {10, 20}, Color{1, 1, 1, 1}, decos, 13, 2, icons);
  ASSERT_EQ(decos.size(), 1u);
  ASSERT_EQ(icons.size(), 1u);
  const auto& chip = decos[0];
  // The pill's own fill is used, not the white handed to the call.
  EXPECT_EQ(chip.color, (Color{0, 0, 1, 1}));
  const float margin = std::max(0.12f * 13, 1.5f) * 2, padding = std::max(0.36f * 13, 3.0f) * 2;
  float lead_x = 0;
  for (const auto& item : layout->lines()[0].items) {
    if (item.box != engine::Cluster::kNone &&
        layout->boxes()[item.box].id == line_break::pill_box_id(0, false))
      lead_x = item.x;
  }
  // The leading box holds the margin and then the padding. The chip starts after the margin of
  // 3.12, shifted by the origin's 10, and the icon starts after a further 9.36, counted from the
  // chip's already rounded edge.
  EXPECT_EQ(chip.x, std::round(lead_x + margin + 10));
  EXPECT_EQ(icons[0].x, std::round(chip.x + padding));
  // The size is rounded before it is scaled and again after: 12.35 becomes 12 and then 24. Scaling
  // first would give 24.7 and so 25.
  EXPECT_EQ(icons[0].size, static_cast<std::uint32_t>(std::round(std::round(0.95f * 13) * 2)));
  EXPECT_EQ(chip.radius, std::min(chip.h / 2, 10.0f));
  EXPECT_GT(chip.w, 0);

  // A bare image keyed_pill: no chip, one placement at its leading box.
  std::vector<PillChip> images = {keyed_pill(4, 7)};
  images[0].image = span::PillImage{quarl::pixels::Pixels(), 16, 2, 3};
  auto with_image = system.layout_keyed({.text = text, .font = font, .scale = 2, .pills = images});
  // The leading box of an image has neither the gap nor the padding of a chip. It is the image's
  // 16 and the 2 after it, times the scale: 36, of which the image itself takes 32.
  EXPECT_EQ(with_image->boxes()[0].width, (16 + 2) * 2);
  std::vector<pill_chips::ImagePlacement> placed;
  pill_chips::bare_icons(*with_image, images, {0, 0}, placed, 2);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].pill, 0u);
  EXPECT_EQ(placed[0].size, 32);
  // Emptied so that the check below sees only what this call adds, which for an image pill is no
  // chip at all.
  decos.clear();
  pill_chips::pill_chips(*with_image, images, {0, 0}, Color{}, decos, 13, 2, icons);
  EXPECT_TRUE(decos.empty());
}

TEST_F(Text, ALongPillContinuesWithChipsFromTheLineStart) {
  const std::string text = "aaaa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb cc";
  std::vector<PillChip> pills = {keyed_pill(5, 59)};
  auto layout = system.layout_keyed(
      {.text = text, .font = font, .scale = 1, .max_width = 120, .pills = pills});
  std::vector<decorations::PaintedDeco> decos;
  std::vector<pill_chips::IconPlacement> icons;
  pill_chips::pill_chips(*layout, pills, {0, 0}, Color{1, 1, 1, 1}, decos, 13, 1, icons);
  // The leading box moved to the next line with its text; each later line of the label has a
  // chip of its own starting at the line's left edge.
  const auto& lines = layout->lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1].start, 5u);
  // The first line, before the pill, and the last one, after it, have no chip. Each line between
  // them has one.
  EXPECT_EQ(decos.size(), lines.size() - 2);
  // Starts at the second chip, as the first one stands behind its margin and so does not begin at
  // zero.
  for (std::size_t i = 1; i < decos.size(); ++i) EXPECT_EQ(decos[i].x, 0) << i;
  for (const auto& d : decos) EXPECT_GT(d.h, 0);
}

// What a reader sees of a text at scale 1: each line's bytes and width, and each run's family.
struct KeyedSeen {
  std::vector<std::string> lines;
  std::vector<float> widths;
};

TEST_F(Text, EmojiSoftHyphensAndZeroWidthSpacesBreakAsTheWebDoes) {
  // Sets the size on the fixture's font, which stays changed until the next call sets it again. No
  // scale is given, so the default applies.
  auto seen = [&](const std::string& text, float size, float width) {
    font.size = size;
    auto layout = system.layout_keyed({.text = text, .font = font, .max_width = width});
    KeyedSeen out;
    for (const auto& line : layout->lines()) {
      // Cut from the source text by the line's byte range, so trailing spaces, soft hyphens and
      // zero-width spaces stay in the expected strings though they add nothing visible.
      out.lines.push_back(text.substr(line.start, line.end - line.start));
      out.widths.push_back(line.advance);
    }
    return out;
  };
  // Widths as hb-shape gives them for the same faces and sizes (Inter's hyphen U+2010 is 5.73 at
  // 16 px); the engine places glyphs on a 1/64 px grid.
  struct Case {
    std::string text;
    float size, width;
    std::vector<std::string> lines;
    std::vector<float> widths;
  };
  const std::string thumb = "\U0001F44D\U0001F3FD";
  for (const Case& c : {
           // The skin tone stays with its hand, in the emoji face, so both fit the first line.
           Case{"ok " + thumb + thumb + " ok",
                12,
                50,
                {"ok " + thumb + thumb + " ", "ok"},
                {46.94, 13.69}},
           // The hyphen is drawn and counted, so the break comes a syllable earlier.
           Case{"and in\u00ADter\u00ADna\u00ADtion\u00ADal",
                16,
                116,
                {"and in\u00ADter\u00ADna\u00AD", "tion\u00ADal"},
                {85.36 + 5.73, 41.34}},
           // A space before a zero-width space hangs like any trailing space.
           Case{"aid the \u200Bnanny", 14, 47, {"aid the \u200B", "nanny"}, {45.52, 39.99}},
       }) {
    const KeyedSeen s = seen(c.text, c.size, c.width);
    EXPECT_EQ(s.lines, c.lines) << c.text;
    // Stops here when the number of lines is wrong, because the loop below indexes the expected
    // widths by line.
    ASSERT_EQ(s.widths.size(), c.widths.size()) << c.text;
    // The allowance of 0.05 px is about three steps of the 1/64 px grid, enough for rounding but
    // far less than a missing hyphen or space.
    for (std::size_t i = 0; i < s.widths.size(); ++i)
      EXPECT_NEAR(s.widths[i], c.widths[i], 0.05) << c.text << " line " << i;
  }
}

TEST_F(Text, EachEmojiFormIsSetInTheEmojiFace) {
  struct Case {
    std::string name, cluster, family;
  };
  // The heart appears here with U+FE0E, which asks for text style, and so stays in the text face.
  // With U+FE0F, as in the pipeline test, the same heart goes to the emoji face.
  for (const Case& c : {
           Case{"modifier sequence", "\U0001F44D\U0001F3FD", "Noto Color Emoji"},
           Case{"emoji by default", "\U0001F600", "Noto Color Emoji"},
           Case{"ZWJ family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "Noto Color Emoji"},
           Case{"flag", "\U0001F1EB\U0001F1F7", "Noto Color Emoji"},
           Case{"keycap", "1\uFE0F\u20E3", "Noto Color Emoji"},
           Case{"text heart", "\u2764\uFE0E", "Inter"},
       }) {
    const std::string text = "a " + c.cluster + " b";
    auto layout = system.layout_keyed({.text = text, .font = font, .max_width = 1000});
    std::vector<std::string> families;
    for (const auto& run : layout->runs()) {
      // Picks the runs that overlap the cluster, which starts at byte 2 after "a ". Exactly one is
      // expected: a sequence split into two runs fails even when both use the right face, since
      // its parts would then be drawn apart.
      if (run.start < 2 + c.cluster.size() && 2 < run.end)
        families.push_back(platform::face_info(run.font)->family);
    }
    EXPECT_EQ(families, std::vector<std::string>{c.family}) << c.name;
  }
}

TEST_F(Text, ASoftHyphenShowsOnlyWhereTheLineBreaks) {
  const std::string text = "in\u00ADter\u00ADna\u00ADtion\u00ADal";
  font.size = 16;
  // Collects the glyphs of the items marked as hyphens on one line. Items without a run are boxes
  // and have no glyphs to walk.
  auto hyphens = [](const engine::Layout& layout, const engine::Line& line) {
    std::vector<std::uint32_t> glyphs;
    for (const auto& item : line.items) {
      if (item.run == engine::Cluster::kNone) continue;
      glyph_emit::each_glyph(layout, line, item, [&](const engine::Glyph& g, float) {
        if (item.hyphen) glyphs.push_back(g.id);
      });
    }
    return glyphs;
  };
  auto whole = system.layout_keyed({.text = text, .font = font, .max_width = 1000});
  ASSERT_EQ(whole->lines().size(), 1u);
  EXPECT_TRUE(hyphens(*whole, whole->lines()[0]).empty());
  float unbroken = 0;  // the soft hyphens are invisible and take no room
  for (const auto& c : whole->clusters())
    if (text.substr(c.start, c.end - c.start) == "\u00AD") unbroken += c.advance;
  // An exact zero, so the invisible hyphens cannot shift an unbroken word by even a grid step.
  EXPECT_EQ(unbroken, 0);

  auto broken = system.layout_keyed({.text = text, .font = font, .max_width = 60});
  ASSERT_GE(broken->lines().size(), 2u);
  const auto& first = broken->lines()[0];
  const auto& run = broken->runs()[first.items.back().run];
  // The drawn hyphen is the last item of the line and comes from the run it belongs to, so it
  // matches the face and size of the text before it.
  EXPECT_EQ(hyphens(*broken, first), std::vector<std::uint32_t>{run.hyphen_glyph});
  EXPECT_GT(run.hyphen_advance, 0);
  float clusters = 0;
  for (auto k = first.cluster_begin; k < first.cluster_end; ++k)
    clusters += broken->clusters()[k].advance;
  // The hyphen's advance is part of the line's, and so counts against the limit of 60. It is not
  // part of any cluster, which is why it has to be added to their sum.
  EXPECT_FLOAT_EQ(first.advance, clusters + run.hyphen_advance);
  EXPECT_LE(first.advance, 60);
  // The last line ends with the text and not at a soft hyphen, so nothing is drawn there.
  EXPECT_TRUE(hyphens(*broken, broken->lines().back()).empty());
  // Copy keeps the text's own bytes, soft hyphens included.
  quarl::el::text_spec::TextSpec spec(text);
  EXPECT_EQ(spec.copy_slice(0, static_cast<std::uint32_t>(first.end)), text.substr(0, first.end));
}

}  // namespace
