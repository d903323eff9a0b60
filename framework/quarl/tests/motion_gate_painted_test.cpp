// The motion gate's paint checks over small synthetic recordings: channel snaps, flashes and
// double changes with their excuses, surfaces trading places, and declared motion taken back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "motion_gate/check/painted.h"
#include "motion_gate_builder.h"

namespace motion_gate_painted_test {
namespace {

using motion_gate_builder::Builder;
namespace check = motion_gate_builder::check;
using check::Rect;
using check::paint::Colour;
using check::paint::Paint;

// Builds small recordings frame by frame, runs the paint checks over them and compares the
// findings as printed lines. Most cases share one still swatch whose paint changes at frame 20,
// and vary a single thing that may excuse the change, such as an input, a load, a mark or a low
// opacity. Two more tests cover surfaces that swap paint order, and the step that removes findings
// for motion an element has declared.
constexpr Colour kGrey{0.5f, 0.5f, 0.5f, 1}, kOrange{1, 0.5f, 0, 1};
constexpr Rect kSwatch{16, 28, 64, 24};
// Frames run from 0 to 39, both included, which leaves room on either side of the change at 20.
constexpr std::size_t kLast = 39;

Paint filled(Colour c) {
  Paint p;
  p.fill = c;
  return p;
}

// Each finding comes paired with its track; only the finding is turned into text, in the order the
// check returned them.
std::vector<std::string> lines(Builder& b) {
  std::vector<std::string> out;
  for (const auto& [track, f] : check::painted::painted(check::Context::of(b.recording())))
    out.push_back(motion_gate_builder::line(f));
  return out;
}

// A swatch still over every frame, painted `before` until frame 20 and `after` from it (and back
// to `before` from `back` when given).
Builder::TrackRef swatch(Builder& b, const Paint& before, const Paint& after,
                         std::optional<std::size_t> back = std::nullopt, Rect rect = kSwatch,
                         float opacity = 1) {
  auto t = b.add("root/swatch").still(0, kLast, rect, opacity);
  // Paint ranges include both ends. With no way back the second runs from 20 to 40 - 1 = 39; with
  // back at 21 it is frame 20 alone.
  t.paint(0, 19, before).paint(20, back.value_or(kLast + 1) - 1, after);
  if (back) t.paint(*back, kLast, before);
  return t;
}

struct Case {
  const char* name;
  std::function<void(Builder&)> build;
  std::vector<std::string> want;
};

// Each case gets a fresh builder, so no track, input or load carries over into the next.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Builder b;
    c.build(b);
    EXPECT_EQ(lines(b), c.want) << c.name;
  }
}

// The fill is given in linear light and printed in sRGB, so 0.5 appears as bc.
const std::string kSnap = "snap root/swatch @20: fill #bcbcbcff → #ffbc00ff in one frame";
const std::string kFlash =
    "flash root/swatch @20: fill #bcbcbcff → #ffbc00ff → #bcbcbcff over frames 19–22";

