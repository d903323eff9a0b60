// Caret, hit testing and selection geometry of laid-out text with pills, list lines, hard and soft
// breaks and a right-to-left run; text decorations drawn from that geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "edit/model.h"
#include "fonts/fixture_fonts.h"
#include "text/cursor.h"
#include "text/engine/cursor.h"
#include "text/line_break.h"
#include "text/text_system.h"

namespace text_cursor_test {

using quarl::Rc;
using quarl::text::TextSystem;
namespace engine = quarl::text::engine;
namespace cursor = quarl::text::cursor;
using cursor::Affinity;
using cursor::Caret;
using cursor::Rect;
using quarl::text::span::PillChip;

PillChip pill(std::uint32_t start, std::uint32_t end) {
  PillChip p;
  p.start = start;
  p.end = end;
  return p;
}

struct Paragraph {
  std::string text;
  Rc<engine::Layout> layout;
  std::uint32_t at(const std::string& needle) const {
    return static_cast<std::uint32_t>(text.find(needle));
  }
};

// Pills (two of them adjacent), a Hebrew run, a soft wrap, a newline and an indented list line.
Paragraph mixed(TextSystem& system) {
  Paragraph p;
  p.text =
      "Plain words chip and tagtwo then \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D "
      "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D here\n"
      "list item that wraps onto another line\nlast";
  const std::vector<PillChip> pills = {pill(p.at("chip"), p.at("chip") + 4),
                                       pill(p.at("tag"), p.at("tag") + 3),
                                       pill(p.at("two"), p.at("two") + 3)};
  const std::vector<quarl::edit::model::Block> blocks = {{0, 0}, {1, 0}, {0, 0}};
  quarl::tok::Font font;
  font.size = 14;
  p.layout = system.layout_keyed({.text = p.text,
                                  .font = font,
                                  .scale = 1,
                                  .max_width = 260,
                                  .blocks = blocks,
                                  .pills = pills});
  return p;
}

double mid(const Rect& r) { return (r.y0 + r.y1) / 2; }

class Geometry : public ::testing::Test {
 protected:
  TextSystem system{{}, {"Inter", "monospace"}};
  Paragraph p = mixed(system);
  const engine::Layout& layout() const { return *p.layout; }
  const engine::Line& line_of(std::uint32_t byte) const {
    for (const auto& l : layout().lines()) {
      if (l.start <= byte && byte < l.end) return l;
    }
    return layout().lines().back();
  }
  // The x and width of pill k's leading or trailing box.
  std::pair<double, double> box(std::size_t k, bool trailing) const {
    const std::uint64_t id = quarl::text::line_break::pill_box_id(k, trailing);
    for (const auto& l : layout().lines()) {
      for (const auto& item : l.items) {
        if (item.box != engine::Cluster::kNone && layout().boxes()[item.box].id == id) {
          return {l.offset + item.x, item.advance};
        }
      }
    }
    ADD_FAILURE() << "no box";
    return {0, 0};
  }
};

TEST_F(Geometry, TheParagraphHasWhatTheCasesNeed) {
  const auto& lines = layout().lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(layout().boxes().size(), 6u);
  EXPECT_EQ(lines[0].reason, engine::BreakReason::Regular);
  EXPECT_GT(line_of(p.at("list")).start_offset, 0);
  EXPECT_GT(line_of(p.at("line\nlast")).start_offset, 0);  // the wrapped list line keeps its indent
  bool rtl = false;
  for (const auto& run : layout().runs()) rtl = rtl || (run.level & 1) != 0;
  EXPECT_TRUE(rtl);
}

TEST_F(Geometry, CaretsAtPills) {
  struct Case {
    const char* what;
    std::uint32_t byte;
    std::size_t pill;
    bool trailing;  // stands after the trailing box, else before the leading one
  };
  const Case cases[] = {
      {"pill start", p.at("chip"), 0, false},
      {"pill end", p.at("chip") + 4, 0, true},
      {"adjacent pills meet", p.at("two"), 1, true},
      {"second of adjacent pills ends", p.at("two") + 3, 2, true},
      {"first of adjacent pills starts", p.at("tag"), 1, false},
  };
  for (const auto& c : cases) {
    for (Affinity a : {Affinity::Downstream, Affinity::Upstream}) {
      const Rect r = cursor::cursor_geometry({c.byte, a}, layout(), 2);
      const auto [x, w] = box(c.pill, c.trailing);
      EXPECT_NEAR(r.x0, c.trailing ? x + w : x, 1e-3) << c.what;
      EXPECT_NEAR(r.x1 - r.x0, 2, 1e-6) << c.what;
    }
  }
  // Clicks inside a pill's boxes give its start or end.
  const auto [lx, lw] = box(0, false);
  const auto [tx, tw] = box(0, true);
  const double y = mid(cursor::cursor_geometry({p.at("chip"), Affinity::Downstream}, layout(), 1));
  EXPECT_EQ(cursor::cursor_from_point(layout(), lx + lw / 2, y),
            (Caret{p.at("chip"), Affinity::Downstream}));
  EXPECT_EQ(cursor::cursor_from_point(layout(), tx + tw / 2, y),
            (Caret{p.at("chip") + 4, Affinity::Upstream}));
}

TEST_F(Geometry, BreaksEdgesAndMoves) {
  const auto& lines = layout().lines();
  const std::uint32_t list = p.at("list");
  // A caret right after the newline stands at the next line's start, whatever its affinity.
  for (Affinity a : {Affinity::Downstream, Affinity::Upstream}) {
    const Rect r = cursor::cursor_geometry({list, a}, layout(), 1);
    const auto& l = line_of(list);
    EXPECT_NEAR(r.x0, l.offset + l.start_offset, 1e-3);
    EXPECT_GE(mid(r), l.top);
    EXPECT_LT(mid(r), l.top + l.line_height);
  }
  // Edges: an indented line starts at its first byte; a line closed by a newline ends before it;
  // a soft-wrapped line ends where the next begins.
  const std::uint32_t nl = p.at("\nlast");
  ASSERT_EQ(line_of(list).reason, engine::BreakReason::Regular);
  EXPECT_EQ(cursor::line_edge(layout(), list + 3, false), list);
  EXPECT_EQ(cursor::line_edge(layout(), list + 3, true), line_of(list).end);
  EXPECT_EQ(cursor::line_edge(layout(), nl - 2, true), nl);
  EXPECT_EQ(cursor::line_edge(layout(), nl - 2, false), line_of(nl).start);
  EXPECT_EQ(cursor::line_edge(layout(), 2, true), lines[0].end);
  EXPECT_EQ(cursor::line_edge(layout(), 2, false), 0u);
  // Clicking left of an indented line gives its start; past a newline-closed line, before the
  // newline.
  const auto& l = line_of(list);
  EXPECT_EQ(cursor::cursor_from_point(layout(), 1, l.top + 2), (Caret{list, Affinity::Downstream}));
  const auto& last = line_of(nl);
  EXPECT_EQ(cursor::cursor_from_point(layout(), 5000, last.top + 2),
            (Caret{nl, Affinity::Downstream}));
  EXPECT_EQ(cursor::cursor_from_point(layout(), 5000, l.top + 2),
            (Caret{l.end, Affinity::Upstream}));
  // Moves: up from the first line to byte 0, down from the last to none.
  EXPECT_EQ(cursor::move_line(layout(), 3, false), 0u);
  EXPECT_EQ(cursor::move_line(layout(), std::uint32_t(p.text.size()) - 1, true), std::nullopt);
  const auto down = cursor::move_line(layout(), 3, true);
  ASSERT_TRUE(down);
  EXPECT_GE(*down, lines[1].start);
  EXPECT_LT(*down, lines[1].end);
  // Outside the text: above-left is byte 0, below-right the end.
  EXPECT_EQ(cursor::cursor_from_point(layout(), -5, -5), (Caret{0, Affinity::Downstream}));
  EXPECT_EQ(cursor::cursor_from_point(layout(), 5000, 5000),
            (Caret{p.text.size(), Affinity::Upstream}));
}

// At a soft wrap the caret's affinity picks the line (upstream leads on in a right-to-left run);
// a list line's wrapped part keeps its inset.
TEST_F(Geometry, CaretsAtSoftBreaksFollowTheirAffinity) {
  const auto& lines = layout().lines();
  auto line_index = [&](const Rect& r) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].top <= mid(r) && mid(r) < lines[i].top + lines[i].line_height) return i;
    }
    return lines.size();
  };
  std::size_t wrapped_list = 0;  // the list item's second line
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i - 1].reason == engine::BreakReason::Regular && lines[i].start_offset > 0)
      wrapped_list = i;
  }
  ASSERT_GT(wrapped_list, 0u);
  struct Case {
    const char* what;
    std::size_t later;  // the line that starts at the break
  } cases[] = {{"first line", 1}, {"list line", wrapped_list}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const engine::Line& l = lines[c.later];
    ASSERT_EQ(lines[c.later - 1].reason, engine::BreakReason::Regular);
    const Rect down = cursor::cursor_geometry({l.start, Affinity::Downstream}, layout(), 1);
    const Rect up = cursor::cursor_geometry({l.start, Affinity::Upstream}, layout(), 1);
    EXPECT_EQ(line_index(down), c.later);
    EXPECT_NEAR(down.x0, l.offset + l.start_offset, 1e-3);
    EXPECT_EQ(line_index(up), c.later - 1);
    EXPECT_GT(up.x0, down.x0);
  }
  // Hebrew wrapped: the earlier cluster reads right to left, so upstream leads to the later line.
  quarl::tok::Font font;
  font.size = 14;
  const auto hebrew = system.layout_keyed(
      {.text = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D "
               "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",
       .font = font,
       .scale = 1,
       .max_width = 60});
  ASSERT_GE(hebrew->lines().size(), 2u);
  const engine::Line& second = hebrew->lines()[1];
  ASSERT_EQ(hebrew->lines()[0].reason, engine::BreakReason::Regular);
  const Rect r = cursor::cursor_geometry({second.start, Affinity::Upstream}, *hebrew, 1);
  EXPECT_GE(mid(r), second.top);
  EXPECT_LT(mid(r), second.top + second.line_height);
}

