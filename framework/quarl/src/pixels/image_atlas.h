// The window's image atlas: the paint build places each image it draws on a shelf-packed page and
// writes the page and texel rectangle into the image record; the motion step ends the frame,
// dropping what was not drawn; the renderer uploads the pages' changed rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pixels/fit.h"
#include "pixels/pixels.h"
#include "quarl_base/geometry.h"

namespace quarl::pixels {

// A half-open row range [start, end).
struct Rows {
  std::uint32_t start = 0, end = 0;
  friend bool operator==(const Rows&, const Rows&) = default;
};

// One page: RGBA texels, 4 bytes each, row after row; empty once the page is freed.
struct ImagePage {
  std::vector<std::uint8_t> rgba;
  std::optional<Rows> dirty;  // changed since the renderer last uploaded
  std::uint32_t width = 0, height = 0;
  std::uint32_t cursor_x = 0, shelf_y = 0, shelf_h = 0;
  bool used = false;     // a slot on it was used in the previous frame
  bool touched = false;  // ... in this frame
};

struct Slot {
  std::size_t page = 0;
  std::uint64_t signature = 0;  // the serial last copied; 0 when new
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

struct Placement {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  std::size_t page = 0;
  bool premultiplied = false;  // the texels come from a premultiplied level chain
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Slots by (buffer id, level), hashed with a seed drawn once per process.
struct SlotKeyHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint32_t>& key) const;
};

class ImageAtlas {
 public:
  static constexpr std::uint32_t kPageSide = 1024;
  static constexpr std::uint32_t kLargest = 8192;

  // Where the image drawn at `size` device pixels sits in the pages, copied in when new or changed;
  // none for an empty image or one above 8192 on a side. Main thread, during the build.
  std::optional<Placement> place(const Pixels& pixels, std::array<float, 2> size);
  // Once per frame after the build: slots not drawn this frame go (page 0's stay while it is a
  // standard page), pages nothing refers to are reset, freed when large, and cut from the end.
  void end_frame();

  std::vector<ImagePage>& pages() { return pages_; }
  const std::vector<ImagePage>& pages() const { return pages_; }
  const std::unordered_map<std::pair<std::uint64_t, std::uint32_t>, Slot, SlotKeyHash>& slots()
      const {
    return slots_;
  }

 private:
  // A page and the image's place on it.
  std::pair<std::size_t, std::array<std::uint32_t, 2>> allocate(std::uint32_t w, std::uint32_t h);

  std::vector<ImagePage> pages_;
  std::unordered_map<std::pair<std::uint64_t, std::uint32_t>, Slot, SlotKeyHash> slots_;
};

// Alignment of an image in its node; `natural` shows it at its own size.
struct Align {
  bool natural = false;
  AxisAlign x = AxisAlign::Centre, y = AxisAlign::Centre;
};

struct Fitted {
  quarl::Rect rect{};
  quarl::Edges window{};  // of the image, 0..1
  friend bool operator==(const Fitted&, const Fitted&) = default;
};

// Where an image of `image_w` x `image_h` sits in `rect` for a fit, and which part of it shows;
// `snap` moves contain and natural placements that far towards whole pixels when the rect's size
// is whole.
Fitted fit_in(Fit mode, Align align, quarl::Rect rect, std::uint32_t image_w, std::uint32_t image_h,
              float snap);

}  // namespace quarl::pixels
