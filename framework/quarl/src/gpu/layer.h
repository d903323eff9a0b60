// The presentation layer under a window's surface, as the window host sets it up: where the
// contents sit while the window resizes, their colour space, whether a present waits for the
// window's own transaction, and the delegate the host installs. Presenting reads none of it here;
// the host keeps its choices on the layer and asks it about the window.
#pragma once

#include <cstdint>
#include <memory>

namespace quarl::gpu {

// The host's object behind a layer: it answers for the window the layer shows in.
class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;
  virtual bool window_visible() const = 0;
};

struct Layer {
  enum class Gravity : std::uint8_t { resize, top_left, bottom_left };
  enum class ColourSpace : std::uint8_t { unmanaged, srgb };

  Gravity gravity = Gravity::resize;
  ColourSpace colour_space = ColourSpace::unmanaged;
  bool presents_with_transaction = false;
  std::shared_ptr<LayerDelegate> delegate;
};

}  // namespace quarl::gpu
