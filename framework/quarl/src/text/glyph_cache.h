// The glyph-instance cache: per layout and ink set, the glyphs of each line drawn so far with the
// bins and atlas placement of their last draw, so that redrawing a line needs no hashing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarl_base/fx.h"
#include "text/atlas.h"
#include "text/glyph_emit.h"

namespace quarl::text::glyph_cache {

struct Key {
  std::uint64_t layout = 0;  // the layout's serial: unlike its address, never reused
  std::uint64_t inks = 0;    // FNV-1a of the ink-level bytes
  std::uint8_t flags = 0;    // smoothing switches
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    Fx fx;
    fx.write_int(key.layout);
    fx.write_int(key.inks);
    fx.write_int(key.flags);
    return fx.finish();
  }
};

struct Glyph {
  enum State : std::uint8_t { Unresolved = 0, Placed = 1, Blank = 2 };
  std::uint32_t glyph = 0;
  float pen = 0, dx = 0, dy = 0;  // layout units
  std::uint32_t tag = 0;
  atlas::AtlasGlyph placed;
  std::uint16_t face = 0;
  std::uint16_t bins = 0;  // y_bin * 256 + x_bin of the last draw
  std::uint8_t state = Unresolved;
};

// A glyph's quantised position at the entry's placement its line was last drawn at.
struct Quantized {
  std::int32_t x_pixel = 0, y_pixel = 0;
  std::uint16_t bins = 0;  // y_bin * 256 + x_bin
};

struct FaceRange {
  glyph_emit::Face face;
  std::uint32_t first = 0, end = 0;  // its normalized coordinates in Entry::coords
};

struct Entry {
  static constexpr std::uint32_t kNotBuilt = 0xFFFFFFFFu;

  std::vector<std::uint8_t> inks;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // glyph range per line
  std::vector<Glyph> glyphs;
  // Beside `glyphs`: their quantised positions, valid for a line whose `line_places` entry is
  // `place`, the number of the origin and glyph offset last drawn at; an unchanged text drawn
  // where it was reuses them.
  std::vector<Quantized> quantized;
  std::vector<std::uint32_t> line_places;
  std::array<float, 4> placed_at{};  // origin, then glyph offset
  std::uint32_t place = 0;
  std::vector<FaceRange> faces;
  std::vector<std::int16_t> coords;
  std::weak_ptr<const void> layout;
  std::uint64_t epoch = 0;  // atlas clock when the glyph states were last valid
  std::uint64_t stamp = 0;  // frame of the last use
  float scale = 1;
  bool with_tags = false;

  // Empties the lists (keeping their capacity), with one unbuilt slot per line.
  void clear(std::size_t line_count);
  // Draws at origin and glyph offset `at` from now: positions kept elsewhere no longer hold.
  void move(const std::array<float, 4>& at);
  std::uint64_t cost() const;
};

struct GlyphCache {
  std::unordered_map<Key, Entry, KeyHash> entries;
  std::optional<Entry> spare;  // a retired entry kept for its allocations
  std::uint64_t bytes = 0;
  std::uint64_t frame = 0;
  std::uint64_t expired_seen = 0;  // the layouts' expiry count when entries were last checked
};

inline constexpr std::size_t kMaxEntryGlyphs = 37449;  // 56 bytes each: 2 MiB
inline constexpr std::size_t kMaxEntries = 4096, kTrimEntries = 3072;
inline constexpr std::uint64_t kMaxBytes = 8u << 20, kTrimBytes = 6u << 20;

// An entry leaving the cache: kept as the spare when its glyph storage is small enough and larger
// than the spare's, else dropped.
void retire(GlyphCache& cache, Entry entry);

// Fills line `i` of the entry from the layout (`positions` and `coords` are scratch); false when
// its faces are more than a glyph can name.
bool build_line(Entry& e, const engine::Layout& layout, std::size_t i, bool with_tags,
                std::vector<std::pair<float, std::uint32_t>>& positions,
                std::vector<std::int16_t>& coords);

// The frame start's part: drops the spare, retires entries of dropped layouts (looked for only
// when some layout was dropped since) and trims the oldest entries when there are too many or
// they hold too much.
void begin_frame(GlyphCache& cache);

}  // namespace quarl::text::glyph_cache