TEST_F(Geometry, SelectionsAcrossNewlinesAndPills) {
  const std::uint32_t nl = p.at("\nlist");
  const auto& l = line_of(nl);
  // Taking the newline adds a quarter of its run's ascent plus descent.
  const auto with = cursor::range_boxes(layout(), nl - 4, nl + 1, false);
  const auto without = cursor::range_boxes(layout(), nl - 4, nl, false);
  ASSERT_EQ(with.size(), 1u);
  ASSERT_EQ(without.size(), 1u);
  const auto& run = layout().runs()[layout().clusters()[l.cluster_end - 1].run];
  EXPECT_NEAR(with[0].first.x1 - without[0].first.x1,
              (run.metrics.ascent + run.metrics.descent) / 4, 1e-3);
  EXPECT_NEAR(with[0].first.y0, std::min(l.top, l.baseline - l.ascent), 1e-4);
  // Only the newline: one span of that width at the line's end.
  const auto only = cursor::range_boxes(layout(), nl, nl + 1, false);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_NEAR(only[0].first.x0, l.offset + l.start_offset + l.advance, 1e-3);
  // A range over a pill: its boxes join the rectangle only when asked.
  const std::uint32_t chip = p.at("chip");
  const auto bare = cursor::range_boxes(layout(), chip, chip + 4, false);
  const auto full = cursor::range_boxes(layout(), chip, chip + 4, true);
  ASSERT_EQ(bare.size(), 1u);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_NEAR(full[0].first.x0, box(0, false).first, 1e-3);
  EXPECT_NEAR(full[0].first.x1, box(0, true).first + box(0, true).second, 1e-3);
  EXPECT_GT(bare[0].first.x0, full[0].first.x0);
  // Empty and reversed ranges select nothing; a range over two lines gives one box per line.
  EXPECT_TRUE(cursor::range_boxes(layout(), 5, 5, true).empty());
  EXPECT_TRUE(cursor::range_boxes(layout(), 6, 5, true).empty());
  const auto two = cursor::range_boxes(layout(), nl - 2, nl + 3, false);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].second, two[0].second + 1);
}

