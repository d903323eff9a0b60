// The small in-memory picture that device screenshots pass through: a PNG from a Simulator or an
// Android device decoded to 8-bit RGBA, reduced to screen points, cut to an element and written
// back to PNG. Pure functions of their inputs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oculet_mcp::screen {

// The largest picture decode accepts: a header announcing more is refused before anything of
// that size is allocated.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

struct Image {
  // Red, green, blue, alpha per pixel; rows top to bottom without padding: width * height * 4.
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Any colour type and depth: palettes and tRNS give alpha, low depths scale to 0-255, 16-bit
  // samples keep their high byte, Adam7 is de-interlaced. Fails with "the screenshot isn't a PNG:
  // {}" (header and chunks before the image data) or "can't read the screenshot: {}" (image data).
  static std::expected<Image, std::string> decode(std::span<const std::uint8_t> png);

  // Every pixel the rectangle touches, cut at the edges; none when nothing is left.
  std::optional<Image> crop(double x, double y, double w, double h) const;

  // Box averages of `factor` source pixels per output pixel in each direction; a factor of at
  // most 1 gives a copy.
  Image downscale(double factor) const;

  // 8-bit RGBA, every row filtered with Sub, deflated fast, or stored when that is smaller;
  // only IHDR, IDAT and IEND.
  std::expected<std::vector<std::uint8_t>, std::string> encode() const;
};

}  // namespace oculet_mcp::screen
