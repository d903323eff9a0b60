// The edit model's paste, input-method, secure and selection operations, and the text-input
// click units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "edit/text_edit.h"
#include "runtime/selection/units.h"
#include "runtime/state/input_click.h"
#include "text/text_system.h"

namespace {

using quarl::edit::KeyOutcome;
using quarl::edit::TextEdit;
using quarl::edit::model::LineMode;
using quarl::edit::model::Mark;
using quarl::edit::model::MarkRange;
namespace ime = quarl::edit::ime;

TEST(EditOps, SanitizeByLineMode) {
  const std::string in = "a\rb\r\nc\xE2\x80\xA8";  // a CR b CR LF c U+2028
  struct Case {
    LineMode mode;
    bool secure;
    std::string want;
  } cases[] = {
      {LineMode::Single, false, "abc"},
      {LineMode::Unset, true, "abc"},
      {LineMode::Multi, true, "a\nb\nc"},
      {LineMode::Multi, false, "a\rb\nc\xE2\x80\xA8"},
      {LineMode::Unset, false, "a\rb\nc\xE2\x80\xA8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextEdit::sanitize(c.secure, c.mode, in).view(), c.want)
        << static_cast<int>(c.mode) << c.secure;
  }
  // Invalid sequences become U+FFFD; a NUL goes from single-line fields.
  EXPECT_EQ(TextEdit::sanitize(false, LineMode::Single, std::string("a\xFF\0b\xC3", 5)).view(),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(EditOps, PasteReplacesTheSelectionAndMovesMarks) {
  TextEdit e("hello world");
  e.marks.push_back({Mark{Mark::Kind::Bold, ""}, 6, 11});
  e.set_selection(0, 5);
  const KeyOutcome out = e.paste("bye");
  EXPECT_EQ(e.text.view(), "bye world");
  EXPECT_EQ(e.anchor, 3u);
  EXPECT_EQ(e.caret, 3u);
  ASSERT_EQ(e.marks.size(), 1u);
  EXPECT_EQ(e.marks[0].start, 4u);
  EXPECT_EQ(e.marks[0].end, 9u);
  EXPECT_FALSE(out.copy || out.blur || out.submit);
  EXPECT_TRUE(e.edited);

  // Single-line fields lose line breaks; a replacement inside a pill takes the whole pill.
  TextEdit line("ab@pill cd");
  line.line_mode = LineMode::Single;
  line.marks.push_back({Mark{Mark::Kind::Pill, "p"}, 2, 7});
  line.set_selection(1, 1);
  line.paste("x\ny");
  EXPECT_EQ(line.text.view(), "axyb@pill cd");
  line.replace(5, 9, "", false);  // ends inside the pill
  EXPECT_EQ(line.text.view(), "axyb cd");
  EXPECT_TRUE(line.marks.empty());
}

TEST(EditOps, SecretPastesAndCompositions) {
  // A hidden multi-line secret not yet edited: the first paste replaces it all, the next appends.
  TextEdit s("old secret");
  s.line_mode = LineMode::Multi;
  s.set_secure(true);
  s.set_selection(2, 2);
  s.paste("ab");
  EXPECT_EQ(s.text.view(), "ab");
  s.paste("c");
  EXPECT_EQ(s.text.view(), "abc");
  // A secure edit ignores input-method text.
  s.preedit = quarl::edit::Composition{quarl::SecretString("xy"), std::nullopt};
  s.ime(ime::Commit{quarl::SecretString("zz")});
  EXPECT_EQ(s.text.view(), "abc");
  EXPECT_FALSE(s.preedit);

  TextEdit e("abc");
  e.marks.push_back({Mark{Mark::Kind::Bold, ""}, 0, 3});
  e.set_selection(1, 2);
  e.ime(ime::Preedit{quarl::SecretString("xy"), std::pair<std::size_t, std::size_t>(1, 9)});
  EXPECT_EQ(e.text.view(), "abc");  // a composition changes no text and keeps the selection
  EXPECT_EQ(e.range(), (quarl::edit::Range{1, 2}));
  ASSERT_TRUE(e.preedit);
  EXPECT_EQ(e.preedit->cursor, (std::pair<std::uint32_t, std::uint32_t>(1, 2)));
  e.ime(ime::Commit{quarl::SecretString("X\nY")});
  EXPECT_EQ(e.text.view(), "aX\nYc");
  EXPECT_FALSE(e.preedit);
  e.ime(ime::Preedit{quarl::SecretString(""), std::nullopt});
  EXPECT_FALSE(e.preedit);

  // set_secure keeps the characters and drops formatting; off only clears the flag.
  e.set_secure(true);
  EXPECT_EQ(e.text.view(), "aX\nYc");
  EXPECT_TRUE(e.marks.empty());
  EXPECT_TRUE(e.blocks.empty());
  e.set_secure(false);
  EXPECT_FALSE(e.secure);
}

TEST(EditOps, ModelIndexOfBulletsAndHistoryGroups) {
  TextEdit e(
      "ab\xC3\xA9"
      "cd");  // five characters, six bytes
  e.line_mode = LineMode::Single;
  e.set_secure(true);
  EXPECT_EQ(e.model_index(15), 6u);
  EXPECT_EQ(e.model_index(6), 2u);
  EXPECT_EQ(e.model_index(9), 4u);
  e.line_mode = LineMode::Multi;
  EXPECT_EQ(e.model_index(0), 6u);
  e.revealed = true;
  EXPECT_EQ(e.model_index(99), 6u);

  TextEdit t("x");
  auto shared = t.history;
  t.history->merging = true;
  t.break_history_group();
  EXPECT_FALSE(t.history->merging);
  t.pending_marks = quarl::edit::PendingMarks{};
  t.clear_pending();
  EXPECT_FALSE(t.pending_marks);
}

TEST(EditOps, MalformedTextLeavesValidUtf8) {
  const std::string inputs[] = {std::string("\xF0\x28\x8C\xBC", 4), std::string("a\0b", 3), "",
                                std::string(1 << 20, '\xC3'), "\xED\xA0\x80"};
  for (const std::string& in : inputs) {
    for (LineMode mode : {LineMode::Single, LineMode::Multi}) {
      TextEdit e("keep");
      e.line_mode = mode;
      e.set_selection(4, 4);
      e.paste(in);
      e.ime(ime::Commit{quarl::SecretString(in)});
      e.ime(ime::Preedit{quarl::SecretString(in), std::pair<std::size_t, std::size_t>(7, 3)});
      EXPECT_TRUE(oculet::text::valid_utf8(e.text.view()));
      EXPECT_EQ(e.text.view().substr(0, 4), "keep");
    }
  }
}

TEST(SelectionUnits, WordsAndLines) {
  struct Case {
    std::string text;
    std::size_t at;
    std::uint8_t unit;
    std::pair<std::size_t, std::size_t> want;
  } cases[] = {
      {"alpha beta", 6, 1, {6, 10}},   // the second word
      {"alpha beta", 5, 1, {5, 6}},    // the space alone
      {"alpha beta", 10, 1, {6, 10}},  // at the end: the last word
      {"ab\ncd", 2, 1, {0, 2}},        // the line break: the word before it
      {"ab\n\ncd", 3, 1, {3, 4}},      // an empty line: the line break
      {"ab\r\ncd", 3, 1, {0, 2}},      // over a CR LF pair
      {"a, b", 1, 1, {1, 2}},          // punctuation alone
      {"one\ntwo\nthree", 5, 2, {4, 8}},
      {"one\ntwo\nthree", 10, 2, {8, 13}},
      {"", 0, 1, {0, 0}},
      {"x\xC3\xA9y", 2, 0, {1, 1}},  // inside a character: its start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quarl::runtime::selectable::unit_at(c.text, c.at, c.unit), c.want)
        << c.text << " " << c.at;
  }
}

TEST(InputClickUnits, PillsAndSecureInputs) {
  namespace ic = quarl::runtime::input_click;
  TextEdit e("say @bob hi");
  e.marks.push_back({Mark{Mark::Kind::Pill, "bob"}, 4, 8});
  EXPECT_EQ(ic::unit_at(e, {6, 6}, 1),
            (std::pair<std::uint32_t, std::uint32_t>(4, 8)));  // exactly the pill
  EXPECT_EQ(ic::unit_at(e, {7, 7}, 0),
            (std::pair<std::uint32_t, std::uint32_t>(8, 8)));  // nearer the end
  EXPECT_EQ(ic::unit_at(e, {5, 5}, 0), (std::pair<std::uint32_t, std::uint32_t>(4, 4)));
  EXPECT_EQ(ic::unit_at(e, {1, 1}, 2), (std::pair<std::uint32_t, std::uint32_t>(0, 11)));
  TextEdit s("two words");
  s.set_secure(true);
  EXPECT_EQ(ic::unit_at(s, {1, 1}, 1), (std::pair<std::uint32_t, std::uint32_t>(0, 9)));
}

TEST(InputClickUnits, HitFindsTheClickedLine) {
  namespace ic = quarl::runtime::input_click;
  quarl::text::TextSystem system{{}, {"Inter", "monospace"}};
  quarl::tok::Font font;
  font.size = 14;
  TextEdit e("first second third fourth fifth");
  auto layout =
      system.layout_keyed({.text = e.text.view(), .font = font, .scale = 1, .max_width = 90});
  ASSERT_GE(layout->lines().size(), 2u);
  const auto& first = layout->lines()[0];
  // Far right of the first line: the caret ends it, the unit stays on that line.
  const auto [caret, unit] = ic::hit(e, *layout, 89, 2, 1, false);
  EXPECT_EQ(caret, first.end);
  EXPECT_LT(unit, first.end);
  const auto word = ic::unit_at(e, {caret, unit}, 1);
  EXPECT_LE(word.second, first.end);
  // Below the text on a single-line input: clamped onto the last line.
  const auto low = ic::hit(e, *layout, 1, 500, 1, true);
  EXPECT_GE(low.first, layout->lines().back().start);
  // Left of the text: y clamped too, the caret at a line start.
  EXPECT_EQ(ic::hit(e, *layout, -5, -9, 1, false).first, 0u);
}

}  // namespace
