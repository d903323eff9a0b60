// A GPU surface the test scripts: the formats, usages and alpha modes it offers, whether its
// window shows, the answers of its texture requests in turn (time-outs, occlusion, outdated, lost),
// configurations it refuses with an error in the device's scopes, and present times reported from a
// worker thread as a platform's presentation handlers do.
#pragma once

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/recording.h"

namespace quarl_test {

class FakeTexture final : public quarl::gpu::Texture {
 public:
  FakeTexture(quarl::gpu::TextureFormat format, quarl::gpu::Extent3d size)
      : format_(format), size_(size) {}
  quarl::gpu::TextureFormat format() const override { return format_; }
  quarl::gpu::Extent3d size() const override { return size_; }
  std::uint32_t mip_level_count() const override { return 1; }
  quarl::gpu::TextureDimension dimension() const override {
    return quarl::gpu::TextureDimension::d2;
  }
  std::shared_ptr<quarl::gpu::TextureView> create_view(
      const quarl::gpu::TextureViewDescriptor&) override {
    return nullptr;
  }
  void destroy() override {}

 private:
  quarl::gpu::TextureFormat format_;
  quarl::gpu::Extent3d size_;
};

class FakeSurface final : public quarl::gpu::Surface {
 public:
  ~FakeSurface() override {
    for (std::thread& t : workers) t.join();
  }

  void configure(const std::shared_ptr<quarl::gpu::Device>& device,
                 const quarl::gpu::SurfaceConfiguration& configuration) override {
    configured.push_back(configuration);
    device_ = device;
    if (refusals.empty()) return;
    const std::vector<quarl::gpu::Error> errors = std::move(refusals.front());
    refusals.pop_front();
    // Only the recording device takes errors from outside; refusals need one.
    auto* recording = dynamic_cast<quarl::gpu::recording::Device*>(device.get());
    if (!recording) std::abort();
    for (const quarl::gpu::Error& e : errors) recording->raise(e);
  }
  quarl::gpu::SurfaceTexture get_current_texture() override {
    ++requests;
    quarl::gpu::SurfaceTexture out;
    out.status = quarl::gpu::SurfaceStatus::good;
    if (!answers.empty()) {
      out.status = answers.front();
      answers.pop_front();
    }
    if (out.status != quarl::gpu::SurfaceStatus::good) return out;
    const quarl::gpu::SurfaceConfiguration c =
        configured.empty() ? quarl::gpu::SurfaceConfiguration{} : configured.back();
    // A recording device's textures can be drawn into, and so can a real device's when asked.
    if (device_textures || std::dynamic_pointer_cast<quarl::gpu::recording::Device>(device_)) {
      out.texture = device_->create_texture(
          {.size = {c.width, c.height, 1}, .format = c.format, .usage = c.usage});
    } else {
      out.texture =
          std::make_shared<FakeTexture>(c.format, quarl::gpu::Extent3d{c.width, c.height, 1});
    }
    if (observer) serials.push_back(observer->acquired());
    return out;
  }
  bool visible() const override { return shown; }
  void set_present_observer(std::shared_ptr<quarl::gpu::PresentObserver> o) override {
    observer = std::move(o);
  }
  std::shared_ptr<quarl::gpu::Layer> layer() const override { return presentation_layer; }

  // Reports the newest acquired image's present from a thread of its own, as presentation
  // handlers do: at `seconds` of the monotonic clock, 0 when it was not presented.
  void present_on_worker(double seconds) {
    if (!observer || serials.empty()) return;
    workers.emplace_back(
        [o = observer, serial = serials.back(), seconds] { o->presented(serial, seconds); });
  }
  void join_workers() {
    for (std::thread& t : workers) t.join();
    workers.clear();
  }

  std::vector<quarl::gpu::TextureFormat> formats{quarl::gpu::TextureFormat::Bgra8UnormSrgb,
                                                 quarl::gpu::TextureFormat::Bgra8Unorm};
  std::uint32_t usages = quarl::gpu::texture_usage::render_attachment;
  std::vector<quarl::gpu::AlphaMode> alpha_modes{quarl::gpu::AlphaMode::opaque};
  bool supported = true;
  bool shown = true;
  // Textures made by the configured device itself, so that a real GPU draws the frames.
  bool device_textures = false;
  std::deque<quarl::gpu::SurfaceStatus> answers;
  // Errors each configuration in turn raises; an empty list or none left: accepted.
  std::deque<std::vector<quarl::gpu::Error>> refusals;
  std::vector<quarl::gpu::SurfaceConfiguration> configured;
  int requests = 0;
  std::shared_ptr<quarl::gpu::PresentObserver> observer;
  // None unless a test gives the surface a layer.
  std::shared_ptr<quarl::gpu::Layer> presentation_layer;
  std::vector<std::uint64_t> serials;
  std::vector<std::thread> workers;

 private:
  std::shared_ptr<quarl::gpu::Device> device_;
};

// Hands out the surface the test prepared for the next window, else a new one.
class FakeSurfaceInstance final : public quarl::gpu::Instance {
 public:
  std::shared_ptr<quarl::gpu::Surface> create_surface(const quarl::gpu::SurfaceTarget&) override {
    ++made;
    auto s = next ? std::exchange(next, nullptr) : std::make_shared<FakeSurface>();
    surfaces.push_back(s);
    return s;
  }
  std::shared_ptr<quarl::gpu::Adapter> request_adapter(const quarl::gpu::AdapterOptions&,
                                                       std::string*) override {
    return nullptr;
  }
  std::vector<std::shared_ptr<quarl::gpu::Adapter>> enumerate_adapters() override { return {}; }

  std::shared_ptr<FakeSurface> next;
  std::vector<std::shared_ptr<FakeSurface>> surfaces;
  int made = 0;
};

// An adapter that answers for fake surfaces and opens recording devices.
class FakeAdapter final : public quarl::gpu::Adapter {
 public:
  quarl::gpu::AdapterInfo info() const override { return {.name = "fake"}; }
  quarl::gpu::Features features() const override { return {}; }
  quarl::gpu::Limits limits() const override { return quarl::gpu::table_limits(); }
  quarl::gpu::FormatFeatures format_features(quarl::gpu::TextureFormat) const override {
    return {};
  }
  bool surface_supported(const quarl::gpu::Surface& surface) const override {
    const auto* fake = dynamic_cast<const FakeSurface*>(&surface);
    return fake && fake->supported;
  }
  quarl::gpu::SurfaceCapabilities surface_capabilities(
      const quarl::gpu::Surface& surface) const override {
    const auto* fake = dynamic_cast<const FakeSurface*>(&surface);
    if (!fake || !fake->supported) return {};
    return {fake->formats, fake->usages, fake->alpha_modes};
  }
  std::shared_ptr<quarl::gpu::Device> request_device(const quarl::gpu::DeviceDescriptor& descriptor,
                                                     std::string* = nullptr) override {
    return std::make_shared<quarl::gpu::recording::Device>(descriptor);
  }
};

}  // namespace quarl_test
