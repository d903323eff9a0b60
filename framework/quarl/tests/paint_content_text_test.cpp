// Text painting over apps made with the element builders and the installed fonts: glyphs within
// their band and clip, placement and snapping, the caret, selections, spelling dots, placeholders,
// secure text, rich-text blocks and link looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "flight/text_flight.h"
#include "quarl_base/numeric.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/value.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "quarl_test/settled.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/links/link_fx.h"
#include "runtime/motion/tracks.h"
#include "runtime/paint/build.h"
#include "runtime/paint/paint_content.h"
#include "runtime/paint/paint_helpers.h"
#include "runtime/state/motion.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "spell/platform.h"
#include "text/cursor.h"
#include "text/engine/layout.h"
#include "text/glyph_cache.h"
#include "text/text_system.h"
#include "tokens/font.h"

namespace paint_content_text_test {

using quarl::color::Color;
using quarl::el::El;
using quarl::render::Instance;
using quarl::runtime::ViewContext;
using quarl::runtime::paint_content::ContentParams;
namespace kind = quarl::render::kind;

// A window of the view, settled: frames run until nothing animates, then one more build.
struct Screen : quarl_test::Settled {
  explicit Screen(std::function<El()> view, float width = 300, float height = 200, float scale = 2)
      : Settled(std::move(view), width, height, scale) {}
  // The node's content painted alone with the build's parameters, changed by `adjust`.
  std::vector<Instance> paint(std::string_view key,
                              const std::function<void(ContentParams&)>& adjust = {},
                              std::vector<std::array<std::uint32_t, 3>> selection = {}) {
    // The default parameters repeat the place the build gave the node: its drawn box in points,
    // times the window's scale.
    const std::uint32_t i = index(key);
    const auto& b = quarl_test::drive::paint(rt()).drawn_boxes[i];
    const float s = quarl_test::drive::layout(rt()).scale;
    ContentParams c;
    c.drawn_box = {b.x * s, b.y * s, (b.x + b.w) * s, (b.y + b.h) * s};
    // Copied before `adjust` runs, so a test that moves the drawn box leaves this one where it was
    // unless it changes it too.
    c.rounded_box = c.drawn_box;
    c.size = {b.w, b.h};
    c.clip = quarl::render::kUnclipped;
    // Runs last, so it can override anything set above.
    if (adjust) adjust(c);
    // Records of earlier paints are dropped, so the result holds this node's alone.
    quarl_test::drive::forget_instances(rt());
    std::uint64_t glyphs = 0;
    // Each entry of the selection holds a node index and the start and end of the range in that
    // node's text; an empty list selects nothing.
    quarl::runtime::paint_node_content(rt(), i, c, selection, glyphs);
    return quarl_test::drive::paint(rt()).instances;
  }
};

template <class... E>
El column(E&&... children) {
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  ((c = std::move(c).child(std::forward<E>(children))), ...);
  return c;
}

quarl::tok::Font font(float size = 13) {
  quarl::tok::Font f;
  f.size = size;
  return f;
}

// White text in the 13-point font that `field` uses too, so expected fills can be written as plain
// white.
El label(std::string key, std::string text) {
  return quarl::el::text(text).key(key).font(font()).color({1, 1, 1, 1});
}

// The fill a record should have for a colour. Tests compare it exactly, which works because it
// goes through the same premultiplication as the painter.
quarl::render::Vec4 pm(Color c, float opacity = 1) {
  return quarl::render::blend::premul(c, true, opacity);
}

// The number of glyph records to expect from a text, since a space draws none. It counts bytes, so
// it suits plain ASCII text where each letter gives one glyph.
std::size_t non_space(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return c != ' '; }));
}

bool whole(float v) { return v == std::round(v); }

TEST(PaintContentText, GlyphsOfATextAreDrawnAndCounted) {
  const std::string text = "Hello quiet world";
  Screen s([&] { return column(label("t", text)); });
  const std::vector<Instance> glyphs = s.of(kind::kGlyph);
  EXPECT_EQ(glyphs.size(), non_space(text));
  EXPECT_EQ(quarl_test::drive::paint(s.rt()).glyphs_drawn, non_space(text));
  const auto& b = quarl_test::drive::paint(s.rt()).drawn_boxes[s.index("t")];
  for (const Instance& g : glyphs) {
    // A glyph's raster may stick out a little past the text's box, hence the 2 pixels of slack on
    // either side.
    EXPECT_GE(g.rect.x, b.x * 2 - 2);
    EXPECT_LE(g.rect.x + g.rect.z, (b.x + b.w) * 2 + 2);
    EXPECT_EQ(g.fill, pm({1, 1, 1, 1}));
  }
}

