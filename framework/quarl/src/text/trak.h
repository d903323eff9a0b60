// AAT tracking tables: letter spacing by point size, read from a face's 'trak'.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarl_base/rc.h"
#include "text/platform/font.h"

namespace quarl::text::trak {

struct Trak {
  std::vector<std::pair<float, float>> table;  // (size in points, tracking in font units)
  float units_per_em = 0;

  // Letter spacing in the unit of `size`: size * (b - a) / units per em, a the rounded tracking at
  // `size`, b the truncated tracking at `tracking_size` when tracking is on, else 0.
  float spacing(bool tracking, float size, float tracking_size) const;
  // The interpolated tracking value at a size.
  float value(float size) const;
};

// Reads the face's table; nothing without 'STAT', without a usable 'trak' or units per em.
std::optional<Trak> read(const platform::FontRef& font);

struct FaceKey {
  std::uint64_t data = 0;
  std::uint32_t index = 0;
  friend bool operator==(const FaceKey&, const FaceKey&) = default;
};
struct FaceKeyHash {
  std::size_t operator()(const FaceKey& k) const {
    return std::hash<std::uint64_t>{}(k.data * 31 + k.index);
  }
};
// Per-font cache; an absent table is cached as absent.
using FontTrakCache = std::unordered_map<FaceKey, std::optional<Rc<Trak>>, FaceKeyHash>;

std::optional<Rc<Trak>> font_trak(FontTrakCache& cache, const platform::FontRef& font);

}  // namespace quarl::text::trak
