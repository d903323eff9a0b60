// Cursor pictures made into platform cursors once per picture and scale: the picture decoded into
// a straight-alpha bitmap with its hot spot inside, handed to the platform's builder, and kept.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cursor/cursor.h"

namespace quarl::cursor::image {

// Straight-alpha RGBA rows, tightly packed (width x height x 4 bytes).
struct CursorBitmap {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t hot_x = 0;
  std::uint32_t hot_y = 0;
  float scale = 1;  // pixels per point
};

// The picture's pixels at `scale`: its hot spot (points) becomes pixels, kept inside the bitmap.
// Pictures larger than 256 x 256 pixels are refused.
std::expected<CursorBitmap, std::string> prepare(const CursorImage& image, float scale);

// Premultiplies one straight-alpha RGBA pixel's colour (rounded to nearest).
inline std::uint8_t premultiply(std::uint8_t channel, std::uint8_t alpha) {
  return std::uint8_t((unsigned(channel) * alpha + 127) / 255);
}

// The per-thread cache of built cursors, the most recently used last.
template <class Handle>
class ImageCursors {
 public:
  using Builder = std::function<std::expected<Handle, std::string>(const CursorBitmap&)>;
  static constexpr std::size_t kCapacity = 32;

  // The cursor built for the same picture and scale; never builds.
  std::optional<Handle> cached(const CursorImage& image, float scale) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.scale == scale && e.image == image;
    });
    if (it == entries_.end()) return std::nullopt;
    Entry hit = std::move(*it);
    entries_.erase(it);
    entries_.push_back(std::move(hit));
    return entries_.back().handle;
  }

  // The cached cursor, else one built from the prepared picture; none when either step fails.
  std::optional<Handle> get(const CursorImage& image, float scale, const Builder& build) {
    if (auto hit = cached(image, scale)) return hit;
    auto bitmap = prepare(image, scale);
    if (!bitmap) return std::nullopt;
    auto built = build(*bitmap);
    if (!built) return std::nullopt;
    if (entries_.size() == kCapacity) entries_.erase(entries_.begin());
    entries_.push_back(Entry{image, scale, *built});
    return entries_.back().handle;
  }

  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    CursorImage image;
    float scale;
    Handle handle;
  };
  std::vector<Entry> entries_;
};

}  // namespace quarl::cursor::image
