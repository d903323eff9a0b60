// What the GPU layer reads from its surroundings and remembers for a process: the QUARL_GPU_* and
// shader variables, the app's stored backend choice, what the last fallback lacked, whether each
// once-only line was printed, and the count of run-time shader compiles. The process has one;
// tests make their own with the variables they want and pass it in.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/gpu.h"

namespace quarl::gpu {

class Settings {
 public:
  using Variables = std::function<std::optional<std::string>(std::string_view name)>;

  // Reads the process environment on every look-up.
  Settings();
  explicit Settings(Variables variables);
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  static Settings& process();

  std::optional<std::string> variable(std::string_view name) const;

  // The app's stored backend choice: 0 automatic, else a GpuBackend; set before windows open.
  std::atomic<std::uint8_t> chosen{0};
  // Whether the backend fallback line and the adapter line were printed.
  std::atomic<bool> fallback_said{false};
  std::atomic<bool> adapter_said{false};
  // Compiles made at run time.
  std::atomic<std::uint64_t> runtime_compiles{0};

  // The features the last request sent to the general layer lacked.
  Features missing() const;
  void set_missing(Features features);

  // Whether built-in shaders are used: from QUARL_DISABLE_METALLIB and QUARL_METAL_CAPTURE on
  // first use, unless set.
  bool builtins();
  void set_builtins(bool on) { builtins_ = on ? 1 : 0; }
  // The capture directory (QUARL_METAL_CAPTURE), read on first use.
  const std::optional<std::string>& capture_dir();

 private:
  Variables variables_;
  std::atomic<int> builtins_{-1};
  mutable std::mutex mutex_;
  Features missing_;
  std::once_flag capture_once_;
  std::optional<std::string> capture_dir_;
};

}  // namespace quarl::gpu
