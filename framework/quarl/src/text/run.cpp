/*
 * Turns a laid-out text into grapheme stops and a flat glyph list, caches the result, and emits
 * the glyphs of one grapheme from it. TextSystem::run_layout looks the text up by key and, on a
 * miss, lays it out and calls build. glyphs_in then finds a byte's stop and draws from its
 * first_glyph up to the next stop's. This relies on build sorting the glyphs by grapheme and
 * adding a closing stop.
 */
#include "text/run.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/hash.h"
#include "text/platform/icu.h"
#include "text/text_system.h"

namespace quarl::text::run {

namespace {
std::uint64_t fold(unsigned __int128 p) {
  return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
}
}  // namespace

// Two rounds of 128-bit multiplication, with fold xoring the product's halves so that high bits
// reach the low ones. The content itself is not hashed: texts with the same key and style share
// one cache entry, so a key must stand for one content.
std::uint64_t key(std::uint64_t k, std::uint64_t h) {
  constexpr std::uint64_t M = 0x9e3779b97f4a7c15ull, C = 0x243f6a8885a308d3ull;
  const std::uint64_t inner = fold(static_cast<unsigned __int128>(M) * (k ^ C));
  return fold(static_cast<unsigned __int128>(M) * (inner ^ h ^ C));
}

const Stop* RunLayout::stop(std::uint32_t byte) const {
  if (stops.empty()) return nullptr;
  // The search leaves out the final stop, so a stop found here has a successor for glyphs_in to
  // read. With stops at 0, 1 and the final 2, byte 1 is found and byte 2 is not.
  auto it = std::lower_bound(stops.begin(), stops.end() - 1, byte,
                             [](const Stop& s, std::uint32_t b) { return s.byte < b; });
  if (it == stops.end() - 1 || it->byte != byte) return nullptr;
  return &*it;
}

std::optional<float> RunLayout::x(std::uint32_t byte) const {
  const Stop* s = stop(byte);
  if (s == nullptr) return std::nullopt;
  return s->x;
}

RunLayout build(Rc<engine::Layout> shared) {
  const engine::Layout& layout = *shared;
  RunLayout out;
  std::vector<std::size_t> starts = platform::icu::grapheme_boundaries(layout.text());
  if (!starts.empty()) starts.pop_back();  // the text's length
  // Infinity marks a grapheme in which no cluster starts.
  std::vector<float> xs(starts.size(), std::numeric_limits<float>::infinity());
  std::vector<std::uint32_t> counts(starts.size(), 0);
  // The index of the last start at or before `byte`: with starts 0, 1 and 4, byte 3 gives 1.
  auto grapheme_of = [&](std::size_t byte) {
    auto it = std::upper_bound(starts.begin(), starts.end(), byte);
    return it == starts.begin() ? std::size_t{0} : std::size_t(it - starts.begin() - 1);
  };
  std::vector<std::pair<std::size_t, RunGlyph>> glyphs;
  std::vector<std::int16_t> coords;
  for (const engine::Line& line : layout.lines()) {
    for (const engine::LineItem& item : line.items) {
      if (item.run == engine::Cluster::kNone) continue;
      const engine::Run& r = layout.runs()[item.run];
      out.faces.push_back(glyph_emit::Face::of(layout, r, line.baseline, coords));
      out.coords.push_back(coords);
      const auto face =
          static_cast<std::uint16_t>(std::min<std::size_t>(out.faces.size() - 1, 0xFFFF));
      const bool rtl = (r.level & 1) != 0;
      float pen = line.offset + item.x;
      for (std::size_t n = item.cluster_begin; n < item.cluster_end; ++n) {
        // Right-to-left clusters are walked backwards so that the pen still moves from left to
        // right: for the range 2..5 the order is 4, 3, 2.
        const engine::Cluster& c =
            layout.clusters()[rtl ? item.cluster_end - 1 - (n - item.cluster_begin) : n];
        if (!starts.empty()) {
          float& x = xs[grapheme_of(c.start)];
          // A grapheme of several clusters takes the leftmost pen position.
          x = std::min(x, pen);
        }
        pen += c.advance;
      }
      glyph_emit::each_glyph(layout, line, item, [&](const engine::Glyph& g, float at) {
        const std::size_t grapheme = starts.empty() ? 0 : grapheme_of(g.cluster);
        glyphs.push_back({grapheme, {g.id, at + g.x_offset, -g.y_offset, face}});
      });
    }
  }
  // Glyphs arrive in drawing order, which in right-to-left runs is not text order. Sorting puts
  // each grapheme's glyphs side by side, and stability keeps their order within it.
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [grapheme, g] : glyphs) {
    if (grapheme < counts.size()) ++counts[grapheme];
    out.glyphs.push_back(g);
  }
  out.stops.reserve(starts.size() + 1);
  std::uint32_t before = 0;
  float previous = 0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // A grapheme without a cluster of its own, such as one inside a ligature, takes the x of the
    // stop before it. Others snap to 1/64 pixel: 10.01 becomes 641/64 = 10.015625.
    const float x = std::isinf(xs[i]) ? previous : std::round(xs[i] * 64) / 64;
    out.stops.push_back({static_cast<std::uint32_t>(starts[i]), x, before});
    before += counts[i];
    previous = x;
  }
  // Closes the last grapheme's glyph range and holds the width in whole pixels. The small
  // allowance absorbs rounding noise: 20.0005 gives 20, while 20.01 gives 21.
  out.stops.push_back({static_cast<std::uint32_t>(layout.text().size()),
                       std::ceil(layout.width() - 0.001f),
                       static_cast<std::uint32_t>(out.glyphs.size())});
  out.layout = std::move(shared);
  return out;
}

}  // namespace quarl::text::run

namespace quarl::text {

Rc<run::RunLayout> TextSystem::run_layout(const run::RunText& text, const tok::Font& font,
                                          float scale) {
  const std::uint64_t key = run::key(text.key, hash::text_hash({}, {}, font, std::nullopt, scale));
  if (auto it = run_layouts_.find(key); it != run_layouts_.end()) {
    // A hit renews the entry's stamp to the current commit count, the value a new entry gets.
    it->second.stamp = commits_;
    return it->second.value;
  }
  const std::string_view content = text.text ? std::string_view(*text.text) : std::string_view{};
  auto laid = layout_keyed({.text = content, .font = font, .scale = scale});
  auto made = make_rc<run::RunLayout>(run::build(std::move(laid)));
  run_layouts_[key] = {made, key, commits_, layout_cache::cost(content.size())};
  return made;
}

void TextSystem::glyphs_in(const run::RunLayout& run, std::uint32_t byte,
                           std::array<float, 2> origin, std::vector<atlas::GlyphQuad>& out) {
  const run::Stop* stop = run.stop(byte);
  if (stop == nullptr) return;
  // Equal indices mean a grapheme without glyphs, and nothing is drawn.
  const std::uint32_t end = (stop + 1)->first_glyph;
  for (std::uint32_t i = stop->first_glyph; i < end && i < run.glyphs.size(); ++i) {
    const run::RunGlyph& g = run.glyphs[i];
    const glyph_emit::Face& face = run.faces[g.face];
    // The baseline is rounded after the origin is added, so it lands on a whole pixel: 12.3 + 5.4
    // gives 18. The glyph's own y offset and its x keep their fractions.
    push_glyph(face, run.coords[g.face], g.id, 1, g.x + origin[0],
               std::round(face.baseline + origin[1]) + g.y, byte, out);
  }
}

}  // namespace quarl::text