// A text of ten thousand lines is pulled up behind a small clipped view. Both the number of
// records and the glyph counter must depend on what the view shows, not on the length of the text.
TEST(PaintContentText, OnlyTheLinesOfTheBandAreEmittedAndOnlyGlyphsInTheClipCounted) {
  std::string text;
  for (int k = 0; k < 10000; ++k) text += "line " + std::to_string(k) + "\n";
  // Drops the last newline, which would otherwise add an empty line.
  text.pop_back();
  Screen s([&] {
    El inner = label("long", text);
    // Ten thousand lines of 13-point text are taller than 60000 points, so the view ends up inside
    // the text, with lines cut off both above and below it.
    inner.style_mut().set_margin_top(-60000);
    return column(El().key("view").size(200, 100).clip_rounded(0).child(std::move(inner)));
  });
  const std::vector<Instance> glyphs = s.of(kind::kGlyph);
  // Checked first, because an empty list would meet the limit below as well. A line here has at
  // most 8 glyphs, so a dozen lines stay under 100 records.
  ASSERT_FALSE(glyphs.empty());
  // Two lines of margin each way: a handful of lines, not ten thousand.
  EXPECT_LT(glyphs.size(), 200u);
  const auto& v = quarl_test::drive::paint(s.rt()).drawn_boxes[s.index("view")];
  std::uint64_t inside = 0;
  // Counts records that overlap or touch the view. All of them must, and the window's own counter
  // must agree with the number of records.
  for (const Instance& g : glyphs) {
    if (g.rect.x + g.rect.z >= v.x * 2 && g.rect.x <= (v.x + v.w) * 2 &&
        g.rect.y + g.rect.w >= v.y * 2 && g.rect.y <= (v.y + v.h) * 2)
      ++inside;
  }
  EXPECT_EQ(inside, glyphs.size());
  EXPECT_EQ(quarl_test::drive::paint(s.rt()).glyphs_drawn, glyphs.size());
}

// The underline of a span covering the text, which decorations place at the exact position.
std::optional<Instance> underline(const std::vector<Instance>& records) {
  // An underline is a rectangle with square corners. A selection's highlight is a rectangle too,
  // but its corners are rounded, so it is passed over.
  for (const Instance& r : records) {
    if (r.is(kind::kRect) && r.radii.x == 0) return r;
  }
  return std::nullopt;
}

// A text with one red underline over all its bytes. The underline serves as a probe: it shows
// where the text was placed without the uneven edges of the glyphs.
El underlined(const std::string& key, const std::string& text, quarl::text::Align align,
              bool wrap) {
  El e = quarl::el::text(text).key(key).font(font()).align(align);
  if (wrap) e = std::move(e).wrap();
  quarl::text::span::Span span;
  span.start = 0;
  span.end = static_cast<std::uint32_t>(text.size());
  span.underline = Color{1, 0, 0, 1};
  e.text_mut()->make_mut().spans.push_back(span);
  return e;
}

// The same text is painted at several left edges, and the underline has to follow the exact edge
// although the text's origin is snapped.
TEST(PaintContentText, SnappingMovesGlyphsToWholePixelsAndKeepsDecorationsExact) {
  Screen s([] { return column(underlined("t", "Snap", quarl::text::Align::Start, false)); });
  struct Case {
    float left;
    float underline_shift;  // from the underline at x = 10
  };
  // Moves the box to `left` and keeps its width, so nothing but the origin differs between two
  // calls.
  const auto at = [&](float left, bool snap) {
    return underline(s.paint("t", [&](ContentParams& c) {
      const float w = c.drawn_box.right - c.drawn_box.left;
      c.drawn_box.left = left;
      c.drawn_box.right = left + w;
      c.snap = snap;
    }));
  };
  // Shifts are measured from the underline at a whole pixel, which cancels any offset of the
  // underline within the text.
  const std::optional<Instance> base = at(10, true);
  ASSERT_TRUE(base);
  // The origin goes to the nearest whole pixel and the fraction is added back to decorations.
  for (const Case& c :
       {Case{10.3f, 0.3f}, Case{10.01f, 0.0f}, Case{10.0f, 0.0f}, Case{10.6f, 0.6f}}) {
    const std::optional<Instance> u = at(c.left, true);
    ASSERT_TRUE(u) << c.left;
    EXPECT_NEAR(u->rect.x - base->rect.x, c.underline_shift, 1e-4f) << c.left;
  }
}

