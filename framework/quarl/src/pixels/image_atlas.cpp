/*
 * Packs pixel buffers into shared RGBA pages and works out how an image sits in its box. `place`
 * finds or allocates a buffer's slot, copies its pixels only when their serial changed and marks
 * the page touched. `end_frame` must follow a frame's placements: it turns the touched marks into
 * the used marks that guard pages during the next frame, and drops slots on stale pages. `fit_in`
 * shares no state with the atlas.
 */
#include "pixels/image_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "quarl_base/numeric.h"

namespace quarl::pixels {

namespace {

// Drawn once and then fixed, since a key must hash alike for as long as the slot table lives.
std::uint64_t process_seed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }();
  return seed;
}

// Each step is reversible, so different inputs give different results.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

bool standard(const ImagePage& page) {
  return page.width <= ImageAtlas::kPageSide && page.height <= ImageAtlas::kPageSide;
}

// A zero-filled page for an image of `w` x `h`: standard when it fits one, else its own size.
void make_page(ImagePage& page, std::uint32_t w, std::uint32_t h) {
  // An oversized page gets exactly its image's size, which is how `standard` later tells it apart.
  const bool small = w <= ImageAtlas::kPageSide && h <= ImageAtlas::kPageSide;
  page = ImagePage{};
  page.width = small ? ImageAtlas::kPageSide : w;
  page.height = small ? ImageAtlas::kPageSide : h;
  page.rgba.assign(std::size_t{page.width} * page.height * 4, 0);
}

void reset_shelves(ImagePage& page) {
  page.cursor_x = 0;
  page.shelf_y = 0;
  page.shelf_h = 0;
}

void advance(ImagePage& page, std::uint32_t x, std::uint32_t w, std::uint32_t h) {
  page.cursor_x = x + w;
  page.shelf_h = std::max(page.shelf_h, h);
}

}  // namespace

std::size_t SlotKeyHash::operator()(const std::pair<std::uint64_t, std::uint32_t>& key) const {
  // The second part is mixed before the xor, so pairs such as (1, 0) and (0, 1) do not simply
  // cancel into the same value.
  return static_cast<std::size_t>(mix(key.first ^ mix(process_seed() + key.second)));
}

// Tries the open shelf of each page, then recycles a stale page, then adds one. On a page 100 wide
// with the cursor at 70 and a 20-high shelf at y 0, a 40 x 10 image overflows the row (110 > 100),
// so the shelf closes and the image lands at (0, 20).
std::pair<std::size_t, std::array<std::uint32_t, 2>> ImageAtlas::allocate(std::uint32_t w,
                                                                          std::uint32_t h) {
  for (std::size_t k = 0; k < pages_.size(); ++k) {
    ImagePage& page = pages_[k];
    // `end_frame` empties oversized pages but may keep their index; such a page is rebuilt to suit
    // this image.
    if (page.rgba.empty()) make_page(page, w, h);
    if (page.width < w || page.height < h) continue;
    // Widened to 64 bits so that the sum cannot wrap.
    if (std::uint64_t{page.cursor_x} + w > page.width) {
      // The shelf stays closed even when the image then goes to another page.
      page.shelf_y += page.shelf_h;
      page.cursor_x = 0;
      page.shelf_h = 0;
    }
    if (std::uint64_t{page.shelf_y} + h > page.height) continue;
    const std::array<std::uint32_t, 2> at{page.cursor_x, page.shelf_y};
    advance(page, at[0], w, h);
    return {k, at};
  }
  if (w <= kPageSide && h <= kPageSide) {
    for (std::size_t k = 0; k < pages_.size(); ++k) {
      ImagePage& page = pages_[k];
      // Pages drawn from in this frame or the last are left alone. `end_frame` clears the shelves
      // of other idle pages, so in practice this recycles the first page.
      if (page.used || page.touched || !standard(page) || page.shelf_y + page.shelf_h == 0)
        continue;
      // The old slots must go, because their rectangles are about to be overwritten.
      std::erase_if(slots_, [&](const auto& entry) { return entry.second.page == k; });
      reset_shelves(page);
      advance(page, 0, w, h);
      return {k, {0, 0}};
    }
  }
  make_page(pages_.emplace_back(), w, h);
  advance(pages_.back(), 0, w, h);
  return {pages_.size() - 1, {0, 0}};
}

std::optional<Placement> ImageAtlas::place(const Pixels& pixels, std::array<float, 2> /*size*/) {
  return pixels.with_frame([&](const Frame& frame) -> std::optional<Placement> {
    const std::uint32_t w = frame.width, h = frame.height;
    if (w == 0 || h == 0 || w > kLargest || h > kLargest) return std::nullopt;
    // Without a level chain the buffer's own pixels are level 0, whatever the size drawn.
    const std::pair<std::uint64_t, std::uint32_t> key{pixels.id(), 0};
    auto it = slots_.find(key);
    if (it != slots_.end() && (it->second.w != w || it->second.h != h)) {
      // The old rectangle is not reused until its page is reset or recycled.
      slots_.erase(it);
      it = slots_.end();
    }
    if (it == slots_.end()) {
      const auto [page, at] = allocate(w, h);
      it = slots_.emplace(key, Slot{page, 0, at[0], at[1], w, h}).first;
    }
    Slot& slot = it->second;
    // Taken only after `allocate`, which may grow the page list and move its elements.
    ImagePage& page = pages_[slot.page];
    page.touched = true;
    if (slot.signature != frame.serial) {
      slot.signature = frame.serial;
      const std::size_t row = std::size_t{w} * 4;
      for (std::uint32_t r = 0; r < h; ++r) {
        // For a page 100 wide and a slot at (10, 20), row 3 starts at byte (23 * 100 + 10) * 4 =
        // 9240.
        std::memcpy(page.rgba.data() + (std::size_t{slot.y + r} * page.width + slot.x) * 4,
                    frame.rgba.data() + r * row, row);
      }
      // One half-open range covers all changes: rows 20 to 30 joined with 5 to 12 give 5 to 30.
      page.dirty = page.dirty ? Rows{std::min(page.dirty->start, slot.y),
                                     std::max(page.dirty->end, slot.y + h)}
                              : Rows{slot.y, slot.y + h};
    }
    return Placement{slot.x, slot.y, slot.w, slot.h, slot.page, false};
  });
}

