// Caret, hit testing and selection geometry of laid-out text with pills, list lines, hard and soft
// breaks and a right-to-left run; text decorations drawn from that geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "edit/model.h"
#include "text/cursor.h"
#include "text/engine/cursor.h"
#include "text/line_break.h"
#include "text/text_system.h"

namespace {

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
  std::uint32_t at(const std::string& needle) const { return static_cast<std::uint32_t>(text.find(needle)); }
};

// Pills (two of them adjacent), a Hebrew run, a soft wrap, a newline and an indented list line.
Paragraph mixed(TextSystem& system) {
  Paragraph p;
  p.text = "Plain words chip and tagtwo then \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D here\n"
           "list item that wraps onto another line\nlast";
  const std::vector<PillChip> pills = {pill(p.at("chip"), p.at("chip") + 4), pill(p.at("tag"), p.at("tag") + 3),
                                       pill(p.at("two"), p.at("two") + 3)};
  const std::vector<quarl::edit::model::Block> blocks = {{0, 0}, {1, 0}, {0, 0}};
  quarl::tok::Font font;
  font.size = 14;
  p.layout = system.layout_keyed(std::nullopt, p.text, {}, 1, 260, blocks, pills, font, 0, false, true);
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
  EXPECT_EQ(cursor::cursor_from_point(layout(), lx + lw / 2, y), (Caret{p.at("chip"), Affinity::Downstream}));
  EXPECT_EQ(cursor::cursor_from_point(layout(), tx + tw / 2, y), (Caret{p.at("chip") + 4, Affinity::Upstream}));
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
  // Clicking left of an indented line gives its start; past a newline-closed line, before the newline.
  const auto& l = line_of(list);
  EXPECT_EQ(cursor::cursor_from_point(layout(), 1, l.top + 2), (Caret{list, Affinity::Downstream}));
  const auto& last = line_of(nl);
  EXPECT_EQ(cursor::cursor_from_point(layout(), 5000, last.top + 2), (Caret{nl, Affinity::Downstream}));
  EXPECT_EQ(cursor::cursor_from_point(layout(), 5000, l.top + 2), (Caret{l.end, Affinity::Upstream}));
  // Moves: up from the first line to byte 0, down from the last to none.
  EXPECT_EQ(cursor::move_line(layout(), 3, false), 0u);
  EXPECT_EQ(cursor::move_line(layout(), std::uint32_t(p.text.size()) - 1, true), std::nullopt);
  const auto down = cursor::move_line(layout(), 3, true);
  ASSERT_TRUE(down);
  EXPECT_GE(*down, lines[1].start);
  EXPECT_LT(*down, lines[1].end);
  // Outside the text: above-left is byte 0, below-right the end.
  EXPECT_EQ(cursor::cursor_from_point(layout(), -5, -5), (Caret{0, Affinity::Downstream}));
  EXPECT_EQ(cursor::cursor_from_point(layout(), 5000, 5000), (Caret{p.text.size(), Affinity::Upstream}));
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
  EXPECT_NEAR(with[0].first.x1 - without[0].first.x1, (run.metrics.ascent + run.metrics.descent) / 4, 1e-3);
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
        EXPECT_EQ(cursor::cursor_from_point(layout(), (r.x0 + r.x1) / 2, mid(r)).index, byte) << byte;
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
      centres.push_back({clusters[pc.cluster].start, pc.x + pc.advance / 2, (top + bottom) / 2, pc.advance});
    });
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    std::size_t a = rng() % (p.text.size() + 1), b = rng() % (p.text.size() + 1);
    if (a > b) std::swap(a, b);
    const auto boxes = cursor::range_boxes(layout(), a, b, i % 2 == 0);
    for (const auto& c : centres) {
      bool covered = false;
      for (const auto& [r, line] : boxes) covered = covered || (r.x0 <= c.x && c.x <= r.x1 && r.y0 <= c.y && c.y <= r.y1);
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

}  // namespace
