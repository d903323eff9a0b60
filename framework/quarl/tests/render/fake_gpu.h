// Adapters made to order for the GPU choice: names, types, surface support, alpha modes,
// features and limits, and device requests that fail with a given text or succeed with a
// recording device. Each adapter keeps what it was asked for.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/recording.h"

namespace quarl::render::fake {

// Configuring does nothing and the current texture is a default value, so a surface only serves as
// something to ask adapters about; nothing can be drawn through it.
class Surface final : public gpu::Surface {
 public:
  void configure(const std::shared_ptr<gpu::Device>&, const gpu::SurfaceConfiguration&) override {}
  gpu::SurfaceTexture get_current_texture() override { return {}; }
};

// The tests fill this with designated initializers, which C++ requires in declaration order:
// moving a field breaks their tables.
struct AdapterSpec {
  std::string name;
  gpu::DeviceType type = gpu::DeviceType::discrete;
  bool presents = true;
  // With this default an adapter never qualifies for a translucent window; a test that wants one
  // must set the modes.
  std::vector<gpu::AlphaMode> alpha_modes = {gpu::AlphaMode::opaque};
  // Set: every device request fails with this text.
  std::optional<std::string> fails;
  gpu::Features features;
  gpu::Limits limits = gpu::table_limits();
};

class Adapter final : public gpu::Adapter {
 public:
  explicit Adapter(AdapterSpec spec) : spec_(std::move(spec)) {}
  gpu::AdapterInfo info() const override {
    return {.name = spec_.name, .device_type = spec_.type, .driver = "fake"};
  }
  gpu::Features features() const override { return spec_.features; }
  gpu::Limits limits() const override { return spec_.limits; }
  gpu::FormatFeatures format_features(gpu::TextureFormat) const override { return {}; }
  bool surface_supported(const gpu::Surface&) const override { return spec_.presents; }
  // The answer is the same for whichever surface is passed; only the alpha modes vary, by spec.
  gpu::SurfaceCapabilities surface_capabilities(const gpu::Surface&) const override {
    return {
        {gpu::TextureFormat::Bgra8Unorm}, gpu::texture_usage::render_attachment, spec_.alpha_modes};
  }
  std::shared_ptr<gpu::Device> request_device(const gpu::DeviceDescriptor& descriptor,
                                              std::string* error) override {
    // Kept before any check, so a refused request can be inspected too.
    asked.push_back(descriptor);
    std::string refused;
    // The spec's own text comes first: an adapter with it set fails even when the features and
    // limits would fit.
    if (spec_.fails) {
      refused = *spec_.fails;
    } else if (!descriptor.required_features.without(spec_.features).empty()) {
      refused = "a feature the adapter lacks";
    } else if (descriptor.required_limits &&
               (descriptor.required_limits->max_buffer_size > spec_.limits.max_buffer_size ||
                descriptor.required_limits->max_bindings_per_bind_group >
                    spec_.limits.max_bindings_per_bind_group ||
                descriptor.required_limits->max_vertex_buffer_array_stride >
                    spec_.limits.max_vertex_buffer_array_stride)) {
      // Only the three limits above are compared, so a request beyond another limit still gets a
      // device. Asking for a stride of 2048 from an adapter with 1024 ends here.
      refused = "a limit beyond the adapter's";
    }
    if (!refused.empty()) {
      if (error) *error = refused;
      return nullptr;
    }
    return std::make_shared<gpu::recording::Device>(descriptor);
  }

  std::vector<gpu::DeviceDescriptor> asked;

 private:
  AdapterSpec spec_;
};

// Holds one adapter per spec, in the order given. That order is what enumeration returns, while
// the picked index decides what a plain request gets.
class Instance final : public gpu::Instance {
 public:
  explicit Instance(std::vector<AdapterSpec> specs, std::size_t picked = 0) : picked_(picked) {
    for (auto& s : specs) adapters.push_back(std::make_shared<Adapter>(std::move(s)));
  }
  std::shared_ptr<gpu::Surface> create_surface(const gpu::SurfaceTarget&) override {
    return std::make_shared<Surface>();
  }
  std::shared_ptr<gpu::Adapter> request_adapter(const gpu::AdapterOptions&,
                                                std::string* error) override {
    if (adapters.empty()) {
      if (error) *error = "none here";
      return nullptr;
    }
    // The index is not checked against the list, so it must be below the number of specs; only an
    // empty list is handled above.
    return adapters[picked_];
  }
  std::vector<std::shared_ptr<gpu::Adapter>> enumerate_adapters() override {
    // These are the same objects as in the list, so what the code under test asks of them shows up
    // in their records.
    return {adapters.begin(), adapters.end()};
  }
  Adapter& at(std::size_t i) { return *adapters[i]; }

  // Held by the fake type, so that tests can reach the recorded requests without a cast.
  std::vector<std::shared_ptr<Adapter>> adapters;

 private:
  std::size_t picked_;
};

}  // namespace quarl::render::fake