void ImageAtlas::end_frame() {
  // A standard first page keeps its slots through idle frames, so its images need no new copy when
  // they return.
  const bool keep_first = !pages_.empty() && standard(pages_[0]);
  std::erase_if(slots_, [&](const auto& entry) {
    const std::size_t page = entry.second.page;
    return !pages_[page].touched && !(keep_first && page == 0);
  });
  std::vector<std::uint8_t> holds(pages_.size(), 0);
  std::size_t end = 0;
  for (const auto& [key, slot] : slots_) {
    holds[slot.page] = 1;
    end = std::max(end, slot.page + 1);
  }
  for (std::size_t k = 0; k < pages_.size(); ++k) {
    ImagePage& page = pages_[k];
    page.used = page.touched;
    page.touched = false;
    if (holds[k]) continue;
    reset_shelves(page);
    page.dirty.reset();
    // Swapping releases the memory, and the empty buffer tells `allocate` to size the page anew.
    if (!standard(page)) std::vector<std::uint8_t>().swap(page.rgba);
  }
  // Only trailing pages are dropped, because slots refer to pages by index.
  pages_.resize(end);
}

Fitted fit_in(Fit mode, Align align, quarl::Rect rect, std::uint32_t image_w, std::uint32_t image_h,
              float snap) {
  const auto [x, y, w, h] = rect;
  // Written as `!(w > 0)` so that a NaN size also returns here, before any division.
  if (mode == Fit::Fill || image_w == 0 || image_h == 0 || !(w > 0) || !(h > 0)) {
    return {rect, {0, 0, 1, 1}};
  }
  const auto whole = [](float v) { return std::fabs(v - std::round(v)) <= 1.0f / 512; };
  // Snapping applies only to a box whose width and height are both whole, within 1/512.
  const float t = whole(w) && whole(h) ? std::clamp(snap, 0.0f, 1.0f) : 0.0f;
  const float ax = share(align.x), ay = share(align.y);
  const float iw = static_cast<float>(image_w), ih = static_cast<float>(image_h);
  // Returns `to` itself at full snap, avoiding the rounding error of the sum.
  const auto lerp = [t](float from, float to) { return t >= 1 ? to : from + t * (to - from); };
  // The part of the image a share `f` of it shows, aligned by `a`.
  const auto window = [](float f, AxisAlign along, float a) {
    // A share of 0.5 shows 0.25 to 0.75 when centred and 0.5 to 1 when aligned to the end.
    if (along == AxisAlign::Centre) return std::pair{(1 - f) * 0.5f, (1 + f) * 0.5f};
    const float left = (1 - f) * a;
    return std::pair{left, left + f};
  };

  if (align.natural) {
    // One image pixel per unit: an image 200 wide in a box of 100 is cut to a share of 0.5, while
    // a smaller one shows whole and is only offset.
    const float sw = std::min(iw, w), sh = std::min(ih, h);
    const auto [u0, u1] = window(sw / iw, align.x, ax);
    const auto [v0, v1] = window(sh / ih, align.y, ay);
    float ox = ax * (w - sw), oy = ay * (h - sh);
    if (t > 0) {
      ox = lerp(ox, round_half_away(ox));
      oy = lerp(oy, round_half_away(oy));
    }
    return {{x + ox, y + oy, sw, sh}, {u0, v0, u1, v1}};
  }
  const float rx = w / iw, ry = h / ih;
  if (mode == Fit::Cover) {
    // The larger ratio covers both axes: 200 x 100 in a 100 x 100 box gives scale 1, so half the
    // width shows and all of the height.
    const float s = std::isnan(ry) ? rx : std::max(rx, ry);
    const auto [u0, u1] = window(w / (iw * s), align.x, ax);
    const auto [v0, v1] = window(h / (ih * s), align.y, ay);
    return {rect, {u0, v0, u1, v1}};
  }
  const float s = std::isnan(ry) ? rx : std::min(rx, ry);
  // Under a device pixel the rectangle wins over the least shown size of one pixel.
  const float sw = std::min(std::max(iw * s, 1.0f), w), sh = std::min(std::max(ih * s, 1.0f), h);
  quarl::Rect out{x + ax * (w - sw), y + ay * (h - sh), sw, sh};
  if (t > 0) {
    // The offset follows from the rounded size, keeping both on whole steps from the box's corner.
    // At full snap, a centred 3 x 2 image in a 100 x 100 box becomes 67 high instead of 66.67, and
    // its offset of 16.5 rounds to 17.
    const float nw = std::min(w, std::max(1.0f, round_half_away(iw * s)));
    const float nh = std::min(h, std::max(1.0f, round_half_away(ih * s)));
    out = {lerp(out.x, x + round_half_away(ax * (w - nw))),
           lerp(out.y, y + round_half_away(ay * (h - nh))), lerp(out.w, nw), lerp(out.h, nh)};
  }
  return {out, {0, 0, 1, 1}};
}

}  // namespace quarl::pixels
