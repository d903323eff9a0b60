/*
 * Renders icons that carry their own colours and caches the images in a TextSystem. A request
 * classifies the icon once, builds a key from address, size and colour text, and rasterises on a
 * miss. Each hit or miss marks its entry as used; begin_frame relies on these marks to prune, then
 * clears them for the new frame.
 */
#include "text/color_icon.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "image/svg.h"
#include "text/text_system.h"

namespace quarl::text::color_icon {

namespace {

// Linear light to an sRGB byte: 0.5 becomes 188. NaN is caught before the cast, where its
// conversion to an integer would be undefined.
std::uint8_t encode(float c) {
  const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
  const float v = std::round(s * 255);
  return static_cast<std::uint8_t>(std::isnan(v) ? 0 : std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

// A plain text search: an icon whose only colour is currentColor, or that writes no double-quoted
// hex attribute, counts as Plain and is left to the caller.
Kind kind_of(std::string_view svg) {
  const bool hex_colour = svg.find("fill=\"#") != svg.npos || svg.find("stroke=\"#") != svg.npos ||
                          svg.find("stop-color=\"#") != svg.npos;
  if (!hex_colour) return Plain;
  return svg.find("currentColor") != svg.npos ? FixedAndCurrent : Fixed;
}

std::string hex(const color::Color& color) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (float c : {color.r, color.g, color.b}) {
    const std::uint8_t b = encode(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<pixels::Pixels> rasterize(const icon::IconSource& icon, std::uint32_t px,
                                        std::string_view color,
                                        const std::optional<color::Color>& tint) {
  std::string doc =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "viewBox=\"0 0 ";
  char size[64];
  const auto [end, ec] = std::to_chars(size, size + sizeof size, icon.size);
  const std::string_view size_text(size, ec == std::errc() ? std::size_t(end - size) : 0);
  doc += size_text;
  doc += ' ';
  doc += size_text;
  doc += "\">";
  std::string_view body = icon.svg;
  if (color.empty()) {
    doc += body;
  } else {
    // Copies the text between matches and puts the colour in place of each match; 12 is the length
    // of "currentColor". The tail after the last match is added below the loop.
    for (std::size_t at; (at = body.find("currentColor")) != body.npos;
         body.remove_prefix(at + 12)) {
      doc += body.substr(0, at);
      doc += color;
    }
    doc += body;
  }
  doc += "</svg>";
  auto image = image::svg_rgba({reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()}, px);
  if (!image) return std::nullopt;
  // A tint replaces red, green and blue in every pixel and leaves alpha alone, so only the shape
  // of the icon remains.
  if (tint) {
    const std::uint8_t r = encode(tint->r), g = encode(tint->g), b = encode(tint->b);
    for (std::size_t i = 0; i + 3 < image->bytes.size(); i += 4) {
      image->bytes[i] = r;
      image->bytes[i + 1] = g;
      image->bytes[i + 2] = b;
    }
  }
  pixels::Pixels pixels;
  pixels.set(image->width, image->height, std::move(image->bytes));
  return pixels;
}

// Pruning must come before the flags are cleared, since they still tell what the last frame drew.
// Entries in use stay even when they exceed the budget together.
void ColorIcons::begin_frame() {
  if (bytes > kBudget) {
    std::erase_if(entries, [](const auto& e) { return !e.second.used; });
    bytes = 0;
    for (const auto& [key, entry] : entries) {
      if (entry.pixels) {
        const auto [w, h] = entry.pixels->size();
        bytes += std::uint64_t{w} * h * 4;
      }
    }
  }
  for (auto& [key, entry] : entries) entry.used = false;
}

}  // namespace quarl::text::color_icon

namespace quarl::text {

// The icon's address is its identity in both maps, so an IconSource must keep its address and
// content while it is cached. The result is null for a Plain icon or a failed rendering; otherwise
// it points into the map and holds until begin_frame erases the entry.
const pixels::Pixels* TextSystem::color_icon(const icon::IconSource& icon, std::uint32_t px,
                                             const color::Color& color, bool tint) {
  const auto identity = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&icon));
  auto kind = color_icons_.kinds.find(identity);
  if (kind == color_icons_.kinds.end())
    kind = color_icons_.kinds.emplace(identity, text::color_icon::kind_of(icon.svg)).first;
  if (kind->second == text::color_icon::Plain) return nullptr;
  // A tinted image is keyed "one#rrggbb" and one that follows the text colour "#rrggbb". Fixed
  // icons get no colour, so one image serves every text colour. Alpha is not part of the key.
  std::string colour = tint ? "one" + text::color_icon::hex(color)
                       : kind->second == text::color_icon::FixedAndCurrent
                           ? text::color_icon::hex(color)
                           : std::string();
  text::color_icon::Key key{identity, px, std::move(colour)};
  auto it = color_icons_.entries.find(key);
  if (it == color_icons_.entries.end()) {
    const bool one = key.color.starts_with("one");
    text::color_icon::Entry entry;
    // A failure is stored as well, with no pixels, so the same icon is not rendered again on each
    // request.
    entry.pixels = text::color_icon::rasterize(
        icon, px, one ? std::string_view(key.color).substr(3) : key.color,
        one ? std::optional(color) : std::nullopt);
    if (entry.pixels) {
      const auto [w, h] = entry.pixels->size();
      color_icons_.bytes += std::uint64_t{w} * h * 4;
    }
    it = color_icons_.entries.emplace(std::move(key), std::move(entry)).first;
  }
  it->second.used = true;
  return it->second.pixels ? &*it->second.pixels : nullptr;
}

}  // namespace quarl::text
