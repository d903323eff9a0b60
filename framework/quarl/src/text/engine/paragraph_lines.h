// The lines of a paragraph too long to shape whole, broken as the layout's breaker breaks the
// whole text, without shaping it: the break opportunities are read in slices, and each piece
// between two of them is shaped once for its bytes and kept by them. A window shaped anywhere in
// the paragraph starts and ends on these lines, so lines never move as the window does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/engine/layout.h"

namespace quarl::text::engine {

// A piece between two break opportunities (or a cluster of one), as the breaker weighs it.
struct PieceWidth {
  float content = 0;              // up to the end of its last cluster that is no space
  float whole = 0;                // with the spaces that hang after it
  float hyphen = 0;               // drawn when a line breaks after it, at a soft hyphen
  std::uint32_t content_end = 0;  // bytes from the piece's start
  bool has_content = false;
  bool line_feed = false;  // ends in a line feed (or another mandatory break)
};

// A piece shaped as the layout shapes it: its clusters (offsets from its start), in logical
// order, and the grapheme starts among them.
struct ShapedPiece {
  std::vector<Cluster> clusters;
  std::vector<std::size_t> graphemes;
  float hyphen = 0;  // the advance of the hyphen drawn when a line breaks after it
};
// Shapes the piece [start, end) of the paragraph; names the style it is shaped in.
using ShapePiece = std::function<void(std::size_t start, std::size_t end, ShapedPiece& out)>;
using PieceStyle = std::function<std::uint64_t(std::size_t start, std::size_t end)>;

// Pieces' widths by their bytes and the style they are shaped in; kept across layouts, so an
// edit measures only the words it made.
class PieceWidths {
 public:
  // `piece` starts at `start` in the paragraph.
  const PieceWidth& of(std::string_view piece, std::size_t start, std::uint64_t style,
                       const ShapePiece& shape);

 private:
  struct Kept {
    PieceWidth width;
    std::size_t bytes;
  };
  std::unordered_map<std::uint64_t, Kept> kept_;
};

struct PlannedLine {
  std::size_t start = 0, content_end = 0, end = 0;  // bytes from the paragraph's start
  float content = 0, trailing = 0;
  BreakReason reason = BreakReason::None;
};

class ParagraphLines {
 public:
  // Breaks `paragraph`, in the styles `style` names all together, at `wrap` pixels; the lines
  // of `before`, the same paragraph before an edit, that the edit left are taken as they were.
  ParagraphLines(std::string_view paragraph, float wrap, std::uint64_t style,
                 const PieceStyle& piece_style, PieceWidths& widths, const ShapePiece& shape,
                 const ParagraphLines* before = nullptr);
  const std::vector<PlannedLine>& lines() const { return lines_; }
  std::size_t bytes() const { return bytes_; }
  float wrap() const { return wrap_; }
  std::uint64_t style() const { return style_; }
  // The start of the line holding `offset`, and of the first line at or after it.
  std::size_t line_start_before(std::size_t offset) const;
  std::size_t line_start_after(std::size_t offset) const;
  // The lines [from, to) (line starts) as lines left out of a layout: offsets from `from`.
  // The last few asked for are kept, broken once by the layout.
  std::shared_ptr<FillerLines> filler(std::size_t from, std::size_t to) const;

 private:
  struct Kept {
    std::size_t head = 0;  // old lines kept at the start
    std::size_t tail = 0,
                tail_start = 0;  // the first old line kept at the end, and where it starts now
    std::optional<std::size_t> shift;  // what to take from a new offset to find the old one
  };
  Kept keep(std::string_view paragraph, const ParagraphLines* before) const;

  std::vector<PlannedLine> lines_;
  std::vector<std::uint64_t> hashes_;  // of each line's bytes
  std::size_t bytes_ = 0;
  float wrap_ = 0;
  std::uint64_t style_ = 0;
  struct Asked {
    std::size_t from, to;
    std::shared_ptr<FillerLines> lines;
  };
  mutable std::vector<Asked> asked_;
};

}  // namespace quarl::text::engine
