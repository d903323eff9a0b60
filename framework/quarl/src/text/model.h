// The rich-text model's inline marks, paragraph formatting and rich-text colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "color/color.h"

namespace quarl::text::model {

// One paragraph's block: 0 paragraph, 1 and 2 list items, 3 quote, 4 code block; `level` is the
// list nesting level.
struct Block {
  static constexpr std::uint8_t kParagraph = 0, kBullet = 1, kNumbered = 2, kQuote = 3, kCode = 4;
  std::uint8_t kind = 0;
  std::uint8_t level = 0;
  // Kinds equal and, for list items only, the levels.
  friend bool operator==(const Block& a, const Block& b) {
    if (a.kind != b.kind) return false;
    return (a.kind != kBullet && a.kind != kNumbered) || a.level == b.level;
  }
};

struct Mark {
  enum class Kind : std::uint8_t { Bold, Italic, Underline, Strike, Code, Link, Pill };
  Kind kind = Kind::Bold;
  std::string text;  // the href of a Link, the id of a Pill

  // Kinds equal and, for links and pills, the texts.
  friend bool operator==(const Mark& a, const Mark& b) {
    if (a.kind != b.kind) return false;
    return (a.kind != Kind::Link && a.kind != Kind::Pill) || a.text == b.text;
  }
};

// The mark covers bytes start <= i < end.
struct MarkRange {
  Mark mark;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const MarkRange&, const MarkRange&) = default;
};

enum class LineMode : std::uint8_t { Unset = 0, Single = 1, Multi = 2 };

// Colours of rich text, linear light.
struct RichStyle {
  std::optional<color::Color> code_color;
  color::Color code_background{0.146533f, 0.168290f, 0.207154f, 0.16f};
  color::Color code_block_background{0.108639f, 0.126546f, 0.158861f, 0.12f};
  color::Color link_color{0.044123f, 0.334699f, 0.922464f, 1.0f};
  color::Color quote_bar{0.163340f, 0.222419f, 0.315233f, 0.45f};
  friend bool operator==(const RichStyle&, const RichStyle&) = default;
};

}  // namespace quarl::text::model
