// The renderer's image atlas as the runtime sees it: the paint build places images in its pages
// and the motion step closes its frame; the renderer uploads the pages' changed rows.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quarl::pixels {

// A half-open row range [start, end).
struct Rows {
  std::uint32_t start = 0, end = 0;
  friend bool operator==(const Rows&, const Rows&) = default;
};

// One page: RGBA texels, 4 bytes each, row after row; no pixels once the page is freed.
struct ImagePage {
  std::vector<std::uint8_t> pixels;
  std::optional<Rows> dirty;
  std::uint32_t width = 0, height = 0;
};

class ImageAtlas {
 public:
  // Closes the atlas's frame after the paint build; images not used since may be evicted later.
  void end_frame() { ++frames_ended_; }
  std::uint64_t frames_ended() const { return frames_ended_; }

  std::vector<ImagePage>& pages() { return pages_; }
  const std::vector<ImagePage>& pages() const { return pages_; }

 private:
  std::uint64_t frames_ended_ = 0;
  std::vector<ImagePage> pages_;
};

}  // namespace quarl::pixels