// The box is widened beyond the text, so that alignment has room to show, and the highlight of a
// full selection tells where the line starts.
TEST(PaintContentText, AlignedTextStartsWhereItsRoundedWidthIsPlaced) {
  Screen s([] {
    using quarl::text::Align;
    return column(underlined("start", "Middle", Align::Start, false),
                  underlined("centre", "Middle", Align::Center, false),
                  underlined("end", "Middle", Align::End, false),
                  underlined("wrapped", "Middle", Align::Center, true));
  });
  // The highlight of the whole text selected starts where its line starts, unrounded.
  const auto start_of = [&](std::string_view key) {
    // Selects all six bytes of the text in a box 100 pixels wide, finds the highlight by its fill,
    // and returns its distance from the node's left edge.
    const std::uint32_t i = s.index(key);
    const std::vector<Instance> records = s.paint(
        key, [](ContentParams& c) { c.drawn_box.right = c.drawn_box.left + 100; }, {{i, 0, 6}});
    const auto h = std::ranges::find_if(records, [](const Instance& r) {
      return r.fill == pm({1, 1, 1, 0.2f});
    });
    // This check does not stop the function, so the return below must not read a highlight that
    // was not found; it gives 0 instead.
    EXPECT_NE(h, records.end()) << key;
    return h == records.end() ? 0.0f
                              : h->rect.x - quarl_test::drive::paint(s.rt()).drawn_boxes[i].x * 2;
  };
  // The width is rounded up before the text is placed. A width of 71.3, for instance, counts as
  // 72, so centred text starts at 14 and end-aligned text at 28.
  const float w =
      std::ceil(quarl_test::drive::layout(s.rt()).nodes[s.index("centre")].text_layout->width());
  EXPECT_FLOAT_EQ(start_of("start"), 0);
  EXPECT_FLOAT_EQ(start_of("centre"), (100 - w) / 2);
  EXPECT_FLOAT_EQ(start_of("end"), 100 - w);
  // Wrapped text is placed by its own layout.
  const quarl::text::engine::Layout& wrapped =
      *quarl_test::drive::layout(s.rt()).nodes[s.index("wrapped")].text_layout;
  EXPECT_FLOAT_EQ(
      start_of("wrapped"),
      static_cast<float>(quarl::text::cursor::range_boxes(wrapped, 0, 6, false)[0].first.x0));
}

// A dot is 3 units wide and the next starts 4 units on, so n + 1 dots take 4n + 3 units. What is
// left of the range is split evenly between its two ends.
TEST(PaintContentText, SpellingDotsAreCentredOnTheirRange) {
  struct Case {
    float left, right, unit;
    std::size_t dots;
    float first;
  };
  // In the first case the two dots take 8 + 6 = 14 of 20 pixels, so the first starts at 3. In the
  // third, a range 1 wide cannot hold a dot of 3, and the dot starts one pixel before it. In the
  // last, 7 dots take 27 of 30.5, which leaves 1.75 at each end.
  const Case cases[] = {
      {0, 20, 2, 2, 3},         // n = floor((20 - 6) / 8) = 1
      {5, 8, 1, 1, 5},          // exactly one dot's width
      {5, 6, 1, 1, 4},          // narrower than a dot: one, centred
      {0, 30.5f, 1, 7, 1.75f},  // n = 6: 24 + 3 of 30.5 used
  };
  for (const Case& c : cases) {
    std::vector<Instance> draw;
    quarl::runtime::paint_content::push_spelling_marker(
        draw, {1, 0, 0, 1}, quarl::render::kUnclipped, {}, c.left, c.right, 7, c.unit);
    ASSERT_EQ(draw.size(), c.dots) << c.right;
    EXPECT_FLOAT_EQ(draw[0].rect.x, c.first) << c.right;
    // The spacing holds along the whole row, and the radius is half the width, so the dots are
    // round.
    for (std::size_t k = 0; k < draw.size(); ++k) {
      EXPECT_FLOAT_EQ(draw[k].rect.x, c.first + 4 * c.unit * static_cast<float>(k));
      EXPECT_EQ(draw[k].rect.y, 7);
      EXPECT_EQ(draw[k].rect.z, 3 * c.unit);
      EXPECT_EQ(draw[k].radii.x, 1.5f * c.unit);
    }
  }
}

