// The GPU test program's one Vulkan device, on Mesa's CPU driver with the validation layer and
// synchronisation validation on: a warning or error of the general or validation kind fails the
// running test; performance hints do not.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "gpu/gpu.h"
#include "gpu/settings.h"
#include "quarl_test/xvfb.h"

namespace quarl_test::gpu {

std::shared_ptr<quarl::gpu::Instance> instance();
using DeviceMaker =
    std::shared_ptr<quarl::gpu::Device> (*)(const std::shared_ptr<quarl::gpu::Instance>& instance);
// Set before the first device(): the program opens its one device this way instead of with a
// plain request.
void open_device_with(DeviceMaker maker);
// Opened on first use and kept for the program's life.
const std::shared_ptr<quarl::gpu::Device>& device();
// The settings the device reads (the process environment) and counts in; tests may switch
// built-in shaders on and off here.
quarl::gpu::Settings& settings();

}  // namespace quarl_test::gpu

namespace quarl_test::gpu {

// An Xvfb this test starts (it names its display through -displayfd) and an xcb connection to it;
// stopped when dropped.
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  void* connection() const { return connection_; }
  // A mapped (or unmapped) top-level window of the given size.
  std::uint32_t window(std::uint32_t width, std::uint32_t height, bool mapped = true);
  void set_mapped(std::uint32_t window, bool mapped);
  void resize(std::uint32_t window, std::uint32_t width, std::uint32_t height);

 private:
  quarl_test::Xvfb server_;  // made first, stopped last
  void* connection_ = nullptr;
};

// An IEEE half (a texel of a 16-bit float target) as a float.
inline float from_half(std::uint16_t h) {
  const int exponent = (h >> 10) & 31;
  const float mantissa = static_cast<float>(h & 1023);
  const float value =
      exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1024 + mantissa, exponent - 25);
  return (h & 0x8000) ? -value : value;
}

}  // namespace quarl_test::gpu
