// The motion gate's element rules over small synthetic recordings, one table of cases per group.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "motion_gate/check/check.h"
#include "motion_gate/check/geometry.h"
#include "motion_gate/check/identity.h"
#include "motion_gate/check/loops.h"
#include "motion_gate/check/opacity.h"
#include "motion_gate/check/presence.h"
#include "motion_gate/check/settling.h"
#include "motion_gate_builder.h"

namespace motion_gate_rules_test {
namespace {

using motion_gate_builder::Builder;
using motion_gate_builder::check::Context;
using motion_gate_builder::check::Finding;
using motion_gate_builder::check::Recording;
using motion_gate_builder::check::Rect;
namespace check = motion_gate_builder::check;
namespace flag = check::snap_flag;

// One row of a table: `build` fills an empty recording and `want` holds the exact lines the rules
// must report for it. An empty `want` is a real check too: it asserts that the rules stay silent.
struct Case {
  const char* name;
  std::function<void(Builder&)> build;
  std::vector<std::string> want;
};

using Rules = std::function<std::vector<Finding>(const Recording&)>;

// A new builder per case keeps track indices starting at 0, which the cases rely on when they name
// a parent or call `get` by number.
void run(const std::vector<Case>& cases, const Rules& rules) {
  for (const Case& c : cases) {
    Builder b;
    c.build(b);
    // The vectors are compared whole, so the order of the findings, their wording and their
    // rounding all count. A mismatch does not stop the loop, and the case's name tells which row
    // failed.
    EXPECT_EQ(motion_gate_builder::lines(rules(b.recording())), c.want) << c.name;
  }
}

// A still root the size of the window, there in every frame the case gives.
Builder::TrackRef root(Builder& b, std::size_t last) {
  // `last` is inclusive. Called first, this makes the root track 0, the parent index that the
  // cases pass for their cards.
  return b.add("root").still(0, last, {0, 0, 320, 240});
}

// Both ends are included: ramp(10, 30, 10) gives 10, 20, 30 and ramp(49, 48, -1) gives 49, 48. The
// 1e-4 slack keeps the last value when repeated addition drifts past it. The step must not be 0,
// and its sign must point from `from` to `to`, or the result is empty.
std::vector<float> ramp(float from, float to, float step) {
  std::vector<float> out;
  for (float v = from; step > 0 ? v <= to + 1e-4f : v >= to - 1e-4f; v += step) out.push_back(v);
  return out;
}

// Joins two series end to end; it does not add them element by element. The frame of a change is
// therefore the total length of the pieces before it.
std::vector<float> operator+(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The parentheses choose the constructor that takes a count and a value; braces would ask for a
// list of two elements.
std::vector<float> held(float v, std::size_t n) { return std::vector<float>(n, v); }

TEST(MotionGateLoops, PhasesReversalsAndJumps) {
  // The phase list as the loop reports it, to the recording's last frame.
  const auto spinner = [](Builder& b, const std::vector<float>& phases, std::size_t from = 0) {
    auto t = b.add("root/spinner");
    for (std::size_t k = 0; k < phases.size(); ++k) {
      // The box stays put, so the phase is the one thing that changes in this track.
      t.at(from + k, {10, 10, 20, 20});
      t.phase(from + k, phases[k]);
    }
    // The index lets a caller fetch the track again and add frames after the list.
    return t.index();
  };
  {
    Builder b;
    // The step from 0.95 to 0.02 goes through 1: 1.02 - 0.95 = 0.07, the same as the other steps.
    // Read as a plain difference it would be -0.93 and look like a jump.
    spinner(b, {0.81f, 0.88f, 0.95f, 0.02f, 0.09f, 0.16f});
    EXPECT_TRUE(check::loops::periodic_phase(b.recording().tracks[0], b.recording().frames));
    EXPECT_EQ(check::loops::loops(b.recording()), (std::set<std::size_t>{0}));
    std::vector<Finding> f;
    check::loops::jumps(b.recording(), f);
    EXPECT_TRUE(f.empty()) << "the wrap steps 0.07 like the rest";
  }
  {
    Builder b;
    // A phase that climbs to 1.0 and stays is progress that finishes, not a loop. Its last step is
    // 0 instead of 0.1, and that must not count as a jump either.
    spinner(b, {0.7f, 0.8f, 0.9f, 1.0f, 1.0f});
    b.frames(5);
    EXPECT_FALSE(check::loops::periodic_phase(b.recording().tracks[0], 5));
    std::vector<Finding> f;
    check::loops::jumps(b.recording(), f);
    EXPECT_TRUE(f.empty());
  }
  {
    // A box pressed rhythmically by the script bounces with each press: no loop. Without the
    // presses the same bounce is one.
    for (const bool pressed : {true, false}) {
      Builder b;
      auto box = b.add("root/box");
      for (std::size_t f = 0; f < 80; ++f) {
        // A triangle wave with a period of 10 frames: 0, 1, 2, 3, 4, 5, 4, 3, 2, 1. The y
        // therefore swings between 10 and 20, eight times over the 80 frames.
        const std::size_t w = f % 10 < 5 ? f % 10 : 10 - f % 10;
        box.at(f, {10, 10 + 2 * static_cast<float>(w), 20, 20});
        // Every fifth frame is a turning point of the wave, so in the pressed run each change of
        // direction coincides with an input.
        if (pressed && f % 5 == 0) b.input(f);
      }
      EXPECT_EQ(check::loops::loops(b.recording()).contains(0), !pressed) << pressed;
    }
  }
  // Normal step 0.1; one step over a missing frame.
  const auto jumped = [&](float over_two, float then) {
    Builder b;
    std::vector<float> phases;
    // Frames 0 to 7 carry 0.0 to 0.7, which sets the normal step. Frame 8 is never given, so the
    // step into frame 9 spans two frames.
    for (int k = 0; k < 8; ++k) phases.push_back(0.1f * static_cast<float>(k));
    const std::size_t t = spinner(b, phases);
    b.get(t).at(9, {10, 10, 20, 20}).phase(9, 0.7f + over_two);
    b.get(t).at(10, {10, 10, 20, 20}).phase(10, 0.8f + over_two);
    // `then` is the step from frame 10 to frame 11, after one normal step of 0.1. The phases are
    // passed without wrapping, so they may exceed 1.
    b.get(t).at(11, {10, 10, 20, 20}).phase(11, 0.8f + over_two + then);
    std::vector<Finding> f;
    check::loops::jumps(b.recording(), f);
    return motion_gate_builder::lines(f);
  };
  // 0.2 over two frames is 0.1 a frame, the usual pace, so the missing frame alone is no jump. In
  // the next call 0.15 over the same two frames falls short of the expected 0.2.
  EXPECT_EQ(jumped(0.2f, 0.1f), std::vector<std::string>{});
  // A second skip right after: still one finding for the track.
  EXPECT_EQ(jumped(0.15f, 0.25f),
            (std::vector<std::string>{
                "loop-jump root/spinner @9: phase stepped 0.150 over 2 frames where it steps "
                "0.100 a frame"}));
}

TEST(MotionGatePresence, ComingAndGoing) {
  // A rectangle is x, y, width, height, which the findings print as 40×40 at (10,10).
  const Rect card = {10, 10, 40, 40};
  const std::vector<Case> cases = {
      {"removed at 0.6",
       [&](Builder& b) {
         root(b, 20);
         // The card's last frame is 10, so its removal is dated 11, the first frame without it.
         // The root runs on to frame 20, so the recording outlasts the card.
         b.add("root/card", 0).still(0, 10, card, 0.6f);
       },
       {"pop-out root/card @11: unmounted at opacity 0.60, 40×40 at (10,10)"}},
      {"removed at 0.3",
       [&](Builder& b) {
         root(b, 20);
         // The same removal at half the opacity changes the rule from pop-out to cut-exit; at
         // 0.04, in the next case, nothing is told.
         b.add("root/card", 0).still(0, 10, card, 0.3f);
       },
       {"cut-exit root/card @11: unmounted at opacity 0.30 before its fade reached 0"}},
      {"removed at 0.04",
       [&](Builder& b) {
         root(b, 20);
         b.add("root/card", 0).still(0, 10, card, 0.04f);
       },
       {}},
      {"removed while its list fades",
       [&](Builder& b) {
         // The root is at 1 for frames 0 to 8, then 0.9, 0.8 and 0.7 on frames 9, 10 and 11. The
         // card goes at frame 11, in the middle of that change, and the finding is kept with a
         // note about the container.
         b.add("root").opacities(0,
                                 held(1, 9) + std::vector<float>{0.9f, 0.8f, 0.7f} + held(0.7f, 10),
                                 {0, 0, 320, 240});
         b.add("root/card", 0).still(0, 10, card);
       },
       {"pop-out root/card @11: unmounted at opacity 1.00, 40×40 at (10,10) inside a moving "
        "container"}},
      {"back after 5 frames within 4 pt",
       [&](Builder& b) {
         root(b, 40);
         // Absent from frame 20 to 24 and back at 25, 3 pt lower. The two halves are told as one
         // flicker dated at the vanishing, even though the return fades in.
         b.add("root/card", 0)
             .still(0, 19, card)
             .opacities(25, {0.4f, 0.7f, 1}, {10, 13, 40, 40})
             .still(28, 40, {10, 13, 40, 40});
       },
       {"flicker root/card @20: vanished at opacity 1.00 and came back 5 frames later at the same "
        "place"}},
      {"back after 13 frames",
       [&](Builder& b) {
         root(b, 40);
         // Frames 20 to 32 are empty, 13 in all. That is too long for a flicker, so the exit and
         // the entry are reported apart, each at its own frame.
         b.add("root/card", 0).still(0, 19, card).still(33, 40, card);
       },
       {"pop-out root/card @20: unmounted at opacity 1.00, 40×40 at (10,10)",
        "pop-in root/card @33: mounted at opacity 1.00, 40×40 at (10,10) with no transition"}},
      {"too small to see",
       [&](Builder& b) {
         root(b, 20);
         // The dot both mounts and leaves while the root is there, so silence here covers the two
         // directions at once.
         b.add("root/dot", 0).still(5, 10, {10, 10, 3, 3});
       },
       {}},
      {"mounts and fades a little",
       [&](Builder& b) {
         root(b, 20);
         // The opacity moves by just 0.02 after the mount, yet that is enough for no pop-in to be
         // told, unlike a card that mounts at 1.00 and holds it.
         b.add("root/card", 0).opacities(10, {1, 0.99f, 0.98f}, card).still(13, 20, card, 0.98f);
       },
       {}},
      {"a row that opens from height 0",
       [&](Builder& b) {
         root(b, 30);
         // The second argument picks the component of the rectangle that the values replace: 0 is
         // x, 1 is y and 3 is the height. Here the height is 0 on frames 10 to 12, then 10, 20 and
         // 30 on frames 13 to 15.
         b.add("root/row", 0).edge(10, 3, held(0, 3) + ramp(10, 30, 10), {10, 10, 100, 0});
         // Track 1 is the row, as the root took 0. It continues at frame 16 with the height the
         // ramp reached, so the join itself adds no step.
         b.get(1).still(16, 30, {10, 10, 100, 30});
       },
       {}},
      {"mounts in a list still fading in",
       [&](Builder& b) {
         // The root is at 0.8 on frame 10, when the card mounts, and reaches 1 on frame 12. An
         // entry inside a container that is still fading in is silent, whereas the removal inside
         // a fading list above is reported.
         b.add("root").opacities(0,
                                 held(0.4f, 9) + std::vector<float>{0.6f, 0.8f, 0.9f} + held(1, 10),
                                 {0, 0, 320, 240});
         b.add("root/card", 0).still(10, 21, card);
       },
       {}},
      {"a card and its title",
       [&](Builder& b) {
         root(b, 20);
         b.add("root/card", 0).still(10, 20, {16, 28, 120, 40});
         // The parent is track 1, the card. Both mount on frame 10, and the card's finding stands
         // for the title as well.
         b.add("root/card/title", 1).still(10, 20, {20, 30, 60, 16});
       },
       {"pop-in root/card @10: mounted at opacity 1.00, 120×40 at (16,28) with no transition"}},
      {"replaced in one frame",
       [&](Builder& b) {
         root(b, 20);
         b.add("root/a/row", 0).still(0, 9, {10, 10, 100, 20}).text(0, "Hello");
         // The same text appears on the very frame the other row is gone, which is what ties the
         // two together. Both findings remain, and the entry names the row it replaces. Paths are
         // printed by their last two segments here.
         b.add("root/b/item", 0).still(10, 20, {10, 60, 100, 20}).text(10, "Hello");
       },
       {"pop-out a/row @10: unmounted at opacity 1.00, 100×20 at (10,10)",
        "pop-in b/item @10: mounted at opacity 1.00, 100×20 at (10,60) with no transition; "
        "replaces a/row which vanished from (10,10) this frame (identity lost)"}},
      {"mounts, then moves",
       [&](Builder& b) {
         root(b, 20);
         // The card holds x 10 for a single frame and is at 40 on the next. The mount and the 30
         // pt move become one finding, dated at the mount.
         b.add("root/card", 0).still(10, 10, card).still(11, 20, {40, 10, 40, 40});
       },
       {"appear-then-jump root/card @10: mounted at opacity 1.00, 40×40 at (10,10) with no "
        "transition, then moved 30 pt"}},
      {"at or before the start frame",
       [&](Builder& b) {
         root(b, 20);
         // The card vanishes at frame 5 and mounts elsewhere at frame 6. With the start frame set
         // to 6, the first lies before it and the second exactly on it, so the bound is inclusive.
         b.add("root/card", 0).still(0, 4, card).still(6, 20, {100, 100, 40, 40});
         b.recording().start_frame = 6;
       },
       {}},
  };
  run(cases, [](const Recording& r) {
    std::vector<Finding> f;
    check::presence::presence(Context::of(r), f);
    return f;
  });
}

// The per-track candidates as the driver keeps them.
std::vector<Finding> per_track(const Recording& r) {
  // Candidates of both rules and of all tracks are gathered before `dedupe` runs once. A change
  // shared by a parent and its child thus reaches it in one list; running it per track would
  // separate them.
  const Context c = Context::of(r);
  std::vector<check::Candidate> candidates;
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    check::geometry::geometry(c, t, candidates);
    check::opacity::opacity_and_text(c, t, candidates);
  }
  return check::driver::dedupe(r, candidates);
}

TEST(MotionGateGeometry, StepsAndMotions) {
  const Rect row = {10, 100, 100, 20};
  // Five values at 100 fill frames 0 to 4, so the jump to 140 lands on frame 5.
  const std::vector<float> jump = held(100, 5) + held(140, 5);
  // The ramp has 27 values, 0 to 104. With two held zeros in front, it first moves on frame 3,
  // peaks on frame 28 and rests at 100 from frame 29, which gives the reported span 3–29 and an
  // excess of 4 in 100, or 4%.
  const std::vector<float> overshoot = ramp(0, 104, 4) + held(100, 4);
  const std::vector<Case> cases = {
      {"1.5 pt",
       [&](Builder& b) { b.add("root/row").edge(0, 1, held(100, 5) + held(101.5f, 5), row); },
       {}},
      {"100 → 140",
       [&](Builder& b) { b.add("root/row").edge(0, 1, jump, row); },
       {"jump root/row @5: y 100.0 → 140.0 (+40.0 pt) in one frame"}},
      {"100 → 140 with an input",
       [&](Builder& b) {
         b.add("root/row").edge(0, 1, jump, row);
         // An input on the very frame of the jump does not excuse it, though inputs do silence the
         // overshoot, jiggle and reversal cases below.
         b.input(5);
       },
       {"jump root/row @5: y 100.0 → 140.0 (+40.0 pt) in one frame"}},
      {"carried by its parent",
       [&](Builder& b) {
         b.add("root/list").edge(0, 1, held(90, 5) + held(130, 5), {0, 90, 200, 100});
         // The row moves by the same 40 pt as the list it sits in, so relative to its parent it is
         // still.
         b.add("root/list/row", 0).edge(0, 1, jump, row);
       },
       {"jump root/list @5: y 90.0 → 130.0 (+40.0 pt) in one frame"}},
      {"too faint to judge",
       [&](Builder& b) { b.add("root/row").edge(0, 1, jump, row, 0.2f); },
       {}},
      {"steps 2, 2, 14",
       [&](Builder& b) {
         // The steps are 0, 2, 2, 14, so the break comes at frame 4. At 60 frames a second, 2 and
         // 14 pt a frame are the 120 and 840 pt/s in the finding.
         b.add("root/box").edge(0, 0, {10, 10, 12, 14, 28, 28, 28}, {10, 10, 20, 20});
       },
       {"jerk root/box @4: x step +2.0 → +14.0 pt/frame (120 → 840 pt/s)"}},
      {"0 → 104 → 100",
       [&](Builder& b) {
         b.add("root/box").edge(0, 1, held(0, 2) + overshoot, {10, 0, 20, 20});
       },
       {"overshoot root/box @3: y 0.0 → 100.0 passes its rest by 4.0 pt (4%) over frames 3–29"}},
      {"0 → 104 → 100 with an input",
       [&](Builder& b) {
         b.add("root/box").edge(0, 1, held(0, 2) + overshoot, {10, 0, 20, 20});
         b.input(10);
       },
       {}},
      {"0, 5, 1, 4, 0",
       [&](Builder& b) {
         // The steps are +5, -4, +3, -4, which makes three changes of direction within a range of
         // 5 pt and ends where it began.
         b.add("root/box").edge(0, 0, {0, 0, 5, 1, 4, 0, 0, 0}, {0, 10, 20, 20});
       },
       {"jiggle root/box @2: x reverses 3× over 5.0 pt (0.0 → 0.0) over frames 2–5"}},
      {"0, 5, 1, 4, 0 with an input",
       [&](Builder& b) {
         b.add("root/box").edge(0, 0, {0, 0, 5, 1, 4, 0, 0, 0}, {0, 10, 20, 20});
         b.input(3);
       },
       {}},
      {"50 → 48 → 100 with an input",
       [&](Builder& b) {
         b.add("root/box")
             .edge(0, 1, held(50, 2) + ramp(49, 48, -1) + ramp(52, 100, 4) + held(100, 3),
                   {10, 50, 20, 20});
         // Frame 16 is the last frame of the move: two held frames, two going back and thirteen
         // going forward fill 0 to 16. An input that late still silences the reversal.
         b.input(16);
       },
       {}},
      {"50 → 48 → 100",
       [&](Builder& b) {
         b.add("root/box")
             .edge(0, 1, held(50, 2) + ramp(49, 48, -1) + ramp(52, 100, 4) + held(100, 3),
                   {10, 50, 20, 20});
       },
       {"reversal root/box @2: y 50.0 → 100.0 heads 2.0 pt the wrong way first over frames 2–16"}},
      {"the scroll's content jumps with its rows",
       [&](Builder& b) {
         const Rect port = {0, 0, 200, 200};
         b.add("root/scroll").still(0, 9, port);
         auto content = b.add("root/scroll/content", 0);
         // The rows are all added before any is placed, so they take tracks 2 to 9, after the
         // scroll at 0 and the content at 1. The `get(2 + i)` below depends on this order.
         for (int i = 0; i < 8; ++i) b.add(fmt::format("root/scroll/content/#{}", i), 1);
         for (std::size_t f = 0; f < 10; ++f) {
           const float dy = f >= 5 ? -60.0f : 0.0f;
           // The content is 600 high, so even at y -60 it covers the whole viewport and its
           // visible part remains `port`.
           content.at(f, {0, dy, 200, 600}, 1, Builder::kShown, port);
           for (std::size_t i = 0; i < 8; ++i) {
             const Rect rect = {0, static_cast<float>(40 * i) + dy, 200, 40};
             // The visible part is the row cut to the 200 pt viewport. After the jump row 1 spans
             // -20 to 20 and shows 20 pt from y 0; row 7 starts at 220, so its bottom falls above
             // its top and its size is clamped to 0.
             const float top = std::max(rect[1], 0.0f), bottom = std::min(rect[1] + 40, 200.0f);
             const Rect seen = {0, top, bottom > top ? 200.0f : 0.0f, std::max(bottom - top, 0.0f)};
             b.get(2 + i).at(f, rect, 1, Builder::kShown, seen);
           }
         }
       },
       {"offset-jump scroll/content @5: y 0.0 → -60.0 (-60.0 pt) in one frame, carrying 5 "
        "elements"}},
      {"mounts, then moves",
       [&](Builder& b) {
         // The card mounts on frame 10 and jumps on frame 11. The geometry rule dates this at the
         // jump, while the presence rule dates its own finding of the same name at the mount.
         b.add("root/card").edge(10, 0, {10, 40, 40, 40, 40}, {10, 10, 40, 40});
       },
       {"appear-then-jump root/card @11: x 10.0 → 40.0 (+30.0 pt) in one frame"}},
  };
  run(cases, per_track);
}

TEST(MotionGateOpacityAndText, DipsSwapsAndSnaps) {
  const Rect box = {10, 10, 60, 60};
  const auto label = [](Builder& b, const char* from, const char* to) {
    // The text changes on frame 5 while the box stays the same, so any finding comes from the
    // words alone. A label that merely grows, such as Save to Saved!, is expected to pass.
    b.add("root/label").still(0, 9, {10, 10, 80, 16}).text(0, from).text(5, to);
  };
  const std::vector<Case> cases = {
      {"1.0 → 0.5 → 1.0",
       [&](Builder& b) {
         b.add("root/box").opacities(0, held(1, 5) + std::vector<float>{0.5f} + held(1, 5), box);
       },
       {"flicker root/box @5: opacity 1.00 → 0.50 → 1.00 over frames 1–6"}},
      {"the same dip with two inputs",
       [&](Builder& b) {
         b.add("root/box").opacities(0, held(1, 5) + std::vector<float>{0.5f} + held(1, 5), box);
         // With an input on both the fall and the return, the dip is no longer one flicker; each
         // edge is reported as a snap of its own.
         b.input(5).input(6);
       },
       {"fade-snap root/box @5: opacity 1.00 → 0.50 in one frame",
        "fade-snap root/box @6: opacity 0.50 → 1.00 in one frame"}},
      {"0.55 → 0.2 → 0.55",
       [&](Builder& b) {
         b.add("root/box")
             .opacities(0, held(0.55f, 5) + std::vector<float>{0.2f} + held(0.55f, 5), box);
       },
       {}},
      {"Loading → Loading…", [&](Builder& b) { label(b, "Loading", "Loading…"); }, {}},
      {"Save → Saved!", [&](Builder& b) { label(b, "Save", "Saved!"); }, {}},
      {"3 items → 4 items", [&](Builder& b) { label(b, "3 items", "4 items"); }, {}},
      {"3 items → 4 items, digits exact",
       [&](Builder& b) {
         label(b, "3 items", "4 items");
         // Exact digits make a changed number count as changed text, so the pair that passed in
         // the case before is now a swap.
         b.recording().exact_digits = true;
       },
       {R"(text-swap root/label @5: "3 items" → "4 items" in one frame)"}},
      {"Save → Done",
       [&](Builder& b) { label(b, "Save", "Done"); },
       {R"(text-swap root/label @5: "Save" → "Done" in one frame)"}},
      {"a line break stays on the line",
       [&](Builder& b) { label(b, "say \"hi\"", "a\nb\\"); },
       {R"(text-swap root/label @5: "say \"hi\"" → "a\nb\\" in one frame)"}},
      {"a text over child tracks",
       [&](Builder& b) {
         label(b, "Save", "Done");
         // The label's words change as before, but once it has a child track no swap is reported
         // for it.
         b.add("root/label/inner", 0).still(0, 9, {10, 10, 20, 16});
       },
       {}},
      {"0 → 1 on 20×20",
       [&](Builder& b) {
         b.add("root/box").opacities(0, held(0, 4) + held(1, 4), {10, 10, 20, 20});
       },
       {"fade-snap root/box @4: opacity 0.00 → 1.00 in one frame"}},
      {"0 → 1 on 3×3",
       [&](Builder& b) {
         b.add("root/box").opacities(0, held(0, 4) + held(1, 4), {10, 10, 3, 3});
       },
       {}},
  };
  run(cases, per_track);
  // A run of digits becomes a single mark whatever its length, so 12 and 05 each turn into one #.
  // By the same mapping 3 items and 4 items read alike.
  EXPECT_EQ(check::opacity::ticks("12:05 and 3 more"), "#:# and # more");
}

TEST(MotionGateSettling, LoadsEndsAndWakes) {
  const auto loaded = [](Builder& b, std::size_t first) {
    b.recording().load_frames = {10};
    // With `first` at 11 the row is still on frames 11 and 12 and moves 12 pt on frame 13. With 13
    // it mounts three frames after the load and moves on frame 15. The label moves along by the
    // same 12 pt and gets no finding of its own.
    b.add("root/row").edge(first, 1, held(50, 2) + held(62, 5), {0, 50, 200, 20});
    b.add("root/row/label", 0).edge(first, 1, held(52, 2) + held(64, 5), {4, 52, 100, 16});
  };
  const auto badge = [](Builder& b, float per_frame) {
    b.frames(300);
    auto t = b.add("root/badge");
    // The badge rests at x 10 through frame 269 and then moves on each of the last 30 frames,
    // which is 0.5 s at 60 frames a second.
    for (std::size_t f = 0; f < 300; ++f)
      t.at(f, {10 + (f >= 270 ? per_frame * static_cast<float>(f - 269) : 0.0f), 10, 40, 20});
  };
  const std::vector<Case> cases = {
      {"a row sliding after its load",
       [&](Builder& b) { loaded(b, 11); },
       {"load-motion root/row @13: loaded at frame 10, then moved 12.0 pt by frame 13"}},
      {"a row three frames late", [&](Builder& b) { loaded(b, 13); }, {}},
      {"still moving at the end",
       [&](Builder& b) {
         badge(b, 0.5f);
         b.input(100);
       },
       {"never-settles root/badge @270: still moving 0.50 pt/frame in the last 0.5 s"}},
      {"a change of 0.04",
       [&](Builder& b) {
         // The drift adds up to 1.2 pt over the 30 frames, so the silence shows that the rate per
         // frame is judged, not the distance covered.
         badge(b, 0.04f);
         b.input(100);
       },
       {}},
      {"0.3 s after the last input",
       [&](Builder& b) {
         badge(b, 0.5f);
         // Frame 282 leaves 18 frames, or 0.3 s, before the end: the badge may still be answering
         // the input.
         b.input(282);
       },
       {}},
      {"a spinner",
       [&](Builder& b) {
         badge(b, 0.5f);
         // A phase that repeats every 10 frames makes the badge a loop, and a loop is allowed to
         // keep moving.
         for (std::size_t f = 0; f < 300; ++f) b.get(0).phase(f, static_cast<float>(f % 10) / 10);
       },
       {}},
      {"busy after the end",
       [&](Builder& b) {
         b.frames(200);
         // The list must have its full length before single frames are set by index.
         b.recording().busy.assign(200, false);
         // The end is frame 100. Frame 150 comes 50 frames later, about 0.83 s, and passes; 190
         // comes 90 frames later, 1.50 s, and is told; 195 adds no second finding.
         b.recording().busy[150] = b.recording().busy[190] = b.recording().busy[195] = true;
         b.recording().end_frame = 100;
       },
       {"wakes-after-end frame @190: asked for a frame 1.50 s after the motion ended"}},
      {"busy with no end",
       [&](Builder& b) {
         b.frames(200);
         // The end frame is left unset here, so there is no point after which a busy frame could
         // be late.
         b.recording().busy.assign(200, true);
       },
       {}},
  };
  run(cases, [](const Recording& r) {
    const Context c = Context::of(r);
    std::vector<Finding> f;
    check::settling::load_motion(c, f);
    check::settling::never_settles(c, f);
    check::settling::wakes_after_end(r, f);
    return f;
  });
}

TEST(MotionGateIdentity, CopiesPinsKeysAndClips) {
  const auto chat = [](Builder& b, const char* words, const char* copy) {
    b.add("root/list").still(30, 70, {0, 0, 300, 200});
    b.add("root/list/#a/row", 0)
        .still(30, 60, {0, 10, 300, 30})
        .text(30, words)
        .flag(50, 60, flag::kLeaving);
    // The copy mounts on frame 51, one frame after the old row starts leaving and while it is
    // still there until 60. The remount is dated at frame 50, where the leaving begins.
    b.add(copy, 0).still(51, 70, {0, 50, 300, 30}).text(51, words);
  };
  const auto log = [](Builder& b, const char* label) {
    const Rect port = {0, 0, 200, 100};
    b.add("root/log").still(0, 20, port);
    auto content = b.add("root/log/content", 0);
    for (std::size_t f = 0; f <= 20; ++f)
      content.at(f, {0, -200, 200, f >= 10 ? 320.0f : 300.0f}, 1, Builder::kShown, port);
    // Up to frame 9 the content ends at -200 + 300 = 100, the bottom of the viewport. From frame
    // 10 it ends at 120 with its top unmoved, 20 pt out of view. The label decides whether the
    // inputs at 10 and 12 excuse this.
    b.input(10, label).input(12, label);
  };
  const auto flight = [](Builder& b) {
    b.add("root/box").still(0, 20, {0, 0, 320, 240});
    auto card = b.add("root/box/card", 0);
    auto title = b.add("root/box/card/title", 1);
    for (std::size_t f = 0; f <= 20; ++f) {
      // The card moves 10 pt a frame, reaches 120 on frame 12 and rests there. The empty clip
      // starts on frame 13, once it has stopped.
      const float x = static_cast<float>(std::min<std::size_t>(f, 12) * 10);
      const std::optional<Rect> hidden =
          f >= 13 ? std::optional<Rect>(Rect{x, 10, 0, 0}) : std::nullopt;
      card.at(f, {x, 10, 40, 40}, 1, Builder::kShown, hidden);
      title.at(f, {x + 2, 12, 30, 10}, 1, Builder::kShown,
               f >= 13 ? std::optional<Rect>(Rect{x, 12, 0, 0}) : std::nullopt);
    }
  };
  const std::vector<Case> cases = {
      {"a row that lost its key",
       [&](Builder& b) { chat(b, "Hello there", "root/list/#b/row"); },
       {R"(remount list/#a/row @50: "Hello there" leaves as a copy mounts at list/#b/row)"}},
      {"7-byte words", [&](Builder& b) { chat(b, "Goodbye", "root/list/#b/row"); }, {}},
      {"two segments apart", [&](Builder& b) { chat(b, "Hello there", "root/other/#b/row"); }, {}},
      {"a log that stops following",
       [&](Builder& b) { log(b, "event line"); },
       {"unpinned log/content @10: its end, pinned at frame 9, is 20.0 pt below the viewport"}},
      {"a script's input in between", [&](Builder& b) { log(b, "script"); }, {}},
      {"a duplicate key",
       [&](Builder& b) {
         // The duplicate is nearly transparent on frames 0 to 2, so the finding waits for frame 3,
         // when it is fully shown.
         b.add("root/chip#dup1").still(0, 2, {10, 10, 40, 20}, 0.1f).still(3, 9, {10, 10, 40, 20});
       },
       {"twice root/chip#dup1 @3: a second element under its key"}},
      {"a flight that lands clipped",
       flight,
       {"lands-unseen box/card @13: travelled in view, then its clip hid it where it rests"}},
  };
  run(cases, [](const Recording& r) {
    std::vector<Finding> f;
    check::identity::identity(Context::of(r), f);
    return f;
  });
}

// The rules at their steps of the driver: a row that loads with the view pops in and slides
// (only the slide is told), and a list's dip carries its row's.
TEST(MotionGateDriver, TheRulesJoinAtTheirSteps) {
  Builder b;
  b.recording().load_frames = {10};
  b.add("root/row").edge(11, 1, held(50, 2) + held(62, 18), {0, 50, 200, 20});
  const std::vector<float> dip = held(1, 25) + std::vector<float>{0.5f} + held(1, 5);
  // The list is track 1 because the row was added first. The item is given the same dip, and the
  // list's flicker stands for both.
  b.add("root/list").opacities(0, dip, {0, 100, 200, 100});
  b.add("root/list/item", 1).opacities(0, dip, {0, 100, 200, 20});
  // The whole check runs here, not a single rule. The row's pop-in at frame 11 is dropped, while
  // its jump and its load motion, both on frame 13, are kept.
  EXPECT_EQ(motion_gate_builder::lines(check::check(b.recording())),
            (std::vector<std::string>{
                "jump root/row @13: y 50.0 → 62.0 (+12.0 pt) in one frame",
                "load-motion root/row @13: loaded at frame 10, then moved 12.0 pt by frame 13",
                "flicker root/list @25: opacity 1.00 → 0.50 → 1.00 over frames 8–26"}));
}

}  // namespace
}  // namespace motion_gate_rules_test