TEST(GeometryEngine, SpansCloserThanHalfAPixelMerge) {
  TextSystem system({}, {"Inter", "monospace"});
  for (const auto& [width, rects] : {std::pair{0.4f, 1u}, std::pair{0.6f, 2u}}) {
    engine::Context context;
    engine::Builder builder(context, system.collection(), "abcd", 1);
    builder.push_default(engine::Families(std::vector<engine::FamilyName>{{"Inter", false}}));
    builder.push_inline_box({7, 2, width});
    auto layout = builder.build();
    layout.break_all_lines(std::nullopt);
    layout.align(std::nullopt, {});
    EXPECT_EQ(cursor::range_boxes(layout, 0, 4, false).size(), rects) << width;
    EXPECT_EQ(engine::selection(layout, 0, 4).size(), rects) << width;
  }
}

// Carets, hit testing and selections agree at every cluster boundary inside a run.
TEST_F(Geometry, CaretsHitsAndSelectionsAgree) {
  const auto& clusters = layout().clusters();
  std::size_t checked = 0;
  for (std::size_t li = 0; li < layout().lines().size(); ++li) {
    for (const auto& item : layout().lines()[li].items) {
      if (item.run == engine::Cluster::kNone) continue;
      for (std::size_t c = item.cluster_begin + 1; c < item.cluster_end; ++c) {
        const std::size_t byte = clusters[c].start;
        const Rect r = cursor::cursor_geometry({byte, Affinity::Downstream}, layout(), 1);
        EXPECT_EQ(cursor::cursor_from_point(layout(), (r.x0 + r.x1) / 2, mid(r)).index, byte)
            << byte;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 60u);
  // Cluster centres, for random ranges.
  struct Centre {
    std::size_t first;
    double x, y, advance;
  };
  std::vector<Centre> centres;
  for (std::size_t li = 0; li < layout().lines().size(); ++li) {
    const auto [top, bottom] = engine::caret_span(layout().lines()[li]);
    engine::each_placed(layout(), li, [&](const engine::PlacedCluster& pc) {
      if (clusters[pc.cluster].box != engine::Cluster::kNone) return;
      centres.push_back(
          {clusters[pc.cluster].start, pc.x + pc.advance / 2, (top + bottom) / 2, pc.advance});
    });
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    std::size_t a = rng() % (p.text.size() + 1), b = rng() % (p.text.size() + 1);
    if (a > b) std::swap(a, b);
    const auto boxes = cursor::range_boxes(layout(), a, b, i % 2 == 0);
    for (const auto& c : centres) {
      bool covered = false;
      for (const auto& [r, line] : boxes)
        covered = covered || (r.x0 <= c.x && c.x <= r.x1 && r.y0 <= c.y && c.y <= r.y1);
      if (a <= c.first && c.first < b) {
        if (c.advance > 0) {
          EXPECT_TRUE(covered) << a << ".." << b << " @" << c.first;
        }
      } else if (c.advance > 1) {
        EXPECT_FALSE(covered) << a << ".." << b << " @" << c.first;
      }
    }
  }
}

}  // namespace text_cursor_test

namespace text_cursor_test {

namespace deco = quarl::text::decorations;
using quarl::color::Color;
using quarl::text::span::Span;

class Decorations : public ::testing::Test {
 protected:
  TextSystem system{{}, {"Inter", "monospace"}};
  quarl::tok::Font font = [] {
    quarl::tok::Font f;
    f.size = 13;
    return f;
  }();
};

TEST_F(Decorations, Strikes) {
  const std::string text = "strike this text";
  const auto layout = system.layout_rich(text, {}, font, 2, std::nullopt);
  const auto& line = layout->lines()[0];
  const auto& m = layout->runs()[0].metrics;
  const float offset = m.strikeout_offset != 0 ? m.strikeout_offset : 0.32f * m.ascent;
  std::vector<deco::PaintedDeco> out;
  const Color red{1, 0, 0, 1}, grey{0.5f, 0.5f, 0.5f, 1};
  const std::vector<deco::StrikeRange> ranges = {{7, 11, std::nullopt}, {0, 6, red}, {3, 3, red}};
  std::vector<Span> spans(1);
  spans[0].start = 7;
  spans[0].end = 16;
  spans[0].color = Color{0, 0, 1, 1};
  system.strike_decorations(*layout, spans, ranges, 3.4f, grey, {10, 20}, out);
  ASSERT_EQ(out.size(), 2u);                     // the empty range draws nothing
  EXPECT_EQ(out[0].color, (Color{0, 0, 1, 1}));  // from the span covering the whole range
  EXPECT_EQ(out[1].color, red);
  const auto box = cursor::range_boxes(*layout, 7, 11, false)[0].first;
  EXPECT_FLOAT_EQ(out[0].x, float(box.x0) + 10);
  EXPECT_FLOAT_EQ(out[0].w, float(box.x1 - box.x0));
  EXPECT_EQ(out[0].y, std::round(line.baseline + 20 - offset));
  EXPECT_EQ(out[0].h, std::max(std::round(std::max(m.strikeout_size, 3.4f)), 1.0f));
  EXPECT_GE(out[0].h, 3);
  // Never thinner than a pixel.
  out.clear();
  system.strike_decorations(*layout, {}, std::vector<deco::StrikeRange>{{0, 4, std::nullopt}}, 0,
                            grey, {0, 0}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_GE(out[0].h, 1);
  EXPECT_EQ(out[0].color, grey);
}

TEST(DecorationsFallback, AStrikeWithoutFontMetricsSitsAtAThirdOfTheAscent) {
  std::vector<std::uint8_t> bytes =
      quarl_test::fonts::bytes_of(quarl_test::fonts::fixture("strike-free.ttf"));
  const std::vector<std::span<const std::uint8_t>> data = {bytes};
  TextSystem system(data, {"Strike Free", "monospace"});
  quarl::tok::Font font;
  font.size = 13;
  const auto layout = system.layout_rich("AAAA", {}, font, 1, std::nullopt);
  const auto& m = layout->runs()[0].metrics;
  ASSERT_EQ(m.strikeout_offset, 0);
  ASSERT_NEAR(m.ascent, 10.4, 1 / 64.0);  // 800 of 1000 units, in 64ths
  std::vector<deco::PaintedDeco> out;
  system.strike_decorations(*layout, {}, std::vector<deco::StrikeRange>{{0, 4, std::nullopt}}, 0,
                            Color{0, 0, 0, 1}, {0, 0.5f}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].y, std::round(layout->lines()[0].baseline + 0.5f - 0.32f * m.ascent));
  EXPECT_EQ(out[0].h, 1);  // no font size and no minimum: still a pixel
}

TEST_F(Decorations, HighlightsMergeAlongALineAndSplitAcrossLines) {
  const std::string text = "highlighted words wrap onto a second line";
  std::vector<Span> spans(1);
  spans[0].start = 4;
  spans[0].end = 9;
  spans[0].weight = 700;  // another run inside the highlight
  const auto layout =
      system.layout_rich(text, quarl::text::span::flatten_spans(spans), font, 1, 150);
  ASSERT_GE(layout->lines().size(), 2u);
  const std::size_t first_end = layout->lines()[0].end;
  std::vector<quarl::text::span::TextHighlight> hs(4);
  hs[0].fill = {1, 1, 0, 0.5f};  // within the first line, over two runs
  hs[0].start = 0;
  hs[0].end = 11;
  hs[0].padding = 2;
  hs[1].fill = {1, 1, 0, 0};  // transparent, no ring: nothing
  hs[1].start = 0;
  hs[1].end = 5;
  hs[2].fill = {1, 1, 0, 0};  // transparent with a ring: the ring only
  hs[2].ring = std::pair{Color{1, 0, 0, 1}, 1.5f};
  hs[2].start = 0;
  hs[2].end = 5;
  hs[3].fill = {0, 1, 0, 1};  // across the break, past the text's end
  hs[3].start = std::uint32_t(first_end - 3);
  hs[3].end = 999;
  std::vector<deco::PaintedDeco> out;
  system.highlight_decorations(*layout, hs, text.size(), {5, 5}, 2, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].last_byte, 10u);
  EXPECT_EQ(out[0].radius, 8);
  const auto box = cursor::range_boxes(*layout, 0, 11, false);
  ASSERT_EQ(box.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].x, float(box[0].first.x0) + 5 - 4);
  EXPECT_FLOAT_EQ(out[0].w, float(box[0].first.x1 - box[0].first.x0) + 8);
  EXPECT_EQ(out[1].ring, 1u);
  EXPECT_EQ(out[1].ring_width, 3);
  EXPECT_EQ(out[1].color.a, 0);
  EXPECT_EQ(out[2].last_byte, text.size() - 1);
  EXPECT_LT(out[2].y, out[3].y);  // one rectangle per line
}