// The state of an input. The anchor and the caret are positions in the text, and when they are
// equal nothing is selected.
quarl::edit::TextEdit edit_of(std::string text, bool focused, std::uint32_t anchor,
                              std::uint32_t caret, bool secure = false) {
  quarl::edit::TextEdit e(text);
  e.focused = focused;
  e.secure = secure;
  e.anchor = anchor;
  e.caret = caret;
  return e;
}

// An input whose parts have distinct colours: green caret, half-transparent blue selection,
// half-transparent white placeholder. The tests find a part by its colour through `coloured`, so a
// new part needs a colour that none of the others has.
El field(std::string key, const quarl::edit::TextEdit& edit, bool spell = false) {
  El e = quarl::el::text_input(edit, font()).key(key).w(260);
  e.input_mut()->caret_color = {0, 1, 0, 1};
  e.input_mut()->selection_color = {0, 0, 1, 0.5f};
  e.input_mut()->placeholder = "Type here";
  e.input_mut()->placeholder_color = {1, 1, 1, 0.5f};
  e.input_mut()->spell_check = spell;
  return e;
}

// Keeps the records of exactly this colour, whatever their kind, in the order they were painted.
std::vector<Instance> coloured(const std::vector<Instance>& records, Color c) {
  std::vector<Instance> out;
  for (const Instance& r : records) {
    if (r.fill == pm(c)) out.push_back(r);
  }
  return out;
}

TEST(PaintContentText, TheCaretStandsOnWholePixelsInTheMiddleOfItsLine) {
  for (const float scale : {1.0f, 2.0f}) {
    // The spacer of 10.3 points puts the input at a fractional height, 20.6 pixels at scale 2, so
    // the input does not start on a whole pixel by chance.
    Screen s([] { return column(El().h(10.3f), field("f", edit_of("abc", true, 1, 1))); }, 300, 200,
             scale);
    const std::vector<Instance> carets =
        coloured(quarl_test::drive::paint(s.rt()).instances, {0, 1, 0, 1});
    ASSERT_EQ(carets.size(), 1u) << scale;
    const Instance& c = carets[0];
    EXPECT_TRUE(whole(c.rect.x)) << c.rect.x;
    // 1.5 points give 2 pixels at scale 1 and 3 at scale 2; the lower limit of 1 keeps the caret
    // visible at small scales.
    EXPECT_EQ(c.rect.z, std::max(std::round(1.5f * scale), 1.0f));
    // The line is 1.25 times 13 points tall; the caret its middle 80 %.
    const float line = 1.25f * 13 * scale;
    EXPECT_NEAR(c.rect.w, 0.8f * line, 0.5f * scale);
  }
}

TEST(PaintContentText, AnUnfocusedInputHasNoCaretAndShowsItsPlaceholderWhenEmpty) {
  Screen s([] {
    return column(field("empty", edit_of("", false, 0, 0)),
                  field("full", edit_of("abc", false, 0, 0)));
  });
  EXPECT_TRUE(coloured(quarl_test::drive::paint(s.rt()).instances, {0, 1, 0, 1}).empty());
  // Both inputs have a placeholder, but the glyphs in its colour make up just one, so the input
  // with text does not show its own.
  EXPECT_EQ(coloured(s.of(kind::kGlyph), {1, 1, 1, 0.5f}).size(), non_space("Type here"));
}

TEST(PaintContentText, AComposingInputShowsNoPlaceholderAndUnderlinesItsComposition) {
  quarl::edit::TextEdit e = edit_of("", true, 0, 0);
  // The text itself stays empty and the letters being composed are kept apart from it, so a
  // painter that looked at the text alone would still draw the placeholder.
  e.preedit = quarl::edit::Composition{quarl::SecretString("ka"), std::nullopt};
  Screen s([&] { return column(field("f", e)); });
  EXPECT_TRUE(coloured(s.of(kind::kGlyph), {1, 1, 1, 0.5f}).empty());
  // The caret is green, so the one white rectangle is the underline of the composition.
  const std::vector<Instance> lines = coloured(s.of(kind::kRect), {1, 1, 1, 1});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rect.w, 2);  // one point at scale 2
}

