// An application's own GPU drawing, in place of the runtime's draw list: the device features it
// needs, the frame it draws, whether it still animates and what it reports at the end of a run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gpu/format.h"
#include "gpu/gpu.h"

namespace quarl::render {
class Renderer;
}  // namespace quarl::render
namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime

namespace quarl::app {

// What one frame is drawn with.
struct DrawContext {
  const std::shared_ptr<gpu::Device>& device;
  const std::shared_ptr<gpu::Queue>& queue;
  gpu::CommandEncoder& encoder;
  const std::shared_ptr<gpu::TextureView>& target;
  gpu::TextureFormat format;
  std::array<std::uint32_t, 2> size;  // pixels
  double step = 0;                    // the frame's duration, seconds
  double cpu_ms = 0;                  // the frame's CPU time before drawing
  runtime::Runtime& runtime;
  render::Renderer& renderer;
};

class Drawer {
 public:
  virtual ~Drawer() = default;
  // Asked before the window's device is made.
  virtual gpu::Features features() const = 0;
  virtual void draw(const DrawContext& context) = 0;
  // Whether it needs further frames although the runtime rests.
  virtual bool animating() const = 0;
  virtual std::optional<std::string> summary() const { return std::nullopt; }
};

}  // namespace quarl::app
