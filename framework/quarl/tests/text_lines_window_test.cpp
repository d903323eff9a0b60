// A long text on many lines, or wrapped, laid out near a caret: whole paragraphs around it are
// shaped and broken as the whole text's layout does, the lines left out are sized from nominal
// widths, and the text stays about as tall.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "text/engine/cursor.h"
#include "text/engine/layout.h"
#include "text/text_system.h"

namespace text_lines_window_test {

using namespace quarl::text;
using quarl::Rc;

struct LinesWindow : ::testing::Test {
  TextSystem system{{}, {"Inter", "DejaVu Sans Mono"}};

  // 13-point text at scale 2, wrapped at `wrap` pixels.
  Rc<engine::Layout> at(const std::string& text, std::optional<std::size_t> near,
                        std::optional<float> wrap,
                        std::optional<std::pair<std::size_t, std::size_t>> shown = {}) {
    return in(system, text, near, wrap, shown);
  }
  static Rc<engine::Layout> in(TextSystem& system, const std::string& text,
                               std::optional<std::size_t> near, std::optional<float> wrap,
                               std::optional<std::pair<std::size_t, std::size_t>> shown = {}) {
    quarl::tok::Font font;
    font.size = 13;
    return system.layout_keyed(
        {.text = text, .font = font, .scale = 2, .max_width = wrap, .near = near, .shown = shown});
  }
};

// Paragraphs of a few words to a few hundred characters, with empty lines and characters beyond
// ASCII, a little more than `bytes` long.
std::string paragraphs(std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    for (std::size_t w = 0; w < 3 + (i * 7) % 40; ++w)
      out += (i + w) % 11 == 5 ? "caf\u00e9 \u2713 " : "lorem ipsum dolor ";
    out += i % 9 == 4 ? "\n\n" : "\n";
  }
  return out;
}

struct Placed {
  std::size_t line;
  double x, y;
};
Placed caret_at(const engine::Layout& l, std::size_t byte) {
  const engine::Rect r = engine::caret_rect(l, {byte, engine::Affinity::Downstream}, 1);
  return {engine::line_at(l, (r.y0 + r.y1) / 2), r.x0, r.y0};
}

