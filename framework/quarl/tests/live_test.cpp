/*
 * Follows a value from a live source to a window, all on one thread. Setting a value encodes it
 * into four float lanes and, if the result counts as a change, raises the version and calls the
 * subscribed wakes. A wake that has fired stays quiet until its pending flag is taken. Reading
 * works from the other end: a bound compares the source with what one reader has already seen and
 * reports nothing, a set, a change, a timed change or a step of a blend.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "live/bound.h"
#include "live/source.h"
#include "pixels/pixels.h"

namespace {

using quarl::live::Bound;
using quarl::live::Lanes;
using quarl::live::Live;
using quarl::live::LiveText;
using quarl::live::Reader;
using quarl::live::ReaderToken;
using quarl::live::Reading;
using quarl::live::Source;
using quarl::live::Target;
using quarl::live::Wake;
using Kind = Reading::Kind;

// The callback captures `this`, so a window has to stay at the address where it was built; the
// tests keep it as a local or behind a pointer. `reader` stands for the window when a bound looks
// up what it has already delivered.
struct LiveWindow {
  int calls = 0;
  std::shared_ptr<Wake> wake = Wake::create([this] { ++calls; });
  Reader reader = std::make_shared<const ReaderToken>();
};

TEST(LiveEncode, RejectsNaNFoldsZeroAndClampsInfinity) {
  constexpr float kMax = std::numeric_limits<float>::max();
  EXPECT_FALSE(quarl::live::encode(NAN));
  EXPECT_FALSE(quarl::live::encode(Lanes{1, 2, NAN, 4}));
  // The sign bit is tested because -0.0f == 0.0f holds, so an equality check would pass for a zero
  // that was not folded.
  EXPECT_TRUE(std::signbit((*quarl::live::encode(-0.0f))[0]) == false);
  EXPECT_EQ(*quarl::live::encode(static_cast<float>(1e39)), (Lanes{kMax, 0, 0, 0}));
  EXPECT_EQ(*quarl::live::encode(Lanes{-INFINITY, 1, 2, 3}), (Lanes{-kMax, 1, 2, 3}));
}

TEST(LivePublish, OnlyRealChangesPublishAndABurstWakesOnce) {
  LiveWindow w;
  Live<float> live;
  live.source()->subscribe(w.wake);
  EXPECT_FALSE(live.set(NAN));
  EXPECT_FALSE(live.set(0.0f));  // a new source already holds +0
  EXPECT_FALSE(live.set(-0.0f));
  EXPECT_EQ(live.source()->version(), 0u);
  EXPECT_TRUE(live.set(static_cast<float>(1e39)));
  EXPECT_EQ(live.source()->snapshot().value[0], std::numeric_limits<float>::max());
  // One publish so far: counter 1 above the two kind bits reads as 4. The three refused sets did
  // not move the counter.
  EXPECT_EQ(live.source()->version(), 4u);
  EXPECT_TRUE(live.set(2.0f));
  EXPECT_FALSE(live.set(2.0f));
  EXPECT_EQ(w.calls, 1);  // pending stays set until the frame takes it
  EXPECT_TRUE(w.wake->take_pending());
  EXPECT_FALSE(w.wake->take_pending());
  EXPECT_TRUE(live.set(3.0f));
  EXPECT_EQ(w.calls, 2);
}

TEST(LivePublish, VersionKindBits) {
  Live<float> live;
  // bump_seq keeps the counter in bits 2.. and the kind in bits 0-1.
  EXPECT_EQ(live.source()->bump_seq(1), 0u);
  EXPECT_EQ(live.source()->version(), 5u);
  // Kind 1 and nothing changed: nothing published.
  EXPECT_FALSE(live.set(0.0f));
  EXPECT_EQ(live.source()->bump_seq(2), 5u);
  EXPECT_EQ(live.source()->version(), 10u);
  // Any other kind is turned back to 0 even when the value is the same.
  EXPECT_TRUE(live.set(0.0f));
  EXPECT_EQ(live.source()->version(), 12u);
}

TEST(LiveWake, HiddenWindowsAreWokenWhenShown) {
  LiveWindow w;
  Live<Lanes> live;
  live.source()->subscribe(w.wake);
  // `visible` returns the state it replaces: true here, false when the window is shown again.
  EXPECT_TRUE(w.wake->visible(false));
  live.set({1, 2, 3, 4});
  live.set({5, 6, 7, 8});
  EXPECT_EQ(w.calls, 0);
  EXPECT_FALSE(w.wake->visible(true));
  EXPECT_EQ(w.calls, 1);
  EXPECT_TRUE(w.wake->visible(true));  // already visible: no second call
  EXPECT_EQ(w.calls, 1);
}

TEST(LiveWake, SubscriptionsAreSharedDeactivatedAndOutlivedByTheirSource) {
  LiveWindow a;
  Live<float> live;
  const auto first = live.source()->subscribe(a.wake);
  EXPECT_EQ(first->source_id, live.source()->id());
  EXPECT_EQ(live.source()->subscribe(a.wake), first);
  first->active.store(0);
  live.set(1);
  EXPECT_EQ(a.calls, 0);
  // Subscribing again re-activates the same record.
  EXPECT_EQ(live.source()->subscribe(a.wake), first);
  live.set(2);
  EXPECT_EQ(a.calls, 1);
  // A replaced wake is skipped.
  auto b = std::make_unique<LiveWindow>();
  live.source()->subscribe(b->wake);
  b->wake->take_pending();
  // The callback of `b` points into the window destroyed here, so the set(3) below must not run
  // it.
  b.reset();
  a.wake->take_pending();
  live.set(3);
  EXPECT_EQ(a.calls, 2);
  EXPECT_NE(Live<float>().source()->id(), live.source()->id());
}

TEST(LiveRead, DeliversOncePerChangeByKind) {
  LiveWindow w;
  Live<float> live;
  Bound bound(live.source(), Target::kOpacity);
  // A reader's first read delivers the held value as a set, although nothing was published yet.
  Reading r = bound.read(w.reader, 1.0);
  EXPECT_EQ(r.kind, Kind::Set);
  EXPECT_EQ(bound.read(w.reader, 1.0).kind, Kind::None);
  live.set(0.5f);
  r = bound.read(w.reader, 2.0);
  EXPECT_EQ(r.kind, Kind::Changed);
  EXPECT_EQ(r.first[0], 0.5f);
  EXPECT_EQ(r.second[0], 0.5f);
  EXPECT_EQ(r.time, 2.0);
  EXPECT_EQ(bound.read(w.reader, 2.5).kind, Kind::None);
  // A version of kind 1 delivers a set; kinds 2 and 3 a timed change from the second value.
  live.source()->bump_seq(1);
  EXPECT_EQ(bound.read(w.reader, 3.0).kind, Kind::Set);
  live.source()->bump_seq(2);
  // The bump changed no value: the held 0.5 arrives as the second value, beside zero lanes and a
  // time of 0 instead of the `now` of 3.0.
  r = bound.read(w.reader, 3.0);
  EXPECT_EQ(r.kind, Kind::Timed);
  EXPECT_EQ(r.first, (Lanes{}));
  EXPECT_EQ(r.second[0], 0.5f);
  EXPECT_EQ(r.time, 0.0);
  EXPECT_EQ(Bound(nullptr, Target::kScale).read(w.reader, 0).kind, Kind::None);
}

TEST(LiveRead, EachReaderBlendsFromItsOwnFirstSight) {
  LiveWindow a, b;
  Live<float> live(0.0f, 0.5);
  live.set(1.0f);
  Bound ba(live.source(), Target::kOpacity), bb(live.source(), Target::kOpacity);
  ba.attach(a.reader, 10.0);
  bb.attach(b.reader, 10.2);
  bb.attach(b.reader, 10.3);  // the first sight stays
  struct Row {
    double now;
    float a, b;
    bool a_blending, b_blending;
  };
  // The blend runs from 0 to 1 in 0.5 s. At 10.2 reader a is at 0.2 / 0.5 = 0.4 and b just starts.
  // At 10.45 b is at 0.25 / 0.5 = 0.5; if the second attach had counted, it would be at 0.3.
  const Row rows[] = {{10.2, 0.4f, 0.0f, true, true},
                      {10.45, 0.9f, 0.5f, true, true},
                      {10.7, 1.0f, 1.0f, false, false}};
  for (const Row& row : rows) {
    const Reading ra = ba.read(a.reader, row.now), rb = bb.read(b.reader, row.now);
    EXPECT_NEAR(ra.first[0], row.a, 1e-6) << row.now;
    EXPECT_NEAR(rb.first[0], row.b, 1e-6) << row.now;
    EXPECT_EQ(ra.blending, row.a_blending);
    EXPECT_EQ(rb.blending, row.b_blending);
  }
  // The end value went out at 10.7, so there is nothing left to deliver.
  EXPECT_EQ(ba.read(a.reader, 11.0).kind, Kind::None);
  // A reader that is gone is forgotten: a new one with the same history starts afresh.
  Bound bc(live.source(), Target::kOpacity);
  EXPECT_EQ(bc.read(std::make_shared<const ReaderToken>(), 20.0).first[0], 0.0f);
}

TEST(LiveText, ReadsOnlyNewVersions) {
  LiveWindow w;
  const auto text = LiveText::create("a");
  text->source()->subscribe(w.wake);
  std::uint64_t last = 0;
  EXPECT_FALSE(text->read(last));
  text->set("bc");
  EXPECT_EQ(w.calls, 1);
  // `read` moves `last` on to the version it returns, which is why the repeat below finds nothing.
  const auto got = text->read(last);
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, "bc");
  EXPECT_FALSE(text->read(last));
}

TEST(LivePixels, SetWakesTheWindowsShowingTheBuffer) {
  LiveWindow w;
  const quarl::pixels::Pixels pixels;
  pixels.source()->subscribe(w.wake);
  pixels.set(1, 1, {1, 2, 3, 4});
  EXPECT_EQ(w.calls, 1);
  EXPECT_EQ(pixels.size(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
}

}  // namespace
