// One window's one-byte glyph and icon coverage: square pages packed on shelves, reclaimed a whole
// page at a time, uploaded by the rows that changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarl_base/fx.h"
#include "text/atlas_glyph.h"

namespace quarl::text::atlas {

inline constexpr std::uint32_t kPageSize = 2048;
inline constexpr std::size_t kMaxPages = 8;

// Identity of one rasterised glyph image.
struct GlyphKey {
  std::uint64_t font = 0;
  std::uint32_t index = 0;
  std::uint32_t glyph = 0;
  std::uint32_t size = 0;  // f32 bits of the pixel size
  std::uint64_t variations = 0;
  std::uint8_t x_bin = 0;
  std::uint8_t y_bin = 0;
  std::uint32_t dilation = 0;  // f32 bits
  std::uint8_t flags = 0;
  std::uint8_t synth = 0;

  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& key) const {
    Fx fx;
    fx.write_int(key.font);
    fx.write_int(key.index);
    fx.write_int(key.glyph);
    fx.write_int(key.size);
    fx.write_int(key.variations);
    fx.write_int(key.x_bin);
    fx.write_int(key.y_bin);
    fx.write_int(key.dilation);
    fx.write_int(key.flags);
    fx.write_int(key.synth);
    return fx.finish();
  }
};

// One glyph to draw; `v` stacks the pages vertically (page * 2048 + row).
struct GlyphQuad {
  float x = 0, y = 0, w = 0, h = 0;
  float u = 0, v = 0;
  std::uint32_t tag = 0;
  std::uint32_t color = 0;  // 0 from the atlas, else the 1-based colour glyph image
  std::uint16_t ink = 0;
};

// A colour glyph image kept beside the atlas.
struct ColorGlyph {
  std::uint32_t index = 0;  // 1-based place in the colour glyph list
  std::int32_t left = 0, top = 0;
  std::uint32_t width = 0, height = 0;
  bool used = false;  // drawn since the frame started
};

// A half-open row range [start, end).
struct Rows {
  std::uint32_t start = 0, end = 0;
  friend bool operator==(const Rows&, const Rows&) = default;
};

struct Page {
  std::unique_ptr<std::uint8_t[]> pixels;  // kPageSize * kPageSize, row-major
  std::uint64_t stamp = 0;
  // The clock when the page was allocated; a reset keeps it. Tells the renderer that a page at
  // the same position is a new one.
  std::uint64_t created = 0;
  std::uint32_t cursor_x = 1, cursor_y = 1, shelf_height = 0;
  std::uint32_t used = 0;
  // Rows from 0 up to here hold every image written since allocation; a reclaim keeps it, as it
  // keeps the pixels. Below lie zeros that no draw samples.
  std::uint32_t written_rows = 0;
  bool in_frame = false, in_last_frame = false, full = false;
  std::optional<Rows> dirty;
  // The columns of the dirty rows that changed, as a Rows range of columns; none: whole rows.
  std::optional<Rows> dirty_columns;

  bool empty() const { return cursor_x <= 1 && cursor_y <= 1 && shelf_height == 0; }
  std::span<const std::uint8_t> bytes() const {
    return {pixels.get(), std::size_t{kPageSize} * kPageSize};
  }
  // The renderer's upload step: the changed rows, leaving none.
  std::optional<Rows> take_dirty() {
    dirty_columns.reset();
    return std::exchange(dirty, std::nullopt);
  }
};

struct IconKey {
  std::uint64_t icon = 0;
  std::uint32_t size = 0;
  friend bool operator==(const IconKey&, const IconKey&) = default;
};

struct IconKeyHash {
  std::size_t operator()(const IconKey& key) const {
    return std::hash<std::uint64_t>{}(key.icon) * 31 + std::hash<std::uint32_t>{}(key.size);
  }
};

class Atlas {
 public:
  Atlas();

  // Copies a width x height coverage image into a page; nothing when it is refused.
  std::optional<AtlasGlyph> put(std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> coverage, std::int32_t left,
                                std::int32_t top);
  // Frame start; bit k of `pins` pins page k (bit 31 pins every page from 31 on).
  void begin_frame(std::uint32_t pins);
  // Every row of every page is to be uploaded again.
  void invalidate();

  // A map lookup that found `placement`: the page counts as drawn from in this frame.
  void touch(const AtlasGlyph& placement);
  std::optional<std::optional<AtlasGlyph>> find_glyph(const GlyphKey& key);
  std::optional<std::optional<AtlasGlyph>> find_icon(const IconKey& key);

  std::vector<Page>& pages() { return pages_; }
  const std::vector<Page>& pages() const { return pages_; }
  std::uint64_t clock() const { return clock_; }

  // An absent placement records a glyph without pixels.
  std::unordered_map<GlyphKey, std::optional<AtlasGlyph>, GlyphKeyHash> glyphs;
  std::unordered_map<IconKey, std::optional<AtlasGlyph>, IconKeyHash> icons;
  // Cached layer key -> the signature of the texture the renderer holds for it, rewritten by
  // every prepare; the paint build leaves out the contents of a layer whose signature is here.
  std::unordered_map<std::uint64_t, std::uint64_t> cache_signatures;

 private:
  std::optional<AtlasGlyph> fit(std::size_t page, std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> coverage, std::int32_t left,
                                std::int32_t top);
  AtlasGlyph write(std::size_t page, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                   std::uint32_t height, std::span<const std::uint8_t> coverage, std::int32_t left,
                   std::int32_t top);
  void reclaim(std::size_t page);
  void add_page();
  std::optional<std::size_t> oldest(bool strict) const;

  std::vector<Page> pages_;
  std::uint64_t clock_ = 1;
};

}  // namespace quarl::text::atlas
