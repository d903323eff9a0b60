// The text layout engine: shaping against hb-shape, break opportunities and grapheme clusters
// against Unicode's own test files, and line breaking, boxes, bidi, fallback, spacing and
// alignment by table.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include <unicode/uchar.h>

#include "common/process.h"
#include "common/text.h"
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

// A line break shapes to the face's space (its id as hb-shape gives it for " "), so it draws
// nothing where the face has no glyph of its own for it.
// Ranges pushed over and inside one another: each byte takes the defaults, then every range over
// it in the order pushed, the later winning what both set.
TEST(Shaping, OverlappingRangesStyleEachByteInPushOrder) {
  OneFont one(kDejaVu);
  Builder b(one.context, one.fonts, "abcdefgh", 1);
  b.push_default(Families{{{one.family, false}}});
  b.push_default(Size{20});
  b.push(Brush{1}, 0, 6);
  b.push(Weight{700}, 2, 8);
  b.push(Brush{2}, 4, 5);
  b.push(Weight{400}, 7, 8);
  b.push(Brush{3}, 1, 5);  // last, though it starts before the second brush
  const Layout layout = b.build();
  std::string seen;
  for (std::size_t at = 0; at < 8; ++at) {
    for (const engine::Run& run : layout.runs()) {
      if (run.start > at || at >= run.end) continue;
      const Style& style = layout.styles()[run.style];
      seen += std::to_string(style.brush) + (style.weight > 500 ? "B " : "n ");
    }
  }
  EXPECT_EQ(seen, "1n 3n 3B 3B 3B 1B 0B 0n ");
}

TEST(Shaping, LineBreaksAreShapedAsTheFacesSpace) {
  OneFont one(kDejaVu);
  const std::uint32_t space = hb_shape(kDejaVu, " ", "", "").at(0).id;
  for (const std::string text : {"a\nb", "a\r\nb", "a\u2028b", "a\n\nb"}) {
    const Layout layout = one.layout(text, 20);
    std::size_t breaks = 0;
    for (const engine::Run& run : layout.runs())
      for (const Glyph& g : run.glyphs) {
        const char c = text[g.cluster];
        if (c != 'a' && c != 'b') {
          EXPECT_EQ(g.id, space) << text;
          ++breaks;
        } else {
          EXPECT_NE(g.id, space) << text;
        }
      }
    EXPECT_GT(breaks, 0u) << text;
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

// Why a break opportunity differs from the test file's: the CSS rule (or ICU's own reading)
// that overrides UAX #14 there, or nothing.
enum class CssOverride {
  None,
  IcuNumbers,      // ICU keeps a hyphen-minus, comma or full stop with what follows it
  AfterSpace,      // CSS: a soft wrap opportunity after every space, before whatever follows
  AsciiPairs,      // the web's table between two printable ASCII characters
  NormalKana,      // line-break: normal (the web's auto) breaks before small kana
  EastAsianQuote,  // quotes between East Asian characters break (UAX #14 since Unicode 15.1)
  HebrewHyphen,    // a Hebrew letter's hyphen breaks before a Hebrew letter (since Unicode 15.1)
};

std::u32string break_code_points(std::string_view text) {
  std::u32string out;
  while (!text.empty()) out.push_back(oculet::text::next_char(text));
  return out;
}

int line_class_of(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK);
}

CssOverride css_override_at(const std::string& text, std::size_t at, bool icu_breaks) {
  const std::u32string before = break_code_points(std::string_view(text).substr(0, at));
  const std::u32string after = break_code_points(std::string_view(text).substr(at));
  if (before.empty() || after.empty()) return CssOverride::None;
  const char32_t a = after.front();
  // The character before, its marks (U+0308 in the test file) going with it.
  char32_t b = before.back();
  if (b == 0x0308 && before.size() > 1) b = before[before.size() - 2];
  const auto printable = [](char32_t c) { return c > ' ' && c < 0x7F; };
  if (b == ' ' && a > ' ') return CssOverride::AfterSpace;
  if (printable(b) && printable(a)) return CssOverride::AsciiPairs;
  if (line_class_of(a) == U_LB_CONDITIONAL_JAPANESE_STARTER ||
      line_class_of(b) == U_LB_CONDITIONAL_JAPANESE_STARTER)
    return CssOverride::NormalKana;
  if (line_class_of(a) == U_LB_QUOTATION || line_class_of(b) == U_LB_QUOTATION)
    return CssOverride::EastAsianQuote;
  if (before.size() > 1 && line_class_of(before[before.size() - 2]) == U_LB_HEBREW_LETTER &&
      line_class_of(a) == U_LB_HEBREW_LETTER)
    return CssOverride::HebrewHyphen;
  if (!icu_breaks) {
    // The character before, past any combining marks.
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
      if (*it == 0x0308) continue;
      if (*it == '-' || *it == ',' || *it == '.') return CssOverride::IcuNumbers;
      break;
    }
  } else if (a == '.') {
    return CssOverride::IcuNumbers;  // ICU breaks before a number that starts with a full stop
  }
  return CssOverride::None;
}