TEST(PaintContentText, AFocusedSelectionIsHighlightedBeneathTheGlyphs) {
  Screen s([] { return column(field("f", edit_of("select me", true, 0, 6))); });
  // Records are listed in painting order, so what comes earlier lies beneath what comes later.
  const std::vector<Instance>& all = quarl_test::drive::paint(s.rt()).instances;
  const auto highlight = std::ranges::find_if(all, [](const Instance& r) {
    return r.fill == pm({0, 0, 1, 0.5f});
  });
  ASSERT_NE(highlight, all.end());
  EXPECT_EQ(highlight->radii.x, 2 * 2);
  const auto glyph =
      std::ranges::find_if(all, [](const Instance& r) { return r.is(kind::kGlyph); });
  // Both are positions in the same list, so the comparison says that the highlight is painted
  // before the first glyph.
  EXPECT_LT(highlight, glyph);
}

TEST(PaintContentText, MisspelledWordsGetDotsUnlessTheCaretIsInThem) {
  // The speller is pointed at the test's own word list for the length of this test, so the result
  // does not depend on the dictionaries installed.
  quarl::spell::platform::use({OCULET_SOURCE_DIR "/framework/quarl/tests/spell", "words"});
  const Color red{1.0f, 0.0437f, 0.0296f, 1.0f};
  struct Case {
    std::string what;
    bool focused;
    std::uint32_t anchor, caret;
    bool secure;
    bool dots;
  };
  // The misspelt word covers bytes 4 to 8. A caret inside it or just after it hides the dots, as
  // the word may still be being typed. This holds for a focused input without a selection:
  // unfocused, a caret at 6 hides nothing, and selecting 4 to 8 keeps the dots. Secure text gets
  // none.
  const Case cases[] = {
      {"unfocused", false, 6, 6, false, true},
      {"caret in the word", true, 6, 6, false, false},
      {"caret just after it", true, 8, 8, false, false},
      {"caret elsewhere", true, 1, 1, false, true},
      {"a selection over it", true, 4, 8, false, true},
      {"secure", false, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    Screen s([&] {
      return column(
          field("f", edit_of("the qick fox", c.focused, c.anchor, c.caret, c.secure), true));
    });
    const std::vector<Instance> dots = coloured(quarl_test::drive::paint(s.rt()).instances, red);
    EXPECT_EQ(!dots.empty(), c.dots) << c.what;
    // Without dots there is no size or spacing to check.
    if (dots.empty()) continue;
    // Dots of 3 t every 4 t (t = 2 at scale 2), centred under the word.
    for (const Instance& d : dots) {
      EXPECT_EQ(d.rect.z, 6) << c.what;
      EXPECT_EQ(d.radii.x, 3) << c.what;
    }
    for (std::size_t k = 1; k < dots.size(); ++k)
      EXPECT_FLOAT_EQ(dots[k].rect.x - dots[k - 1].rect.x, 8) << c.what;
  }
  // Puts the usual speller back for the tests that follow. The loop has no fatal check, so this
  // line is reached even when a case fails; an ASSERT added above would skip it.
  quarl::spell::platform::use(quarl::spell::platform::Env::standard());
}

// The same word is shown in a secure and in a plain input. The plain one is the control: it shows
// that the search through the cache does find a text that was cached.
TEST(PaintContentText, SecureTextIsEmittedWithoutTheGlyphCache) {
  Screen s([] {
    return column(field("secret", edit_of("hunter2", true, 7, 7, true)),
                  field("plain", edit_of("hunter2", false, 0, 0)));
  });
  // Cache entries are keyed by the serial number of the layout they were made for, so a node's
  // layout tells whether its glyphs were kept.
  auto& cache = quarl_test::drive::layout(s.rt()).text->glyph_cache().entries;
  const auto cached = [&](std::string_view key) {
    const std::uint64_t serial =
        quarl_test::drive::layout(s.rt()).nodes[s.index(key)].text_layout->serial();
    return std::ranges::any_of(cache, [&](const auto& e) { return e.first.layout == serial; });
  };
  EXPECT_FALSE(cached("secret"));
  EXPECT_TRUE(cached("plain"));
  // The plain word has 7 glyphs, so more than 7 means that the secure input was drawn as well and
  // not merely left out of the cache.
  EXPECT_GT(quarl_test::drive::paint(s.rt()).glyphs_drawn, 7u);
}

// Concealed text must stay out of the cache as secure text does, here for a plain label and not an
// input.
TEST(PaintContentText, ConcealedTextIsEmittedWithoutTheGlyphCache) {
  Screen s([] {
    El e = label("c", "a secret");
    auto& spec = e.text_mut()->make_mut();
    spec.concealed = true;
    spec.conceal();
    return column(std::move(e));
  });
  const std::uint64_t serial =
      quarl_test::drive::layout(s.rt()).nodes[s.index("c")].text_layout->serial();
  EXPECT_FALSE(std::ranges::any_of(quarl_test::drive::layout(s.rt()).text->glyph_cache().entries,
                                   [&](const auto& e) { return e.first.layout == serial; }));
}

// Appended text fades in from its reveal's start: the factor eases out over the duration, text
// before the first entry is whole, and a word whose time has not come is not drawn.
TEST(PaintContentText, RevealedTextFadesInFromItsStart) {
  // Without spaces, glyph k is byte k, so the glyphs can be checked against the entry at byte 10
  // by their index.
  const std::string text = "0123456789abcdef";
  Screen s([&] { return column(label("t", text)); });
  const quarl::runtime::types::NodeId id = quarl_test::drive::layout(s.rt()).nodes[s.index("t")].id;
  // The entry's start is given on the node's own clock, so the cases count from that clock's
  // present time. A negative start has already passed.
  const double now = quarl_test::drive::motion(s.rt()).scene.store().node_time(id);
  struct Case {
    double start;  // of the entry at byte 10, from now
    float duration;
    std::size_t drawn;
    float later;  // the factor of the glyphs from byte 10 on
  };
  // Halfway through its duration the factor is 1 - 0.5 x 0.5 x 0.5 = 0.875. With a duration of
  // zero the text is whole as soon as its start has come and missing before it. An entry long past
  // stays at 1.
  for (const Case c : {Case{-0.25, 0.5f, 16, 0.875f}, Case{0.1, 0.5f, 10, 0}, Case{-0.1, 0, 16, 1},
                       Case{0.1, 0, 10, 0}, Case{-1, 0.5f, 16, 1}}) {
    quarl::runtime::types::RevealState reveal;
    // The whole text counts as revealed already, so the entry's start time alone decides what is
    // drawn.
    reveal.revealed = text.size();
    reveal.words = {{10, now + c.start}};
    reveal.fade_in = c.duration;
    quarl_test::drive::reveal_state(s.rt(), id.value, reveal);
    std::vector<Instance> glyphs;
    for (const Instance& r : s.paint("t"))
      if (r.is(kind::kGlyph)) glyphs.push_back(r);
    ASSERT_EQ(glyphs.size(), c.drawn) << c.start << " " << c.duration;
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
      // The ten glyphs before the entry have no start time and stay whole in every case.
      const float f = k < 10 ? 1 : c.later;
      EXPECT_NEAR(glyphs[k].fill.w, f, 1e-5f) << k << " " << c.start;
      // Fills are premultiplied, so the colour has to fade by the same factor as the alpha.
      EXPECT_NEAR(glyphs[k].fill.x, pm({1, 1, 1, 1}).x * f, 1e-5f) << k;
    }
  }
}