TEST(MotionGatePainted, ChannelsAndTheirExcuses) {
  const auto plain = [](Builder& b) { swatch(b, filled(kGrey), filled(kOrange)); };
  const auto blink = [](Builder& b) { swatch(b, filled(kGrey), filled(kOrange), 21); };
  // Radius 0 to 3 pt in four frames, a rest of two, then on to 6 pt.
  const auto rounded_twice = [](Builder& b) {
    auto t = b.add("root/swatch").still(0, kLast, kSwatch);
    // The radius leaves 0 after frame 4, reaches 3 at frame 8, rests to frame 10 and ends at 6 on
    // frame 14. The finding therefore spans 4–14 and is dated 11, where the second go starts.
    const float radii[] = {0, 0, 0, 0, 0, 0.75f, 1.5f, 2.25f, 3, 3, 3, 3.75f, 4.5f, 5.25f, 6};
    for (std::size_t f = 0; f <= kLast; ++f) {
      Paint p = filled(kGrey);
      p.radius = f < std::size(radii) ? radii[f] : 6;
      t.paint(f, p);
    }
  };
  // An input excuses a change on the next frame but not two frames on, while a load still excuses
  // one two frames on. A flash outlasts a single input inside its span and is dropped when there
  // are two.
  run({
      {"a fill that snaps", plain, {kSnap}},
      {"a fill that snaps as its hover blend moves",
       [](Builder& b) {
         Paint hovered = filled(kOrange);
         // The fill changes as much as in the plain case; only the blend amount moving in the same
         // frame excuses it.
         hovered.fill_mix = 0.3f;
         swatch(b, filled(kGrey), hovered);
       },
       {}},
      {"fill under the at-once mask, with its text colour",
       [](Builder& b) {
         Paint before = filled(kGrey), after = filled(kOrange);
         // Both paints carry the mask, so the fill's change is excused, yet the text colour that
         // changes in the same frame is still reported.
         before.at_once = after.at_once = check::paint::at_once(true, true);
         before.text_color = {1, 1, 1, 1};
         after.text_color = {0, 0, 0, 1};
         swatch(b, before, after);
       },
       {"snap root/swatch @20: text-color #ffffffff → #000000ff in one frame"}},
      {"faint",
       [](Builder& b) { swatch(b, filled(kGrey), filled(kOrange), {}, kSwatch, 0.2f); },
       {}},
      {"under a point inside the window",
       [](Builder& b) {
         // The window is 320 points wide, so only half a point of this swatch's width is inside
         // it.
         swatch(b, filled(kGrey), filled(kOrange), {}, {319.5f, 28, 64, 1.5f});
       },
       {}},
      {"unjudged",
       [](Builder& b) {
         Paint before = filled(kGrey), after = filled(kOrange);
         before.unjudged = after.unjudged = 1;
         swatch(b, before, after);
       },
       {}},
      {"a frame after an input", [&](Builder& b) { plain(b), b.input(19); }, {}},
      {"two frames after an input", [&](Builder& b) { plain(b), b.input(18); }, {kSnap}},
      {"an instant commit", [&](Builder& b) { plain(b), b.instant(20); }, {}},
      {"two frames after a load", [&](Builder& b) { plain(b), b.load(18); }, {}},
      {"allowed to snap",
       [](Builder& b) {
         Paint marked = filled(kOrange);
         // The mark is needed only on the paint that arrives; the one before it has none.
         marked.inherited_flags = 0x20;
         swatch(b, filled(kGrey), marked);
       },
       {}},
      {"a frame out and back", blink, {kFlash}},
      {"a flash with an input inside", [&](Builder& b) { blink(b), b.input(21); }, {kFlash}},
      {"a flash with two inputs inside", [&](Builder& b) { blink(b), b.input(20).input(22); }, {}},
      {"a corner rounded in two goes",
       rounded_twice,
       {"changes-twice root/swatch @11: radius 0.0 → 3.0, rests, then → 6.0 over frames 4–14"}},
      {"a corner rounded in two goes across an input",
       [&](Builder& b) { rounded_twice(b), b.input(9); },
       {}},
  });
}

// Two overlapping cards under the root; `swaps` are the frames from which they trade places,
// each trade lasting `held` frames.
void cards(Builder& b, std::vector<std::size_t> swaps, std::size_t held, std::size_t last = 99) {
  // The root's index is passed as the parent of both cards, which makes them siblings. They
  // overlap from x 76 to 116, so their order can be seen.
  auto root = b.add("root").still(0, last, {0, 0, 320, 240}).paint(0, last, filled(kGrey));
  auto back = b.add("root/back", root.index()).still(0, last, {16, 28, 100, 60});
  auto front = b.add("root/front", root.index()).still(0, last, {76, 28, 100, 60});
  for (std::size_t f = 0; f <= last; ++f) {
    // The frame s + held is already back in the first order: a swap at 20 held for 3 covers frames
    // 20 to 22, and the flash names frame 23.
    const bool traded =
        std::ranges::any_of(swaps, [&](std::size_t s) { return s <= f && f < s + held; });
    Paint p = filled(kOrange);
    p.z_order = traded ? 2 : 1;
    back.paint(f, p);
    p.z_order = traded ? 1 : 2;
    front.paint(f, p);
  }
}