TEST_F(Decorations, BackgroundsAndUnderlines) {
  const std::string text = "plain backed and underlined end";
  std::vector<Span> spans(3);
  spans[0].start = 6;
  spans[0].end = 12;
  spans[0].background = std::pair{Color{0.2f, 0.2f, 0.2f, 1}, 2.0f};
  spans[1].start = 9;
  spans[1].end = 12;
  spans[1].weight = 700;  // splits the backed span into two runs, drawn as one box
  spans[2].start = 17;
  spans[2].end = 31;
  spans[2].underline = Color{0, 0, 1, 1};
  const auto flat = quarl::text::span::flatten_spans(spans);
  const auto layout = system.layout_rich(text, flat, font, 2, std::nullopt);
  std::vector<deco::PaintedDeco> out;
  const std::vector<deco::RingRange> rings = {{Color{1, 0, 0, 1}, 0, 3, 1},
                                              {Color{0, 1, 0, 1}, 7, 11, 1.5f}};
  system.decorations_with_rings(*layout, flat, rings, 2, {10, 0}, out);
  ASSERT_EQ(out.size(), 2u);
  const auto& bg = out[0];
  EXPECT_EQ(bg.ring, 1u);
  EXPECT_EQ(bg.ring_color, (Color{0, 1, 0, 1}));  // the last overlapping ring with a width
  EXPECT_EQ(bg.ring_width, 3);
  EXPECT_EQ(bg.last_byte, 11u);
  // Padded by 2 points at scale 2: 4 pixels beyond the glyphs each side.
  float left = INFINITY, right = -INFINITY;
  const auto& line = layout->lines()[0];
  for (const auto& item : line.items) {
    const auto& c0 = layout->clusters()[item.cluster_begin];
    if (c0.start >= 6 && c0.start < 12) {
      left = std::min(left, line.offset + item.x);
      right = std::max(right, line.offset + item.x + item.advance);
    }
  }
  EXPECT_EQ(bg.x, std::round(left + 10 - 4));
  EXPECT_EQ(bg.x + bg.w, std::round(right + 10 + 4));
  // The underline of the line's last run reaches the next whole pixel.
  const auto& ul = out[1];
  EXPECT_EQ(ul.color, (Color{0, 0, 1, 1}));
  EXPECT_EQ(ul.h, 2);
  EXPECT_EQ(ul.y, std::round(line.baseline + 4));
  EXPECT_EQ(ul.x + ul.w, std::round(std::ceil(line.offset + line.items.back().x +
                                              line.items.back().advance - 0.001f) +
                                    10));
  // Nothing to draw without backgrounds or underlines.
  out.clear();
  system.decorations_with_rings(*layout, {}, rings, 2, {0, 0}, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace text_cursor_test