TEST_F(LinesWindow, ParagraphsAroundTheCaretAreLaidOutAsInTheWholeText) {
  const std::string text = paragraphs(engine::kWindowFrom * 3);
  struct Row {
    const char* name;
    std::optional<float> wrap;
  };
  for (const Row& row : {Row{"unwrapped", std::nullopt}, Row{"wrapped", 900.0f}}) {
    SCOPED_TRACE(row.name);
    const std::size_t near = text.size() / 2;
    const Rc<engine::Layout> whole = at(text, std::nullopt, row.wrap);
    const Rc<engine::Layout> windowed = at(text, near, row.wrap);
    const auto window = engine::whole_paragraphs(text, *engine::window_near(text.size(), near),
                                                 row.wrap.has_value());
    ASSERT_TRUE(window);
    EXPECT_EQ(text[window->start - 1], '\n');
    EXPECT_EQ(text[window->end - 1], '\n');
    EXPECT_LT(window->end - window->start, text.size() / 3);
    // Far fewer clusters: a few for each line left out.
    EXPECT_LT(windowed->clusters().size(), whole->clusters().size() / 2);
    EXPECT_EQ(windowed->text(), text);
    EXPECT_EQ(windowed->lines().front().start, 0u);
    EXPECT_EQ(windowed->lines().back().end, text.size());
    // The same glyphs at the same bytes inside the window.
    auto glyphs_in = [&](const engine::Layout& l) {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
      for (const auto& run : l.runs())
        for (const auto& g : run.glyphs)
          if (g.cluster >= window->start && g.cluster < window->end)
            out.emplace_back(g.cluster, g.id);
      return out;
    };
    const auto shaped = glyphs_in(*windowed);
    EXPECT_GT(shaped.size(), (window->end - window->start) / 2);
    EXPECT_EQ(shaped, glyphs_in(*whole));
    std::size_t glyphs = 0;
    for (const auto& run : windowed->runs()) glyphs += run.glyphs.size();
    EXPECT_EQ(glyphs, shaped.size());
    // The same lines, and the same caret steps across and down them.
    const Placed first_whole = caret_at(*whole, window->start),
                 first_windowed = caret_at(*windowed, window->start);
    for (std::size_t b = window->start; b < window->end; b += 89) {
      while ((static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) ++b;
      const Placed w = caret_at(*whole, b), n = caret_at(*windowed, b);
      ASSERT_EQ(n.line - first_windowed.line, w.line - first_whole.line) << b;
      ASSERT_DOUBLE_EQ(n.x, w.x) << b;
      ASSERT_NEAR(n.y - first_windowed.y, w.y - first_whole.y, 0.01) << b;
      const engine::Line& lw = whole->lines()[w.line];
      const engine::Line& ln = windowed->lines()[n.line];
      ASSERT_EQ(std::pair(ln.start, ln.end), std::pair(lw.start, lw.end)) << b;
    }
    // Unwrapped, every line feed is a line; wrapped, the count is greedy's over nominal widths.
    if (!row.wrap) {
      EXPECT_EQ(windowed->lines().size(), whole->lines().size());
      EXPECT_FLOAT_EQ(windowed->height(), whole->height());
    } else {
      EXPECT_NEAR(windowed->height(), whole->height(), whole->height() * 0.02);
      EXPECT_NEAR(static_cast<double>(windowed->lines().size()),
                  static_cast<double>(whole->lines().size()), whole->lines().size() * 0.02);
    }
    EXPECT_NEAR(windowed->width(), whole->width(), whole->width() * 0.02);
  }
}

TEST_F(LinesWindow, TheLastLinesAndTheFirstAreShapedWhenTheCaretIsThere) {
  const std::string text = paragraphs(engine::kWindowFrom * 2) + "the end";
  const Rc<engine::Layout> whole = at(text, std::nullopt, 900.0f);
  for (const std::size_t near : {std::size_t{0}, text.size()}) {
    const Rc<engine::Layout> l = at(text, near, 900.0f);
    const engine::Line& edge = near == 0 ? l->lines().front() : l->lines().back();
    bool drawn = false;
    for (const engine::LineItem& item : edge.items)
      if (item.run != engine::Cluster::kNone) {
        const engine::Cluster& c = l->clusters()[item.cluster_begin];
        drawn = drawn || c.glyph_end > c.glyph_begin;
      }
    EXPECT_TRUE(drawn) << near;
    EXPECT_DOUBLE_EQ(caret_at(*l, near).x, caret_at(*whole, near).x) << near;
  }
}

// The lines a scroller shows far from the caret are shaped as well, in whole paragraphs, and
// stand where the whole layout puts them (unwrapped, exactly; wrapped, where greedy breaking
// over nominal widths puts the paragraphs above).
struct LinesShown : LinesWindow {};

TEST_F(LinesShown, FarFromTheCaretAreLaidOutAsInTheWholeText) {
  const std::string text = paragraphs(engine::kWindowFrom * 3);
  for (const std::optional<float> wrap : {std::optional<float>(), std::optional<float>(900.0f)}) {
    SCOPED_TRACE(wrap ? "wrapped" : "unwrapped");
    const Rc<engine::Layout> whole = at(text, std::nullopt, wrap);
    for (const std::size_t from : {std::size_t{0}, text.size() - 3000}) {
      SCOPED_TRACE(from);
      const std::pair<std::size_t, std::size_t> shown{from, from + 2000};
      const Rc<engine::Layout> l = at(text, text.size() / 2, wrap, shown);
      ASSERT_EQ(l->text(), text);
      ASSERT_FALSE(l->shaped().empty());
      EXPECT_TRUE(l->shapes(shown.first, shown.second));
      EXPECT_TRUE(l->shapes(text.size() / 2, text.size() / 2 + 1));
      EXPECT_FALSE(l->shapes(0, text.size()));
      // Each line that starts in the shown bytes is the whole layout's, with its glyphs.
      std::size_t compared = 0;
      const Placed first_whole = caret_at(*whole, l->shaped().front().first),
                   first = caret_at(*l, l->shaped().front().first);
      for (std::size_t i = 0; i < l->lines().size(); ++i) {
        const engine::Line& line = l->lines()[i];
        if (line.start < shown.first || line.start >= shown.second) continue;
        const std::size_t w = engine::line_at(*whole, caret_at(*whole, line.start).y + 1);
        const engine::Line& lw = whole->lines()[w];
        ASSERT_EQ(std::pair(line.start, line.end), std::pair(lw.start, lw.end)) << i;
        if (!wrap || from == 0) {
          ASSERT_FLOAT_EQ(line.top, lw.top) << i;
        } else {
          ASSERT_NEAR(line.top - first.y, lw.top - first_whole.y, whole->height() * 0.02) << i;
        }
        std::vector<std::uint32_t> ids, whole_ids;
        for (const auto& [layout, out] : {std::pair{l.get(), &ids}, {whole.get(), &whole_ids}})
          for (const engine::LineItem& item : layout->lines()[layout == l.get() ? i : w].items)
            if (item.run != engine::Cluster::kNone)
              for (std::size_t c = item.cluster_begin; c < item.cluster_end; ++c) {
                const engine::Cluster& cl = layout->clusters()[c];
                for (std::uint32_t g = cl.glyph_begin; g < cl.glyph_end; ++g)
                  out->push_back(layout->runs()[item.run].glyphs[g].id);
              }
        ASSERT_FALSE(ids.empty() && line.end - line.start > 1) << i;
        ASSERT_EQ(ids, whole_ids) << i;
        ++compared;
      }
      EXPECT_GT(compared, 5u);
    }
  }
}

struct LinesKept : LinesWindow {
  // `kept`, laid out by a text system that saw other texts before, is `made`, laid out by one
  // that never did: the same runs and glyphs, clusters and lines.
  static void expect_same(const engine::Layout& kept, const engine::Layout& made) {
    expect_same_runs(kept, made);
    expect_same_clusters(kept, made);
    expect_same_lines(kept, made);
    EXPECT_NEAR(kept.height(), made.height(), 0.05);
  }
  static void expect_same_runs(const engine::Layout& kept, const engine::Layout& made) {
    ASSERT_EQ(kept.runs().size(), made.runs().size());
    for (std::size_t i = 0; i < made.runs().size(); ++i) {
      const engine::Run &a = kept.runs()[i], &b = made.runs()[i];
      ASSERT_EQ(std::tuple(a.start, a.end, a.glyphs.size()),
                std::tuple(b.start, b.end, b.glyphs.size()))
          << i;
      for (std::size_t g = 0; g < a.glyphs.size(); ++g)
        ASSERT_EQ(std::pair(a.glyphs[g].id, a.glyphs[g].cluster),
                  std::pair(b.glyphs[g].id, b.glyphs[g].cluster))
            << i;
    }
  }
  static void expect_same_clusters(const engine::Layout& kept, const engine::Layout& made) {
    ASSERT_EQ(kept.clusters().size(), made.clusters().size());
    for (std::size_t i = 0; i < made.clusters().size(); ++i) {
      const engine::Cluster &a = kept.clusters()[i], &b = made.clusters()[i];
      ASSERT_EQ(std::tuple(a.start, a.end, a.run, a.newline),
                std::tuple(b.start, b.end, b.run, b.newline))
          << i;
      ASSERT_FLOAT_EQ(a.advance, b.advance) << i;
    }
  }
  static void expect_same_lines(const engine::Layout& kept, const engine::Layout& made) {
    ASSERT_EQ(kept.lines().size(), made.lines().size());
    for (std::size_t i = 0; i < made.lines().size(); ++i) {
      const engine::Line &a = kept.lines()[i], &b = made.lines()[i];
      ASSERT_EQ(std::tuple(a.start, a.end, a.cluster_begin, a.cluster_end, a.items.size()),
                std::tuple(b.start, b.end, b.cluster_begin, b.cluster_end, b.items.size()))
          << i;
      // Tops far down add up in another order.
      ASSERT_NEAR(a.top, b.top, 0.05) << i;
      ASSERT_NEAR(a.baseline, b.baseline, 0.05) << i;
      ASSERT_FLOAT_EQ(a.advance, b.advance) << i;
      for (std::size_t k = 0; k < a.items.size(); ++k)
        ASSERT_EQ(std::tuple(a.items[k].run, a.items[k].cluster_begin, a.items[k].cluster_end),
                  std::tuple(b.items[k].run, b.items[k].cluster_begin, b.items[k].cluster_end))
            << i;
    }
  }
  // `text` with its caret at `near`, laid out after what this system saw, and by a fresh one.
  void expect_as_fresh(const std::string& text, std::size_t near, std::optional<float> wrap) {
    const Rc<engine::Layout> kept = at(text, near, wrap);
    TextSystem fresh{{}, {"Inter", "DejaVu Sans Mono"}};
    expect_same(*kept, *in(fresh, text, near, wrap));
  }
};

// An edit near the caret takes the lines left out around the window as they were laid out
// before: the layout is the one a text system that never saw the text makes.
TEST_F(LinesKept, AnEditNearTheCaretLaysOutAsAFreshTextSystem) {
  const std::string text = paragraphs(engine::kWindowFrom * 3);
  for (const std::optional<float> wrap : {std::optional<float>(), std::optional<float>(900.0f)}) {
    SCOPED_TRACE(wrap ? "wrapped" : "unwrapped");
    const std::size_t near = text.size() / 2;
    at(text, near, wrap);
    std::string edited = text;
    edited.insert(near, "x y\n");
    expect_as_fresh(edited, near + 4, wrap);
  }
}

struct LinesKeptEdits : LinesKept {};

// One edit after another, far apart, adding a line feed and taking one away, then the first text
// again as an undo brings it back: each lays out as a fresh text system lays it out, though the
// paragraphs around each caret were shaped before and the lines left out kept. Wrapped, where
// the lines kept are broken from nominal widths.
TEST_F(LinesKeptEdits, FarApartAndTheirUndoLayOutAsAFreshTextSystem) {
  const std::string text = paragraphs(engine::kWindowFrom * 3);
  struct Edit {
    const char* name;
    double at;  // where in the text, as a share of its length
    std::size_t erase;
    const char* insert;
  };
  const Edit edits[] = {{"a paragraph split near the middle", 0.5, 0, "x caf\u00e9\n"},
                        {"two paragraphs joined far down, a word taken", 0.85, 7, " "},
                        {"a key at the end", 1.0, 0, "z"}};
  const float wrap = 900;
  std::string edited = text;
  at(edited, text.size() / 2, wrap);
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    std::size_t where = std::min(edited.size(), static_cast<std::size_t>(edited.size() * e.at));
    // Joined at a line feed.
    if (e.erase > 0) where = edited.rfind('\n', where);
    edited.replace(where, e.erase, e.insert);
    expect_as_fresh(edited, where + std::strlen(e.insert), wrap);
  }
  SCOPED_TRACE("undone");
  expect_as_fresh(text, text.size() / 2, wrap);
}

// Under the window's size a text is laid out exactly as without a caret.
TEST_F(LinesWindow, ShortTextsAreLaidOutWhole) {
  const std::string text = paragraphs(engine::kWindowFrom - 1000);
  for (const std::optional<float> wrap : {std::optional<float>(), std::optional<float>(900.0f)})
    EXPECT_TRUE(Rc<engine::Layout>::ptr_eq(at(text, 10, wrap), at(text, std::nullopt, wrap)));
}

}  // namespace text_lines_window_test
