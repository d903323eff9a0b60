#include "quarl_test/gpu/fixture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "gpu/vulkan/vulkan.h"

// The validation layer keeps a few kilobytes until the process exits.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libVkLayer_khronos_validation\n";
}

namespace quarl_test::gpu {

namespace {

class TestEnv final : public quarl::gpu::vulkan::Env {
 public:
  bool validation() const override { return true; }
  void message(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT types,
               std::string_view text) override {
    if ((types & (VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                  VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT)) == 0) {
      return;
    }
    ADD_FAILURE() << "Vulkan: " << text;
  }
};

}  // namespace

std::shared_ptr<quarl::gpu::Instance> instance() {
  static const std::shared_ptr<quarl::gpu::Instance> kept = [] {
    // Lavapipe, whatever else is installed.
    ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    // Kept mapped after the loader lets them go, so leak reports can name their frames.
    for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
      ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
    }
    return quarl::gpu::vulkan::create_instance(std::make_shared<TestEnv>());
  }();
  return kept;
}

const std::shared_ptr<quarl::gpu::Device>& device() {
  static const std::shared_ptr<quarl::gpu::Device> kept = [] {
    std::string error;
    auto adapter = instance()->request_adapter({}, &error);
    if (!adapter) {
      ADD_FAILURE() << "no adapter: " << error;
      std::abort();
    }
    return adapter->request_device({});
  }();
  return kept;
}

}  // namespace quarl_test::gpu
