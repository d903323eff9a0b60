// The element text layout: measuring for the layout engine, truncation and line clamps, the
// decorations of an elided text, carets, text extents, single-line scroll, text relayout and the
// release of kept layouts. Mostly over the fake text system; the truncation property over the
// real one and its fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "common/text.h"
#include "quarl_base/secret.h"
#include "quarl_test/fake_text.h"
#include "runtime/commit/relayout.h"
#include "runtime/commit/system_text.h"
#include "runtime/commit/text_layout.h"
#include "runtime/state/path_map.h"
#include "text/platform/icu.h"
#include "text/text_system.h"

namespace {

using quarl::runtime::text_layout::Elision;
using quarl::runtime::text_layout::RangeMode;
using quarl::runtime::text_layout::Space;
using quarl::runtime::text_layout::TextInput;
using quarl_test::FakeText;
using Ops = quarl::runtime::text_layout::Ops<FakeText>;
namespace tl = quarl::runtime::text_layout;
namespace rl = quarl::runtime::relayout;

// A text input together with the font it points to, so that a test can change either one between
// calls. The input keeps a view of the characters, so the string passed in must outlive this
// object.
struct Text {
  quarl::tok::Font font;
  TextInput input;
  explicit Text(std::string_view s, float size = 8) {
    font.size = size;
    input.text = s;
    input.font = &font;
  }
  // The input holds the address of the font member. A copied input would still point to the font
  // of the object it came from, so copying is ruled out.
  Text(const Text&) = delete;
};

// Gives a missing layout a readable text, so a failed comparison prints a difference instead of
// reading through a null layout.
std::string shown(const FakeText::Layout& l) { return l ? l->text : std::string("<none>"); }

// --- Measuring ---

TEST(TextMeasure, WrapsAtTheDefiniteWidthAndRoundsAsTheEngineExpects) {
  FakeText fake(10);  // 20 px per grapheme at scale 2
  // Nineteen graphemes of 20 px make 380 px, or 190 pt, on one line. At 240 px twelve graphemes
  // fit, so the text breaks after the second word: two lines of nine, 180 px or 90 pt wide and 40
  // px or 20 pt high. At minimum width, each of the four words takes a line of 80 px.
  Text t("aaaa bbbb cccc dddd", 8);
  t.input.wrap = true;
  // Line box: 8 x 1.25 x 2 = 20 px.
  struct Case {
    const char* name;
    Space space;
    float available;
    float width, height;
  } cases[] = {
      {"definite 120 pt wraps at 240 px", Space::Definite, 120, 90, 20},
      {"max-content does not wrap", Space::MaxContent, 0, 190, 10},
      {"min-content wraps at every word", Space::MinContent, 0, 40, 40},
  };
  for (const Case& c : cases) {
    const tl::Measured m =
        tl::measure_text(fake, t.input, 2, std::nullopt, std::nullopt, c.space, c.available);
    EXPECT_EQ(m.width, c.width) << c.name;
    EXPECT_EQ(m.height, c.height) << c.name;
  }
  // Known axes come back as given.
  const tl::Measured known =
      tl::measure_text(fake, t.input, 2, 33.0f, std::nullopt, Space::Definite, 120);
  // The width was handed in as known, so 33 must come back untouched instead of the 90 that
  // wrapping would give.
  EXPECT_EQ(known.width, 33.0f);
}

// Follows a fractional height through both roundings. The layout engine works in points, so pixel
// heights are rounded first and then divided by the scale.
TEST(TextMeasure, HeightRoundsUpOrToASixtyFourthWithFineHeight) {
  FakeText fake;
  Text t("x", 6.92f);      // 6.92 x 1.25 x 2 = 17.3 px high
  t.font.line_height = 8;  // 16 px: below the layout's height
  tl::Measured m =
      tl::measure_text(fake, t.input, 2, std::nullopt, std::nullopt, Space::MaxContent, 0);
  // 17.3 px rounds up to 18 px, and half of that is 9 pt. The smaller line height of 16 px has no
  // say, since the larger of the two counts.
  EXPECT_EQ(m.height, 9.0f);
  t.input.fine_height = true;
  m = tl::measure_text(fake, t.input, 2, std::nullopt, std::nullopt, Space::MaxContent, 0);
  // 17.3 px is 1107.2 sixty-fourths of a pixel, which becomes 1107. That is 17.296875 px, and
  // halved it gives exactly this value.
  EXPECT_EQ(m.height, 8.6484375f);
  // A line height above the layout's raises it.
  t.input.fine_height = false;
  t.font.line_height = 10;
  m = tl::measure_text(fake, t.input, 2, std::nullopt, std::nullopt, Space::MaxContent, 0);
  // 10 pt is 20 px at this scale, more than the 17.3 px of the layout, so the line height now
  // decides.
  EXPECT_EQ(m.height, 10.0f);
}

TEST(TextMeasure, OverflowingTextsThatElideFadeOrClampStayWithinADefiniteWidth) {
  FakeText fake(10);
  // Turns on one of the three ways to shorten a text in each pass, so that every one has to hold
  // the width by itself. A max_lines of 0 means no clamp.
  for (int kind = 0; kind < 3; ++kind) {
    Text t("a long line of text");
    t.input.elide = kind == 0;
    t.input.truncate_fade = kind == 1;
    t.input.max_lines = kind == 2 ? 1 : 0;
    const tl::Measured m =
        tl::measure_text(fake, t.input, 1, std::nullopt, std::nullopt, Space::Definite, 55);
    EXPECT_EQ(m.width, 55.0f) << kind;
  }
  Text plain("a long line of text");
  // With none of the three set, the text reports its full 19 x 10 px even though that overflows,
  // so a parent can see how much room it really needs.
  EXPECT_EQ(
      tl::measure_text(fake, plain.input, 1, std::nullopt, std::nullopt, Space::Definite, 55).width,
      190.0f);
}

TEST(TextMeasure, ClampedHeightEndsAtTheLastKeptLine) {
  FakeText fake(10);
  Text t("a b c d e", 8);  // one word per line at 15 px, 10 px lines
  t.input.wrap = true;
  // Five words give five lines and would measure 50 px. The clamp has to take effect while
  // measuring, or the box would reserve room for lines that aren't shown.
  t.input.max_lines = 2;
  const tl::Measured m =
      tl::measure_text(fake, t.input, 1, std::nullopt, std::nullopt, Space::Definite, 15);
  EXPECT_EQ(m.height, 20.0f);
}

// An item of a shared run takes its width from the run's own positions. Rounding each item up
// would add a little at every step and pull neighbouring items away from where the run draws them.
TEST(TextMeasure, SharedRunWidthsAreNotRoundedButTheLastItemIsMeasuredAsText) {
  FakeText fake(7.3f);
  Text t("b");
  const auto run = quarl::Rc<const std::string>::make("abc");
  t.input.run = run;
  t.input.run_offset = 1;
  tl::Measured m =
      tl::measure_text(fake, t.input, 2, std::nullopt, std::nullopt, Space::MaxContent, 0);
  // Offset 1 is the b of the run. Its 14.6 px are halved to 7.3 without rounding, and the zero
  // layout count below shows that the item wasn't laid out as a text of its own.
  EXPECT_EQ(m.width, 7.3f);
  EXPECT_EQ(fake.layout_calls, 0u);
  // Neither offset has an item with another one after it: 2 is the final c, and 5 lies past the
  // end of the three-byte run. Both fall back to measuring the input's own text, with the usual
  // rounding.
  for (std::uint32_t offset : {2u, 5u}) {  // the last item; no item
    t.input.run_offset = offset;
    m = tl::measure_text(fake, t.input, 2, std::nullopt, std::nullopt, Space::MaxContent, 0);
    EXPECT_EQ(m.width, 7.5f) << offset;  // ceil(14.6 - 0.001) / 2
  }
}

// The element's text fields that steer measuring reach it: justification, fine heights, fading
// and the shared run.
TEST(TextMeasure, TheTextSpecsMeasuringFieldsReachTheMeasurePath) {
  // Starts from the specification an element carries and goes through input_of, so a field that
  // isn't passed on would show here even though measuring itself works.
  quarl::el::text_spec::TextSpec spec("a long line of text");
  spec.font.size = 6.92f;  // 17.3 px high at scale 2
  spec.font.line_height = 8;
  spec.wrap = true;
  const TextInput plain = tl::input_of(spec);
  EXPECT_EQ(tl::alignment_code(plain), tl::Align::Start);
  EXPECT_FALSE(plain.run);
  spec.justify = true;
  EXPECT_EQ(tl::alignment_code(tl::input_of(spec)), tl::Align::Justified);

  FakeText fake(10);
  // One line makes the height depend on the font alone: 17.3 px again, rounded up to 9 pt and
  // then, with fine heights, to 8.6484375 pt.
  spec.wrap = false;
  EXPECT_EQ(tl::measure_text(fake, tl::input_of(spec), 2, std::nullopt, std::nullopt,
                             Space::MaxContent, 0)
                .height,
            9.0f);
  spec.fine_height = true;
  EXPECT_EQ(tl::measure_text(fake, tl::input_of(spec), 2, std::nullopt, std::nullopt,
                             Space::MaxContent, 0)
                .height,
            8.6484375f);
  // Before fading is switched on, the unwrapped text is wider than the 55 offered. This shows that
  // the exact 55 below comes from the flag and not from the available width alone.
  EXPECT_GT(
      tl::measure_text(fake, tl::input_of(spec), 1, std::nullopt, std::nullopt, Space::Definite, 55)
          .width,
      55.0f);
  spec.truncate_fade = true;
  EXPECT_EQ(
      tl::measure_text(fake, tl::input_of(spec), 1, std::nullopt, std::nullopt, Space::Definite, 55)
          .width,
      55.0f);

  FakeText runs(7.3f);
  quarl::el::text_spec::TextSpec prefix("a");
  prefix.shared_text = quarl::Rc<const std::string>::make("abc");
  prefix.run_key = 7;
  prefix.run_offset = 1;
  const TextInput in = tl::input_of(prefix);
  EXPECT_EQ(in.run_key, 7u);
  EXPECT_EQ(tl::measure_text(runs, in, 2, std::nullopt, std::nullopt, Space::MaxContent, 0).width,
            7.3f);
  EXPECT_EQ(runs.layout_calls, 0u);  // the run's own layout, unrounded
}

// Runs the whole path once: a node with text, its slot in the layout store, the engine's pass, and
// the real text system. The expected size is worked out separately from a direct layout of the
// same input.
TEST(TextMeasure, TextLeavesOfTheStoreMeasureThroughTheTextSystem) {
  quarl::text::TextSystem system{{}, {"Inter", "monospace"}};
  std::vector<quarl::runtime::types::Node> nodes(1);
  quarl::el::text_spec::TextSpec spec("Hello there");
  spec.font.size = 13;
  nodes[0].text.emplace(std::move(spec));
  quarl_layout::store::LayoutStore store;
  store.begin_flatten();
  // The store only accepts nodes between the start and the end of a flatten. The slot returned
  // here is the handle by which the computed size is read back later.
  const auto synced =
      store.sync_node(quarl_motion::props::NodeId{1}, 0, {}, true, 1, false, 0, false);
  store.push_child(synced.slot);
  store.finish_flatten();
  using quarl_layout::engine::AvailableSpace;
  tl::compute_layout(store, synced.slot,
                     {AvailableSpace::max_content(), AvailableSpace::max_content()}, nodes, system,
                     2);
  const TextInput in = tl::input_of(**nodes[0].text);
  tl::SystemText text(system);
  quarl::runtime::text_layout::Request r;
  r.text = in.text;
  r.input = &in;
  r.scale = 2;
  const tl::Metrics m = tl::SystemText::metrics(text.layout(r));
  const float* computed = store.slot(synced.slot).computed;
  // The two numbers read back are the width and the height. The width drops 0.001 px before
  // rounding up, so that a sum landing a hair above a whole pixel doesn't cost another one.
  EXPECT_EQ(computed[6], std::ceil(m.full_width - 0.001f) / 2);
  // The line box of 13 x 1.25 x 2 = 32.5 px is a lower bound, so the height is at least 33 px, or
  // 16.5 pt, whatever the font's own metrics are.
  EXPECT_EQ(computed[7], std::ceil(std::max(m.height, 13 * 1.25f * 2)) / 2);
}

// Wrapped lines sit where the element's alignment puts them in the text system's layout: the
// room a line leaves lies after it, on both sides or before it; justified text keeps to the start.
TEST(TextMeasure, WrappedLinesTakeTheAlignmentThroughTheTextSystem) {
  quarl::text::TextSystem system{{}, {"Inter", "monospace"}};
  tl::SystemText text(system);
  Text t("one two three four five six", 13);
  t.input.wrap = true;
  constexpr float kWidth = 120;
  struct Case {
    tl::Align align;
    float share;  // of the room a line leaves, before it
  };
  for (const Case c : {Case{tl::Align::Start, 0}, Case{tl::Align::Centre, 0.5f},
                       Case{tl::Align::End, 1}, Case{tl::Align::Justified, 0}}) {
    SCOPED_TRACE(int(c.align));
    tl::Request r;
    r.text = t.input.text;
    r.input = &t.input;
    r.wrap_width = kWidth;
    r.alignment = c.align;
    const tl::SystemText::Layout layout = text.layout(r);
    // The alignment is only visible where a line leaves room, so the test insists that the text
    // really wrapped before it looks at positions.
    ASSERT_GT(tl::SystemText::line_count(layout), 1u);
    for (std::size_t i = 0; i < tl::SystemText::line_count(layout); ++i) {
      const tl::LineInfo line = tl::SystemText::line(layout, i);
      EXPECT_NEAR(line.x, c.share * (kWidth - line.advance), 1e-3) << i;
    }
  }
}

// A leaf to be measured without a text ends the process with this message instead of yielding a
// size, since any size returned here would silently distort the layout.
TEST(TextMeasureDeathTest, AMeasuredLeafWithoutTextStops) {
  quarl::text::TextSystem system{{}, {"Inter", "monospace"}};
  std::vector<quarl::runtime::types::Node> nodes(1);
  tl::TextMeasurer measurer(nodes, system, 1);
  using quarl_layout::engine::AvailableSpace;
  EXPECT_DEATH(
      measurer.measure(0, {}, {AvailableSpace::max_content(), AvailableSpace::max_content()}),
      "text measure: a measured leaf without text");
}

// --- Truncation ---

TEST(TextTruncation, CutsAtTheEndMiddleAndStart) {
  // Cuts are byte ranges of the source text, while widths count graphemes. An accented e takes 3
  // bytes, the family sequence 18 and a flag 8, so the expected offsets fall only on those
  // boundaries.
  struct Case {
    const char* name;
    const char* text;
    std::uint8_t mode;
    float width;
    const char* displayed;
    Elision cut;
  } cases[] = {
      {"end", "abcdefghij", 0, 60, "abcde\u2026", {5, 10}},
      {"middle, odd count: one more before", "abcdefghij", 1, 60, "abc\u2026ij", {3, 8}},
      {"middle, even count: equal halves", "abcdefghij", 1, 50, "ab\u2026ij", {2, 8}},
      {"start", "abcdefghij", 2, 60, "\u2026fghij", {0, 5}},
      {"no space before the ellipsis", "ab cd", 0, 40, "ab\u2026", {2, 5}},
      {"no space after a leading ellipsis", "ab cd", 2, 40, "\u2026cd", {0, 3}},
      {"nothing fits: the ellipsis alone", "abcdefghij", 0, 5, "\u2026", {0, 10}},
      {"a width that is not a number", "abcdefghij", 1, NAN, "\u2026", {0, 10}},
      {"combining marks stay with their letter",
       "e\u0301e\u0301e\u0301",
       0,
       20,
       "e\u0301\u2026",
       {3, 9}},
      {"a ZWJ sequence is one grapheme",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467ab",
       0,
       20,
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\u2026",
       {18, 20}},
      {"a flag is one grapheme",
       "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA",
       2,
       20,
       "\u2026\U0001F1E9\U0001F1EA",
       {0, 8}},
  };
  for (const Case& c : cases) {
    // At 10 px per grapheme, 60 px hold five graphemes and the ellipsis, and the middle cut puts
    // three before it and two after. At 50 px four remain, two on each side. For "ab cd" at 40 px
    // the third grapheme is the space, which is dropped, so the cut starts at 2 and not at 3.
    FakeText fake(10);
    Text t(c.text);
    t.input.elide = true;
    t.input.elide_mode = c.mode;
    const auto [layout, cut] = Ops::truncated(fake, t.input, 1, c.width);
    EXPECT_EQ(shown(layout), c.displayed) << c.name;
    EXPECT_EQ(cut, c.cut) << c.name;
  }
}

// The second call must return the very same layout without making another. Cutting searches by
// laying out candidate texts, so repeating it for an unchanged element would be costly.
TEST(TextTruncation, IsCachedUnderTheElideKeyUnlessConcealed) {
  FakeText fake(10);
  Text t("abcdefghij");
  t.input.elide = true;
  const auto first = Ops::truncated(fake, t.input, 1, 60);
  const std::uint32_t made = fake.layouts_made;
  ASSERT_EQ(fake.elisions.size(), 1u);
  // The cost grows with the displayed text: 8 bytes x 64 plus 2048 is 2560. The bytes are the five
  // letters and the three of the ellipsis.
  EXPECT_EQ(fake.elisions.begin()->second.cost, 8u * 64 + 2048);  // "abcde…" is 8 bytes
  const auto again = Ops::truncated(fake, t.input, 1, 60);
  EXPECT_EQ(again.first, first.first);
  EXPECT_EQ(fake.layouts_made, made);
}

// Counts the wipes of buffers that held a given secret.
std::string g_secret;
int g_wiped = 0;
void count_wipes(const void* data, std::size_t size) {
  // The bytes are zero by now: count buffers large enough to have held a probe.
  (void)data;
  if (size >= 4) ++g_wiped;
}

// A cached cut would keep a concealed text, or at least its length, in memory after its element
// has gone. So such a text skips the cache, and the buffers its candidates are joined in are
// wiped.
TEST(TextTruncation, ConcealedTextNeverMeetsTheElisionCacheAndItsProbesAreWiped) {
  FakeText fake(10);
  Text t("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");  // eight bullets
  t.input.elide = true;
  t.input.concealed = true;
  g_wiped = 0;
  quarl::set_wipe_observer(count_wipes);
  // Two passes, because a cache would only show on the second one: each has to search afresh. In
  // 50 px four bullets fit beside the ellipsis, and at 3 bytes each the cut starts at byte 12.
  for (int pass = 0; pass < 2; ++pass) {
    const auto [layout, cut] = Ops::truncated(fake, t.input, 1, 50);
    EXPECT_EQ(cut, (Elision{12, 24}));
  }
  // The observer is global, so it is taken away before the checks; otherwise wipes made by later
  // tests would still be counted.
  quarl::set_wipe_observer(nullptr);
  EXPECT_TRUE(fake.elisions.empty());
  EXPECT_TRUE(fake.texts.empty());  // nothing of it was kept by the fake either
  // Every probe of both passes was joined in a wiped buffer: log2(9) rounded up, twice.
  EXPECT_GE(g_wiped, 2 * 3);
  EXPECT_EQ(static_cast<int>(fake.layouts_made), 2 * 3);
}

// The displayed text fits the width, and the next longer end cut would not.
TEST(TextTruncation, RealFontsFitAndOneGraphemeMoreWouldNot) {
  quarl::text::TextSystem system{{}, {"Inter", "monospace"}};
  tl::SystemText text(system);
  // A fixed seed gives the same texts and widths on every run, so a failure can be repeated.
  std::mt19937 rng(30031);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ WMV.,\u00e9";
  for (int round = 0; round < 40; ++round) {
    std::string s;
    const int length = 1 + static_cast<int>(rng() % 40);
    // The list holds the start of every grapheme and, as its last entry, the length of the text.
    // That is why the random index stops one short of the end: each pick needs the boundary after
    // it.
    std::vector<std::uint32_t> starts = tl::graphemes(alphabet);
    for (int i = 0; i < length; ++i) {
      const std::size_t g = rng() % (starts.size() - 1);
      s.append(alphabet.substr(starts[g], starts[g + 1] - starts[g]));
    }
    quarl::tok::Font font;
    font.size = 13;
    TextInput in;
    in.text = s;
    in.font = &font;
    in.elide = true;
    const float width = static_cast<float>(rng() % 300);
    const auto [layout, cut] = tl::Ops<tl::SystemText>::truncated(text, in, 2, width);
    const float shown_width = tl::SystemText::metrics(layout).full_width;
    // The ellipsis is shown even when it is wider than the space, so a text cut completely proves
    // nothing about fitting and is left out.
    if (cut.start == 0 && cut.end == s.size()) continue;  // the ellipsis alone
    EXPECT_LE(shown_width, width + 0.5f) << s << " at " << width;
    // One grapheme more (and any white space before it).
    const std::vector<std::uint32_t> g = tl::graphemes(s);
    // The cut must start on a grapheme boundary. If it isn't found in the list, the cut has split
    // a character, and the next line fails.
    auto at = std::find(g.begin(), g.end(), cut.start);
    ASSERT_NE(at, g.end());
    if (at + 1 == g.end()) continue;  // all of it shown
    // Tells whether the grapheme that ends at the given boundary is white space. It reads the
    // entry before, so it must not be called with the first boundary.
    auto white = [&](auto it) { return tl::all_white_space(s.substr(*(it - 1), *it - *(it - 1))); };
    // White space before the ellipsis is dropped, so adding only a space would give the same
    // displayed text. For "ab cd" cut at 2, the end moves past the space at 3 to 4, and "ab c"
    // with the ellipsis is what must be too wide.
    auto more = at + 1;
    while (more + 1 != g.end() && white(more)) ++more;
    if (white(more)) continue;  // only white space left, which a cut drops
    const std::string longer = s.substr(0, *more) + "\u2026";
    quarl::runtime::text_layout::Request r;
    r.text = longer;
    r.input = &in;
    r.scale = 2;
    const float longer_width = tl::SystemText::metrics(text.layout(r)).full_width;
    // Uses the same half pixel of tolerance as the check above, so a text can't pass as both
    // fitting and too short.
    EXPECT_GT(longer_width, width + 0.5f) << s << " at " << width;
  }
}

// Odd input must still give a usable result: an empty text stays empty and gets no ellipsis, and a
// text of spaces trims down to the ellipsis alone.
TEST(TextTruncation, DegenerateInputsNeverFail) {
  FakeText fake(10);
  for (std::uint8_t mode : {0, 1, 2}) {
    Text empty("");
    empty.input.elide_mode = mode;
    const auto [layout, cut] = Ops::truncated(fake, empty.input, 1, 0);
    EXPECT_EQ(shown(layout), "") << int(mode);
    EXPECT_EQ(cut, (Elision{0, 0})) << int(mode);
    Text spaces("     ");
    spaces.input.elide_mode = mode;
    const auto trimmed = Ops::truncated(fake, spaces.input, 1, 25);
    EXPECT_EQ(shown(trimmed.first), "\u2026") << int(mode);
  }
  Text t("aa bb");
  t.input.wrap = true;
  // A limit of one line and one far above the number of lines both have to work with a negative
  // width. The bound of 5 is the length of the text, so the cut can't start beyond it.
  for (std::uint32_t max_lines : {1u, 1000u}) {
    quarl::runtime::text_layout::Request r;
    r.text = t.input.text;
    r.input = &t.input;
    r.wrap_width = -5;
    const FakeText::Layout full = fake.layout(r);
    const auto [layout, cut] =
        Ops::clamped(fake, t.input, full, max_lines, 1, -5, tl::Align::Start);
    EXPECT_TRUE(layout) << max_lines;
    EXPECT_LE(cut.start, 5u);
  }
}

// --- Clamping ---

TEST(TextClamp, KeepsMaxLinesWithTheEllipsisAfterWhatFits) {
  // Five graphemes fit on a line of 55 px and one on a line of 15 px. The start is the byte where
  // the hidden part begins; the cut then runs to the end of the text.
  struct Case {
    const char* name;
    const char* text;
    float width;
    const char* displayed;
    std::uint32_t start;
  } cases[] = {
      {"five lines to two", "aa bb cc dd ee ff gg hh ii jj", 55, "aa bb cc d\u2026", 10},
      {"text of line three fills line two", "xx yy aa bbbbbbbb", 55, "xx yy aa b\u2026", 10},
      {"nothing of line two fits: after line one, its space dropped", "a bcdefgh c d e", 15,
       "a\u2026", 1},
  };
  for (const Case& c : cases) {
    FakeText fake(10);
    Text t(c.text);
    t.input.wrap = true;
    t.input.max_lines = 2;
    quarl::runtime::text_layout::Request r;
    r.text = t.input.text;
    r.input = &t.input;
    r.wrap_width = c.width;
    // Clamping works from the complete wrapped layout, since only that shows where the last
    // permitted line begins. So the text is laid out in full first and shortened afterwards.
    const FakeText::Layout full = fake.layout(r);
    ASSERT_TRUE(Ops::needs_clamp(full, 2, c.width)) << c.name;
    // In the second case, line two holds only "aa" in the full layout because the long word moves
    // down. The clamped text may break that word, so "aa b" and the ellipsis fill the line, and
    // the cut starts at 10.
    const auto [layout, cut] = Ops::clamped(fake, t.input, full, 2, 1, c.width, tl::Align::Start);
    EXPECT_EQ(shown(layout), c.displayed) << c.name;
    EXPECT_EQ(cut, (Elision{c.start, static_cast<std::uint32_t>(t.input.text.size())})) << c.name;
    // The ellipsis is added after the cut, so the shortened text is counted again: it must not
    // have wrapped onto a third line.
    EXPECT_LE(FakeText::line_count(layout), 2u) << c.name;
  }
}

TEST(TextRelayout, LaysOutElidesOrClampsOnlyWhatDoesNotFit) {
  struct Case {
    const char* name;
    const char* text;
    bool elide;
    std::uint32_t max_lines;
    float width;
    const char* displayed;
    bool elided;
  } cases[] = {
      {"an elided text that fits keeps its layout", "abcde", true, 0, 50, "abcde", false},
      {"an elided text that does not fit is cut", "abcdefg", true, 0, 50, "abcd\u2026", true},
      {"exactly max lines that fit stay unclamped", "aa bb", false, 2, 25, "aa bb", false},
      {"one line more is clamped", "aa bb cc", false, 2, 25, "aa b\u2026", true},
      {"a negative width lays out at 0", "ab", true, 0, -30, "\u2026", true},
  };
  for (const Case& c : cases) {
    FakeText fake(10);
    Text t(c.text);
    t.input.elide = c.elide;
    t.input.wrap = c.max_lines > 0;
    t.input.max_lines = c.max_lines;
    // The 8 added here are taken off again as two insets of 4, so the text gets the width in the
    // table. For -30 the content width is negative and is treated as 0, which leaves only the
    // ellipsis.
    const rl::LaidText<FakeText> laid =
        rl::lay_out_text_in_place(fake, t.input, c.width + 8, 4, 4, 1);
    EXPECT_EQ(shown(laid.layout), c.displayed) << c.name;
    // The elision is present only if something was cut. Code that maps decorations relies on this
    // to tell whether offsets need shifting at all.
    EXPECT_EQ(laid.elision.has_value(), c.elided) << c.name;
  }
}

// Lays the same node out twice, since a result kept on a node can go stale: the second pass has to
// replace the layout and also remove the elision left by the first.
TEST(TextRelayout, ANodeKeepsItsLayoutAndElision) {
  quarl::text::TextSystem system{{}, {"Inter", "monospace"}};
  tl::SystemText text(system);
  quarl::runtime::types::Node node;
  quarl::el::text_spec::TextSpec spec("A sentence far too long for its box");
  spec.elide = true;
  node.text.emplace(std::move(spec));
  node.rect = {0, 0, 70, 20};
  node.padding = {5, 0, 5, 0};
  rl::lay_out_text_in_place(text, node, 2);
  ASSERT_TRUE(node.text_layout);
  ASSERT_TRUE(node.elision.has_value());
  EXPECT_TRUE(node.text_layout->text().ends_with("\u2026"));
  // The box is 70 wide with 5 of padding on both sides, which leaves 60 pt, or 120 px at scale 2.
  EXPECT_LE(tl::SystemText::metrics(node.text_layout).full_width, 60 * 2 + 0.5f);
  // Wide enough: the whole text, no elision any more.
  node.rect.w = 2000;
  rl::lay_out_text_in_place(text, node, 2);
  EXPECT_FALSE(node.elision.has_value());
  EXPECT_EQ(node.text_layout->text(), "A sentence far too long for its box");
  // A node without text is left alone.
  quarl::runtime::types::Node plain;
  rl::lay_out_text(text, plain, 100, 2);
  EXPECT_FALSE(plain.text_layout);
}

// A text that grows as the start of a longer run can show part of the run's layout instead of
// being laid out again at each step. The layout then holds all of "abcd", so the caller has to
// consult from_run and draw only the prefix.
TEST(TextRelayout, AGrowingPrefixOfARunKeepsTheRunsLayout) {
  FakeText fake(10);
  Text t("ab");
  const auto run = quarl::Rc<const std::string>::make("abcd");
  t.input.run = run;
  t.input.run_offset = 2;
  rl::LaidText<FakeText> laid = rl::lay_out_text(fake, t.input, 100, 1);
  EXPECT_TRUE(laid.from_run);
  EXPECT_EQ(shown(laid.layout), "abcd");
  // The offset equals the length of the run, so there is no grapheme whose position could end the
  // prefix, and the text gets a layout of its own.
  t.input.run_offset = 4;  // the end: no grapheme starts there
  laid = rl::lay_out_text(fake, t.input, 100, 1);
  EXPECT_FALSE(laid.from_run);
  EXPECT_EQ(shown(laid.layout), "ab");
}

// Alignment within the layout matters only for wrapped text; an unwrapped line starts at the left
// and is moved as a whole later. Justification wins over the alignment, but again only when the
// text wraps.
TEST(TextRelayout, AlignmentCodes) {
  struct Case {
    bool wrap, justify;
    tl::Align align;
    tl::Align code;
  };
  using A = tl::Align;
  const Case cases[] = {
      {false, false, A::Start, A::Start},  {false, false, A::Centre, A::Start},
      {false, false, A::End, A::Start},    {true, false, A::Start, A::Start},
      {true, false, A::Centre, A::Centre}, {true, false, A::End, A::End},
      {true, true, A::End, A::Justified},  {false, true, A::End, A::Start},
  };
  for (const Case& c : cases) {
    TextInput in;
    in.wrap = c.wrap;
    in.justify = c.justify;
    in.align = c.align;
    EXPECT_EQ(tl::alignment_code(in), c.code) << c.wrap << c.justify << int(c.align);
  }
}

// --- Decorations of an elided text ---

TEST(ElisionRemap, SevenCasesAndWhichDecorationsKeepEmptyRanges) {
  // The ellipsis takes 3 bytes, so it ends at 10 + 3 = 13, and whatever followed the cut moves by
  // 13 - 20 = -7. For example, 5..25 becomes 5..18.
  const Elision cut{10, 20};  // E = 13, d = -7
  struct Case {
    const char* name;
    std::uint32_t a, b, x, y;
  } cases[] = {
      {"ends before the cut", 2, 10, 2, 10},
      {"starts after the cut", 20, 25, 13, 18},
      {"spans the whole cut", 5, 25, 5, 18},
      {"runs into the cut", 5, 15, 5, 13},
      {"from the cut start into it", 10, 15, 13, 13},
      {"starts inside the cut", 15, 25, 13, 18},
      {"inside the cut", 12, 18, 13, 13},
  };
  std::vector<quarl::text::span::Span> spans;
  std::vector<quarl::text::decorations::StrikeRange> strikes;
  for (const Case& c : cases) {
    // A start or end inside the cut moves to 13, behind the ellipsis. A start exactly at 10 counts
    // as inside, while an end at 10 still belongs to the visible text before it.
    EXPECT_EQ(cut.map(c.a, c.b), std::pair(c.x, c.y)) << c.name;
    quarl::text::span::Span s;
    s.start = c.a;
    s.end = c.b;
    spans.push_back(s);
    strikes.push_back({c.a, c.b, std::nullopt});
  }
  // Spans keep all seven, including the two that became empty at 13, so their number stays the
  // same. Strikes drop those two, which leaves five.
  EXPECT_EQ(cut.spans(spans).size(), 7u);
  const auto kept = cut.strikes(strikes);
  ASSERT_EQ(kept.size(), 5u);
  for (const auto& s : kept) EXPECT_LT(s.start, s.end);
  // A range already empty before the cut is dropped too, except as a span.
  quarl::text::decorations::RingRange empty_ring{{}, 3, 3, 1};
  EXPECT_TRUE(cut.rings({&empty_ring, 1}).empty());
  quarl::text::span::TextHighlight inside;
  inside.start = 12;
  inside.end = 18;
  EXPECT_TRUE(cut.highlights({&inside, 1}).empty());
}

// The two modes differ only for ends that fall inside the cut. A selection widens to take in the
// ellipsis, from 10 to 13, while a link shrinks away from it, ending at 10 or starting at 13.
TEST(ElisionRemap, SelectionsCoverTheEllipsisAndLinksLeaveItOut) {
  const Elision cut{10, 20};
  struct Case {
    std::uint32_t a, b;
    std::pair<std::uint32_t, std::uint32_t> selection, link;
  } cases[] = {
      {5, 15, {5, 13}, {5, 10}},     // ends inside
      {15, 25, {10, 18}, {13, 18}},  // starts inside
      {12, 18, {10, 13}, {13, 10}},  // inside: a link shows nothing
      {2, 8, {2, 8}, {2, 8}},       {22, 24, {15, 17}, {15, 17}},
  };
  for (const Case& c : cases) {
    // A range wholly inside the cut gives the link 13..10. The start lies past the end, and that
    // reversed range is how nothing to show is expressed.
    EXPECT_EQ(cut.display_range(c.a, c.b, RangeMode::Selection), c.selection) << c.a << "-" << c.b;
    EXPECT_EQ(cut.display_range(c.a, c.b, RangeMode::Link), c.link) << c.a << "-" << c.b;
  }
}

// --- Carets ---

TEST(CaretIndex, ConcealedCompositionAndPlainCarets) {
  // The caret is stored as a byte offset in the edited text, but it is drawn in the displayed one,
  // which may have bullets or a composition in it. The expected column is the offset in the
  // displayed text.
  struct Case {
    const char* name;
    const char* text;
    bool secure;
    bool fixed_twelve;
    std::uint32_t caret;
    std::optional<std::pair<const char*, std::optional<std::pair<std::uint32_t, std::uint32_t>>>>
        composition;
    std::uint32_t expected;
  } cases[] = {
      {"plain", "hello", false, false, 3, std::nullopt, 3},
      {"past the end", "hello", false, false, 9, std::nullopt, 5},
      {"three bytes per bullet", "h\u00e9llo", true, false, 3, std::nullopt, 6},
      {"twelve bullets give 36", "hi", true, true, 1, std::nullopt, 36},
      {"twelve bullets of nothing", "", true, true, 0, std::nullopt, 0},
      {"composition without cursor", "abcd", false, false, 2, std::pair("xyz", std::nullopt), 5},
      {"composition with cursor", "abcd", false, false, 2, std::pair("xyz", std::pair(0u, 1u)), 3},
  };
  for (const Case& c : cases) {
    quarl::edit::TextEdit edit(c.text);
    edit.secure = c.secure;
    // A concealed text in this line mode is displayed as twelve bullets whatever its length, so
    // the caret stands at their end, 12 x 3 = 36, and gives away nothing about the length.
    if (c.fixed_twelve) edit.line_mode = quarl::edit::model::LineMode::Multi;
    edit.caret = edit.anchor = c.caret;
    if (c.composition) {
      edit.preedit = quarl::edit::Composition{quarl::SecretString(c.composition->first),
                                              c.composition->second};
    }
    const std::string displayed = edit.display().text;
    EXPECT_EQ(tl::caret_index(edit, displayed), c.expected) << c.name;
  }
}

// --- Text extent ---

TEST(TextExtent, AlignsUnwrappedTextAndRoundsTheLineBox) {
  FakeText fake(10);
  Text t("abcd", 8);  // 80 px at scale 2 = 40 pt; line 20 px = 10 pt
  quarl::runtime::text_layout::Request r;
  r.text = t.input.text;
  r.input = &t.input;
  r.scale = 2;
  const FakeText::Layout l = fake.layout(r);
  // Left, top, right and bottom. From a box at 10, 20 that is 100 wide, they leave 14 to 104
  // across, with the text starting at 22 down.
  const tl::Insets insets{4, 2, 6, 2};
  struct Case {
    tl::Align align;
    float x, origin_x;
  } cases[] = {{tl::Align::Start, 14, 14},  // inner box 14..104, text 40 pt
               {tl::Align::Centre, 39, 39},
               {tl::Align::End, 64, 64}};
  for (const Case& c : cases) {
    t.input.align = c.align;
    const tl::Extent e = tl::text_extent<FakeText>(insets, t.input, l, 10, 20, 100, 50, 2);
    // The text is 40 pt wide in a content box of 90, so 50 pt are left over: none, half or all of
    // it goes before the text, giving 14, 39 and 64.
    EXPECT_EQ(e.x, c.x) << int(c.align);
    EXPECT_EQ(e.origin_x, c.origin_x) << int(c.align);
    EXPECT_EQ(e.y, 22);
    EXPECT_EQ(e.w, 40);
    EXPECT_EQ(e.h, 10);
  }
  // A fractional line box: rounded up, or to 1/64 pixel.
  Text fine("ab", 6.92f);
  r.text = fine.input.text;
  r.input = &fine.input;
  const FakeText::Layout fl = fake.layout(r);
  // 17.3 px again: 18 px or 9 pt when rounded up, and 8.6484375 pt with fine heights. This has to
  // agree with the measured height, or the text would sit off its own box.
  EXPECT_EQ(tl::text_extent<FakeText>({}, fine.input, fl, 0, 0, 100, 50, 2).h, 9.0f);
  fine.input.fine_height = true;
  EXPECT_EQ(tl::text_extent<FakeText>({}, fine.input, fl, 0, 0, 100, 50, 2).h, 8.6484375f);
  // Never taller than the element's content box.
  EXPECT_EQ(tl::text_extent<FakeText>(insets, t.input, l, 10, 20, 100, 8, 2).h, 4.0f);
}

// --- Single-line scroll ---

TEST(SingleLineScroll, FollowsTheCaretWithinBoundsAndForgetsWhenUnfocused) {
  FakeText fake(10);
  quarl::edit::TextEdit edit("abcdefghijklmnopqrst");  // 20 graphemes, 200 px at scale 1
  edit.focused = true;
  Text t(edit.text.view());
  quarl::runtime::text_layout::Request r;
  r.text = t.input.text;
  r.input = &t.input;
  const FakeText::Layout l = fake.layout(r);
  const float cw = 2;  // round(1.5)
  struct Case {
    std::uint32_t caret;
    float saved;
    float expected;
  } cases[] = {
      {3, 0, 0},                // inside the view
      {12, 0, 120 - 100 + cw},  // right of the view: the caret stands cw before its edge
      {20, 0, 200 + cw - 100},  // never beyond the content width + cw - the view
      {2, 50, 20},              // never to the right of the caret
      {15, 60, 60},             // still visible: the saved offset stays
  };
  for (const Case& c : cases) {
    edit.caret = edit.anchor = c.caret;
    // The view is 100 px wide. Caret 12 stands at 120 px and needs an offset of 22; caret 20 at
    // the end stops at 102; caret 2 pulls a saved 50 back to 20. Caret 15 at 150 px lies within 60
    // to 160, so the saved 60 stays.
    EXPECT_EQ(tl::single_line_offset<FakeText>(edit, edit.text.view(), l, c.saved, 1, 100),
              c.expected)
        << c.caret;
  }
  quarl::runtime::PathMap<float> offsets;
  edit.caret = edit.anchor = 12;
  EXPECT_EQ(tl::single_line_scroll<FakeText>(offsets, "field", edit, edit.text.view(), 2, 200, l),
            0.0f);
  // An offset of 0 is stored as well, so an entry in the map means that the field has focus and
  // not that it is scrolled.
  EXPECT_EQ(offsets.count("field"), 1u);
  edit.focused = false;
  EXPECT_EQ(tl::single_line_scroll<FakeText>(offsets, "field", edit, edit.text.view(), 2, 200, l),
            0.0f);
  // Losing focus removes the entry, so the field shows its beginning again and the map doesn't
  // collect fields that are no longer edited.
  EXPECT_EQ(offsets.count("field"), 0u);
}

// --- White space ---

TEST(TextWhiteSpace, MatchesPropListForEveryCodePoint) {
  std::ifstream file("/usr/share/unicode/PropList.txt");
  if (!file) GTEST_SKIP() << "unicode-data is not installed";
  std::vector<bool> white(0x110000, false);
  std::string line;
  while (std::getline(file, line)) {
    if (line.find("; White_Space") == std::string::npos) continue;
    unsigned first = 0, last = 0;
    const std::size_t dots = line.find("..");
    first =
        static_cast<unsigned>(std::stoul(line.substr(0, line.find_first_of(" .;")), nullptr, 16));
    // The trailing remark on a line may also contain two dots, so they mark a range only when they
    // come before the semicolon. Otherwise the line names a single code point.
    last = dots != std::string::npos && dots < line.find(';')
               ? static_cast<unsigned>(std::stoul(line.substr(dots + 2), nullptr, 16))
               : first;
    for (unsigned c = first; c <= last; ++c) white[c] = true;
  }
  int mismatches = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form, so there is nothing to ask the
    // function about.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf8;
    oculet::text::append_utf8(utf8, c);
    // The counter goes up only on a mismatch, because the first condition is checked before it.
    // The first four are reported by code point and the rest only counted, which keeps the output
    // short if a whole range is wrong.
    if (tl::all_white_space(utf8) != white[c] && ++mismatches < 5)
      ADD_FAILURE() << std::hex << unsigned(c);
  }
  EXPECT_EQ(mismatches, 0);
  // An empty text counts as white space, since nothing in it says otherwise. A byte that isn't
  // valid UTF-8 does not, so broken text isn't trimmed away.
  EXPECT_TRUE(tl::all_white_space(""));
  EXPECT_FALSE(tl::all_white_space(" a"));
  EXPECT_FALSE(tl::all_white_space("\xff"));
}

