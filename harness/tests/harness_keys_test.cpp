/*
 * Checks how a key name or a single character, together with modifiers, becomes a KeyStroke, along
 * with the text helpers for counting and case mapping. The tables compare whole strokes: the
 * characters typed, their form before modifiers, the key code and the event flags. Length is
 * judged in graphemes, so one visible character may consist of several code points.
 */
#include <gtest/gtest.h>

#include "core/graphemes.h"
#include "core/params.h"
#include "mac/keys.h"

namespace {

using Oculet::KeyStroke;
using Oculet::Modifiers;

// Single bits, combined with |: ArrowLeft with shift expects 0x20000 | 0x200000 | 0x800000 =
// 0xA20000.
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kControl = 0x40000;
constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint64_t kNumericPad = 0x200000;
constexpr std::uint64_t kFunction = 0x800000;

Modifiers mods(std::int64_t raw) { return Modifiers{raw}; }

TEST(Graphemes, CountsUserPerceivedCharacters) {
  EXPECT_EQ(Oculet::graphemeCount(""), 0u);
  EXPECT_EQ(Oculet::graphemeCount("abc"), 3u);
  // e followed by a combining acute accent.
  EXPECT_EQ(Oculet::graphemeCount("e\u0301"), 1u);
  // A family: man, zero-width joiner, woman, joiner, girl, joiner, boy.
  EXPECT_EQ(Oculet::graphemeCount("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"),
            1u);
  // A flag from two regional indicators; CR LF is one character too.
  EXPECT_EQ(Oculet::graphemeCount("\U0001F1EB\U0001F1F7\r\n"), 2u);
}

TEST(Graphemes, CaseMapping) {
  // Upper-casing can lengthen the text, so a result must not be assumed to hold one character.
  EXPECT_EQ(Oculet::upperCased("\u00df"), "SS");
  EXPECT_EQ(Oculet::upperCased("1"), "1");
  EXPECT_EQ(Oculet::lowerCased("A"), "a");
  EXPECT_EQ(Oculet::upperCased("\u00e9"), "\u00c9");
}

TEST(KeyStrokes, NamedKeys) {
  struct Case {
    const char* key;
    std::int64_t modifiers;
    const char* characters;
    std::uint16_t code;
    std::uint64_t flags;
  };
  // Arrows carry the numeric pad and function flags even without modifiers, while Home, End,
  // paging and Delete carry only the function flag. Requested modifiers are added to these, not
  // put in their place.
  const Case cases[] = {
      {"Enter", 0, "\r", 36, 0},
      {"Tab", 0, "\t", 48, 0},
      {"Escape", 0, "\x1b", 53, 0},
      {"Backspace", 0, "\x7f", 51, 0},
      {"Delete", 0, "\uf728", 117, kFunction},
      {"Space", 0, " ", 49, 0},
      {"ArrowUp", 0, "\uf700", 126, kNumericPad | kFunction},
      {"ArrowDown", 0, "\uf701", 125, kNumericPad | kFunction},
      {"ArrowLeft", Modifiers::shift, "\uf702", 123, kShift | kNumericPad | kFunction},
      {"ArrowRight", 0, "\uf703", 124, kNumericPad | kFunction},
      {"Home", 0, "\uf729", 115, kFunction},
      {"End", 0, "\uf72b", 119, kFunction},
      {"PageUp", Modifiers::cmd | Modifiers::alt, "\uf72c", 116, kCommand | kOption | kFunction},
      {"PageDown", Modifiers::ctrl, "\uf72d", 121, kControl | kFunction},
  };
  for (const Case& c : cases) {
    auto stroke = Oculet::keyStroke(c.key, mods(c.modifiers));
    ASSERT_TRUE(stroke.has_value()) << c.key;
    // For named keys the first two fields are equal: modifiers change the flags but not the
    // characters.
    EXPECT_EQ(*stroke, (KeyStroke{c.characters, c.characters, c.code, c.flags})) << c.key;
  }
}

TEST(KeyStrokes, Characters) {
  struct Case {
    const char* key;
    std::int64_t modifiers;
    KeyStroke expected;
  };
  // Shift upper-cases the first field only, and the second stays lower case. "A" without shift
  // keeps its capital but gains no shift flag, and shifted "1" stays "1" because no keyboard
  // layout is applied. Characters without a known code, such as "!", get 0.
  const Case cases[] = {
      {"a", Modifiers::shift, {"A", "a", 0, kShift}},
      {"A", 0, {"A", "a", 0, 0}},
      {"c", Modifiers::cmd, {"c", "c", 8, kCommand}},
      {"!", 0, {"!", "!", 0, 0}},
      {"\u00e9", 0, {"\u00e9", "\u00e9", 0, 0}},
      {"1", Modifiers::shift, {"1", "1", 18, kShift}},
      {"\u00df", Modifiers::shift, {"SS", "\u00df", 0, kShift}},
      {"/", Modifiers::ctrl, {"/", "/", 44, kControl}},
      {"e\u0301", 0, {"e\u0301", "e\u0301", 0, 0}},
  };
  for (const Case& c : cases) {
    auto stroke = Oculet::keyStroke(c.key, mods(c.modifiers));
    ASSERT_TRUE(stroke.has_value()) << c.key;
    EXPECT_EQ(*stroke, c.expected) << c.key;
  }
}

TEST(KeyStrokes, LetterCodes) {
  // Code 0 is a real answer, the one for "a", so a missing code has to be nullopt and must not be
  // tested for as zero.
  EXPECT_EQ(Oculet::letterCode("a"), 0);
  EXPECT_EQ(Oculet::letterCode("m"), 46);
  EXPECT_EQ(Oculet::letterCode("`"), 50);
  EXPECT_EQ(Oculet::letterCode("\\"), 42);
  // The lookup does not fold case; a caller with a capital letter must lower it first.
  EXPECT_EQ(Oculet::letterCode("A"), std::nullopt);
}

TEST(KeyStrokes, UnknownKeys) {
  // Names are matched with their exact case, and "ab" fails as two graphemes, whereas "e" with a
  // combining accent passed above as one.
  for (const char* key : {"enter", "Return", "ab", "ARROWUP"}) {
    auto stroke = Oculet::keyStroke(key, mods(0));
    ASSERT_FALSE(stroke.has_value()) << key;
    EXPECT_EQ(stroke.error().kind, "invalid_request");
    EXPECT_EQ(stroke.error().message,
              std::string("unknown key \"") + key +
                  "\"; use Enter, Tab, Escape, Backspace, Delete, Space, arrows, Home, End, "
                  "PageUp, PageDown, or one character");
  }
}

}  // namespace
