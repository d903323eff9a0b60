/*
 * Holds one Vulkan instance and one device for the whole test program, each built by a
 * function-local static on first use, so the first device() also brings up instance(), which gives
 * a TestEnv to the Vulkan backend. Messages that reach the TestEnv become failures of the running
 * test. A maker stored by open_device_with() is read once, when device() first runs. The Xvfb
 * methods stand apart from the device and drive windows over an xcb connection.
 */
#include "quarl_test/gpu/fixture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <string>

#include "gpu/vulkan/vulkan.h"

// The validation layer keeps a few kilobytes until the process exits; lavapipe loses the
// compiled variant (a cycle of its own blocks and LLVM's) of each pipeline that loads texels of a
// half-float texture, as the layer composites do.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libVkLayer_khronos_validation\nleak:libvulkan_lvp.so\n";
}

namespace quarl_test::gpu {

namespace {

class TestEnv final : public quarl::gpu::vulkan::Env {
 public:
  bool validation() const override { return true; }
  void message(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT types,
               std::string_view text) override {
    // One general or validation bit is enough to fail the test, so a message flagged both
    // performance and validation still counts; a purely performance one returns here.
    if ((types & (VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                  VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT)) == 0) {
      return;
    }
    ADD_FAILURE() << "Vulkan: " << text;
  }
  // The qualifier is needed: a bare settings() would find this member and call itself.
  quarl::gpu::Settings& settings() override { return gpu::settings(); }
};

}  // namespace

quarl::gpu::Settings& settings() {
  static quarl::gpu::Settings kept;
  return kept;
}

std::shared_ptr<quarl::gpu::Instance> instance() {
  // A VK_ICD_FILENAMES already in the environment wins, because setenv is told not to overwrite.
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

namespace {
DeviceMaker& maker() {
  static DeviceMaker kept = nullptr;
  return kept;
}
}  // namespace

void open_device_with(DeviceMaker chosen) { maker() = chosen; }

const std::shared_ptr<quarl::gpu::Device>& device() {
  static const std::shared_ptr<quarl::gpu::Device> kept = [] {
    if (maker()) {
      auto made = maker()(instance());
      if (!made) {
        ADD_FAILURE() << "the program's device maker made none";
        std::abort();
      }
      return made;
    }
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

Xvfb::Xvfb() {
  if (!server_.ok()) {
    ADD_FAILURE() << "Xvfb named no display";
    return;
  }
  connection_ = xcb_connect(server_.display().c_str(), nullptr);
  if (xcb_connection_has_error(static_cast<xcb_connection_t*>(connection_))) {
    ADD_FAILURE() << "no connection to Xvfb " << server_.display();
  }
}

Xvfb::~Xvfb() {
  // xcb_connect returns an object even when it fails, and that one must be disconnected too.
  // server_ is destroyed after this body, so the connection closes before the server is stopped.
  if (connection_) xcb_disconnect(static_cast<xcb_connection_t*>(connection_));
}

std::uint32_t Xvfb::window(std::uint32_t width, std::uint32_t height, bool mapped) {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t id = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  // The flush in there also sends the create request queued above, even when the window stays
  // unmapped.
  set_mapped(id, mapped);
  return id;
}

void Xvfb::set_mapped(std::uint32_t window, bool mapped) {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  if (mapped) {
    xcb_map_window(c, window);
  } else {
    xcb_unmap_window(c, window);
  }
  xcb_flush(c);
}

void Xvfb::resize(std::uint32_t window, std::uint32_t width, std::uint32_t height) {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  // xcb reads the values in ascending order of their mask bits, so width comes before height.
  const std::uint32_t values[] = {width, height};
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  xcb_flush(c);
}

}  // namespace quarl_test::gpu