TEST(MotionGatePainted, SurfacesTradingPlaces) {
  const std::string flash =
      "flash root/back @20: z-order: paints over root/front in one frame, and back at frame 23";
  // A swap undone after 3 frames is a flash, and a second one of the same pair adds no line. Held
  // for 25 frames it counts as a snap instead, and the return isn't reported by itself.
  run({
      {"a trade and back", [](Builder& b) { cards(b, {20}, 3); }, {flash}},
      {"a trade and back, twice",
       [](Builder& b) {
         cards(b, {20, 40}, 3);
       },
       {flash}},
      {"a trade back after 0.4 s",
       [](Builder& b) { cards(b, {20}, 25); },
       {"snap root/back @20: z-order: paints over root/front in one frame"}},
      {"a trade for good at an instant commit",
       [](Builder& b) { cards(b, {20}, 80), b.instant(20); },
       {}},
      {"a trade for good on an input", [](Builder& b) { cards(b, {20}, 80), b.input(19); }, {}},
      {"a trade of a child and its parent",
       [](Builder& b) {
         auto panel = b.add("root/panel").still(0, 99, {16, 28, 100, 60});
         auto chip = b.add("root/panel/chip", panel.index()).still(0, 99, {20, 30, 40, 40});
         for (std::size_t f = 0; f <= 99; ++f) {
           Paint p = filled(kOrange);
           // The panel and its chip overlap and swap for one frame just as the cards do, but one
           // is the other's parent, so nothing is reported.
           p.z_order = f == 20 ? 2 : 1;
           panel.paint(f, p);
           p.z_order = f == 20 ? 1 : 2;
           chip.paint(f, p);
         }
       },
       {}},
  });
  // The root stays under both and takes no part.
  Builder b;
  cards(b, {20}, 3);
  const auto at = check::painted::z_order(b.recording(), 21);
  ASSERT_EQ(at.size(), 3u);
  // Frame 21 is inside the swap, so root/back, the second track added, holds place 2.
  EXPECT_EQ(at[1].z, 2u);
}

TEST(MotionGatePainted, IntendedTakesBackDeclaredMotion) {
  struct Row {
    const char* rule;
    std::uint16_t flags;
    std::size_t flagged;  // the frame whose paint carries them
    bool kept;
  };
  // The mark counts on the finding's frame or the one before, not two before. 0x10 takes back
  // jumps and snaps, 0x20 snaps but not jumps, and 0x40 flashes but not snaps. A "twice" finding
  // stays even with every bit set.
  const Row rows[] = {
      {"jump", 0x10, 20, false}, {"jump", 0x10, 19, false},  {"jump", 0x20, 20, true},
      {"jump", 0x10, 18, true},  {"snap", 0x10, 20, false},  {"snap", 0x20, 19, false},
      {"snap", 0x40, 20, true},  {"flash", 0x40, 20, false}, {"twice", 0xFFFF, 20, true},
  };
  for (const Row& row : rows) {
    Builder b;
    // The track is root/list/card while the finding calls it list/card, so the match has to work
    // without the leading root.
    auto t = b.add("root/list/card").still(0, 30, kSwatch).paint(0, 30, filled(kGrey));
    Paint marked = filled(kGrey);
    marked.inherited_flags = row.flags;
    t.paint(row.flagged, marked);
    std::vector<check::Finding> findings = {{"list/card", "x", row.rule, 20},
                                            {"list/other", "y", row.rule, 20}};
    check::painted::intended(b.recording(), findings);
    EXPECT_EQ(findings.size(), row.kept ? 2u : 1u)
        << row.rule << " " << row.flags << " at " << row.flagged;
    // The finding for the other element has no mark behind it. It must survive every row and stay
    // last, which also shows that the right one was removed.
    EXPECT_EQ(findings.back().subject, "list/other");
  }
}

}  // namespace
}  // namespace motion_gate_painted_test
