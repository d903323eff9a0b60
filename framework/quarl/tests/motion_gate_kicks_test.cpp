// The motion gate's stop-start kicks and scroll commits over small synthetic recordings.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "motion_gate/check/check.h"
#include "motion_gate/check/commits.h"
#include "motion_gate/check/kicks.h"
#include "motion_gate_builder.h"
#include "tooling/commit_why.h"

namespace motion_gate_kicks_test {
namespace {

using motion_gate_builder::Builder;
namespace check = motion_gate_builder::check;
using check::Rect;
using Why = quarl::tooling::commit_why::CommitWhy;

// An edge that moves `stroke` frames by `step` a frame, then rests `rest` frames, `strokes`
// times; the strokes listed in `back` go the other way.
struct Strokes {
  std::size_t strokes = 4;
  // Frames at rest after a stroke, the last one included.
  std::size_t rest = 9;
  // Moving frames in one stroke; with `step` it gives the distance, 5 * 2 = 10 points by default.
  std::size_t stroke = 5;
  float step = 2;
  // Stroke numbers counted from 0.
  std::set<std::size_t> back;
};

std::vector<float> edge_of(const Strokes& s) {
  // Frame 0 holds the start at 10. By default frames 1 to 5 move to 20, 6 to 14 rest, and the next
  // stroke's first moved frame is 15. Later ones follow every 14 frames, at 29 and 43, and the
  // list ends at frame 56.
  std::vector<float> out{10};
  for (std::size_t j = 0; j < s.strokes; ++j) {
    for (std::size_t k = 0; k < s.stroke; ++k)
      out.push_back(out.back() + (s.back.contains(j) ? -s.step : s.step));
    for (std::size_t k = 0; k < s.rest; ++k) out.push_back(out.back());
  }
  return out;
}

// A 40-point box whose edge `e` (0: x, 1: y) follows the strokes from frame 0.
Builder::TrackRef kicker(Builder& b, std::string name, const Strokes& s, std::size_t e = 0,
                         std::optional<std::size_t> parent = std::nullopt) {
  return b.add(std::move(name), parent).edge(0, e, edge_of(s), {10, 10, 40, 40});
}

// `looping` holds the indexes of tracks that the rule has to leave out.
std::vector<std::string> kicks_of(Builder& b, const std::set<std::size_t>& looping = {}) {
  std::vector<check::Finding> out;
  check::kicks::kicks(b.recording(), looping, out);
  return motion_gate_builder::lines(out);
}

struct Case {
  const char* name;
  std::function<void(Builder&)> build;
  std::vector<std::string> want;
};

// Four strokes with rests of 9 frames set off again at frames 15, 29 and 43.
const std::string kThree = "stop-start root/kicker @15: x rests and sets off again 3 times in 2 s";

TEST(MotionGateKicks, RestsThatSetOffAgain) {
  struct Shape {
    const char* name;
    Strokes strokes;
    std::vector<std::string> want;
  };
  // At 60 frames a second 2 s is 120 frames. Rests of 30 kick at 36, 71 and 106, which fits, while
  // strokes of 60 kick at 70, 139 and 208, which does not. A step of 0.04 moves 0.2 points a
  // stroke, under the quarter. With stroke 2 going back, strokes 2 and 3 both reverse, so only 1
  // and 4 are kicks.
  const std::vector<Shape> shapes = {
      {"three kicks in 2 s", {}, {kThree}},
      {"a fourth counts with them",
       {.strokes = 5},
       {"stop-start root/kicker @15: x rests and sets off again 4 times in 2 s"}},
      {"two kicks are not enough", {.strokes = 3}, {}},
      {"rests of two frames are one motion", {.strokes = 8, .rest = 2}, {}},
      {"rests of half a second still count",
       {.rest = 30},
       {"stop-start root/kicker @36: x rests and sets off again 3 times in 2 s"}},
      {"a longer rest ends the motion", {.rest = 31}, {}},
      {"setting off the way back is no kick", {.strokes = 6, .back = {1, 3, 5}}, {}},
      {"one way back leaves too few", {.strokes = 5, .back = {2}}, {}},
      {"kicks spread over more than 2 s", {.stroke = 60}, {}},
      {"strokes under a quarter point", {.step = 0.04f}, {}},
  };
  for (const Shape& shape : shapes) {
    // A fresh recording for each shape, as the shapes share one track name.
    Builder b;
    kicker(b, "root/kicker", shape.strokes);
    EXPECT_EQ(kicks_of(b), shape.want) << shape.name;
  }
}

TEST(MotionGateKicks, InputsAxesAndWhatShows) {
  const std::vector<Case> cases = {
      {"a script input between the first and the third kick",
       [](Builder& b) {
         kicker(b, "root/kicker", {});
         // The kicks fall at 15, 29 and 43. One input among them is enough to drop the finding, as
         // the motion may then answer the script.
         b.input(20);
       },
       {}},
      {"a script input at the third kick",
       [](Builder& b) {
         kicker(b, "root/kicker", {});
         // The frame of the last kick still belongs to the span, so an input there counts; one
         // frame later, as in the next case, it does not.
         b.input(43);
       },
       {}},
      {"a script input after the third",
       [](Builder& b) {
         kicker(b, "root/kicker", {});
         b.input(44);
       },
       {kThree}},
      {"data arriving between them",
       [](Builder& b) {
         kicker(b, "root/kicker", {});
         // The label decides: an "event:" input does not excuse the kicks as a script input does.
         b.input(20, "event: rows");
       },
       {kThree}},
      {"y when x holds still",
       [](Builder& b) { kicker(b, "root/kicker", {}, 1); },
       {"stop-start root/kicker @15: y rests and sets off again 3 times in 2 s"}},
      {"one finding for the track, x first",
       [](Builder& b) {
         auto t = kicker(b, "root/kicker", {});
         // Rests of 8 make y kick at 14, 27 and 40, ahead of x at 15. The finding still names x,
         // so the axis order wins over the earlier frame.
         const std::vector<float> y = edge_of({.rest = 8});
         // Writing by position works because the edge put one snap on each frame from 0, so
         // position and frame agree. The y list is shorter, 53 values to 57 snaps.
         for (std::size_t f = 0; f < y.size() && f < t.track().snaps.size(); ++f)
           t.track().snaps[f].second.rect[1] = y[f];
       },
       {kThree}},
      {"a faint box",
       [](Builder& b) {
         b.add("root/kicker").edge(0, 0, edge_of({}), {10, 10, 40, 40}, 0.2f);
       },
       {}},
      {"hidden in each rest: the walk starts again",
       [](Builder& b) {
         auto t = kicker(b, "root/kicker", {});
         // These frames lie inside the three rests, 6 to 14, 20 to 28 and 34 to 42, so no rest is
         // seen whole.
         for (const std::size_t f : {10, 24, 38}) t.track().snaps[f].second.opacity = 0;
       },
       {}},
      {"out of the window",
       [](Builder& b) {
         // At y 300 the box lies below the window, which the Builder makes 240 high.
         b.add("root/kicker").edge(0, 0, edge_of({}), {10, 300, 40, 40});
       },
       {}},
      {"a frame missing in each rest",
       [](Builder& b) {
         auto t = kicker(b, "root/kicker", {});
         auto& snaps = t.track().snaps;
         // Erased from the back, so that the positions still to be erased keep matching their
         // frames.
         for (const std::size_t f : {38, 24, 10})
           snaps.erase(snaps.begin() + static_cast<std::ptrdiff_t>(f));
       },
       {}},
  };
  for (const Case& c : cases) {
    Builder b;
    c.build(b);
    EXPECT_EQ(kicks_of(b), c.want) << c.name;
  }
}

TEST(MotionGateKicks, ListsBeforeTheirRowsAndLoopsLeftOut) {
  {
    // The list and its row kick together: the list is told, then a row kicking 3 s later.
    Builder b;
    const std::size_t list = kicker(b, "root/list", {}).index();
    kicker(b, "root/list/row", {}, 0, list);
    Strokes late;
    // The same strokes start 180 frames later, so this row's first kick is at 180 + 15 = 195, far
    // from the list's kicks and told by itself.
    auto row = b.add("root/list/late", list);
    const std::vector<float> x = edge_of(late);
    for (std::size_t k = 0; k < x.size(); ++k) row.at(180 + k, {x[k], 60, 40, 20});
    EXPECT_EQ(kicks_of(b),
              (std::vector<std::string>{
                  "stop-start root/list @15: x rests and sets off again 3 times in 2 s",
                  "stop-start list/late @195: x rests and sets off again 3 times in 2 s"}));
  }
  {
    // Two rows of one still list kick together: the first is told, and the list carries the
    // other.
    Builder b;
    const std::size_t list = b.add("root/list").still(0, 70, {0, 0, 200, 200}).index();
    kicker(b, "root/list/a", {}, 0, list);
    // This row moves in y while its sibling moves in x, yet they kick on the same frames and count
    // as one event.
    kicker(b, "root/list/b", {}, 1, list);
    EXPECT_EQ(kicks_of(b),
              (std::vector<std::string>{
                  "stop-start list/a @15: x rests and sets off again 3 times in 2 s"}));
  }
  {
    Builder b;
    // The strokes are those that give three kicks elsewhere; only the track's place in the looping
    // set silences them.
    const std::size_t t = kicker(b, "root/kicker", {}).index();
    EXPECT_EQ(kicks_of(b, {t}), std::vector<std::string>{});
  }
}

// A run of `frames` frames scrolling from `from`, with `why` on the frames listed.
void scroll(check::Recording& r, std::size_t from, std::size_t frames,
            const std::vector<std::size_t>& ran, std::uint16_t why = Why::kRead) {
  // Only grows, so a second call leaves the commits of the first as they are.
  if (r.commits.size() < from + frames) r.commits.resize(from + frames);
  for (std::size_t f = from; f < from + frames; ++f) r.commits[f].scrolling = true;
  // The reasons are added to those already on a frame, so calls over the same frames can be
  // combined.
  for (const std::size_t f : ran) r.commits[f].why |= why;
}

std::vector<std::size_t> every(std::size_t from, std::size_t n, std::size_t step) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back(from + k * step);
  return out;
}

// `frame` is the first frame of the scroll that ran the view, not the frame where the scroll
// began.
std::string told(std::size_t frame, std::size_t n, std::size_t d, const char* names) {
  return fmt::format(
      "scroll-commit frame @{}: ran the view on {} of the {} frames of a scroll ({}): the debug "
      "build's `quarl:` warning names the site",
      frame, n, d, names);
}

TEST(MotionGateScrollCommits, ScrollsThatRanTheView) {
  // The share of frames that ran the view decides, against the rule table's 0.25: 6 of 20 is 0.3
  // and told, 6 of 25 is 0.24 and not.
  const std::vector<Case> cases = {
      {"5 of 100", [](Builder& b) { scroll(b.recording(), 10, 100, every(20, 5, 3)); }, {}},
      {"30 of 100",
       [](Builder& b) { scroll(b.recording(), 10, 100, every(12, 30, 3)); },
       {told(12, 30, 100, "read")}},
      {"6 of 20",
       [](Builder& b) { scroll(b.recording(), 0, 20, every(3, 6, 2)); },
       {told(3, 6, 20, "read")}},
      {"6 of 25 is under a quarter",
       [](Builder& b) { scroll(b.recording(), 0, 25, every(3, 6, 2)); },
       {}},
      {"the reasons of every frame, in bit order",
       [](Builder& b) {
         check::Recording& r = b.recording();
         scroll(r, 0, 20, every(2, 5, 1), Why::kRead | Why::kInput);
         // Frame 9 is the sixth after 2 to 6 and brings the count to 6 of 20. It alone carries the
         // layout reason, which shows that the names are gathered over the whole scroll.
         scroll(r, 0, 20, {9}, Why::kLayout);
       },
       {told(2, 6, 20, "input, layout, read")}},
      {"two scrolls one frame apart",
       [](Builder& b) {
         check::Recording& r = b.recording();
         scroll(r, 0, 20, every(0, 6, 1));
         // Frame 20 does not scroll and splits the two. Joined they would be 8 of 60, too few to
         // tell; apart, the first is 6 of 20 and told, the second 2 of 40 and not.
         scroll(r, 21, 40, every(21, 2, 1));
       },
       {told(0, 6, 20, "read")}},
      {"each told apart",
       [](Builder& b) {
         check::Recording& r = b.recording();
         scroll(r, 0, 20, every(0, 6, 1));
         // Joined, these would make a single line of 12 frames, so two lines prove the split as
         // well.
         scroll(r, 21, 20, every(30, 6, 1), Why::kPoll);
       },
       {told(0, 6, 20, "read"), told(30, 6, 20, "poll")}},
      {"commits outside the scroll",
       [](Builder& b) {
         check::Recording& r = b.recording();
         scroll(r, 10, 20, every(12, 5, 1));
         // The scroll covers frames 10 to 29 and sized the list to 30, so it has to grow before
         // frames 31 and 35 are written. The 5 frames inside are too few, and the 4 outside must
         // not be added to them.
         r.commits.resize(40);
         for (const std::size_t f : {5, 8, 31, 35}) r.commits[f].why = Why::kRead;
       },
       {}},
      {"no scroll at all",
       [](Builder& b) {
         // Every frame ran the view, but without scrolling there is no scroll to measure it
         // against.
         b.recording().commits.assign(50, {.scrolling = false, .why = Why::kRead});
       },
       {}},
  };
  for (const Case& c : cases) {
    Builder b;
    c.build(b);
    std::vector<check::Finding> out;
    check::commits::scroll_commits(b.recording(), out);
    EXPECT_EQ(motion_gate_builder::lines(out), c.want) << c.name;
  }
}

// Both join the driver: a scroll that ran the view and a box that kicks, in frame order.
TEST(MotionGateKicks, TheDriverTellsBoth) {
  Builder b;
  // The strokes end at frame 56 with x at 10 + 4 * 10 = 50, so the still part carries on from 57
  // at the same place and adds no move of its own.
  kicker(b, "root/kicker", {}).still(57, 200, {50, 10, 40, 40});
  // The first frame that ran the view is 3, before the first kick at 15, so the driver's frame
  // order puts the scroll line first.
  scroll(b.recording(), 0, 20, every(3, 6, 2));
  EXPECT_EQ(motion_gate_builder::lines(check::check(b.recording())),
            (std::vector<std::string>{told(3, 6, 20, "read"), kThree}));
}

}  // namespace
}  // namespace motion_gate_kicks_test
