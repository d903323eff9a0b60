// The text layout engine: shaping against hb-shape, break opportunities and grapheme clusters
// against Unicode's own test files, and line breaking, boxes, bidi, fallback, spacing and
// alignment by table.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <regex>

#include "common/process.h"
#include "quarl_test/break_tests.h"
#include "text/engine/layout.h"
#include "text/engine/settings.h"
#include "text/platform/icu.h"
#include "text/text_system.h"

namespace {

using namespace quarl::text;
using namespace quarl::text::engine;
using platform::tag;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct HbGlyph {
  std::uint32_t id, cluster;
  int dx, dy, advance;
  friend bool operator==(const HbGlyph&, const HbGlyph&) = default;
};

std::ostream& operator<<(std::ostream& out, const HbGlyph& g) {
  return out << g.id << "=" << g.cluster << "@" << g.dx << "," << g.dy << "+" << g.advance;
}

std::vector<HbGlyph> hb_shape(const std::string& font, const std::string& text,
                              const std::string& features, const std::string& variations) {
  auto result = oculet::process::Command("hb-shape")
                    .args({"--no-glyph-names", "--utf8-clusters", "--features=" + features,
                           "--variations=" + variations, font, text})
                    .output();
  EXPECT_TRUE(result && result->status.success());
  std::vector<HbGlyph> out;
  if (!result) return out;
  static const std::regex item(R"((\d+)=(\d+)(?:@(-?\d+),(-?\d+))?\+(-?\d+))");
  for (std::sregex_iterator it(result->out.begin(), result->out.end(), item), end; it != end;
       ++it) {
    const auto& m = *it;
    out.push_back({static_cast<std::uint32_t>(std::stoul(m[1])),
                   static_cast<std::uint32_t>(std::stoul(m[2])), m[3].matched ? std::stoi(m[3]) : 0,
                   m[4].matched ? std::stoi(m[4]) : 0, std::stoi(m[5])});
  }
  return out;
}

// A collection with one font file loaded.
struct OneFont {
  platform::Collection fonts;
  Context context;
  std::string family;
  explicit OneFont(const std::string& path) {
    auto ids = fonts.load_file(path);
    EXPECT_FALSE(ids.empty()) << path;
    if (!ids.empty()) family = *fonts.family_name(ids[0]);
  }
  Layout layout(const std::string& text, float size, std::vector<Feature> features = {},
                std::vector<Variation> variations = {}) {
    Builder b(context, fonts, text, 1.0f);
    b.push_default(Families{{{family, false}}});
    b.push_default(Size{size});
    b.push_default(Features{std::move(features)});
    b.push_default(engine::Variations{std::move(variations)});
    return b.build();
  }
};

TEST(Shaping, SingleFontRunsAgreeWithHbShape) {
  struct Case {
    std::string font, text, features, variations;
  };
  for (const Case& c : {
           Case{kDejaVu, "office affine fly", "", ""},
           Case{kDejaVu, "office affine fly", "liga=0", ""},
           Case{kDejaVu, "AV To Wa", "kern=0", ""},
           Case{"/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf", "Wave 123", "tnum",
                "wght=650"},
           Case{"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
                "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", "", ""},
       }) {
    OneFont one(c.font);
    // At a pixel size of units per em / 64 the engine's 26.6 advances are the font's units.
    auto data = platform::FontData::map_file(c.font);
    ASSERT_TRUE(data);
    const float px = platform::units_per_em({*data, 0}) / 64.0f;
    std::vector<Feature> features;
    if (!c.features.empty()) {
      const auto eq = c.features.find('=');
      features.push_back({tag(c.features.substr(0, 4)),
                          eq == std::string::npos
                              ? 1u
                              : static_cast<std::uint32_t>(std::stoul(c.features.substr(eq + 1)))});
    }
    std::vector<Variation> variations;
    if (!c.variations.empty())
      variations.push_back({tag(c.variations.substr(0, 4)), std::stof(c.variations.substr(5))});
    Layout layout = one.layout(c.text, px, features, variations);
    ASSERT_EQ(layout.runs().size(), 1u) << c.text;
    std::vector<HbGlyph> ours;
    for (const Glyph& g : layout.runs()[0].glyphs) {
      ours.push_back({g.id, g.cluster, static_cast<int>(g.x_offset * 64),
                      static_cast<int>(g.y_offset * 64), static_cast<int>(g.advance * 64)});
    }
    EXPECT_EQ(ours, hb_shape(c.font, c.text, c.features, c.variations))
        << c.text << " " << c.features;
  }
}

// Unicode's test files: "× 0023 ÷ 0020 × 0308 ÷" and so on, breaks marked ÷. `tailored` tells a
// disagreement that the implementation makes on purpose.
void unicode_break_test(const char* file, auto boundaries, std::size_t skip_first, auto tailored) {
  const std::vector<quarl_test::BreakCase> cases = quarl_test::read_break_tests(file);
  ASSERT_FALSE(cases.empty()) << file;
  int failures = 0;
  for (const quarl_test::BreakCase& c : cases) {
    std::vector<std::size_t> want = c.breaks;
    if (skip_first && !want.empty() && want.front() == 0) want.erase(want.begin());
    const std::vector<std::size_t> got = boundaries(c.text);
    if (got != want && !tailored(c.text, got, want) && ++failures <= 10) {
      ADD_FAILURE() << file << ": " << c.line;
    }
  }
  EXPECT_GT(cases.size(), 500u);
  EXPECT_EQ(failures, 0);
}

// ICU keeps a hyphen-minus, comma or full stop with what follows it (its number rule and the
// hyphen-before-letter rule of later Unicode versions); the test file breaks there. Those are
// the only disagreements allowed.
bool icu_tailoring(const std::string& text, const std::vector<std::size_t>& got,
                   const std::vector<std::size_t>& want) {
  std::vector<std::size_t> differ;
  std::set_symmetric_difference(got.begin(), got.end(), want.begin(), want.end(),
                                std::back_inserter(differ));
  return std::all_of(differ.begin(), differ.end(), [&](std::size_t at) {
    if (std::find(want.begin(), want.end(), at) == want.end()) {
      // ICU breaks before a number that starts with a full stop instead.
      return at < text.size() && text[at] == '.';
    }
    if (at == 0) return false;
    // The character before the break, past any combining marks.
    std::size_t i = at;
    while (i > 0) {
      --i;
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if ((c & 0xC0) == 0x80) continue;
      if (c == '-' || c == ',' || c == '.') return true;
      if (text.compare(i, 2, "\xCC\x88") == 0) continue;  // U+0308
      return false;
    }
    return false;
  });
}

TEST(Segmentation, PassesUnicodeLineBreakTest) {
  unicode_break_test(
      "/usr/share/unicode/auxiliary/LineBreakTest.txt",
      [](const std::string& t) {
        std::vector<std::size_t> out;
        for (const auto& b : platform::icu::line_breaks(t)) out.push_back(b.offset);
        return out;
      },
      1, icu_tailoring);
}

TEST(Segmentation, PassesUnicodeGraphemeBreakTest) {
  unicode_break_test(
      "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt",
      [](const std::string& t) {
        auto b = platform::icu::grapheme_boundaries(t);
        b.erase(b.begin());  // the start
        return b;
      },
      1, [](const auto&, const auto&, const auto&) { return false; });
}

TEST(Settings, FeatureAndVariationLists) {
  using F = std::vector<Feature>;
  using V = std::vector<Variation>;
  EXPECT_EQ(parse_features("normal"), F{});
  EXPECT_EQ(parse_features(""), F{});
  EXPECT_EQ(parse_features("\"liga\" 0, 'tnum', \"ss01\" on, \"cv01\" 3, \"kern\" off"),
            (F{{tag("liga"), 0},
               {tag("tnum"), 1},
               {tag("ss01"), 1},
               {tag("cv01"), 3},
               {tag("kern"), 0}}));
  EXPECT_EQ(parse_features("\"trak\" 0"), (F{{tag("trak"), 0}}));
  for (const char* bad :
       {"liga", "\"lig\" 1", "\"liga\" -1", "\"liga\" 1,", "\"liga\" 1 2", "\"liga\" x"}) {
    EXPECT_EQ(parse_features(bad), F{}) << bad;
  }
  EXPECT_EQ(parse_variations("\"wght\" 650, 'opsz' 12.5"),
            (V{{tag("wght"), 650}, {tag("opsz"), 12.5f}}));
  EXPECT_EQ(parse_variations("NORMAL"), V{});
  for (const char* bad : {"\"wght\"", "wght 600", "\"wght\" 6x", "\"wght\" 600,"}) {
    EXPECT_EQ(parse_variations(bad), V{}) << bad;
  }
}

std::vector<std::string> line_texts(const Layout& layout) {
  std::vector<std::string> out;
  for (const Line& line : layout.lines())
    out.emplace_back(layout.text().substr(line.start, line.end - line.start));
  return out;
}

TEST(Breaking, LinesAndReasons) {
  OneFont one(kDejaVu);
  Layout probe = one.layout("m", 20);
  const float m = probe.runs()[0].advance;  // one "m"
  struct Case {
    std::string text;
    float max;  // in widths of "m"
    std::vector<std::string> lines;
    std::vector<BreakReason> reasons;
  };
  using R = BreakReason;
  for (const Case& c : {
           Case{"mm mm mm", 5.5f, {"mm mm ", "mm"}, {R::Regular, R::None}},
           Case{"mm mm mm", 100, {"mm mm mm"}, {R::None}},
           Case{"mm\nmm", 100, {"mm\n", "mm"}, {R::Explicit, R::None}},
           Case{"mmmmmm", 2.5f, {"mm", "mm", "mm"}, {R::Emergency, R::Emergency, R::None}},
           Case{"mm   ", 2, {"mm   "}, {R::None}},  // trailing spaces hang
           Case{"", 10, {""}, {R::None}},
       }) {
    Layout layout = one.layout(c.text, 20);
    layout.break_all_lines(c.max * m);
    EXPECT_EQ(line_texts(layout), c.lines) << c.text;
    std::vector<R> reasons;
    for (const Line& line : layout.lines()) reasons.push_back(line.reason);
    EXPECT_EQ(reasons, c.reasons) << c.text;
  }
  Layout spaces = one.layout("mm   ", 20);
  spaces.break_all_lines(std::nullopt);
  EXPECT_FLOAT_EQ(spaces.lines()[0].advance, 2 * m);
  EXPECT_GT(spaces.lines()[0].trailing_whitespace, 0);
}

// Long texts break in time near their length: a 60,000-character word, a paragraph of 25,000
// characters on one line and wrapped. Breaking is greedy, so every line of a long text but its last
// is the line the same text's first 3,000 bytes break into.
TEST(Breaking, LongTextsBreakAsTheirPrefixesDo) {
  OneFont one(kDejaVu);
  std::string words;
  for (int i = 0; words.size() < 25'000; ++i) words += (i % 7 == 0 ? "mmmmmmmmmm " : "mm m ");
  struct Case {
    std::string text;
    std::optional<float> max;
  };
  for (const Case& c :
       {Case{std::string(60'000, 'm'), 300.0f}, Case{words, std::nullopt}, Case{words, 300.0f}}) {
    Layout whole = one.layout(c.text, 20);
    whole.break_all_lines(c.max);
    Layout prefix = one.layout(c.text.substr(0, 3'000), 20);
    prefix.break_all_lines(c.max);
    const auto& lines = whole.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().end, c.text.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].start, i ? lines[i - 1].end : 0) << i;
      EXPECT_LE(lines[i].advance, c.max.value_or(INFINITY)) << i;
    }
    const std::vector<std::string> prefix_texts = line_texts(prefix);
    const std::vector<std::string> whole_texts = line_texts(whole);
    for (std::size_t i = 0; i + 1 < prefix_texts.size(); ++i) {
      EXPECT_EQ(whole_texts[i], prefix_texts[i]) << i;
      EXPECT_EQ(lines[i].reason, prefix.lines()[i].reason) << i;
      EXPECT_FLOAT_EQ(lines[i].advance, prefix.lines()[i].advance) << i;
    }
  }
}

TEST(Breaking, OneLineAtATimeWithOffsetsAndBoxes) {
  OneFont one(kDejaVu);
  const float m = one.layout("m", 20).runs()[0].advance;
  Builder b(one.context, one.fonts, "mm mm mm", 1);
  b.push_default(Families{{{one.family, false}}});
  b.push_default(Size{20});
  b.push_inline_box({(1ull << 62) | 0, 3, 10});
  b.push_inline_box({(1ull << 62) | 1, 5, 4});
  Layout layout = b.build();
  Layout::Breaker breaker(layout);
  EXPECT_EQ(breaker.next(2.5f * m, 7), BreakReason::Regular);
  EXPECT_EQ(breaker.next(100 * m, 0), BreakReason::None);
  EXPECT_FALSE(breaker.next(100 * m));
  breaker.finish();
  ASSERT_EQ(layout.lines().size(), 2u);
  const Line& second = layout.lines()[1];
  EXPECT_FLOAT_EQ(layout.lines()[0].start_offset, 7);
  EXPECT_FLOAT_EQ(second.advance, 4 * m + 14 + layout.runs()[0].glyphs[2].advance);
  std::vector<std::uint64_t> boxes;
  for (const LineItem& item : second.items) {
    if (item.box != Cluster::kNone) boxes.push_back(layout.boxes()[item.box].id & 1);
  }
  EXPECT_EQ(boxes, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_GT(second.top, 0);
  EXPECT_GT(second.baseline, second.top);
  // A deep copy re-breaks alone.
  Layout copy = layout;
  copy.break_all_lines(std::nullopt);
  EXPECT_EQ(copy.lines().size(), 1u);
  EXPECT_EQ(layout.lines().size(), 2u);
}

TEST(Breaking, BidiFallbackSpacingAndAlignment) {
  TextSystem system({}, {"Inter", "monospace"});
  const std::string text = "abc \u05E9\u05DC\u05D5\u05DD def \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35";
  system.scan_scripts(text);
  Context context;
  Builder b(context, system.collection(), text, 2);
  b.push_default(Families{{{"Inter", false}}});
  b.push_default(Size{10});
  b.push(LetterSpacing{1}, 0, 3);
  b.push(Brush{3}, 0, 3);
  Layout layout = b.build();
  std::vector<std::string> fonts;
  for (const engine::Run& run : layout.runs())
    fonts.push_back(platform::face_info(run.font)->family);
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), "Noto Sans Hebrew"), fonts.end());
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), "Noto Sans Thai"), fonts.end());
  EXPECT_EQ(fonts.front(), "Inter");
  // Letter spacing: 1 pt at scale 2 after each of the three clusters of "abc".
  const engine::Run& abc = layout.runs()[0];
  EXPECT_EQ(layout.styles()[abc.style].brush, 3);
  Builder unspaced_builder(context, system.collection(), "abc", 2);
  unspaced_builder.push_default(Families{{{"Inter", false}}});
  unspaced_builder.push_default(Size{10});
  const float unspaced = unspaced_builder.build().runs()[0].advance;
  EXPECT_FLOAT_EQ(abc.advance, unspaced + 3 * 2);
  layout.break_all_lines(std::nullopt);
  ASSERT_EQ(layout.lines().size(), 1u);
  // Visual order: the Hebrew item sits between the Latin ones with an odd level.
  std::vector<std::uint8_t> levels;
  for (const LineItem& item : layout.lines()[0].items)
    levels.push_back(layout.runs()[item.run].level);
  EXPECT_NE(std::find(levels.begin(), levels.end(), 1), levels.end());
  const Line& line = layout.lines()[0];
  EXPECT_GT(line.ascent, 0);
  EXPECT_GT(line.descent, 0);
  const RunMetrics& metrics = layout.runs()[0].metrics;
  EXPECT_GT(metrics.cap_height, 0);
  EXPECT_GT(metrics.strikeout_size, 0);
  EXPECT_FLOAT_EQ(metrics.line_height, 1.25f * 20);
  struct Case {
    Align align;
    float offset;
  };
  for (auto [align, offset] :
       {Case{Align::Start, 0}, Case{Align::Center, 50}, Case{Align::End, 100}}) {
    layout.align(line.advance + 100, align);
    EXPECT_FLOAT_EQ(layout.lines()[0].offset, offset);
  }
}

}  // namespace