// --- Relayout spans ---

quarl::runtime::types::Node node(std::optional<std::uint32_t> parent, bool reused) {
  quarl::runtime::types::Node n;
  n.parent = parent;
  n.reused = reused ? 1 : 0;
  return n;
}

TEST(RelayoutSpans, AReusedSubtreeIsOneSpanUnlessItHoldsAnInput) {
  // 0 root (not reused) > 1 box > 2 group > 3 row > {4 label, 5 field}; 6 footer (reused leaf)
  std::vector<quarl::runtime::types::Node> previous, now;
  // The parent of each node, by index. Children follow their parent directly in the list, which is
  // what lets a whole subtree be given as a start and a length: the row with its label and field
  // is 3 with length 3.
  const std::optional<std::uint32_t> parents[] = {std::nullopt, 0, 1, 2, 3, 3, 0};
  for (std::size_t i = 0; i < 7; ++i) {
    previous.push_back(node(parents[i], i != 0));
    now.push_back(node(parents[i], false));
  }
  std::vector<std::uint8_t> marks;
  std::vector<quarl::runtime::memo_reuse::MovedSpan> spans;
  auto starts_and_lengths = [&] {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const auto& s : spans) out.emplace_back(s.new_start, s.len);
    return out;
  };
  // Nodes 1 and 2 sit at depth 1 and 2 with a child after them: marked alone.
  rl::build_relayout_spans(previous, now, {}, marks, spans);
  EXPECT_EQ(starts_and_lengths(),
            (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {2, 1}, {3, 3}, {6, 1}}));
  const std::uint32_t field = 5;
  // An input must be laid out by itself, so no span may cover it together with others. Naming node
  // 5 splits the row's span into three single ones.
  rl::build_relayout_spans(previous, now, {&field, 1}, marks, spans);
  EXPECT_EQ(starts_and_lengths(), (std::vector<std::pair<std::size_t, std::size_t>>{
                                      {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));
  // The marks lie on the field and on every ancestor up to the root: 5, 3, 2, 1 and 0. The label
  // and the footer are on no such path and stay unmarked.
  EXPECT_EQ(marks, (std::vector<std::uint8_t>{1, 1, 1, 1, 0, 1, 0}));
}

// --- Releasing kept layouts ---

TEST(ReleaseKeptLayouts, ASmallEditSupersedesTheOldShapeAndAReplacementDoesNot) {
  // A slightly edited text is unlikely to return to its old form, so the old shape can be
  // released. After a complete replacement the old text may well come back, and its shape is left
  // to the cache.
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    bool superseded;
  } cases[] = {
      {"one character typed", "hello world", "hello world!", true},
      {"an unrelated replacement", "hello world", "goodbye", false},
      {"the same text", "hello", "hello", false},
  };
  for (const Case& c : cases) {
    FakeText fake;
    quarl_layout::store::LayoutStore store;
    auto text_node = [&](const char* s, std::uint64_t key) {
      quarl::runtime::types::Node n;
      // Both lists carry the same node id, and the store knows it too, so the two texts are seen
      // as one element before and after a change. With different ids there would be no edit to
      // judge.
      n.id = quarl_motion::props::NodeId{7};
      quarl::el::text_spec::TextSpec spec(s);
      spec.shape_cache = {1, 1.0f, key};
      n.text.emplace(std::move(spec));
      return n;
    };
    std::vector<quarl::runtime::types::Node> previous, now;
    previous.push_back(text_node(c.before, 100));
    // The key stands for the shaped text, so an unchanged text has to keep its key. Giving it a
    // new one would make it look like an edit.
    now.push_back(text_node(c.after, std::string_view(c.before) == c.after ? 100 : 200));
    store.begin_flatten();
    const auto synced =
        store.sync_node(quarl_motion::props::NodeId{7}, 0, {}, true, 1, false, 0, false);
    store.push_child(synced.slot);
    store.finish_flatten();
    rl::release_kept_layouts(previous, now, store, fake, {});
    EXPECT_EQ(fake.superseded.count(100), c.superseded ? 1u : 0u) << c.name;
  }
}

