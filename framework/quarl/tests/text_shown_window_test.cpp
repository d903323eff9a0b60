// A long static text in a clipped view, moved far down its lines: the lines shown are shaped and
// drawn as those of a text short enough to be laid out whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "el/el.h"
#include "quarl_test/headless.h"
#include "render/instance.h"
#include "runtime/paint/build.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/state/window.h"
#include "text/engine/layout.h"

namespace text_shown_window_test {

using quarl::el::El;

// Numbered lines, each narrower than the view, from `first` until `bytes` long.
std::string numbered_lines(std::size_t first, std::size_t bytes) {
  std::string text;
  for (std::size_t i = first; text.size() < bytes; ++i)
    text += "line " + std::to_string(i) + (i % 3 == 0 ? " caf\u00e9\n" : " lorem\n");
  return text;
}

struct Drawn {
  std::vector<quarl::render::Instance> glyphs;
  quarl::Rc<quarl::text::engine::Layout> layout;  // the text's, as the commit laid it out
};

// The glyph records of a frame of `text` in a 280 x 200 view, moved up `up` points.
Drawn drawn(const std::string& text, float up) {
  quarl_test::Headless h(
      [&](const quarl::runtime::ViewContext&) {
        quarl::tok::Font font;
        font.size = 13;
        return El().size(280, 200).clip_rounded(0).child(
            quarl::el::text(text).font(font).color({1, 1, 1, 1}).w(280).wrap().absolute(0, -up));
      },
      280, 200, 1);
  h.commit(true);
  quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
  quarl::runtime::build(h.rt);
  Drawn out;
  for (const quarl::render::Instance& i : h.rt.paint.instances)
    if (i.params.y == quarl::render::kind::kGlyph) out.glyphs.push_back(i);
  for (const quarl::runtime::types::Node& n : h.rt.layout.nodes)
    if (n.text) out.layout = n.text_layout;
  return out;
}

void expect_same_glyphs(const Drawn& windowed, const Drawn& whole) {
  ASSERT_EQ(windowed.glyphs.size(), whole.glyphs.size());
  for (std::size_t i = 0; i < whole.glyphs.size(); ++i) {
    EXPECT_EQ(windowed.glyphs[i].rect, whole.glyphs[i].rect) << i;
    EXPECT_EQ(windowed.glyphs[i].uv, whole.glyphs[i].uv) << i;
  }
}

TEST(ShownWindow, AStaticTextDrawsTheLinesShownFarFromItsStart) {
  const std::string shown = numbered_lines(0, 40 << 10);
  const std::string text = shown + numbered_lines(100000, 100 << 10);
  ASSERT_LT(shown.size(), quarl::text::engine::kWindowFrom);
  const Drawn whole = drawn(shown, 12000), windowed = drawn(text, 12000);
  ASSERT_TRUE(whole.layout && windowed.layout);
  EXPECT_TRUE(whole.layout->shaped().empty());
  // Shaped near its start only: a few clusters for each line left out.
  EXPECT_FALSE(windowed.layout->shaped().empty());
  EXPECT_LT(windowed.layout->clusters().size(), text.size() / 4);
  EXPECT_GT(whole.glyphs.size(), 100u);
  expect_same_glyphs(windowed, whole);
}

// One paragraph of a megabyte, no line feeds: the lines shown two thirds down its first 60 KB are
// drawn as when those 60 KB alone are laid out whole, since lines break from the start on.
TEST(ShownWindow, OneLongParagraphDrawsTheLinesShownAsTheWholeLayout) {
  std::string paragraph;
  for (std::size_t i = 0; paragraph.size() < (1 << 20); ++i)
    paragraph += i % 7 == 3 ? "caf\u00e9 well-known " : "lorem ipsum dolor sit amet ";
  const std::string head = paragraph.substr(0, 60 << 10);
  ASSERT_LT(head.size(), quarl::text::engine::kWindowFrom);
  const float up = drawn(head, 0).layout->height() * 2 / 3;
  const Drawn whole = drawn(head, up), windowed = drawn(paragraph, up);
  ASSERT_TRUE(whole.layout && windowed.layout);
  EXPECT_TRUE(whole.layout->shaped().empty());
  EXPECT_FALSE(windowed.layout->shapes(0, paragraph.size()));
  EXPECT_LT(windowed.layout->clusters().size(), paragraph.size() / 8);
  EXPECT_GT(whole.glyphs.size(), 100u);
  expect_same_glyphs(windowed, whole);
}

}  // namespace text_shown_window_test
