// Styled ranges of a text, the brush that carries them through layout, inline pill chips, and
// the flattening of overlapping spans into disjoint ones.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "color/color.h"
#include "pixels/pixels.h"
#include "text/icon.h"

namespace quarl::text::span {

// The brush of every glyph run: 0 outside every span, k for the k-th span (1-based).
using Ink = std::uint16_t;

// One styled range; an absent attribute leaves the base style in force.
struct Span {
  std::optional<float> weight;
  std::optional<float> size;  // points
  std::optional<color::Color> color;
  std::optional<std::pair<color::Color, float>> background;  // colour and padding in points
  std::optional<color::Color> underline;
  std::uint32_t start = 0, end = 0;  // bytes, end exclusive
  bool code = false;
  bool italic = false;

  // Floating-point equality of every attribute, so a NaN never matches.
  friend bool operator==(const Span&, const Span&) = default;
};

// A bare inline image: its display size in points, the measure stored after it (added to the
// leading box as stored) and its corner radius.
struct PillImage {
  pixels::Pixels pixels;
  float size = 0;
  float measure = 0;
  float radius = 0;
};

// What a chip shows besides its text.
struct PillContent {
  const icon::IconSource* icon = nullptr;
  std::optional<PillImage> image;
};

struct PillChip {
  const icon::IconSource* icon = nullptr;
  std::optional<PillImage> image;
  std::optional<color::Color> fill;
  std::optional<color::Color> icon_color;
  std::uint32_t start = 0, end = 0;
  std::optional<color::Color> text_color;  // the chip's own text colour
};

// The look of a link in an interactive state: its glyphs' colour, a rounded box behind it with
// an outline (colour, width in points), an underline. Nothing set draws nothing.
struct LinkPaint {
  std::optional<color::Color> color;
  std::optional<color::Color> fill;
  std::optional<std::pair<color::Color, float>> border;
  std::optional<color::Color> underline;
  bool empty() const { return !color && !fill && !border && !underline; }
  friend bool operator==(const LinkPaint&, const LinkPaint&) = default;
};

// A link over a byte range, with its looks while hovered, pressed (the hover look when absent)
// and keyboard-focused (likewise).
struct Link {
  Link() = default;
  Link(std::string target, std::uint32_t from, std::uint32_t to, std::string word = "link")
      : href(std::move(target)), start(from), end(to), role(std::move(word)) {}

  std::string href;
  std::uint32_t start = 0, end = 0;
  std::string role = "link";
  LinkPaint hover_paint;
  std::optional<LinkPaint> press_paint;
  std::optional<LinkPaint> focus_paint;
  std::optional<std::string> help;   // shown as a tip while the link is hovered
  std::optional<std::string> label;  // its name for tooling and assistive clients; else its text
  friend bool operator==(const Link&, const Link&) = default;
};

// A highlighted byte range (search hits and similar).
struct TextHighlight {
  std::optional<std::pair<color::Color, float>> ring;  // colour and width in points
  color::Color fill;
  std::uint32_t start = 0, end = 0;
  float padding = 0;                  // horizontal, points
  std::optional<std::string> target;  // the key path that names this highlight, when it has one
  friend bool operator==(const TextHighlight&, const TextHighlight&) = default;
};

// Disjoint, non-empty spans sorted by start; where spans overlap the later one wins each
// attribute it sets, and code and italic are or-ed.
std::vector<Span> flatten_spans(std::span<const Span> spans);
// The same, taking the spans' storage.
std::vector<Span> flatten_spans(std::vector<Span>&& spans);

}  // namespace quarl::text::span