TEST(ReleaseKeptLayouts, SupersededLayoutsGoAtTheEndOfTheCommitUnlessUsedInIt) {
  FakeText fake;
  Text t("hello");
  quarl::runtime::text_layout::Request r;
  r.text = t.input.text;
  r.input = &t.input;
  const std::uint64_t shape = fake.key_of("hello", 1);
  fake.layout(r);
  // Closes the commit in which the layout was made. Without this, the layout would still count as
  // used when it is superseded, and the release further down would not happen.
  fake.end_commit();
  // A trial pass that supersedes nothing releases nothing.
  fake.end_commit();
  EXPECT_EQ(fake.layouts_of(shape), 1u);
  fake.supersede(shape);
  // Superseding only marks the shape; the release waits for the end of the commit, because another
  // element may still ask for the same shape before then.
  fake.end_commit();
  EXPECT_EQ(fake.layouts_of(shape), 0u);
  // Used in the ending commit: kept.
  fake.layout(r);
  fake.supersede(shape);
  fake.end_commit();
  EXPECT_EQ(fake.layouts_of(shape), 1u);
}

// Dropping a layout from the previous list lets go of a reference that the new list no longer
// needs. Three fates are told apart here: gone from the tree, reused as part of a span, and
// present again as a node of its own.
TEST(ReleaseKeptLayouts, ReusedSpansDropTheirLayoutsAndGoneNodesKeepThem) {
  quarl::text::TextSystem system{{}, {"Inter", "monospace"}};
  tl::SystemText text(system);
  Text t("x");
  quarl::runtime::text_layout::Request r;
  r.text = t.input.text;
  r.input = &t.input;
  quarl_layout::store::LayoutStore store;
  std::vector<quarl::runtime::types::Node> previous(4), now(1);
  for (std::size_t i = 0; i < previous.size(); ++i) {
    // Ids start at 1 while indices start at 0, so the node with id 4, the one that is still there,
    // is the entry at index 3.
    previous[i].id = quarl_motion::props::NodeId{i + 1};
    previous[i].text.emplace(quarl::el::text_spec::TextSpec("x"));
    previous[i].text_layout = text.layout(r);
  }
  // Only node 4's element is still there, as the new list's node 0.
  now[0].id = quarl_motion::props::NodeId{4};
  store.begin_flatten();
  store.push_child(
      store.sync_node(quarl_motion::props::NodeId{4}, 0, {}, true, 1, false, 0, false).slot);
  store.finish_flatten();
  const quarl::runtime::memo_reuse::MovedSpan reused{0, 1, 2, true, false};  // previous 1 and 2
  // Index 1 and 2 are released through the span and index 3 through its id, which the store still
  // knows. Index 0 is in neither, so its layout stays with the old node.
  rl::release_kept_layouts(previous, now, store, text, {&reused, 1});
  EXPECT_TRUE(previous[0].text_layout);   // gone: kept
  EXPECT_FALSE(previous[1].text_layout);  // reused
  EXPECT_FALSE(previous[2].text_layout);
  EXPECT_FALSE(previous[3].text_layout);  // still in the pass: released
}

}  // namespace
