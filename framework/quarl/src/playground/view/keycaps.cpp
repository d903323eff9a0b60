/*
 * Turns key code points into UTF-8 label text, and joins a shortcut's labels in the order
 * menu_keycaps gives them, with nothing between.
 */
#include "playground/view/keycaps.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace quarl::playground::view {

std::string cap(char32_t key) {
  if (key == U' ') return "Space";
  if (key >= U'a' && key <= U'z') return std::string(1, static_cast<char>(key - U'a' + U'A'));
  std::uint8_t bytes[4];
  std::int32_t n = 0;
  UBool error = false;
  U8_APPEND(bytes, n, 4, static_cast<UChar32>(key), error);
  // U8_APPEND reports a surrogate or a value above U+10FFFF here, and the cap is then empty.
  if (error) return {};
  return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)};
}

std::string keycaps(const shortcuts::parse::Shortcut& shortcut) {
  std::string out;
  for (const std::string& label : shortcut.menu_keycaps()) out += label;
  return out;
}

}  // namespace quarl::playground::view
