// Text contrast measured over rendered pixels: the dominant background colour under an element,
// the colour of the pixels that stand out from it, and WCAG 2's contrast ratio between the two.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/geometry.h"
#include "core/model.h"

namespace Oculet {

// The eleven wire roles whose nodes show text.
const std::set<std::string, std::less<>>& textBearingRoles();

// The pixels of one rendered window: four bytes a pixel (red, green, blue, alpha, premultiplied),
// rows of exactly width * 4 bytes, the top row first.
class PixelBuffer {
 public:
  // `rgba` must hold width * height * 4 bytes; `scale` is pixels per point of the rectangles
  // measured later.
  PixelBuffer(int width, int height, double scale, std::vector<std::uint8_t> rgba);

  int width() const { return width_; }
  int height() const { return height_; }
  double scale() const { return scale_; }

  // {"bg"} alone, or {"fg", "bg", "ratio"} when enough pixels stand out; none when the rectangle
  // covers too few pixels or only transparent ones.
  std::optional<oculet::json::Object> contrast(CGRect rect) const;

  // WCAG 2's contrast ratio of two relative luminances, in either order.
  static double ratio(double a, double b);
  // The 12-bit bucket of a 0xRRGGBB colour: the top four bits of each channel.
  static std::uint32_t bucket(std::uint32_t color);
  // WCAG 2's relative luminance of a 0xRRGGBB sRGB colour.
  static double luminance(std::uint32_t color);
  // "#RRGGBB", upper case.
  static std::string hex(std::uint32_t color);

 private:
  int width_;
  int height_;
  double scale_;
  std::vector<std::uint8_t> data_;
};

// Stores a "contrast" fact on every uncovered text-bearing node with a name or value whose visible
// part has something to measure. Does nothing without pixels.
void measureContrast(Node& root, const PixelBuffer* pixels);

}  // namespace Oculet
