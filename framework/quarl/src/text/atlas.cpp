/*
 * Packs one-byte coverage images into square pages and decides which page gives way when room runs
 * out. Once per frame begin_frame settles the page budget and rotates the frame flags; after that,
 * lookups and put mark the pages they use as in_frame, which keeps oldest from choosing them. An
 * image goes through fit, which moves the shelf cursor, and write, which copies the pixels and
 * widens the dirty range. Reclaiming a page drops its map entries too.
 */
#include "text/atlas.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "quarl_base/fatal.h"

namespace quarl::text::atlas {

namespace {

// One pixel on each side stays free for the zero frame: an image 2046 wide fills columns 1 to 2046
// of 0 to 2047.
constexpr std::uint32_t kMaxImage = kPageSize - 2;
constexpr std::uint64_t kBudgetStep = 2 * 1024 * 1024;

Page new_page(std::uint64_t stamp) {
  Page page;
  // Value-initialised: zero-filled. A failed allocation throws, which ends the program.
  page.pixels = std::make_unique<std::uint8_t[]>(std::size_t{kPageSize} * kPageSize);
  page.stamp = stamp;
  page.created = stamp;
  return page;
}

bool pinned(std::uint32_t pins, std::size_t page) {
  return (pins >> std::min<std::size_t>(page, 31)) & 1u;
}

}  // namespace

Atlas::Atlas() { pages_.push_back(new_page(clock_)); }

std::optional<AtlasGlyph> Atlas::put(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> coverage, std::int32_t left,
                                     std::int32_t top) {
  if (width == 0 || height == 0 || width > kMaxImage || height > kMaxImage) return std::nullopt;
  if (coverage.size() < std::size_t{width} * height) {
    quarl::fatal("atlas coverage holds fewer than width * height bytes");
  }
  // Open pages come first. The second pass also tries full ones, because `full` only says that one
  // image did not fit in height, and a shorter one still may.
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i].full) continue;
    if (auto placed = fit(i, width, height, coverage, left, top)) return placed;
  }
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (auto placed = fit(i, width, height, coverage, left, top)) return placed;
  }
  // Reuse comes before growth. No page is empty here, as an empty one takes any allowed image. The
  // first choice is a page drawn in neither this frame nor the last; with several pages, one drawn
  // only in the last frame will do.
  std::optional<std::size_t> victim = oldest(true);
  if (!victim && pages_.size() > 1) victim = oldest(false);
  if (victim) {
    reclaim(*victim);
    return fit(*victim, width, height, coverage, left, top);
  }
  if (pages_.size() >= kMaxPages) return std::nullopt;
  add_page();
  return write(pages_.size() - 1, 1, 1, width, height, coverage, left, top);
}

std::optional<AtlasGlyph> Atlas::fit(std::size_t index, std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> coverage, std::int32_t left,
                                     std::int32_t top) {
  Page& page = pages_[index];
  // Closes the shelf when the image would reach the last column, which the frame needs. A shelf at
  // row 1 with height 10 puts the next at 12; row 11 is the frame both share.
  if (page.cursor_x + width > kPageSize - 1) {
    // Held just below the page's end, so repeated tries on a full page cannot wrap it around.
    page.cursor_y = std::min(page.cursor_y + page.shelf_height + 1, kPageSize);
    page.cursor_x = 1;
    page.shelf_height = 0;
  }
  if (page.cursor_y + height > kPageSize - 1) {
    page.full = true;
    return std::nullopt;
  }
  return write(index, page.cursor_x, page.cursor_y, width, height, coverage, left, top);
}

AtlasGlyph Atlas::write(std::size_t index, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height, std::span<const std::uint8_t> coverage,
                        std::int32_t left, std::int32_t top) {
  Page& page = pages_[index];
  std::uint8_t* pixels = page.pixels.get();
  auto row = [&](std::uint32_t r) { return pixels + std::size_t{r} * kPageSize; };
  std::memset(row(y - 1) + x - 1, 0, width + 2);
  for (std::uint32_t r = 0; r < height; ++r) {
    std::uint8_t* line = row(y + r);
    line[x - 1] = 0;
    std::memcpy(line + x, coverage.data() + std::size_t{r} * width, width);
    line[x + width] = 0;
  }
  std::memset(row(y + height) + x - 1, 0, width + 2);
  page.cursor_x = x + width + 1;
  page.shelf_height = std::max(page.shelf_height, height);
  page.written_rows = std::max(page.written_rows, y + height + 1);

  Rows rows{y - 1, y + height + 1};
  Rows columns{x - 1, x + width + 1};
  if (page.dirty) {
    rows = {std::min(rows.start, page.dirty->start), std::max(rows.end, page.dirty->end)};
    // Rows dirty before without columns stay whole.
    if (page.dirty_columns) {
      columns = {std::min(columns.start, page.dirty_columns->start),
                 std::max(columns.end, page.dirty_columns->end)};
    }
  }
  // Missing columns beside dirty rows mean whole rows, so setting them here would lose changes
  // still to be uploaded.
  if (!page.dirty || page.dirty_columns) page.dirty_columns = columns;
  page.dirty = rows;
  page.in_frame = true;
  // Counts the pixels drawn this frame, repeats through touch included, and stops at the largest
  // 32-bit value instead of wrapping.
  std::uint64_t used = std::uint64_t{page.used} + std::uint64_t{width} * height;
  page.used = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(used, std::numeric_limits<std::uint32_t>::max()));
  return AtlasGlyph{x, y, width, height, left, top, static_cast<std::uint16_t>(index)};
}

