// The pipelines a device compiled, kept on disk so that the next process on the same device and
// driver starts without compiling them again: one file per device and driver version under the
// user's cache folder, read when the device opens and written back when it closes with more than
// it read, through a temporary file and a rename. A file cut short, of another device or driver,
// or unreadable is ignored and replaced; a folder that cannot be written leaves the device
// without a file, never without a cache.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "gpu/settings.h"
#include "gpu/vulkan/vulkan.h"

namespace quarl::gpu::vulkan::pipeline_cache {

// Where the device's file lives: $XDG_CACHE_HOME/quarl when that is an absolute path, else
// $HOME/.cache/quarl; none without either.
std::optional<std::filesystem::path> folder(const Settings& settings);
// "pipelines-VVVV-DDDD-RRRRRRRR-<cache UUID>.bin": vendor, device and driver version in hex.
std::string file_name(const VkPhysicalDeviceProperties& properties);
// Whether `data` starts with a version-one header of this device's vendor, device and cache
// UUID, and holds at least the size the header gives itself.
bool fits(std::span<const std::byte> data, const VkPhysicalDeviceProperties& properties);

// The device's cache, opened from its file when there is a fitting one.
class Cache {
 public:
  Cache(VkDevice device, VkPhysicalDevice physical, Settings& settings);
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  VkPipelineCache handle() const { return cache_; }
  // Writes the file when the cache holds more than it read, or the file was not fit to read.
  void save();

 private:
  void say(const std::string& line) const;

  VkDevice device_;
  VkPipelineCache cache_ = VK_NULL_HANDLE;
  std::optional<std::filesystem::path> file_;
  std::size_t read_ = 0;  // bytes taken from the file; 0 when none was fit
  bool log_ = false;
};

}  // namespace quarl::gpu::vulkan::pipeline_cache
