#include "titlebar/caption.h"

namespace quarl::titlebar::caption {

el::El frame(el::El root, FrameMode mode, const color::Color& colour, bool content_height,
             float scale) {
  (void)content_height;
  (void)scale;
  if (mode == FrameMode::Native) return root;
  el::El bar = el::El().key("quarl-caption").fill(colour);
  el::El frame = el::El().key("quarl-frame");
  frame.children_mut().push_back(std::move(root));
  frame.children_mut().push_back(std::move(bar));
  return frame;
}

}  // namespace quarl::titlebar::caption
