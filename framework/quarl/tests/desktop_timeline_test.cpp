// The timeline of a headless run: frame rate, output range, snapshot and last frame from the
// command line and the script's times and marks, and mark references with their texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tooling/timeline.h"

namespace desktop_timeline_test {

using quarl::tooling::args::Args;
using quarl::tooling::headless::ScriptTime;
using quarl::tooling::headless::Timeline;

// Apart from fps the fields are frame numbers or counts. A range of 61 frames from 0 ends at frame
// 60, as the last frame is included.
struct Range {
  double fps;
  std::uint64_t start, frames, at, end;
  friend bool operator==(const Range&, const Range&) = default;
};

Range of(const Args& args, const std::vector<ScriptTime>& events = {}) {
  const auto t = Timeline::of(args, events);
  // A refused timeline fails here with its message and then yields an all-zero Range, so the error
  // is never dereferenced.
  EXPECT_TRUE(t) << t.error();
  return t ? Range{t->fps, t->start, t->frames, t->at, t->end} : Range{};
}

TEST(DesktopTimeline, RangesFromTheCommandLineAndTheScript) {
  Args plain;
  EXPECT_EQ(of(plain), (Range{60, 0, 0, 0, 0}));
  Args at;
  at.at = 0.5;
  EXPECT_EQ(of(at), (Range{60, 0, 0, 30, 30}));
  Args video;
  video.video = "v.mp4";
  // With no events a video runs for one second: 60 frames plus the closing one, 61.
  EXPECT_EQ(of(video), (Range{60, 0, 61, 60, 60}));
  Args out;
  out.out = "dir";
  // The "end" mark at 1.0 closes the range, 60 + 1 frames, although an event follows at 2.5.
  const std::vector<ScriptTime> ended{{0.2, std::nullopt}, {1.0, "end"}, {2.5, std::nullopt}};
  EXPECT_EQ(of(out, ended), (Range{60, 0, 61, 60, 60}));
  Args late;
  late.start = 2;
  late.duration = quarl::tooling::args::DurationAuto{};
  // The start at 2 s is frame 120, past the end that an empty script gives, so a single frame
  // remains.
  EXPECT_EQ(of(late), (Range{60, 120, 1, 120, 120}));
  Args slow;
  slow.fps = 0.5;
  slow.frames = 3;
  // A rate of 0.5 is raised to 1, and 3 frames from 0 end at frame 2.
  EXPECT_EQ(of(slow), (Range{1, 0, 3, 2, 2}));
  Args seconds;
  seconds.duration = 0.001;
  EXPECT_EQ(of(seconds), (Range{60, 0, 1, 0, 0}));
  Args none;
  none.frames = 0;
  // No frames are put out, but the run still goes to one second past the event: 3 s, frame 180.
  EXPECT_EQ(of(none, {{2, std::nullopt}}), (Range{60, 0, 0, 180, 180}));
  EXPECT_EQ(Timeline::frame_of(-1, 60), 0u);
  EXPECT_EQ(Timeline::frame_of(0.0125, 60), 1u);  // 0.75 frames rounds up
  EXPECT_EQ(Timeline::frame_of(1e300, 60), UINT64_MAX);
}

TEST(DesktopTimeline, MarkReferencesResolveOrSayWhy) {
  // The name with a hyphen shows that an exact match is tried before splitting off seconds.
  // "intro-5" would be 2 - 5 = -3 and is held at 0. The unnamed event is left out of the lists in
  // the errors.
  const std::vector<ScriptTime> marks{{2, "intro"}, {3, "my-mark"}, {4, std::nullopt}};
  const struct {
    std::string reference;
    std::optional<double> t;
    std::string error;
  } rows[] = {
      {"intro", 2, ""},
      {"intro+0.25", 2.25, ""},
      {"intro-5", 0, ""},
      {"my-mark+1", 4, ""},
      {"my-mark", 3, ""},
      {"+0.5", std::nullopt, R"(no mark "" in the script (marks: intro, my-mark))"},
      {"outro", std::nullopt, R"(no mark "outro" in the script (marks: intro, my-mark))"},
      {"intro+x", std::nullopt,
       R"(invalid mark time "intro+x": expected an exact mark name or NAME+SECONDS/NAME-SECONDS )"
       R"((marks: intro, my-mark))"},
  };
  for (const auto& row : rows) {
    const auto got = quarl::tooling::headless::resolve_mark(row.reference, marks);
    if (row.t) {
      ASSERT_TRUE(got) << row.reference << ": " << got.error();
      EXPECT_DOUBLE_EQ(*got, *row.t) << row.reference;
    } else {
      ASSERT_FALSE(got) << row.reference;
      EXPECT_EQ(got.error(), row.error) << row.reference;
    }
  }
  EXPECT_EQ(quarl::tooling::headless::resolve_mark("intro", {}).error(),
            R"(no mark "intro" in the script (marks: none))");
  Args start;
  start.start_mark = "nope";
  EXPECT_EQ(Timeline::of(start, marks).error(),
            R"(no mark "nope" in the script (marks: intro, my-mark))");
  Args at;
  at.at_mark = "intro+1";
  at.out = "dir";
  const auto t = Timeline::of(at, marks);
  ASSERT_TRUE(t);
  // "intro+1" is 2 + 1 = 3 s, at 60 frames a second frame 180.
  EXPECT_EQ(t->at, 180u);
  EXPECT_EQ(t->frames, 5 * 60 + 1u);  // the last event at 4 s, plus a second
}

}  // namespace desktop_timeline_test

