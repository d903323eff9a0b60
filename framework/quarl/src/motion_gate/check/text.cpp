#include "motion_gate/check/text.h"

#include <fmt/format.h>

namespace quarl::motion_gate::check::text {
namespace {

// Code points: every byte but UTF-8's continuation bytes starts one.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string padding(std::string_view text, std::size_t width) {
  const std::size_t n = characters(text);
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

}  // namespace quarl::motion_gate::check::text
