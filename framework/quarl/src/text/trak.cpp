/*
 * Turns a face's 'trak' table into one curve of tracking by size and works letter spacing out from
 * it. read() parses the table and blends the tracks around value 0 beforehand, so value() only
 * interpolates by size and spacing() scales the result. font_trak() keeps what read() gave, per
 * face, in the caller's cache.
 */
#include "text/trak.h"

#include <cmath>

namespace quarl::text::trak {

namespace {
// Closer sizes or track values count as equal, so neither interpolation divides by them.
constexpr float kTiny = 1.0f / (1 << 23);
}

std::optional<Trak> read(const platform::FontRef& font) {
  using platform::Reader;
  using platform::tag;
  if (!platform::face_valid(font.data.bytes(), font.index)) return std::nullopt;
  if (!platform::table(font, tag("STAT"))) return std::nullopt;
  auto bytes = platform::table(font, tag("trak"));
  const std::uint16_t upem = platform::units_per_em(font);
  if (!bytes || bytes->size() < 8 || upem == 0) return std::nullopt;
  const Reader r{*bytes};
  const std::size_t offset = r.u16(6);
  if (offset == 0 || !r.has(offset, 8)) return std::nullopt;
  const std::size_t tracks = r.u16(offset), sizes = r.u16(offset + 2);
  const std::size_t size_table = r.u32(offset + 4);
  // An entry takes 8 bytes after the 8-byte header and a size 4 bytes; the reads below rely on
  // this check.
  if (tracks == 0 || sizes == 0 || !r.has(offset, tracks * 8 + 8) ||
      !r.has(size_table, sizes * 4)) {
    return std::nullopt;
  }
  auto entry = [&](std::size_t i) { return offset + 8 + i * 8; };
  auto track_value = [&](std::size_t i) { return r.fixed(entry(i)); };
  auto per_size = [&](std::size_t i, std::size_t k) -> float {
    const std::size_t values = r.u16(entry(i) + 6);
    return r.has(values, sizes * 2) ? r.i16(values + k * 2) : 0.0f;
  };
  // The tracks around value 0.
  std::size_t lo = tracks - 1;
  // lo ends on the track before the first positive one, hi on the one after the last negative.
  // Tracks -1, 0, 1 give index 1 for both; tracks -1, 1 give 0 and 1, so w = 1 / 2.
  for (std::size_t i = 1; i < tracks; ++i) {
    if (track_value(i) > 0) {
      lo = i - 1;
      break;
    }
  }
  std::size_t hi = 0;
  for (std::size_t j = tracks - 1; j-- > 0;) {
    if (track_value(j) < 0) {
      hi = j + 1;
      break;
    }
  }
  float w = 0;
  if (lo != hi && std::fabs(track_value(hi) - track_value(lo)) >= kTiny) {
    w = -track_value(lo) / (track_value(hi) - track_value(lo));
  }
  Trak trak;
  trak.units_per_em = upem;
  for (std::size_t k = 0; k < sizes; ++k) {
    const float lo_value = per_size(lo, k);
    trak.table.emplace_back(r.fixed(size_table + k * 4),
                            lo_value + (per_size(hi, k) - lo_value) * w);
  }
  return trak;
}

float Trak::value(float size) const {
  if (table.empty()) return 0;
  // Finds the first size not below the wanted one, so sizes must ascend; beyond either end the end
  // value holds. Between (12, 0) and (24, -12), size 15 gives -3.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].first < size) continue;
    if (i == 0) return table[0].second;
    const auto [s0, v0] = table[i - 1];
    const auto [s1, v1] = table[i];
    if (std::fabs(s1 - s0) < kTiny) return (v0 + v1) / 2;
    return v0 + (v1 - v0) * (size - s0) / (s1 - s0);
  }
  return table.back().second;
}

float Trak::spacing(bool tracking, float size, float tracking_size) const {
  const float a = std::round(value(size));  // halves away from zero
  const float b = tracking ? std::trunc(value(tracking_size)) : 0.0f;
  // With 1000 units per em and size 20, a = 11 and b = 4 give 20 * -7 / 1000 = -0.14.
  return size * (b - a) / units_per_em;
}

std::optional<Rc<Trak>> font_trak(FontTrakCache& cache, const platform::FontRef& font) {
  const FaceKey key{font.data.id(), font.index};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::optional<Rc<Trak>> value;
  if (auto trak = read(font)) value = make_rc<Trak>(std::move(*trak));
  cache.emplace(key, value);
  return value;
}

}  // namespace quarl::text::trak