// A text that a flight lands on draws its decorations and its caret, but the flight draws its
// glyphs.
TEST(PaintContentText, ALandingFlightDrawsDecorationsAndCaretButNoGlyphs) {
  Screen s([] {
    return column(underlined("t", "Flight", quarl::text::Align::Start, false),
                  field("f", edit_of("abc", true, 1, 1)));
  });
  // Builds the window again and counts glyphs, underlines and carets, so the same three numbers
  // can be compared before and after the flights begin.
  const auto look = [&] {
    quarl::runtime::build(s.rt());
    return std::array<std::size_t, 3>{
        s.of(kind::kGlyph).size(),
        coloured(quarl_test::drive::paint(s.rt()).instances, {1, 0, 0, 1}).size(),
        coloured(quarl_test::drive::paint(s.rt()).instances, {0, 1, 0, 1}).size()};
  };
  const auto before = look();
  // Six letters of the label and three of the input.
  EXPECT_EQ(before[0], non_space("Flight") + 3);
  EXPECT_EQ(before[1], 1u);  // the underline
  EXPECT_EQ(before[2], 1u);  // the caret
  // Each node gets a flight that lands on it. The flights carry no glyphs of their own, so any
  // glyph counted afterwards would come from the nodes.
  for (const char* to : {"t", "f"}) {
    quarl_test::drive::text_flight(
        s.rt(), quarl::flight::TextFlight("elsewhere", to, quarl_motion::value::Rect{0, 0, 10, 10},
                                          quarl::render::Edges{},
                                          std::vector<quarl::render::Instance>{}, 1.0f, 0.0));
  }
  EXPECT_EQ(look(), (std::array<std::size_t, 3>{0, 1, 1}));
}