namespace desktop_timeline_test {

TEST(DesktopTimeline, TooManyFramesAndSaturatedRanges) {
  Args many;
  // This is one above the largest accepted count, which the next case uses.
  many.frames = 10'000'001;
  const auto refused = Timeline::of(many, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "--frames is too large");
  Args most;
  most.frames = 10'000'000;
  EXPECT_TRUE(Timeline::of(most, {}));
  // A start beyond the largest frame number saturates instead of wrapping around.
  Args far;
  far.start = 1e300;
  far.frames = 5;
  // Adding the 4 further frames to the largest number would wrap to 3; the end stays at the
  // maximum, and the count stays 5.
  EXPECT_EQ(of(far), (Range{60, UINT64_MAX, 5, UINT64_MAX, UINT64_MAX}));
}

TEST(DesktopTimeline, DueRuleAndWarmUp) {
  using quarl::tooling::headless::due;
  using quarl::tooling::headless::warms_up;
  // Finds the first frame at which an event is due. One frame lasts about 0.016667 s, so 0.0166
  // falls to frame 1 and 0.0167 to frame 2, while a time exactly on a frame belongs to that frame.
  const auto frame_of_event = [](double t) {
    std::uint64_t i = 0;
    while (!due(t, static_cast<double>(i) / 60)) ++i;
    return i;
  };
  EXPECT_EQ(frame_of_event(0.0166), 1u);
  EXPECT_EQ(frame_of_event(0.0167), 2u);
  EXPECT_EQ(frame_of_event(2.0 / 60), 2u);
  EXPECT_EQ(frame_of_event(0), 0u);
  // Only an unnamed event at time 0 calls for a warm-up; a mark at 0 or an unnamed event at 0.5
  // does not.
  EXPECT_TRUE(warms_up(std::vector<ScriptTime>{{0, std::nullopt}}));
  EXPECT_TRUE(warms_up(std::vector<ScriptTime>{{0, "intro"}, {0, std::nullopt}}));
  EXPECT_FALSE(warms_up(std::vector<ScriptTime>{{0, "intro"}}));
  EXPECT_FALSE(warms_up(std::vector<ScriptTime>{{0, "intro"}, {0.5, std::nullopt}}));
  EXPECT_FALSE(warms_up(std::vector<ScriptTime>{}));
}

}  // namespace desktop_timeline_test
