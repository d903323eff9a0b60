// Images as ImageMagick reads them, packed 8-bit RGB, and how far two are apart: the end-to-end
// tests compare window captures with offscreen frames this way.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quarl_test/command.h"

namespace quarl_test {

struct RgbImage {
  int width = 0, height = 0;
  std::string rgb;  // packed rows
};

// The image's pixels; empty when ImageMagick cannot read it.
inline RgbImage read_rgb(const std::string& path) {
  RgbImage out;
  const std::string size = command_output("identify -format '%w %h' '" + path + "'");
  if (std::sscanf(size.c_str(), "%d %d", &out.width, &out.height) != 2) return {};
  out.rgb = command_output("convert '" + path + "' -depth 8 rgb:-");
  return out;
}

// The largest difference of any channel; -1 when the sizes differ or nothing was read.
inline int largest_difference(const RgbImage& a, const RgbImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty())
    return -1;
  int most = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i)
    most = std::max(most, std::abs(int(std::uint8_t(a.rgb[i])) - int(std::uint8_t(b.rgb[i]))));
  return most;
}

}  // namespace quarl_test
