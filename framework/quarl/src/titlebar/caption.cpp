#include "titlebar/caption.h"

namespace quarl::titlebar::caption {

el::El frame(el::El root, FrameMode mode, const color::Color& colour, bool content_height,
             float scale) {
  (void)content_height;
  (void)scale;
  if (mode == FrameMode::Native) return root;
  el::El frame = el::El().key("quarl-frame");
  frame.children_mut().push_back(std::move(root));
  if (mode == FrameMode::Bare) return frame;
  frame.children_mut().push_back(el::El().key("quarl-caption").fill(colour));
  return frame;
}

}  // namespace quarl::titlebar::caption
