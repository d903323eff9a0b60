// The view context copied for a view of another state type and brought back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quarl_test/drive.h"
#include "quarl_test/headless.h"
#include "runtime/state/cx.h"
#include "runtime/state/layout_read.h"

namespace {

using quarl::runtime::cx::Cx;
using quarl::runtime::layout_read::Box;
using quarl::runtime::layout_read::LayoutRead;

// Checks how a view context is copied for a view of another state type and merged back. retype
// makes the copy, with its own list of layout reads but a shared selection, and absorb consumes
// that copy and takes back only some of its fields. The reads sit behind a borrow check made at
// run time, so neither call may overlap a conflicting borrow. The last test runs the same round
// trip inside a real commit.
struct Outer {};
struct Inner {};

// Flattens the reads to path and extra value in registration order, so a case can compare the
// whole list at once.
std::vector<std::pair<std::string, std::uint64_t>> listed(const Cx<Outer>& cx) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const LayoutRead& read : *cx.reads.borrow()) out.emplace_back(read.path, read.extra);
  return out;
}

// The shared starting point: one read, "a" with extra 1, and field values the cases can tell apart
// from what they write to the copy.
Cx<Outer> outer() {
  Cx<Outer> cx({false, {300, 200}, 2});
  cx.time_scale = 1;
  cx.title_bar_inset = 28;
  cx.focus = "field";
  cx.rects.emplace("a", Box{1, 2, 3, 4});
  cx.selection = std::make_shared<const quarl::runtime::layout_read::Boxes>();
  cx.note_read("a", {}, 1);
  return cx;
}

TEST(ViewContext, RetypeCopiesClonesAndShares) {
  const Cx<Outer> cx = outer();
  // Counted before the copy so that the check below can show exactly one more owner of the same
  // selection object.
  const long shared_before = cx.selection.use_count();
  Cx<Inner> copy = cx.retype<Inner>();
  EXPECT_FALSE(copy.dark);
  EXPECT_EQ(copy.viewport, (std::array<float, 2>{300, 200}));
  EXPECT_EQ(copy.title_bar_inset, 28);
  EXPECT_EQ(copy.focus, "field");
  EXPECT_EQ(copy.rects.at("a"), (Box{1, 2, 3, 4}));
  EXPECT_EQ(copy.selection, cx.selection);
  EXPECT_EQ(cx.selection.use_count(), shared_before + 1);
  // retype must have released its borrow of the list by the time it returns, or the next note_read
  // would conflict.
  EXPECT_FALSE(copy.reads.borrowed());
  copy.note_read("b");
  EXPECT_EQ(copy.reads.borrow()->size(), 2u);
  EXPECT_EQ(cx.reads.borrow()->size(), 1u);  // a clone, not the same list
}

// Each case changes one or both contexts between the retype and the absorb, then checks what the
// outer one holds.
TEST(ViewContext, AbsorbCases) {
  struct Case {
    const char* what;
    std::function<void(Cx<Outer>&, Cx<Inner>&)> between;  // after the retype
    std::function<void(const Cx<Outer>&)> check;          // after the absorb
  };
  const Case cases[] = {
      {"a read the outer view registered too keeps the outer's",
       [](Cx<Outer>& o, Cx<Inner>& i) {
         // Both sides register "b" after the split, with 7 and 3. The outer's 3 wins, the copy's
         // "c" is appended, and "a", present on both sides, appears once.
         i.note_read("b", {}, 7);
         o.note_read("b", {}, 3);
         i.note_read("c", {}, 9);
       },
       [](const Cx<Outer>& o) {
         EXPECT_EQ(listed(o), (std::vector<std::pair<std::string, std::uint64_t>>{
                                  {"a", 1}, {"b", 3}, {"c", 9}}));
       }},
      {"a clear set flag keeps this one's", [](Cx<Outer>& o, Cx<Inner>&) { o.set = true; },
       [](const Cx<Outer>& o) { EXPECT_TRUE(o.set); }},
      {"clear on both stays clear", [](Cx<Outer>&, Cx<Inner>&) {},
       [](const Cx<Outer>& o) { EXPECT_FALSE(o.set); }},
      {"the copy's set flag comes back", [](Cx<Outer>&, Cx<Inner>& i) { i.set = true; },
       [](const Cx<Outer>& o) { EXPECT_TRUE(o.set); }},
      {"the copy's rects, focus and insets do not come back",
       [](Cx<Outer>&, Cx<Inner>& i) {
         i.rects.emplace("z", Box{});
         i.focus.reset();
         i.title_bar_inset = 0;
       },
       [](const Cx<Outer>& o) {
         EXPECT_FALSE(o.rects.contains("z"));
         EXPECT_EQ(o.focus, "field");
         EXPECT_EQ(o.title_bar_inset, 28);
       }},
      {"the settings block, time scale, reduced motion and caption colour come back",
       [](Cx<Outer>&, Cx<Inner>& i) {
         i.dark = true;
         i.scale = 3;
         i.time_scale = 0.5f;
         i.reduced_motion = true;
         i.caption_colour = quarl::color::Color{1, 0, 0, 1};
       },
       [](const Cx<Outer>& o) {
         EXPECT_TRUE(o.dark);
         EXPECT_EQ(o.scale, 3);
         EXPECT_EQ(o.time_scale, 0.5f);
         EXPECT_TRUE(o.reduced_motion);
         EXPECT_EQ(o.caption_colour, (quarl::color::Color{1, 0, 0, 1}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cx<Outer> o = outer();
    Cx<Inner> i = o.retype<Inner>();
    c.between(o, i);
    // The copy is moved from and not used again.
    o.absorb(std::move(i));
    EXPECT_FALSE(o.reads.borrowed());
    c.check(o);
  }
}

// Each block runs in a child process, so the abort ends only that process. The held borrow must be
// a named variable to stay alive until the conflicting call.
TEST(ViewContextDeathTest, BorrowsThatConflictAreFatal) {
  EXPECT_DEATH(
      {
        const Cx<Outer> cx = outer();
        const auto held = cx.reads.borrow_mut();
        (void)cx.retype<Inner>();
      },
      "layout reads borrowed while borrowed mutably");
  // The retype comes before the borrow here, leaving absorb, which needs the list mutably, as the
  // call that dies; the message is the reverse of the first one.
  EXPECT_DEATH(
      {
        Cx<Outer> cx = outer();
        Cx<Inner> copy = cx.retype<Inner>();
        const auto held = cx.reads.borrow();
        cx.absorb(std::move(copy));
      },
      "layout reads borrowed mutably while borrowed");
}

// A view's registered reads reach the commit's layout reads, once per key.
TEST(ViewContext, ReadsAViewRegistersReachTheCommit) {
  quarl_test::Headless h(
      [](quarl::runtime::ViewContext& cx) {
        cx.note_read("box");
        Cx<Inner> inner = cx.retype<Inner>();
        // "box" is now noted on both sides and must be merged into one read, while "other" exists
        // only on the copy and reaches the commit through the absorb.
        inner.note_read("box");
        inner.note_read("other");
        cx.absorb(std::move(inner));
        return quarl::el::El().key("box").size(10, 10);
      },
      100, 100);
  h.commit(true);
  std::vector<std::string> paths;
  for (const LayoutRead& read : quarl_test::drive::layout(h.rt).layout_seen.reads)
    paths.push_back(read.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"box", "other"}));
}

}  // namespace
