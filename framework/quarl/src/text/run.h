// Run layouts: a shared text laid out once per key, style and scale, with a table of grapheme
// stops and a flat list of positioned glyphs, so that an element showing one grapheme of it checks
// its offset with one search and draws it without walking the layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarl_base/rc.h"
#include "text/engine/layout.h"
#include "text/glyph_emit.h"

namespace quarl::text::run {

// The shared text of a run with the key that stands for its content.
struct RunText {
  Rc<const std::string> text;
  std::uint64_t key = 0;
};

struct Stop {
  std::uint32_t byte = 0;
  float x = 0;  // multiples of 1/64 pixel
  std::uint32_t first_glyph = 0;
};

struct RunGlyph {
  std::uint32_t id = 0;
  float x = 0;  // pen plus the glyph's own offset, pixels
  float y = 0;  // the glyph's own offset, downwards
  std::uint16_t face = 0;
};

struct RunLayout {
  std::vector<Stop> stops;                        // one per grapheme start, then the final one
  std::vector<RunGlyph> glyphs;                   // by grapheme, stable within one
  std::vector<glyph_emit::Face> faces;            // one per glyph run, in run order
  std::vector<std::vector<std::int16_t>> coords;  // each face's normalized coordinates
  Rc<engine::Layout> layout;

  // The x of the grapheme starting at `byte`; none inside a grapheme or at the text's end.
  std::optional<float> x(std::uint32_t byte) const;
  // The stop of the grapheme starting at `byte`, never the final one.
  const Stop* stop(std::uint32_t byte) const;
};

// Stops and glyphs of a laid-out text.
RunLayout build(Rc<engine::Layout> layout);

std::uint64_t key(std::uint64_t content_key, std::uint64_t style_hash);

}  // namespace quarl::text::run
