// A long line laid out near a caret: shaped only in a window around it, the same glyphs and
// caret steps there as the whole line's layout gives, and as wide as the whole line give or take
// the kerning the rest leaves out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "text/engine/cursor.h"
#include "text/engine/layout.h"
#include "text/text_system.h"

namespace text_window_test {

using namespace quarl::text;
namespace tok = quarl::tok;
using quarl::Rc;

struct Window : ::testing::Test {
  TextSystem system{{}, {"Inter", "DejaVu Sans Mono"}};
  tok::Font font;
  Window() { font.size = 13; }

  Rc<engine::Layout> at(const std::string& text, std::optional<std::size_t> near) {
    return system.layout_keyed({.text = text, .font = font, .scale = 2, .near = near});
  }
};

// Words with a few characters beyond ASCII, a little more than `bytes` long.
std::string words(std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i)
    out += i % 7 == 3 ? "caf\u00e9 \u2713 " : "lorem ipsum dolor ";
  return out;
}

double caret_x(const engine::Layout& l, std::size_t byte) {
  return engine::caret_rect(l, {byte, engine::Affinity::Downstream}, 1).x0;
}

TEST_F(Window, ALongLineIsShapedOnlyAroundTheCaret) {
  const std::string text = words(engine::kWindowFrom * 2);
  const std::size_t near = text.size() / 2;
  const Rc<engine::Layout> whole = at(text, std::nullopt);
  const Rc<engine::Layout> windowed = at(text, near);
  const auto window = engine::window_near(text.size(), near);
  ASSERT_TRUE(window);
  EXPECT_LT(window->end - window->start, text.size() / 2);
  // The window's clusters, and one for each side left out.
  EXPECT_LT(windowed->clusters().size(), window->end - window->start + 3);
  ASSERT_EQ(windowed->lines().size(), 1u);
  EXPECT_EQ(windowed->lines()[0].start, 0u);
  EXPECT_EQ(windowed->lines()[0].end, text.size());
  EXPECT_EQ(windowed->text(), text);
  // Inside the window, away from its edges, the same glyphs at the same bytes, and the same
  // steps between carets.
  const std::size_t from = window->start + 256, to = window->end - 256;
  auto glyphs_in = [&](const engine::Layout& l) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& run : l.runs())
      for (const auto& g : run.glyphs)
        if (g.cluster >= from && g.cluster < to) out.emplace_back(g.cluster, g.id);
    return out;
  };
  EXPECT_EQ(glyphs_in(*windowed), glyphs_in(*whole));
  const double base_whole = caret_x(*whole, from), base_windowed = caret_x(*windowed, from);
  // Positions are floats in pixels, near a million here: a few of their steps apart.
  const double ulps = 4 * std::ldexp(1.0, std::ilogb(whole->width()) - 23);
  for (std::size_t b = from; b < to; b += 997) {
    while ((static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) ++b;
    ASSERT_NEAR(caret_x(*windowed, b) - base_windowed, caret_x(*whole, b) - base_whole, ulps) << b;
  }
  EXPECT_NEAR(windowed->width(), whole->width(), whole->width() * 0.01);
  EXPECT_NEAR(caret_x(*windowed, text.size()), whole->width(), whole->width() * 0.01);
}

TEST_F(Window, TheLayoutStaysWhileTheCaretStaysInItsCell) {
  const std::string text = words(engine::kWindowFrom * 4);
  const std::size_t near = text.size() / 2;
  const Rc<engine::Layout> first = at(text, near);
  const std::size_t shaped = system.full_layouts();
  EXPECT_TRUE(Rc<engine::Layout>::ptr_eq(at(text, near + 1), first));
  EXPECT_EQ(system.full_layouts(), shaped);
  const Rc<engine::Layout> far = at(text, 10);
  EXPECT_FALSE(Rc<engine::Layout>::ptr_eq(far, first));
  // Shaped from the text's start; what follows the window is one cluster of no glyphs.
  EXPECT_EQ(far->clusters().front().end - far->clusters().front().start, 1u);
  const engine::Cluster& rest = far->clusters().back();
  EXPECT_EQ(rest.end, text.size());
  EXPECT_LT(rest.start, engine::kWindowFrom);
  EXPECT_EQ(rest.glyph_begin, rest.glyph_end);
}

// Short texts, a paragraph far longer than the window and right-to-left text are shaped whole,
// as without a caret.
TEST_F(Window, OtherTextsAreShapedWhole) {
  const std::string short_text = words(1000);
  EXPECT_TRUE(Rc<engine::Layout>::ptr_eq(at(short_text, 10), at(short_text, std::nullopt)));
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"a long paragraph", words(engine::kWindowFrom * 4) + "\n" + words(100)},
      {"right to left", words(engine::kWindowFrom) + "\u05e9\u05dc\u05d5\u05dd"},
  };
  for (const Row& row : rows) {
    const Rc<engine::Layout> near = at(row.text, row.text.size() / 2);
    EXPECT_EQ(near->clusters().size(), at(row.text, std::nullopt)->clusters().size()) << row.name;
  }
}

}  // namespace text_window_test
