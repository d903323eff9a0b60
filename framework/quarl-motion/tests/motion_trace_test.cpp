/*
 * Checks the exact text that MotionTrace and TraceChannels emit, comparing whole JSON lines so
 * that key order, rounding and omitted sections are all pinned. The fixture feeds frames to a
 * MotionTrace whose sink appends to a string, and takes that string after each frame. Both writers
 * are incremental: a test's later expectations depend on what its earlier calls already wrote, so
 * statements within a test cannot be reordered. The text helpers and the channels are exercised
 * directly, without the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "quarl_motion/trace.h"

namespace {

using namespace quarl_motion;
using scene::Presented;
using trace::MotionTrace;
using trace::TraceChannels;

// Collects lines; counts flushes.
struct Lines : trace::Sink {
  // Borrowed pointers into the fixture. The trace owns the sink, so counting here rather than in
  // the sink lets a test read the flush count after the trace is destroyed.
  std::string* out;
  int* flushes;
  Lines(std::string* o, int* f) : out(o), flushes(f) {}
  void write(std::string_view bytes) override { out->append(bytes); }
  void flush() override { ++*flushes; }
};

struct TraceFixture : ::testing::Test {
  std::string out;
  int flushes = 0;
  // Declared after out and flushes so that it is destroyed first; the sink still points at both
  // while the trace shuts down.
  std::unique_ptr<MotionTrace> trace = std::make_unique<MotionTrace>(
      std::make_unique<Lines>(&out, &flushes), 60.0, 2.0f, "quarl", "app");

  // A moved-from string has an unspecified value, so the clear is what guarantees the next frame
  // starts from empty output.
  std::string take() {
    std::string line = std::move(out);
    out.clear();
    return line;
  }
  std::string frame(std::vector<Presented> presented, double now,
                    std::vector<props::NodeId> removed = {},
                    std::vector<store::MotionEvent> events = {},
                    std::vector<scene::Intent> intents = {}) {
    trace->frame(presented, removed, events, intents, now);
    return take();
  }
};

Presented record(std::uint64_t id, value::Rect rect, float opacity = 1) {
  Presented p;
  p.id = props::NodeId{id};
  p.rect = rect;
  p.opacity = opacity;
  return p;
}

// Rounding goes by the decimal value, with ties away from zero: 2.675 is stored slightly below the
// tie yet must give 2.68, and -0.125, an exact tie, gives -0.13. Trailing zeros are dropped and
// 1e15 must not turn into exponent form.
TEST(TraceText, NumbersAndStrings) {
  struct Case {
    double value;
    int decimals;
    const char* want;
  } cases[] = {{0.5, 2, "0.5"},
               {12, 2, "12"},
               {-3.25, 2, "-3.25"},
               {2.675, 2, "2.68"},
               {1.0005, 3, "1.001"},
               {-0.125, 2, "-0.13"},
               {1e15, 2, "1000000000000000"},
               {0.1 + 0.2, 4, "0.3"},
               {16.6667, 3, "16.667"}};
  for (const Case& c : cases) {
    std::string out;
    trace::append_rounded(out, c.value, c.decimals);
    EXPECT_EQ(out, c.want) << c.value;
  }
  EXPECT_EQ(trace::json_str("a\tb\nc\"d\\e\x01\x1f"), "\"a\\u0009b\\nc\\\"d\\\\e\\u0001\\u001f\"");
  EXPECT_EQ(trace::json_str("naïve ✓"), "\"naïve ✓\"");
}

TEST_F(TraceFixture, QuietFramesAreJustTheClock) {
  // "t" is in milliseconds and "n" is the elapsed time in 60 Hz frames: 0.05 s * 60 = 3, while
  // 0.001 s * 60 = 0.06 would round to 0. The first frame has no predecessor and reports 1.
  EXPECT_EQ(frame({}, 1.0), "{\"t\":1000,\"n\":1,\"sc\":2}\n");
  EXPECT_EQ(frame({}, 1.05), "{\"t\":1050,\"n\":3,\"sc\":2}\n");
  EXPECT_EQ(frame({}, 1.051), "{\"t\":1051,\"n\":1,\"sc\":2}\n");  // at least 1
  // Destroying the trace is what flushes; a count of exactly 1 also shows that the three frames
  // did not.
  trace.reset();
  EXPECT_EQ(flushes, 1);
}

// A clip is written again only when one of its sides changes at two decimals, or goes.
TEST_F(TraceFixture, AClipIsWrittenWhenItChanges) {
  Presented p = record(1, {0, 0, 20, 20});
  // Insets run left, top, right, bottom. The clip is written as x, y, width, height after the
  // element's eight values: the 20x20 rect becomes 1, 0, 19, 18.
  p.mask.insets = {1, 0, 0, 2};
  const std::string first = frame({p}, 0.0166667);
  EXPECT_NE(first.find("\"e\":[[1,0,0,20,20,1,0,0,1,0,19,18]]"), std::string::npos) << first;
  EXPECT_EQ(frame({p}, 0.0333333), "{\"t\":33.333,\"n\":1,\"sc\":2}\n");
  // The clip height is now 17.999, which still rounds to 18, so no row is due.
  p.mask.insets.bottom = 2.001f;
  EXPECT_EQ(frame({p}, 0.05), "{\"t\":50,\"n\":1,\"sc\":2}\n");
  p.mask.insets.bottom = 2.5f;
  EXPECT_EQ(frame({p}, 0.0666667),
            "{\"t\":66.667,\"n\":1,\"sc\":2,\"e\":[[1,0,0,20,20,1,0,0,1,0,19,17.5]]}\n");
  // With no insets the row returns to eight values, which is how a reader learns that the clip is
  // gone.
  p.mask.insets = {};
  EXPECT_EQ(frame({p}, 0.0833333), "{\"t\":83.333,\"n\":1,\"sc\":2,\"e\":[[1,0,0,20,20,1,0,0]]}\n");
}

TEST_F(TraceFixture, ElementsEventsIntentsAndRemovals) {
  // Trace ids are handed out in order of first appearance, so node 42 becomes 1 and node 7 becomes
  // 2. The child's "pv" is the parent's trace id, not its node id.
  Presented parent = record(42, {0, 0, 100, 50});
  Presented child = record(7, {10.3f, 4, 20, 20}, 0.5f);
  child.parent = props::NodeId{42};
  child.flags = 0x301;
  trace->set_name(props::NodeId{7}, "row\tone");
  // Queued text comes out with the next frame, after that frame's own events.
  trace->event("hello");
  const std::vector<store::MotionEvent> events = {
      store::Settled{props::PropId{3}, {0, 0}, props::NodeId{42}},
      store::TagEnded{true, props::PropId{1}, 7, props::NodeId{42}},
      store::TagEnded{false, props::PropId{1}, 7, props::NodeId{42}}};
  // An intent carries its element's rect from the same frame. Node 99 is not presented, so it gets
  // id 3, a zero rect and no descriptor. Seconds become whole milliseconds: 0.0125 gives 12.5,
  // written as 13.
  const std::vector<scene::Intent> intents = {{props::NodeId{7}, 20, 0.3f},
                                              {props::NodeId{99}, 3, 0.0125f}};
  EXPECT_EQ(frame({parent, child}, 0.0166667, {}, events, intents),
            "{\"t\":16.667,\"n\":1,\"sc\":2,\"ev\":[\"settled 42:3\",\"completed #7\","
            "\"completed #7 (replaced)\",\"hello\"],\"ai\":[[2,10.3,4,20,20,20,300],"
            "[3,0,0,0,0,3,13]],\"m\":[{\"id\":1,\"cls\":\"quarl\",\"nm\":\"42\",\"host\":\"app\"},"
            "{\"id\":2,\"cls\":\"quarl\",\"nm\":\"row\\u0009one\",\"host\":\"app\",\"pv\":1}],"
            "\"e\":[[1,0,0,100,50,1,0,0],[2,10.3,4,20,20,0.5,0,769]]}\n");

  // 0.5 -> 0.503 is the same at 2 decimals; 0.51 is not.
  child.opacity = 0.503f;
  EXPECT_EQ(frame({parent, child}, 0.0333333), "{\"t\":33.333,\"n\":1,\"sc\":2}\n");
  child.opacity = 0.51f;
  EXPECT_EQ(frame({parent, child}, 0.05),
            "{\"t\":50,\"n\":1,\"sc\":2,\"e\":[[2,10.3,4,20,20,0.51,0,769]]}\n");

  // A clip only past a quarter point of inset.
  child.mask.insets = {0.25f, 0, 0, 0};
  // Leaving the parent out of the list does not remove it: no "g" appears, since removals come
  // only from the separate list.
  EXPECT_EQ(frame({child}, 0.0666667), "{\"t\":66.667,\"n\":1,\"sc\":2}\n");
  child.mask.insets = {0.3f, 0, 2, 1};
  EXPECT_EQ(frame({child}, 0.0833333),
            "{\"t\":83.333,\"n\":1,\"sc\":2,\"e\":[[2,10.3,4,20,20,0.51,0,769,10.6,4,17.7,19]]}\n");

  // Removed elements go into "g" and are written in full when they come back; a new namespace
  // rewrites the descriptor.
  EXPECT_EQ(frame({}, 0.1, {props::NodeId{7}}), "{\"t\":100,\"n\":1,\"sc\":2,\"g\":[2]}\n");
  // Node 7 keeps its trace id and its name across the removal. The return value tells whether the
  // namespace changed, so repeating the same pair yields false.
  EXPECT_TRUE(trace->set_namespace(props::NodeId{7}, std::pair{"list", "feed"}));
  EXPECT_FALSE(trace->set_namespace(props::NodeId{7}, std::pair{"list", "feed"}));
  EXPECT_EQ(frame({child}, 0.1166667),
            "{\"t\":116.667,\"n\":1,\"sc\":2,\"m\":[{\"id\":2,\"cls\":\"list\",\"nm\":"
            "\"row\\u0009one\",\"host\":\"feed\",\"pv\":1}],\"e\":[[2,10.3,4,20,20,0.51,0,769,"
            "10.6,4,17.7,19]]}\n");
}

TEST(TraceChannelsTest, SectionsAnnounceSampleAndStop) {
  TraceChannels c;
  std::string line;
  c.sample("list.scroll", "position", 12.345678f);
  c.sample("pulse", "level", 0.5f);
  c.owner("list.scroll", 3, "pt");
  // An owner for a name that was never sampled is ignored and announces nothing.
  c.owner("missing", 3, "pt");
  c.write_json(line);
  EXPECT_EQ(line,
            ",\"cm\":[{\"id\":1,\"name\":\"list.scroll\",\"kind\":\"position\", \"owner\":3,"
            "\"unit\":\"pt\"},{\"id\":2,\"name\":\"pulse\",\"kind\":\"level\"}],"
            "\"c\":[[1,12.3457],[2,0.5]]");
  // write_json appends to the string, so it has to be emptied between checks.
  line.clear();
  c.sample("list.scroll", "position", 12.345678f);
  // The NaN is dropped rather than written, as JSON has no form for it.
  c.sample("pulse", "level", std::numeric_limits<float>::quiet_NaN());
  c.write_json(line);
  EXPECT_EQ(line, "");  // same values, nothing new
  c.remove("pulse");
  c.write_json(line);
  EXPECT_EQ(line, ",\"cg\":[2]");
  line.clear();
  // A removal is reported once; the second write has nothing left to say.
  c.write_json(line);
  EXPECT_EQ(line, "");
  // The name gets its old id 2 back after the removal.
  c.sample("pulse", "phase", 0.25f);  // a new kind is announced again
  c.owner("list.scroll", 3, "pt");    // the same owner is not
  c.write_json(line);
  EXPECT_EQ(line, ",\"cm\":[{\"id\":2,\"name\":\"pulse\",\"kind\":\"phase\"}],\"c\":[[2,0.25]]");
  // The death check runs in a child process, and the anchors require the message to be the entire
  // error output.
  EXPECT_DEATH(c.sample("pulse", "speed", 1), "^unknown trace channel kind\n$");
}

}  // namespace
