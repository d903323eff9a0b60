#include "platform/quartz/layer.h"

#include <algorithm>

namespace platform::quartz {

cg::Rect Layer::frame() const {
  return cg::Rect::make(position_.x - anchorPoint_.x * bounds_.size.width,
                        position_.y - anchorPoint_.y * bounds_.size.height, bounds_.size.width,
                        bounds_.size.height);
}

void Layer::setFrame(cg::Rect frame) {
  frame = frame.standardized();
  bounds_.size = frame.size;
  position_ = {frame.origin.x + anchorPoint_.x * frame.size.width,
               frame.origin.y + anchorPoint_.y * frame.size.height};
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  insertSublayer(layer, sublayers_.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
  if (!layer || layer.get() == this) return;
  auto keep = layer;
  keep->removeFromSuperlayer();
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superlayer_ = this;
}

void Layer::removeFromSuperlayer() {
  if (superlayer_ == nullptr) return;
  auto& siblings = superlayer_->sublayers_;
  superlayer_ = nullptr;
  std::erase_if(siblings, [this](const auto& l) { return l.get() == this; });
}

}  // namespace platform::quartz