// Under a quarter-octave scale motion the text keeps its raster: every frame's glyphs come from
// the same glyph-cache entry and are mapped to the current scale, and the frame asks to settle.
TEST(PaintContentText, AQuarterOctaveScaleMotionReusesTheGlyphCache) {
  Screen s([] { return column(label("t", "Zoom me")); });
  // The cache is searched by the layout's serial number. It stays valid through the loop, because
  // the steps paint the node again without laying it out anew.
  const std::uint64_t serial =
      quarl_test::drive::layout(s.rt()).nodes[s.index("t")].text_layout->serial();
  // A reference and not a copy, so `entry` sees what the latest paint did to the cache.
  const auto& cache = quarl_test::drive::layout(s.rt()).text->glyph_cache().entries;
  const auto entry = [&]() -> const quarl::text::glyph_cache::Entry* {
    for (const auto& [key, e] : cache)
      if (key.layout == serial) return &e;
    return nullptr;
  };
  std::vector<Instance> first;
  // The address of the entry's glyph array after the first step. If it is unchanged later, the
  // entry was reused; one built again would be expected to bring a new array.
  const void* storage = nullptr;
  for (int k = 0; k <= 8; ++k) {
    const float scale = 1 + 0.01f * static_cast<float>(k);
    // Cleared at each step, so the check below sees the request of this paint and not an earlier
    // one.
    quarl_test::drive::scale_settle(s.rt(), false);
    std::vector<Instance> glyphs;
    for (const Instance& r : s.paint("t", [&](ContentParams& c) {
           c.scale = scale;
           c.scale_motion = 1;
           // The box grows from its top left corner by the same scale, as the node's drawn box
           // would in a real motion.
           c.drawn_box.right = c.drawn_box.left + (c.drawn_box.right - c.drawn_box.left) * scale;
           c.drawn_box.bottom = c.drawn_box.top + (c.drawn_box.bottom - c.drawn_box.top) * scale;
         }))
      if (r.is(kind::kGlyph)) glyphs.push_back(r);
    EXPECT_TRUE(quarl_test::drive::paint(s.rt()).scale_settle) << scale;
    const quarl::text::glyph_cache::Entry* e = entry();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->scale, 1) << scale;  // rasterised at 1 throughout
    // The first step, at scale 1, supplies the glyphs and the storage that the later steps are
    // compared with.
    if (k == 0) {
      first = glyphs;
      storage = e->glyphs.data();
      ASSERT_EQ(first.size(), non_space("Zoom me"));
      continue;
    }
    EXPECT_EQ(e->glyphs.data(), storage) << scale;  // the same entry, not built again
    ASSERT_EQ(glyphs.size(), first.size()) << scale;
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
      // The same atlas cells, sampled filtered once scaled.
      EXPECT_EQ(glyphs[g].uv.x, first[g].uv.x) << scale;
      EXPECT_EQ(glyphs[g].uv.y, first[g].uv.y) << scale;
      // The cell stays the same and the rectangle grows: a glyph 10 pixels wide at scale 1 is 10.5
      // wide at 1.05.
      EXPECT_NEAR(glyphs[g].rect.z, first[g].rect.z * scale, 1e-3f) << scale;
    }
  }
}

}  // namespace paint_content_text_test
