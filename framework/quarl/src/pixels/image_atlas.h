// The renderer's image atlas as the runtime sees it: the paint build places images in it and the
// motion step closes its frame.
#pragma once

#include <cstdint>

namespace quarl::pixels {

class ImageAtlas {
 public:
  // Closes the atlas's frame after the paint build; images not used since may be evicted later.
  void end_frame() { ++frames_ended_; }
  std::uint64_t frames_ended() const { return frames_ended_; }

 private:
  std::uint64_t frames_ended_ = 0;
};

}  // namespace quarl::pixels