std::optional<std::size_t> Atlas::oldest(bool strict) const {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const Page& page = pages_[i];
    if (page.empty() || page.in_frame || (strict && page.in_last_frame)) continue;
    if (!best || page.stamp < pages_[*best].stamp) best = i;
  }
  return best;
}

// Entries without a placement stay, since they refer to no page. The new stamp makes this the
// youngest page, so oldest prefers the others.
void Atlas::reclaim(std::size_t index) {
  auto on_page = [index](const auto& entry) { return entry.second && entry.second->page == index; };
  std::erase_if(glyphs, on_page);
  std::erase_if(icons, on_page);
  ++clock_;
  Page& page = pages_[index];
  // The old pixels stay: every new image writes its own zero frame.
  page.stamp = clock_;
  page.cursor_x = 1;
  page.cursor_y = 1;
  page.shelf_height = 0;
  page.used = 0;
  page.in_frame = page.in_last_frame = page.full = false;
  page.dirty.reset();
  page.dirty_columns.reset();
}

void Atlas::add_page() {
  ++clock_;
  pages_.push_back(new_page(clock_));
}

void Atlas::begin_frame(std::uint32_t pins) {
  std::uint64_t used = 0;
  std::size_t full = 0;
  for (const Page& page : pages_) {
    used += page.used;
    full += page.full ? 1 : 0;
  }
  // The area drawn in the last frame sets the budget: 5 MiB gives 2 + 2 = 4, and from 12 MiB on it
  // is 8.
  const std::size_t budget =
      2 + static_cast<std::size_t>(std::min<std::uint64_t>(6, used / kBudgetStep));
  auto extra = [this] { return pages_.size() - 1; };
  if (extra() >= budget || full >= budget) {
    std::optional<std::size_t> victim;
    // At most one full page within the budget is recycled per frame, the one with the lowest
    // stamp; unpinned pages past the budget are emptied together.
    for (std::size_t i = 0; i < std::min(budget, pages_.size()); ++i) {
      if (!pages_[i].full || pinned(pins, i)) continue;
      if (!victim || pages_[i].stamp < pages_[*victim].stamp) victim = i;
    }
    if (victim) reclaim(*victim);
    if (extra() >= budget) {
      for (std::size_t i = budget; i < pages_.size(); ++i) {
        if (!pinned(pins, i) && !pages_[i].empty()) reclaim(i);
      }
    }
    // Pages leave only from the end, because placements refer to pages by index. With a budget of
    // 4 this stops at 4 pages, or earlier at a pinned one.
    while (extra() >= budget && pages_.back().empty() && !pinned(pins, pages_.size() - 1)) {
      pages_.pop_back();
    }
  }
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    Page& page = pages_[i];
    page.in_last_frame = page.in_frame;
    page.in_frame = pinned(pins, i);
    page.used = 0;
  }
}

void Atlas::invalidate() {
  for (Page& page : pages_) {
    page.dirty = Rows{0, kPageSize};
    page.dirty_columns.reset();
  }
}

void Atlas::touch(const AtlasGlyph& placement) {
  Page& page = pages_[placement.page];
  page.in_frame = true;
  std::uint64_t used = std::uint64_t{page.used} + std::uint64_t{placement.w} * placement.h;
  page.used = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(used, std::numeric_limits<std::uint32_t>::max()));
}

// The outer optional is empty for an unknown key, the inner one for a glyph known to have no
// pixels, which need not be rasterised again.
std::optional<std::optional<AtlasGlyph>> Atlas::find_glyph(const GlyphKey& key) {
  auto it = glyphs.find(key);
  if (it == glyphs.end()) return std::nullopt;
  if (it->second) touch(*it->second);
  return it->second;
}

std::optional<std::optional<AtlasGlyph>> Atlas::find_icon(const IconKey& key) {
  auto it = icons.find(key);
  if (it == icons.end()) return std::nullopt;
  if (it->second) touch(*it->second);
  return it->second;
}

}  // namespace quarl::text::atlas
