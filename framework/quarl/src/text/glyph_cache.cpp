/*
 * Draws a layout's lines from glyphs kept between frames. glyphs_in_band_cached finds or makes the
 * entry for the layout, inks and smoothing flags, builds a line when it is first drawn, and emits
 * quads from stored atlas placements, calling push_glyph only for glyphs that are unresolved or
 * whose bins changed. A cached draw stamps its entry with the frame number that begin_frame
 * advances and later trims by. cache.bytes has to follow each change in an entry's cost, because
 * trimming trusts that sum.
 */
#include "text/glyph_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "quarl_base/fnv.h"
#include "text/text_system.h"

namespace quarl::text::glyph_cache {

void Entry::clear(std::size_t line_count) {
  glyphs.clear();
  quantized.clear();
  faces.clear();
  coords.clear();
  lines.assign(line_count, {kNotBuilt, kNotBuilt});
  line_places.assign(line_count, 0);
  // line_places has just been filled with 0, so a place of 0 would make positions that were not
  // computed look reusable.
  if (++place == 0) place = 1;
}

void Entry::move(const std::array<float, 4>& at) {
  // Compared as bits, so an unchanged NaN counts as the same placement, while 0.0 and -0.0 count
  // as different ones.
  if (std::bit_cast<std::array<std::uint32_t, 4>>(at) ==
      std::bit_cast<std::array<std::uint32_t, 4>>(placed_at))
    return;
  placed_at = at;
  // 0 marks a line with no positions kept, so the count skips it.
  if (++place == 0) {
    place = 1;
    // Once the count has wrapped, an old number could match a new place by chance, so all lines
    // forget theirs.
    std::fill(line_places.begin(), line_places.end(), 0);
  }
}

std::uint64_t Entry::cost() const {
  // Capacities are counted rather than sizes, because clear() keeps the allocations: an emptied
  // entry costs as much as before.
  return inks.capacity() + 8 * lines.capacity() + 56 * glyphs.capacity() +
         sizeof(Quantized) * quantized.capacity() + 4 * line_places.capacity() +
         64 * faces.capacity() + 2 * coords.capacity() + 528;
}

void retire(GlyphCache& cache, Entry entry) {
  // This is the byte form of kMaxEntryGlyphs: 37449 * 56 = 2097144 passes, one glyph more does
  // not.
  if (entry.glyphs.capacity() * 56 > 2097152) return;
  if (cache.spare && cache.spare->glyphs.capacity() >= entry.glyphs.capacity()) return;
  // A weak_ptr keeps its control block allocated, so the spare lets go of it.
  entry.layout.reset();
  entry.faces.clear();  // font references go now, not when the spare is reused
  cache.spare = std::move(entry);
}

// Appends to lists shared by all lines of the entry, so glyphs lie in the order lines were first
// drawn and only the range in `lines` says whose they are. On false the line is partly filled and
// its range is already set, so the entry has to be cleared before further use.
bool build_line(Entry& e, const engine::Layout& layout, std::size_t i, bool with_tags,
                std::vector<std::pair<float, std::uint32_t>>& positions,
                std::vector<std::int16_t>& coords) {
  const engine::Line& line = layout.lines()[i];
  const auto first = static_cast<std::uint32_t>(e.glyphs.size());
  if (with_tags) glyph_emit::grapheme_positions(layout, line, positions);
  bool overflow = false;
  for (const engine::LineItem& item : line.items) {
    if (item.run == engine::Cluster::kNone) continue;
    // Index 65535 is the last that fits the 16-bit face field; the check precedes the cast, which
    // would wrap 65536 to 0.
    if (e.faces.size() > 0xFFFF) {  // beyond what a glyph can name
      overflow = true;
      break;
    }
    const auto face_at = static_cast<std::uint16_t>(e.faces.size());
    const auto coords_at = static_cast<std::uint32_t>(e.coords.size());
    glyph_emit::Face face =
        glyph_emit::Face::of(layout, layout.runs()[item.run], line.baseline, coords);
    e.coords.insert(e.coords.end(), coords.begin(), coords.end());
    e.faces.push_back({std::move(face), coords_at, static_cast<std::uint32_t>(e.coords.size())});
    glyph_emit::each_glyph(layout, line, item, [&](const engine::Glyph& g, float pen) {
      const std::uint32_t tag = with_tags ? glyph_emit::tag_at(positions, pen) : 0;
      e.glyphs.push_back(
          {g.id, pen, g.x_offset, -g.y_offset, tag, {}, face_at, 0, Glyph::Unresolved});
    });
  }
  e.lines[i] = {first, static_cast<std::uint32_t>(e.glyphs.size())};
  // Keeps `quantized` parallel to `glyphs`. The new slots hold no real positions yet, which the 0
  // in line_places records.
  e.quantized.resize(e.glyphs.size());
  e.line_places[i] = 0;
  return !overflow;
}

void begin_frame(GlyphCache& cache) {
  ++cache.frame;
  // A spare thus lives from the walk below until the next new entry takes it, or until the
  // following frame.
  cache.spare.reset();
  // Read before the walk: a layout dropped during it is looked for at the next frame.
  const std::uint64_t expired = engine::Serial::expired_count();
  const bool look = expired != cache.expired_seen;
  cache.expired_seen = expired;
  // `bytes` is kept as the sum of the entries' costs, so an entry leaving takes only its own.
  for (auto it = cache.entries.begin(); look && it != cache.entries.end();) {
    if (it->second.layout.expired()) {
      // The cost is read before the move, which would empty the vectors it is computed from.
      cache.bytes -= std::min(cache.bytes, it->second.cost());
      Entry entry = std::move(it->second);
      it = cache.entries.erase(it);
      retire(cache, std::move(entry));
    } else {
      ++it;
    }
  }
  // Trimming starts above 4096 entries or 8 MiB and goes on until both 3072 entries and 6 MiB are
  // met. The gap keeps a cache near its limit from sorting its entries again each frame.
  if (cache.entries.size() <= kMaxEntries && cache.bytes <= kMaxBytes) return;
  std::vector<std::pair<std::uint64_t, Key>> by_age;
  by_age.reserve(cache.entries.size());
  for (const auto& [key, entry] : cache.entries) by_age.emplace_back(entry.stamp, key);
  std::sort(by_age.begin(), by_age.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // Oldest stamp first. Keys were copied out, so erasing does not disturb this loop; trimmed
  // entries are destroyed, not retired as the spare.
  for (const auto& [stamp, key] : by_age) {
    if (cache.bytes <= kTrimBytes && cache.entries.size() <= kTrimEntries) break;
    auto it = cache.entries.find(key);
    const std::uint64_t cost = it->second.cost();
    cache.bytes = cache.bytes > cost ? cache.bytes - cost : 0;
    cache.entries.erase(it);
  }
}

}  // namespace quarl::text::glyph_cache

namespace quarl::text {

void TextSystem::glyphs_in_band_cached(const Rc<engine::Layout>& shared,
                                       std::array<float, 2> origin, bool with_tags,
                                       std::vector<atlas::GlyphQuad>& out, float scale,
                                       const glyph_emit::Band& band) {
  using glyph_cache::Entry;
  using glyph_cache::Glyph;
  const engine::Layout& layout = *shared;
  const auto& lines = layout.lines();
  const std::span<const std::uint8_t> inks = smoothing_.levels;
  const glyph_cache::Key key{layout.serial(), quarl::fnv1a64(inks), smoothing_.flags()};
  auto uncached = [&] { glyphs_in_band(layout, origin, with_tags, out, scale, band); };
  const bool cut = std::isfinite(band.left) || std::isfinite(band.right);

  glyph_cache::GlyphCache& cache = glyph_cache_;
  auto found = cache.entries.find(key);
  // Stays 0 for a new entry, so settle_bytes adds its full cost, including storage inherited from
  // the spare, whose cost was taken off when it left the cache.
  std::uint64_t before = 0;
  if (found == cache.entries.end()) {
    Entry fresh = cache.spare ? std::move(*cache.spare) : Entry{};
    // Moving from the optional's value leaves the optional engaged, so it has to be reset.
    cache.spare.reset();
    fresh.layout = layout.watch();
    fresh.inks.assign(inks.begin(), inks.end());
    fresh.epoch = atlas_.clock();
    fresh.scale = scale;
    fresh.with_tags = with_tags;
    fresh.clear(lines.size());
    found = cache.entries.emplace(key, std::move(fresh)).first;
  } else {
    Entry& e = found->second;
    before = e.cost();
    const bool differs =
        std::bit_cast<std::uint32_t>(e.scale) != std::bit_cast<std::uint32_t>(scale) ||
        e.with_tags != with_tags || !std::ranges::equal(e.inks, inks);
    if (differs) {
      // An entry drawn in this frame or the last is not taken over, so one layout drawn at two
      // scales does not rebuild it on every call. With a stamp of 9, frame 10 draws uncached; if
      // the new scale lasts, frame 11 takes the entry over.
      if (e.stamp + 1 >= cache.frame) return uncached();
      e.inks.assign(inks.begin(), inks.end());
      e.scale = scale;
      e.with_tags = with_tags;
      e.clear(lines.size());
    } else if (e.glyphs.size() > glyph_cache::kMaxEntryGlyphs) {
      // The limit is checked only between draws, so a single draw may exceed it; the next one
      // starts again with just the lines it needs.
      e.clear(lines.size());
    }
  }
  Entry& e = found->second;
  e.stamp = cache.frame;
  if (e.lines.size() != lines.size()) e.clear(lines.size());
  // Must precede the loop, which compares each line's place with the number set here.
  e.move({origin[0], origin[1], glyph_offset[0], glyph_offset[1]});

  auto positions = std::move(scratch_positions_);
  auto coords = std::move(scratch_coords_);
  // The counters are unsigned, so growth and shrinkage are settled separately and the subtraction
  // stops at 0.
  auto settle_bytes = [&] {
    const std::uint64_t after = e.cost();
    if (after >= before) {
      cache.bytes += after - before;
    } else {
      cache.bytes -= std::min(cache.bytes, before - after);
    }
  };
  for (std::size_t i = glyph_emit::first_line(layout, band.top);
       i < lines.size() && lines[i].top <= band.bottom; ++i) {
    const engine::Line& line = lines[i];
    // Only a slice of such a line is wanted, while an entry would hold its glyphs from end to end,
    // so it is drawn directly.
    if (cut && glyph_emit::long_line(line)) {
      glyphs_of_line(layout, line, origin, with_tags, out, scale, {band.left, band.right});
      continue;
    }
    if (e.lines[i].first == Entry::kNotBuilt &&
        !glyph_cache::build_line(e, layout, i, with_tags, positions, coords)) {
      e.clear(lines.size());
      settle_bytes();
      scratch_positions_ = std::move(positions);
      scratch_coords_ = std::move(coords);
      return uncached();
    }
    const auto [first, end] = e.lines[i];
    // The positions kept from the line's last draw hold when it is drawn where it was.
    const bool reuse = e.line_places[i] == e.place;
    bool keeps = true;
    // Reset for each line, because build_line appends to e.faces and may move the array.
    const glyph_cache::FaceRange* face = nullptr;
    float baseline = 0, px = 0;
    for (std::uint32_t n = first; n < end; ++n) {
      // Read again for each glyph, since push_glyph may have changed the atlas in between. A new
      // clock voids the placements of the whole entry, but not the quantised positions, which do
      // not depend on the atlas.
      if (atlas_.clock() != e.epoch) {
        e.epoch = atlas_.clock();
        for (Glyph& g : e.glyphs) g.state = Glyph::Unresolved;
      }
      Glyph& g = e.glyphs[n];
      if (face != &e.faces[g.face]) {
        face = &e.faces[g.face];
        baseline = std::round(face->face.baseline * scale + origin[1]);
        px = face->face.size * scale;
      }
      // The terms are added in the same order as in glyphs_of_line, so cached and uncached draws
      // round alike.
      const float x = scale == 1 ? g.pen + origin[0] + g.dx : (g.pen + g.dx) * scale + origin[0];
      const float y = g.dy * scale + baseline;
      glyph_cache::Quantized& kept = e.quantized[n];
      std::int64_t x_pixel = kept.x_pixel, y_pixel = kept.y_pixel;
      if (!reuse) {
        const auto q = glyph_emit::quantize(px, x, y, glyph_offset[0], glyph_offset[1]);
        x_pixel = q.x_pixel;
        y_pixel = q.y_pixel;
        kept = {static_cast<std::int32_t>(q.x_pixel), static_cast<std::int32_t>(q.y_pixel),
                static_cast<std::uint16_t>(q.y_bin * 256 + q.x_bin)};
        // Detects a pixel that did not survive the cast to 32 bits. The quad below still uses the
        // 64-bit values of this pass.
        keeps = keeps && kept.x_pixel == q.x_pixel && kept.y_pixel == q.y_pixel;
      }
      // The image depends on the bins and not on the pixel, so a glyph moved by whole pixels keeps
      // its placement. A Blank glyph passes here too and emits nothing.
      if (g.state != Glyph::Unresolved && g.bins == kept.bins) {
        if (g.state == Glyph::Placed) {
          const atlas::AtlasGlyph& p = g.placed;
          atlas_.touch(p);
          out.push_back({float(x_pixel + p.left), float(y_pixel - p.top), float(p.w), float(p.h),
                         float(p.x), float(std::uint64_t{p.page} * atlas::kPageSize + p.y), g.tag,
                         0, face->face.ink});
        }
        continue;
      }
      const std::span<const std::int16_t> face_coords(e.coords.data() + face->first,
                                                      face->end - face->first);
      const auto pushed = push_glyph(face->face, face_coords, g.glyph, scale, x, y, g.tag, out);
      switch (pushed.kind) {
        case glyph_emit::PushedGlyph::Kind::Placed:
          g.state = Glyph::Placed;
          g.bins = static_cast<std::uint16_t>(pushed.y_bin * 256 + pushed.x_bin);
          g.placed = pushed.placed;
          break;
        case glyph_emit::PushedGlyph::Kind::Blank:
          g.state = Glyph::Blank;
          g.bins = static_cast<std::uint16_t>(pushed.y_bin * 256 + pushed.x_bin);
          break;
        // Nothing in the atlas can be replayed for these, colour glyphs among them, so they go
        // through push_glyph at each draw.
        case glyph_emit::PushedGlyph::Kind::Unplaced:
          g.state = Glyph::Unresolved;
          g.bins = 0;
          break;
      }
    }
    // Positions beyond 32 bits are not kept: the line quantises again next time.
    if (!reuse) e.line_places[i] = keeps ? e.place : 0;
  }
  scratch_positions_ = std::move(positions);
  scratch_coords_ = std::move(coords);
  settle_bytes();
}

}  // namespace quarl::text