// Unicode's own rows hold wherever no CSS rule overrides them; the rows that differ are counted by
// the rule that overrides them.
TEST(Segmentation, PassesUnicodeLineBreakTestButWhereCssOverrides) {
  const auto cases = quarl_test::read_break_tests("/usr/share/unicode/auxiliary/LineBreakTest.txt");
  ASSERT_GT(cases.size(), 500u);
  std::map<CssOverride, int> rows;
  int failures = 0;
  for (const quarl_test::BreakCase& c : cases) {
    std::vector<std::size_t> want = c.breaks, got;
    if (!want.empty() && want.front() == 0) want.erase(want.begin());
    for (const auto& b : platform::icu::line_breaks(c.text)) got.push_back(b.offset);
    if (got == want) continue;
    std::vector<std::size_t> differ;
    std::set_symmetric_difference(got.begin(), got.end(), want.begin(), want.end(),
                                  std::back_inserter(differ));
    std::set<CssOverride> why;
    for (std::size_t at : differ)
      why.insert(css_override_at(c.text, at, std::binary_search(got.begin(), got.end(), at)));
    if (why.contains(CssOverride::None) && ++failures <= 10) ADD_FAILURE() << c.line;
    for (CssOverride rule : why) ++rows[rule];
  }
  EXPECT_EQ(failures, 0);
  // Rows of the test file that differ, by the rule that overrides them (a row may meet two).
  struct Listed {
    CssOverride rule;
    const char* css;
    int rows;
  };
  for (const Listed& l : {
           Listed{CssOverride::IcuNumbers, "ICU's numbers: - , . held to what follows", 6},
           Listed{CssOverride::AfterSpace, "a soft wrap opportunity after every space", 832},
           Listed{CssOverride::AsciiPairs, "the web's table of printable ASCII pairs", 54},
           Listed{CssOverride::NormalKana, "line-break: normal breaks around small kana", 89},
           Listed{CssOverride::HebrewHyphen, "a Hebrew hyphen before a Hebrew letter", 1},
       }) {
    EXPECT_EQ(rows[l.rule], l.rows) << l.css;
  }
}

// Break opportunities as CSS Text 3 gives them for line-break: auto, word-break: normal, over
// UAX #14 with the web's tailorings: "|" marks each one before the text's end.
TEST(Segmentation, CssLineBreakOpportunities) {
  struct Case {
    const char* name;
    std::string marked;
  };
  for (const Case& c : {
           Case{"slash before letters", "speed |100 |km/h |now"},
           Case{"colon before a backslash", "words. |C:\\Program |Files"},
           Case{"hyphen before digits after a digit", "call |123-|4567 |now"},
           Case{"minus sign before digits", "a |-12 |x-|1"},
           Case{"between two hyphens", "as |much-|-|really"},
           Case{"Hebrew maqaf and hyphen before a letter", "השפות |האפרו־|אסיאתיות |בית-|ספר |ב-1"},
           Case{"C++ between CJK", "我|们|使|用|C++编|写|代|码"},
           Case{"opening quote after CJK", "他|说：|“我|们|明|天|见。”"},
           Case{"closing quote before CJK", "“你|好”|汉|字 |我“a”他"},
           Case{"small kana under line-break: normal", "東|京|（と|う|き|ょ|う）|は|コ|ー|ヒ|ー"},
           Case{"after a space before a closing bracket or a mark", "a |) |b |\u0301c"},
           Case{"question mark before letters", "(a) |?|query |wait!?"},
           Case{"opening bracket after punctuation", "wait!|(now) |a.|[b]"},
           Case{"Thai by its dictionary", "วัน|นี้|อากาศ|ดี|มาก"},
       }) {
    std::string text;
    std::vector<std::size_t> want;
    for (char ch : c.marked) {
      if (ch == '|') {
        want.push_back(text.size());
      } else {
        text += ch;
      }
    }
    want.push_back(text.size());
    std::vector<std::size_t> got;
    for (const auto& b : platform::icu::line_breaks(text)) got.push_back(b.offset);
    EXPECT_EQ(got, want) << c.name << ": " << c.marked;
  }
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
           // Where the hyphen does not fit, a break between characters keeps clear of it.
           Case{
               "mmm\u00ADmmm", 3.2f, {"mm", "m\u00AD", "mmm"}, {R::Emergency, R::Regular, R::None}},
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
