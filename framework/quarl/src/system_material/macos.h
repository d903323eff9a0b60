// The kit's material views of one window: a host view below the GPU layer holding up to four
// material views at the requests' rectangles, reused by key and kind, and the layer switched to
// presenting inside transactions so that views and frame change in the same screen update.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/layer.h"
#include "platform/appkit/objc.h"
#include "system_material/material.h"

namespace quarl::system_material::macos {

namespace appkit = platform::appkit;

enum class CornerCurve : std::uint8_t { Circular, Continuous };

struct Slot {
  std::optional<std::uint64_t> key;  // cleared when hidden
  bool shown = false;
  double alpha = 0;
  std::array<double, 2> origin{}, size{};  // points
  double radius = 0;
  std::optional<CornerCurve> curve;  // none until first set
  appkit::Id view;
  bool legacy = false;
  bool glass = true;
};

// "QuarlMaterialHost", registered once; null when it cannot be made.
appkit::Class* host_class();

// The presentation layer the GPU surface draws into; none for a surface without one.
std::shared_ptr<gpu::Layer> metal_layer(const gpu::Surface& surface);

class Materials {
 public:
  static Materials make();
  Materials(Materials&&) noexcept = default;
  Materials& operator=(Materials&&) = delete;
  ~Materials();

  // True when the materials were just attached: the caller takes a new drawable.
  bool update(bool translucent, bool has_requests, const appkit::Id& view,
              const std::shared_ptr<gpu::Layer>& layer);
  // Presents the frame through `present_frame` together with the views.
  void present(std::span<const Request> requests, double scale,
               const std::function<void()>& present_frame);
  void set_live(const appkit::Id& view, const std::shared_ptr<gpu::Layer>& layer, bool live);
  void sync(std::span<const Request> requests, double scale);

  std::vector<Slot> slots;
  std::shared_ptr<PresentFlag> flag;
  appkit::Id content;
  appkit::Id host;
  std::shared_ptr<gpu::Layer> layer;
  // The kit's side of `layer`, placed above the host view's layer so the views sit below it.
  appkit::Id metal;
  appkit::Id observer;
  bool attached = false;
  Mode mode = Mode::Default;

 private:
  Materials() = default;
};

}  // namespace quarl::system_material::macos
