// SVG path data to path commands. Never fails: at the first fault it stops and keeps the commands
// made before it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/macos/outline.h"

namespace quarl::text::svg_path {

using Path = macos::smoothing::Outline;
using Point = macos::smoothing::Point;

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  // An optionally signed decimal with an optional exponent, then separators and one comma.
  std::optional<float> number();
  // An arc flag: one "0" or "1", then separators and one comma.
  std::optional<bool> flag();
  void skip_separators();
  // Separators, then at most one comma and the separators after it.
  void skip_comma();
  bool done() const { return pos_ >= text_.size(); }
  char peek() const { return done() ? '\0' : text_[pos_]; }
  void advance() { ++pos_; }
  std::size_t position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

Path parse(std::string_view data);

// Appends an elliptical arc from `from` as cubic curves, after the SVG arc implementation notes:
// radii too small to reach `to` are scaled up. The last curve ends exactly at `to`.
void arc_to(Path& path, Point from, double rx, double ry, double rotation, bool large, bool sweep,
            Point to);

}  // namespace quarl::text::svg_path
