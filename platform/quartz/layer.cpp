/*
 * Maintains a tree of layers, ends their animations by timer and draws the tree recursively.
 * Children are held by shared pointers and the parent by a raw one, so insertion and removal must
 * change both sides together. Drawing brackets its changes to the context with a save and a
 * restore, so a layer leaves the context as it found it for its siblings.
 */
#include "platform/quartz/layer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/run_loop.h"

namespace platform::quartz {

// Bounds of 100 by 40, a position of (70, 50) and an anchor of (0.5, 0.5) give the origin (20,
// 30).
cg::Rect Layer::frame() const {
  return cg::Rect::make(position_.x - anchorPoint_.x * bounds_.size.width,
                        position_.y - anchorPoint_.y * bounds_.size.height, bounds_.size.width,
                        bounds_.size.height);
}

void Layer::setFrame(cg::Rect frame) {
  frame = frame.standardized();
  // Only the size changes; the bounds origin, which may hold a scroll offset, stays.
  bounds_.size = frame.size;
  position_ = {frame.origin.x + anchorPoint_.x * frame.size.width,
               frame.origin.y + anchorPoint_.y * frame.size.height};
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  insertSublayer(layer, sublayers_.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
  if (!layer || layer.get() == this) return;
  // The argument may refer to an element of the very vector that the removal erases from, so a
  // copy keeps the layer alive.
  auto keep = layer;
  keep->removeFromSuperlayer();
  // Clamped after the removal, which may have shortened this list: moving the first of three to
  // index 3 leaves two, so it goes in at 2.
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superlayer_ = this;
}

void Layer::removeFromSuperlayer() {
  if (superlayer_ == nullptr) return;
  auto& siblings = superlayer_->sublayers_;
  // Cleared before the erase, which may drop the last reference to this layer; no member is
  // touched afterwards.
  superlayer_ = nullptr;
  std::erase_if(siblings, [this](const auto& l) { return l.get() == this; });
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> out;
  for (const Animation& a : animations_) out.push_back(a.key);
  return out;
}

void Layer::addAnimation(std::string key, double duration) {
  static std::uint64_t serials = 0;
  removeAnimationForKey(key);
  // Tells apart animations that reuse a key. If "fade" is added for 1 second and again half a
  // second later, the first timer finds its serial gone and the second animation runs its full
  // time.
  const std::uint64_t serial = ++serials;
  animations_.push_back({key, serial});
  // No timer is made, so only a removal or a replacement ends it.
  if (std::isinf(duration)) return;
  // A later animation under the same key outlives this one's timer.
  std::weak_ptr<Object> weak = weak_from_this();
  foundation::Timer::scheduledTimer(
      std::max(duration, 0.0), false, [weak, serial](foundation::Timer&) {
        auto self = std::static_pointer_cast<Layer>(weak.lock());
        if (!self) return;
        std::erase_if(self->animations_,
                      [serial](const Animation& a) { return a.serial == serial; });
      });
}

void Layer::removeAnimationForKey(std::string_view key) {
  std::erase_if(animations_, [key](const Animation& a) { return a.key == key; });
}

void Layer::removeAllAnimations() { animations_.clear(); }

}  // namespace platform::quartz

#include "platform/cg/text.h"
#include "platform/foundation/thread.h"

namespace platform::quartz {

void Layer::renderInContext(cg::Context& context) {
  if (hidden_) return;
  context.saveGState();
  // Multiplies into the inherited alpha, so a layer at 0.5 inside another at 0.5 draws at 0.25.
  context.setAlpha(context.alpha() * opacity_);
  // Puts the bounds origin at the caller's origin: with bounds starting at y 20, content from y 20
  // on appears at the layer's corner.
  context.translateCTM(-bounds_.origin.x, -bounds_.origin.y);
  if (masksToBounds_) context.clipToRect(bounds_);
  if (backgroundColor_) {
    context.setFillColor(*backgroundColor_);
    context.fillRect(bounds_);
  }
  // One source of content is used: an image first, then text, then the delegate.
  if (auto* image = dynamic_cast<const cg::Image*>(contents_.get())) {
    context.drawImage(bounds_, *image);
  } else if (auto* text = dynamic_cast<const TextLayer*>(this)) {
    std::string_view s;
    if (auto* plain = std::get_if<std::string>(&text->string_)) s = *plain;
    if (auto* rich = std::get_if<foundation::AttributedString>(&text->string_)) s = rich->string;
    cg::Point top = geometryFlipped_ ? cg::Point{bounds_.minX(), bounds_.minY()}
                                     : cg::Point{bounds_.minX(), bounds_.maxY()};
    cg::drawText(context, s, top, text->fontSize_, text->foregroundColor_, geometryFlipped_);
  } else if (auto owner = delegate_.lock()) {
    if (auto* drawer = dynamic_cast<LayerDelegate*>(owner.get())) {
      // Keeps the delegate's changes to the context away from the border and sublayers.
      context.saveGState();
      drawer->drawLayerInContext(*this, context);
      context.restoreGState();
    }
  }
  if (borderColor_ && borderWidth_ > 0) {
    context.setFillColor(*borderColor_);
    double w = borderWidth_;
    auto b = bounds_.standardized();
    context.fillRect(cg::Rect::make(b.minX(), b.minY(), b.width(), w));
    context.fillRect(cg::Rect::make(b.minX(), b.maxY() - w, b.width(), w));
    // The side strips leave out the corners, so a translucent border is not painted twice there:
    // height 40 and width 2 give strips 36 high.
    context.fillRect(cg::Rect::make(b.minX(), b.minY() + w, w, b.height() - 2 * w));
    context.fillRect(cg::Rect::make(b.maxX() - w, b.minY() + w, w, b.height() - 2 * w));
  }
  // Iterates over a copy, because drawing calls delegates that may change the tree.
  auto sublayers = sublayers_;
  for (const auto& sublayer : sublayers) {
    context.saveGState();
    cg::Rect f = sublayer->frame().standardized();
    // The sublayer's frame is in this layer's bounds space; its own space may be flipped
    // against this one.
    if (sublayer->geometryFlipped_ == geometryFlipped_) {
      context.translateCTM(f.minX(), f.minY());
    } else {
      // Starts at the far edge and mirrors y: for a frame from y 10 to 40, the sublayer's y 5
      // lands on 35.
      context.translateCTM(f.minX(), f.maxY());
      context.scaleCTM(1, -1);
    }
    sublayer->renderInContext(context);
    context.restoreGState();
  }
  context.restoreGState();
}

// Transactions are only recorded; the layer setters take effect at once, with or without one.
void Transaction::begin() { foundation::record("CATransaction begin"); }

void Transaction::commit() { foundation::record("CATransaction commit"); }

void Transaction::flush() { foundation::record("CATransaction flush"); }

}  // namespace platform::quartz
