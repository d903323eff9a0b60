// One wrapped paragraph of a megabyte without line feeds, laid out near a caret and where a
// scroller shows it: its lines are broken ahead as the whole layout breaks them, only the lines
// around the caret and the band are shaped, and those are the whole layout's, glyph for glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "text/engine/cursor.h"
#include "text/engine/layout.h"
#include "text/platform/icu.h"
#include "text/text_system.h"

namespace text_paragraph_window_test {

using namespace quarl::text;
using quarl::Rc;

constexpr float kWrap = 900;

// Words of many lengths with what the web breaks after (hyphens, question marks), brackets,
// numbers, letters beyond ASCII and soft hyphens (or, `ascii`, plain words in their place); now
// and then a word longer than a line.
std::string one_paragraph(std::size_t bytes, bool ascii = false) {
  const std::string_view words =
      "lorem ipsum dolor sit amet, consectetur elit? sed-do eiusmod tempor incididunt ut labore "
      "et caf\u00e9 na\u00efve (quis) 1,234 magna aliqua. co\u00adop\u00aderation well-12 "
      "r\u00e9sum\u00e9";
  std::vector<std::string_view> list;
  for (std::size_t at = 0; at < words.size();) {
    const std::size_t end = std::min(words.find(' ', at), words.size());
    const std::string_view word = words.substr(at, end - at);
    const bool plain = std::all_of(word.begin(), word.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    list.push_back(plain || !ascii ? word : "plain");
    at = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    if (i % 4001 == 2000) {
      out += std::string(170, 'x') + "yz ";
      continue;
    }
    out += list[(i * 7 + i / 13) % list.size()];
    out += i % 17 == 3 ? "  " : " ";
  }
  return out;
}

struct ParagraphWindow : ::testing::Test {
  static void SetUpTestSuite() {
    text_ = std::make_unique<std::string>(one_paragraph(std::size_t{1} << 20));
    whole_system_ = std::make_unique<TextSystem>(std::span<const std::span<const std::uint8_t>>{},
                                                 families::Pair{"Inter", "DejaVu Sans Mono"});
    whole_ = std::make_unique<Rc<engine::Layout>>(in(*whole_system_, *text_, std::nullopt));
    system_ = std::make_unique<TextSystem>(std::span<const std::span<const std::uint8_t>>{},
                                           families::Pair{"Inter", "DejaVu Sans Mono"});
  }
  static void TearDownTestSuite() {
    system_.reset();
    whole_.reset();
    whole_system_.reset();
    text_.reset();
  }

  // 13-point text at scale 2, wrapped at 900 pixels.
  static Rc<engine::Layout> in(TextSystem& system, const std::string& text,
                               std::optional<std::size_t> near,
                               std::optional<std::pair<std::size_t, std::size_t>> shown = {}) {
    quarl::tok::Font font;
    font.size = 13;
    return system.layout_keyed(
        {.text = text, .font = font, .scale = 2, .max_width = kWrap, .near = near, .shown = shown});
  }
  Rc<engine::Layout> at(std::optional<std::size_t> near,
                        std::optional<std::pair<std::size_t, std::size_t>> shown = {}) {
    return in(*system_, *text_, near, shown);
  }
  static const std::string& text() { return *text_; }
  static const engine::Layout& whole() { return **whole_; }

  // One for the windows, which break the paragraph ahead once.
  static inline std::unique_ptr<TextSystem> system_;
  static inline std::unique_ptr<std::string> text_;
  static inline std::unique_ptr<TextSystem> whole_system_;
  static inline std::unique_ptr<Rc<engine::Layout>> whole_;
};

// A line as drawn: its bytes, top and baseline, and each glyph's id, byte and pen position.
struct DrawnLine {
  std::size_t start, end;
  float top, baseline, advance;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, float>> glyphs;
  friend bool operator==(const DrawnLine&, const DrawnLine&) = default;
};
DrawnLine drawn(const engine::Layout& l, std::size_t i) {
  const engine::Line& line = l.lines()[i];
  DrawnLine out{line.start, line.end, line.top, line.baseline, line.advance, {}};
  for (const engine::LineItem& item : line.items) {
    if (item.run == engine::Cluster::kNone || item.hyphen) continue;
    const engine::Run& run = l.runs()[item.run];
    float pen = line.offset + item.x;
    for (std::size_t c = item.cluster_begin; c < item.cluster_end; ++c) {
      const engine::Cluster& cl = l.clusters()[c];
      for (std::uint32_t g = cl.glyph_begin; g < cl.glyph_end; ++g) {
        out.glyphs.emplace_back(run.glyphs[g].id, run.glyphs[g].cluster,
                                pen + run.glyphs[g].x_offset);
        pen += run.glyphs[g].advance;
      }
      if (cl.glyph_begin == cl.glyph_end) pen += cl.advance;
    }
  }
  return out;
}

// The lines of `l` that start in its shaped bytes, by their start.
std::map<std::size_t, DrawnLine> shaped_lines(const engine::Layout& l) {
  std::map<std::size_t, DrawnLine> out;
  for (std::size_t i = 0; i < l.lines().size(); ++i) {
    const engine::Line& line = l.lines()[i];
    if (line.end > line.start && l.shapes(line.start, line.end))
      out.emplace(line.start, drawn(l, i));
  }
  return out;
}

// The whole layout's line starting at `start`.
std::size_t whole_line(std::size_t start) {
  const auto& lines = ParagraphWindow::whole().lines();
  const auto it =
      std::lower_bound(lines.begin(), lines.end(), start,
                       [](const engine::Line& l, std::size_t s) { return l.start < s; });
  return static_cast<std::size_t>(it - lines.begin());
}

TEST_F(ParagraphWindow, LinesAtTheStartTheMiddleAndTheEndAreTheWholeLayouts) {
  const std::size_t n = text().size();
  ASSERT_EQ(text().find('\n'), std::string::npos);
  EXPECT_GT(whole().lines().size(), 10000u);
  for (const std::size_t near : {std::size_t{0}, n / 2, n}) {
    SCOPED_TRACE(near);
    const Rc<engine::Layout> l = at(near);
    ASSERT_EQ(l->text(), text());
    ASSERT_EQ(l->shaped().size(), 1u);
    const auto [from, to] = l->shaped().front();
    EXPECT_LE(from, near);
    EXPECT_GE(to, std::min(near + 1, n));
    EXPECT_LT(to - from, std::size_t{1} << 16);
    EXPECT_LT(l->clusters().size(), whole().clusters().size() / 10);
    std::size_t glyphs = 0;
    for (const engine::Run& run : l->runs()) glyphs += run.glyphs.size();
    EXPECT_LT(glyphs, (to - from) + 64);
    // Every line breaks where the whole layout's does, and stands where it does.
    ASSERT_EQ(l->lines().size(), whole().lines().size());
    for (std::size_t i = 0; i < l->lines().size(); ++i) {
      const engine::Line &a = l->lines()[i], &b = whole().lines()[i];
      ASSERT_EQ(std::tuple(a.start, a.end, a.reason), std::tuple(b.start, b.end, b.reason)) << i;
      ASSERT_NEAR(a.top, b.top, 0.05) << i;
    }
    EXPECT_NEAR(l->height(), whole().height(), 0.05);
    // The lines shaped are drawn as the whole layout draws them.
    const auto shaped = shaped_lines(*l);
    EXPECT_GT(shaped.size(), 20u);
    for (const auto& [start, line] : shaped) {
      DrawnLine w = drawn(whole(), whole_line(start));
      ASSERT_FALSE(line.glyphs.empty()) << start;
      ASSERT_EQ(std::tuple(line.start, line.end, line.advance, line.glyphs),
                std::tuple(w.start, w.end, w.advance, w.glyphs))
          << start;
    }
  }
}

// A band scrolled through the paragraph in steps, the caret left at its start: a line once
// shaped keeps its bytes, place and glyphs in every later layout that shapes it.
TEST_F(ParagraphWindow, ScrollingTheBandNeverMovesALineSeen) {
  const std::size_t n = text().size();
  std::map<std::size_t, DrawnLine> seen;
  std::size_t shown_lines = 0;
  for (std::size_t from = n / 3; from < n / 3 + 16000; from += 4000) {
    const Rc<engine::Layout> l = at(0, std::pair(from, from + 2500));
    ASSERT_TRUE(l->shapes(from, from + 2500)) << from;
    ASSERT_FALSE(l->shapes(n / 2, n / 2 + 1)) << from;
    for (const auto& [start, line] : shaped_lines(*l)) {
      const auto [it, fresh] = seen.emplace(start, line);
      ASSERT_EQ(it->second, line) << start;
      if (start >= from && start < from + 2500) {
        ++shown_lines;
        DrawnLine w = drawn(whole(), whole_line(start));
        ASSERT_EQ(std::tuple(line.start, line.end, line.glyphs),
                  std::tuple(w.start, w.end, w.glyphs))
            << start;
        ASSERT_NEAR(line.top, w.top, 0.05) << start;
      }
    }
  }
  EXPECT_GT(shown_lines, 50u);
}

TEST_F(ParagraphWindow, CaretStepsSelectionAndHitsInsideTheWindowAreTheWholeLayouts) {
  const std::size_t near = text().size() / 2;
  const Rc<engine::Layout> l = at(near);
  const auto [from, to] = l->shaped().front();
  auto caret_at = [](const engine::Layout& layout, std::size_t byte) {
    return engine::caret_rect(layout, {byte, engine::Affinity::Downstream}, 1);
  };
  std::size_t checked = 0;
  for (std::size_t b = from; b + 200 < to; b += 97) {
    while ((static_cast<unsigned char>(text()[b]) & 0xC0) == 0x80) ++b;
    const engine::Rect r = caret_at(*l, b), w = caret_at(whole(), b);
    ASSERT_DOUBLE_EQ(r.x0, w.x0) << b;
    ASSERT_NEAR(r.y0, w.y0, 0.05) << b;
    // A step down a line, and a click a little right of the caret, land on the same byte.
    const double below = r.y1 + 4, right = r.x0 + 9;
    ASSERT_EQ(engine::hit(*l, r.x0, below), engine::hit(whole(), w.x0, w.y1 + 4)) << b;
    ASSERT_EQ(engine::hit(*l, right, (r.y0 + r.y1) / 2),
              engine::hit(whole(), right, (w.y0 + w.y1) / 2))
        << b;
    ++checked;
  }
  EXPECT_GT(checked, 100u);
  const auto selected = engine::selection(*l, near - 700, near + 900);
  const auto whole_selected = engine::selection(whole(), near - 700, near + 900);
  ASSERT_EQ(selected.size(), whole_selected.size());
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const engine::Rect &a = selected[i].first, &b = whole_selected[i].first;
    EXPECT_DOUBLE_EQ(a.x0, b.x0) << i;
    EXPECT_DOUBLE_EQ(a.x1, b.x1) << i;
    EXPECT_NEAR(a.y0, b.y0, 0.05) << i;
    EXPECT_EQ(selected[i].second, whole_selected[i].second) << i;
  }
}

// Under the window's size a paragraph is laid out exactly as without a caret; up to four
// windows' size it is shaped whole around the caret, as before.
TEST(ParagraphWhole, ShorterParagraphsAreLaidOutAsBefore) {
  TextSystem system{{}, {"Inter", "DejaVu Sans Mono"}};
  const std::string short_one = one_paragraph(engine::kWindowFrom - 500);
  EXPECT_TRUE(Rc<engine::Layout>::ptr_eq(ParagraphWindow::in(system, short_one, 10),
                                         ParagraphWindow::in(system, short_one, {})));
  const std::string longer = one_paragraph(engine::kWindowFrom * 2);
  const Rc<engine::Layout> l = ParagraphWindow::in(system, longer, longer.size() / 2);
  ASSERT_EQ(l->shaped().size(), 1u);
  EXPECT_EQ(l->shaped().front(), std::pair(std::size_t{0}, longer.size()));
}

// A paragraph with words in bold and in italic here and there: each piece is shaped in its own
// styles, and the lines are the whole layout's.
TEST(ParagraphWhole, OneInSeveralStylesIsWindowedOnTheWholeLayoutsLines) {
  const std::string text = one_paragraph(engine::kWindowFrom * 4 + 8192);
  std::vector<span::Span> spans;
  for (std::uint32_t at = 1000; at + 40 < text.size(); at += 3000) {
    spans.push_back({.weight = 700.0f, .start = at, .end = at + 30});
    spans.push_back({.start = at + 1000, .end = at + 1020, .italic = true});
  }
  auto laid = [&](TextSystem& system, std::optional<std::size_t> near) {
    quarl::tok::Font font;
    font.size = 13;
    return system.layout_keyed(
        {.text = text, .font = font, .scale = 2, .max_width = kWrap, .spans = spans, .near = near});
  };
  TextSystem system{{}, {"Inter", "DejaVu Sans Mono"}};
  const Rc<engine::Layout> whole = laid(system, std::nullopt), l = laid(system, text.size() / 2);
  ASSERT_EQ(l->shaped().size(), 1u);
  EXPECT_LT(l->shaped().front().second - l->shaped().front().first, text.size() / 4);
  ASSERT_EQ(l->lines().size(), whole->lines().size());
  for (std::size_t i = 0; i < l->lines().size(); ++i) {
    const engine::Line &a = l->lines()[i], &b = whole->lines()[i];
    ASSERT_EQ(std::tuple(a.start, a.end, a.reason), std::tuple(b.start, b.end, b.reason)) << i;
    ASSERT_NEAR(a.top, b.top, 0.05) << i;
  }
}

// A long paragraph with words in another size cannot be broken ahead, so it is laid out whole
// near its caret: that layout is made once, and a caret anywhere else in it finds it.
TEST(ParagraphWhole, OneLaidOutWholeIsMadeOnceForEveryCaret) {
  const std::string text = one_paragraph(engine::kWindowFrom * 4 + 8192);
  std::vector<span::Span> spans;
  for (std::uint32_t at = 1000; at + 40 < text.size(); at += 2000)
    spans.push_back({.size = 20.0f, .start = at, .end = at + 30});
  TextSystem system{{}, {"Inter", "DejaVu Sans Mono"}};
  auto laid = [&](std::optional<std::size_t> near) {
    quarl::tok::Font font;
    font.size = 13;
    return system.layout_keyed(
        {.text = text, .font = font, .scale = 2, .max_width = kWrap, .spans = spans, .near = near});
  };
  const Rc<engine::Layout> first = laid(text.size() / 2);
  ASSERT_TRUE(first->shaped().empty()) << "laid out in windows";
  const std::uint32_t full = system.full_layouts();
  for (const std::size_t near : {text.size() / 2 + 16384, std::size_t{0}, text.size()}) {
    EXPECT_TRUE(Rc<engine::Layout>::ptr_eq(laid(near), first)) << near;
    EXPECT_EQ(system.full_layouts(), full) << near;
  }
}

// An edit in a long paragraph keeps the lines it left, before it and after it: the layout is
// the one a text system that never saw the paragraph makes.
TEST(ParagraphEdit, LaysOutAsAFreshTextSystem) {
  const std::string text = one_paragraph(engine::kWindowFrom * 4 + 4096, true);
  struct Row {
    const char* name;
    std::size_t at, erase;
    std::string insert;
  };
  const std::size_t mid = text.size() / 2;
  for (const Row& row :
       {Row{"a word typed", mid, 0, "x "}, Row{"a long word", mid, 1, std::string(300, 'w')},
        Row{"at the start", 0, 3, "Q"}}) {
    SCOPED_TRACE(row.name);
    TextSystem system{{}, {"Inter", "DejaVu Sans Mono"}};
    ParagraphWindow::in(system, text, mid);
    std::string edited = text;
    edited.replace(std::min(row.at, edited.size()), row.erase, row.insert);
    const Rc<engine::Layout> kept = ParagraphWindow::in(system, edited, mid);
    TextSystem fresh{{}, {"Inter", "DejaVu Sans Mono"}};
    const Rc<engine::Layout> made = ParagraphWindow::in(fresh, edited, mid);
    ASSERT_FALSE(made->shaped().empty());
    auto lines_of = [](const engine::Layout& l) {
      std::vector<std::tuple<std::size_t, std::size_t, engine::BreakReason, float>> out;
      for (const engine::Line& line : l.lines())
        out.emplace_back(line.start, line.end, line.reason, line.advance);
      return out;
    };
    const auto a = lines_of(*kept), b = lines_of(*made);
    ASSERT_EQ(a.size(), b.size());
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin()).first;
    EXPECT_TRUE(differ == a.end()) << "from line " << differ - a.begin();
  }
}

// Printable ASCII breaks by the web's table alone: as it breaks where ICU reads the text.
TEST(ParagraphBreaks, PrintableAsciiBreaksAsWhenIcuReadsIt) {
  std::mt19937 random(7);
  const std::string alphabet = " -?!()[]{}<>.,:;'\"/\\|+=*%$#&~_0123456789abcXYZ";
  for (int round = 0; round < 400; ++round) {
    std::string s;
    const std::size_t length = 1 + random() % 24;
    for (std::size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
    // A letter beyond ASCII after the text sends it through ICU.
    std::vector<platform::icu::LineBreak> icu = platform::icu::line_breaks(s + "\u00e9");
    std::erase_if(icu, [&](const auto& b) { return b.offset >= s.size(); });
    std::vector<platform::icu::LineBreak> fast = platform::icu::line_breaks(s);
    ASSERT_EQ(fast.back(), (platform::icu::LineBreak{s.size(), false})) << s;
    fast.pop_back();
    ASSERT_EQ(fast, icu) << '"' << s << '"';
  }
}

}  // namespace text_paragraph_window_test
