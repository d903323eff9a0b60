// Cursor pictures made into platform cursors once per picture and scale: the picture's size read
// from its header and refused before anything is decoded when it is too large, decoded into a
// straight-alpha bitmap, resized to the scale it is shown at with its hot spot inside, handed to
// the platform's builder, and kept within a budget of entries and bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cursor/cursor.h"

namespace quarl::cursor::image {

inline constexpr std::uint32_t kMaxSide = 256;

// Straight-alpha RGBA rows, tightly packed (width x height x 4 bytes).
struct CursorBitmap {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t hot_x = 0;
  std::uint32_t hot_y = 0;
  float scale = 1;  // pixels per point
};

// The scale a picture is built at: the given one when it is a positive normal number, else 2.
float usable_scale(float scale);
// The picture's side at `scale` for a picture drawn at scale 2: rounded half away from zero, at
// least 1.
std::uint32_t target_side(std::uint32_t side, float scale);
// Resizes straight-alpha RGBA with a triangle filter on premultiplied colour.
std::vector<std::uint8_t> resize(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t to_width,
                                 std::uint32_t to_height);

// The picture's pixels at `scale`, with its hot spot (points) in pixels inside the bitmap; the
// reason otherwise. The size is checked from the header before anything is decoded.
std::expected<CursorBitmap, std::string> prepare(const CursorImage& image, float scale);

// Premultiplies one straight-alpha RGBA pixel's colour (rounded to nearest).
inline std::uint8_t premultiply(std::uint8_t channel, std::uint8_t alpha) {
  return std::uint8_t((unsigned(channel) * alpha + 127) / 255);
}

// The line a picture that cannot become a cursor leaves on standard error.
std::string failure_line(std::size_t bytes, const std::string& reason);

// The per-thread cache of built cursors, the least recently used first. A picture that failed is
// kept as an entry without a cursor, so it is reported once.
template <class Handle>
class ImageCursors {
 public:
  using Builder = std::function<std::expected<Handle, std::string>(const CursorBitmap&)>;
  static constexpr std::size_t kCapacity = 32;
  static constexpr std::size_t kBudget = 0x800000;

  struct Entry {
    CursorImage image;
    float scale;
    std::optional<Handle> handle;  // none: the picture failed
    std::size_t cost;              // the cursor's RGBA bytes
  };

  // A hit (a cursor, or none for a picture that failed) without building; none on a miss.
  std::optional<std::optional<Handle>> cached(const CursorImage& image, float scale) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return std::bit_cast<std::uint32_t>(e.scale) == std::bit_cast<std::uint32_t>(scale) &&
             e.image == image;
    });
    if (it == entries_.end()) return std::nullopt;
    Entry hit = std::move(*it);
    entries_.erase(it);
    entries_.push_back(std::move(hit));
    return entries_.back().handle;
  }

  // The cached cursor, else one built from the prepared picture; none when it failed (reported
  // once on standard error).
  std::optional<Handle> get(const CursorImage& image, float scale, const Builder& build) {
    if (auto hit = cached(image, scale)) return *hit;
    std::optional<Handle> handle;
    std::size_t cost = 0;
    std::string reason;
    if (auto bitmap = prepare(image, scale)) {
      if (auto built = build(*bitmap)) {
        handle = std::move(*built);
        cost = bitmap->rgba.size();
      } else {
        reason = built.error();
      }
    } else {
      reason = bitmap.error();
    }
    if (!handle) {
      const std::string line = failure_line(image.bytes ? image.bytes->size() : 0, reason);
      std::fputs(line.c_str(), stderr);
    }
    entries_.push_back(Entry{image, scale, handle, cost});
    bytes_ += cost;
    while (entries_.size() > 1 && (entries_.size() > kCapacity || bytes_ > kBudget)) {
      bytes_ -= entries_.front().cost;
      entries_.erase(entries_.begin());
    }
    return handle;
  }

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }
  void clear() {
    entries_.clear();
    bytes_ = 0;
  }

 private:
  std::vector<Entry> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace quarl::cursor::image
