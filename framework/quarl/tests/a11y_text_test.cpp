// A text's lines as assistive clients read them, from real layouts: a ligature shared out per
// grapheme, a right-to-left run placed right to left, a cluster longer than 255 bytes, word starts,
// wrapped lines and the device scale; the byte and position conversions and the box's origin as
// tables. Advances are checked against hb-shape's at a size of one pixel per font unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "quarl_test/drive.h"
#include "quarl_test/headless.h"
#include "runtime/a11y/lines.h"
#include "runtime/a11y/text.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/route.h"
#include "text/engine/layout.h"
#include "text/platform/collection.h"

namespace drive = quarl_test::drive;

namespace a11y_text_test {

using namespace quarl::text::engine;
namespace platform = quarl::text::platform;
namespace a11y_text = quarl::runtime::a11y_text;
using a11y_text::Line;

struct Font {
  platform::Collection fonts;
  Context context;
  std::string family;
  explicit Font(const std::string& path) {
    auto ids = fonts.load_file(path);
    EXPECT_FALSE(ids.empty()) << path;
    if (!ids.empty()) family = *fonts.family_name(ids[0]);
  }
  Layout layout(const std::string& text, float size, float scale = 1,
                std::optional<float> width = std::nullopt) {
    Builder b(context, fonts, text, scale);
    b.push_default(Families{{{family, false}}});
    b.push_default(Size{size});
    Layout layout = b.build();
    layout.break_all_lines(width);
    return layout;
  }
};

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";  // 2048 units
constexpr const char* kHebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";

void expect_floats(const std::vector<float>& got, const std::vector<float>& want,
                   const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01) << what << i;
}

TEST(A11yText, ALigatureSharesItsAdvancePerGrapheme) {
  // hb-shape: o 1253, the ffi ligature 1980 over bytes 1..4, c 1126, e 1260.
  Font font(kDejaVu);
  const std::string text = "office";
  const Layout layout = font.layout(text, 2048);
  const auto lines = a11y_text::lines(layout, text, {10, 20}, 1);
  ASSERT_EQ(lines.size(), 1u);
  const Line& l = lines[0];
  EXPECT_EQ(l.char_lengths, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1}));
  expect_floats(l.char_positions, {0, 1253, 1913, 2573, 3233, 4359}, "positions");
  expect_floats(l.char_widths, {1253, 660, 660, 660, 1126, 1260}, "widths");
  EXPECT_TRUE(l.word_starts.empty());
  EXPECT_EQ(l.start, 0u);
  EXPECT_EQ(l.end, 6u);
  EXPECT_NEAR(l.origin[0], 10, 0.01);
  EXPECT_NEAR(l.origin[1], 20, 0.01);
  EXPECT_NEAR(l.size[0], 5619, 0.01);
}

TEST(A11yText, ARightToLeftRunKeepsByteOrderDrawnRightToLeft) {
  // hb-shape, left to right: final mem 684 (bytes 6..8), vav 291, lamed 522, shin 730 (bytes 0..2).
  Font font(kHebrew);
  const std::string text = "\u05e9\u05dc\u05d5\u05dd";
  const auto lines = a11y_text::lines(font.layout(text, 1000), text, {0, 0}, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].char_lengths, (std::vector<std::uint8_t>{2, 2, 2, 2}));
  expect_floats(lines[0].char_positions, {1497, 975, 684, 0}, "positions");
  expect_floats(lines[0].char_widths, {730, 522, 291, 684}, "widths");
  EXPECT_NEAR(lines[0].size[0], 2227, 0.01);
}

TEST(A11yText, ClusterLengthsStopAt255AndWordsStartWhereTheyBegin) {
  Font font(kDejaVu);
  std::string marks;
  for (int i = 0; i < 128; ++i) marks += "\u0301";
  const std::string text = "e" + marks + "x ab";  // one 257-byte grapheme, then x, space, a, b
  const auto lines = a11y_text::lines(font.layout(text, 16), text, {0, 0}, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].char_lengths, (std::vector<std::uint8_t>{255, 1, 1, 1, 1}));
  // Word boundaries at the space and at "ab"; the first character never counts.
  EXPECT_EQ(lines[0].word_starts, (std::vector<std::uint8_t>{2, 3}));
  // The two bytes beyond 255 are lost: character 1 starts at 255 by the lengths.
  EXPECT_EQ(a11y_text::byte_at(lines, 0, 1), 255u);
}

TEST(A11yText, WordsPastCharacter255AreNotRecorded) {
  Font font(kDejaVu);
  const std::string text = std::string(255, 'a') + " b" + std::string(10, 'c') + " d";
  const auto lines = a11y_text::lines(font.layout(text, 16), text, {0, 0}, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].word_starts, (std::vector<std::uint8_t>{255}));
}

TEST(A11yText, WrappedLinesAndTheDeviceScale) {
  Font font(kDejaVu);
  const std::string text = "ab cd\nef";
  const Layout layout = font.layout(text, 2048, 2, 2048 * 2 * 2.5f);
  const auto lines = a11y_text::lines(layout, text, {5, 7}, 2);
  ASSERT_EQ(lines.size(), 3u);
  const auto& raw = layout.lines();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].start, raw[i].start);
    EXPECT_EQ(lines[i].end, raw[i].end);
    EXPECT_NEAR(lines[i].origin[1], 7 + raw[i].top / 2, 0.01);
    EXPECT_NEAR(lines[i].size[1], raw[i].line_height / 2, 0.01);
    std::size_t bytes = 0;
    for (auto n : lines[i].char_lengths) bytes += n;
    EXPECT_EQ(bytes, raw[i].end - raw[i].start) << "every byte of line " << i;
  }
  // Positions in points: "a" 1255 and "b" 1300 font units at one unit per point.
  expect_floats(
      std::vector<float>(lines[0].char_positions.begin(), lines[0].char_positions.begin() + 2),
      {0, 1255}, "scaled positions");
  // A text shorter than the layout's lines ends the lines there.
  EXPECT_EQ(a11y_text::lines(layout, "ab cd", {0, 0}, 2).size(), 1u);
}

