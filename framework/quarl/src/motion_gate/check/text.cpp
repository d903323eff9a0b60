/*
 * Formats numbers and pads or splits text for aligned columns. Padding is computed from code
 * points instead of bytes, so accented text lines up with plain text.
 */
#include "motion_gate/check/text.h"

#include <fmt/format.h>

namespace quarl::motion_gate::check::text {
namespace {

// Code points: every byte but UTF-8's continuation bytes starts one.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  // "é" is the bytes C3 A9; the second has the top bits 10 and is not counted, which gives 1.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string padding(std::string_view text, std::size_t width) {
  const std::size_t n = characters(text);
  // The comparison keeps the unsigned subtraction from wrapping for texts longer than the width.
  return std::string(n < width ? width - n : 0, ' ');
}

}  // namespace

std::string fixed(double value, int decimals, std::size_t width) {
  return right(fmt::format("{:.{}f}", value, decimals), width);
}

std::string left(std::string_view text, std::size_t width) {
  return std::string(text) + padding(text, width);
}

std::string right(std::string_view text, std::size_t width) {
  return padding(text, width) + std::string(text);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  // The pieces are views into `text`, which must outlive them. "a||b" gives "a", "" and "b", and a
  // trailing separator adds an empty piece.
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(separator, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

}  // namespace quarl::motion_gate::check::text