TEST(A11yText, BytesAndPositions) {
  std::vector<Line> lines(2);
  lines[0].start = 0;
  lines[0].end = 3;
  lines[0].char_lengths = {1, 2};
  lines[1].start = 3;
  lines[1].end = 6;
  lines[1].char_lengths = {1, 1, 1};
  using P = std::pair<std::size_t, std::size_t>;
  const std::vector<std::pair<std::size_t, P>> positions = {
      {0, {0, 0}}, {1, {0, 1}}, {2, {0, 1}}, {3, {1, 0}}, {5, {1, 2}}, {6, {1, 3}}, {100, {1, 3}}};
  for (const auto& [offset, want] : positions)
    EXPECT_EQ(a11y_text::position(lines, offset), want) << offset;
  EXPECT_EQ(a11y_text::byte_at(lines, 0, 1), 1u);
  EXPECT_EQ(a11y_text::byte_at(lines, 1, 2), 5u);
  EXPECT_EQ(a11y_text::byte_at(lines, 1, 9), 6u);
  EXPECT_EQ(a11y_text::byte_at(lines, 2, 0), std::nullopt);
  EXPECT_EQ(a11y_text::position({}, 0), std::nullopt);
  EXPECT_EQ(a11y_text::byte_at({}, 0, 0), std::nullopt);
}

TEST(A11yText, TheBoxOriginFollowsAlignmentUnlessItWraps) {
  struct Case {
    const char* what;
    a11y_text::Placement p;
    std::array<float, 2> want;
  };
  // A 200x40 box at (10, 20), paddings 4 left, 6 top, 8 right; the text 100 points wide at scale 2.
  const a11y_text::Placement base{{10, 20, 200, 40},         4, 6, 8, 200, 2, false,
                                  quarl::text::Align::Start, 0};
  auto with = [&](auto f) {
    a11y_text::Placement p = base;
    f(p);
    return p;
  };
  const std::vector<Case> cases = {
      {"start", base, {14, 26}},
      {"centre: half the free width",
       with([](auto& p) { p.align = quarl::text::Align::Center; }),
       {58, 26}},
      {"end", with([](auto& p) { p.align = quarl::text::Align::End; }), {102, 26}},
      {"wrapping text keeps the padded edge",
       with([](auto& p) { p.align = quarl::text::Align::End, p.wrap = true; }),
       {14, 26}},
      {"scrolled single line", with([](auto& p) { p.scroll_x = 30; }), {-16, 26}},
  };
  for (const auto& c : cases) EXPECT_EQ(a11y_text::origin(c.p), c.want) << c.what;
}

// Through real frames: an element's lines start at its drawn box's padded corner, a field's lines
// cover its displayed text (a secure field's bullets, not its secret), and a text of 65,536 bytes
// has lines where one byte more has none.
TEST(A11yText, AnElementsLinesComeFromItsLastFrame) {
  std::string long_text(65'536, 'w');
  quarl::edit::TextEdit secret("hunter2");
  secret.set_secure(true);
  quarl_test::Headless h(
      [&](const quarl::runtime::ViewContext&) {
        using quarl::el::El;
        return El()
            .child(quarl::el::text("hello").key("hello").padding(4).w(200))
            .child(quarl::el::text_input(secret, quarl::tok::Font{}).key("secret").w(200))
            .child(quarl::el::text(long_text).key("long"));
      },
      400, 300, 2);
  quarl::runtime::frame(h.rt, 1.0 / 60);
  const auto at = [&](std::string_view key) { return *drive::node(h.rt, key); };
  const auto hello = quarl::runtime::a11y_lines(drive::input(h.rt), drive::layout(h.rt),
                                                drive::paint(h.rt), at("hello"));
  ASSERT_TRUE(hello && hello->size() == 1);
  const auto box = drive::paint(h.rt).drawn_boxes[at("hello")];
  EXPECT_NEAR((*hello)[0].origin[0], box.x + 4, 0.01);
  EXPECT_EQ((*hello)[0].char_lengths.size(), 5u);
  const auto field = quarl::runtime::a11y_lines(drive::input(h.rt), drive::layout(h.rt),
                                                drive::paint(h.rt), at("secret"));
  ASSERT_TRUE(field && field->size() == 1);
  EXPECT_EQ((*field)[0].end, 12u * 3) << "a multi-line secure field shows twelve bullets";
  EXPECT_TRUE(quarl::runtime::a11y_lines(drive::input(h.rt), drive::layout(h.rt),
                                         drive::paint(h.rt), at("long")));
  long_text += 'w';
  drive::mark_dirty(h.rt);
  quarl::runtime::frame(h.rt, 1.0 / 60);
  EXPECT_FALSE(quarl::runtime::a11y_lines(drive::input(h.rt), drive::layout(h.rt),
                                          drive::paint(h.rt), at("long")));
  EXPECT_FALSE(quarl::runtime::a11y_lines(drive::input(h.rt), drive::layout(h.rt),
                                          drive::paint(h.rt),
                                          static_cast<std::uint32_t>(drive::nodes(h.rt).size())));
}

}  // namespace a11y_text_test
