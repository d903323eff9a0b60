/*
 * Carries a Vulkan pipeline cache from one process to the next through a file chosen by device and
 * driver. The constructor finds the folder and name, reads the file, checks its header and hands
 * the bytes to the driver; whatever fails on the way leads to an empty cache instead of an error.
 * save() asks the driver for the data and replaces the file only if there is more than was last
 * read or written, and the destructor calls it before the handle goes. The count of bytes in read_
 * links the two halves: zero means no file was taken, so the next save writes whatever there is.
 */
#include "gpu/vulkan/pipeline_cache.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "common/io.h"

namespace quarl::gpu::vulkan::pipeline_cache {
namespace {

namespace fs = std::filesystem;

// Far more than every pipeline of the renderer; a larger file is not one of ours.
constexpr std::size_t kLargest = std::size_t{256} << 20;

// Copies the bytes because the data need not be aligned for a 32-bit read. There is no range
// check: the caller has to know that four bytes follow at.
std::uint32_t u32_at(std::span<const std::byte> data, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, data.data() + at, sizeof v);
  return v;
}

// A folder of the user's alone, made with its missing parent.
bool make_folder(const fs::path& folder) {
  // The parent comes first, as mkdir makes one level only; a folder missing above the parent makes
  // this fail. One that exists already counts as made and keeps its mode. On failure errno is left
  // for save() to report.
  for (const fs::path& p : {folder.parent_path(), folder}) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool on(const std::optional<std::string>& value) { return value && *value != "0"; }

}  // namespace

std::optional<fs::path> folder(const Settings& settings) {
  // The base directory specification ignores a relative XDG_CACHE_HOME.
  if (const auto xdg = settings.variable("XDG_CACHE_HOME");
      xdg && !xdg->empty() && xdg->front() == '/')
    return fs::path(*xdg) / "quarl";
  // An empty HOME counts as unset, since joining onto it would give a path relative to the working
  // directory.
  if (const auto home = settings.variable("HOME"); home && !home->empty())
    return fs::path(*home) / ".cache" / "quarl";
  return std::nullopt;
}

// The driver version is part of the name, so an updated driver starts a file of its own. The
// widths are minimums filled with zeros: vendor 0x1234, device 0x5 and driver 0x400000 give
// pipelines-1234-0005-00400000- and then the 32 digits of the UUID.
std::string file_name(const VkPhysicalDeviceProperties& p) {
  std::string uuid;
  for (const std::uint8_t b : p.pipelineCacheUUID) uuid += fmt::format("{:02x}", b);
  return fmt::format("pipelines-{:04x}-{:04x}-{:08x}-{}.bin", p.vendorID, p.deviceID,
                     p.driverVersion, uuid);
}

bool fits(std::span<const std::byte> data, const VkPhysicalDeviceProperties& p) {
  // Four 32-bit fields (header length, version, vendor, device) and the 16 bytes of the UUID, 32
  // in all. The length is tested first because the reads below don't check it.
  constexpr std::size_t kHeader = 16 + VK_UUID_SIZE;
  if (data.size() < kHeader) return false;
  const std::uint32_t size = u32_at(data, 0);
  return size >= kHeader && size <= data.size() &&
         u32_at(data, 4) == VK_PIPELINE_CACHE_HEADER_VERSION_ONE && u32_at(data, 8) == p.vendorID &&
         u32_at(data, 12) == p.deviceID &&
         std::memcmp(data.data() + 16, p.pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

Cache::Cache(VkDevice device, VkPhysicalDevice physical, Settings& settings)
    : device_(device), log_(on(settings.variable("QUARL_GPU_LOG"))) {
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(physical, &properties);
  std::string data;
  if (const std::optional<fs::path> dir = folder(settings)) {
    file_ = *dir / file_name(properties);
    // Never through a link planted in its place.
    auto got = oculet::io::read_regular(*file_, kLargest, false);
    // A missing file is the normal first run, so it gets a message of its own; in each of these
    // branches data stays empty.
    if (!got && got.error() == ENOENT) {
      say(fmt::format("quarl: pipeline cache {}: none yet", file_->string()));
    } else if (!got) {
      say(fmt::format("quarl: pipeline cache {}: ignored ({})", file_->string(),
                      std::strerror(got.error())));
    } else if (!fits(std::as_bytes(std::span(*got)), properties)) {
      say(fmt::format("quarl: pipeline cache {}: ignored (not a cache of this device and driver)",
                      file_->string()));
    } else {
      data = std::move(*got);
    }
  } else {
    say("quarl: pipeline cache: none (neither XDG_CACHE_HOME nor HOME is set)");
  }
  VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  info.initialDataSize = data.size();
  info.pInitialData = data.data();
  // Only a creation with file data is tried again, this time empty. Data that isn't empty also
  // means file_ is set, so the message may use it.
  if (vkCreatePipelineCache(device_, &info, nullptr, &cache_) != VK_SUCCESS && !data.empty()) {
    say(fmt::format("quarl: pipeline cache {}: ignored (the driver refused it)", file_->string()));
    data.clear();
    info.initialDataSize = 0;
    info.pInitialData = nullptr;
    cache_ = VK_NULL_HANDLE;
    if (vkCreatePipelineCache(device_, &info, nullptr, &cache_) != VK_SUCCESS)
      cache_ = VK_NULL_HANDLE;
  }
  // Counts only bytes the driver accepted. After a refusal it is 0, so save() replaces the file
  // even if the new data is smaller.
  read_ = data.size();
  if (read_ > 0)
    say(fmt::format("quarl: pipeline cache {}: {} bytes read", file_->string(), read_));
}

Cache::~Cache() {
  // Saving needs the live handle, so it comes before the destruction; the device has to outlive
  // this object.
  save();
  if (cache_) vkDestroyPipelineCache(device_, cache_, nullptr);
}

void Cache::save() {
  if (!cache_ || !file_) return;
  std::size_t size = 0;
  // The first call asks only for the size, the second fetches the data.
  if (vkGetPipelineCacheData(device_, cache_, &size, nullptr) != VK_SUCCESS || size == 0) return;
  // Nothing compiled since the file was read.
  if (read_ > 0 && size <= read_) return;
  std::vector<std::byte> data(size);
  const VkResult got = vkGetPipelineCacheData(device_, cache_, &size, data.data());
  // If the cache grew between the two calls the driver reports it as incomplete, but what it wrote
  // is still valid initial data. size then holds the bytes written, hence the resize.
  if (got != VK_SUCCESS && got != VK_INCOMPLETE) return;
  data.resize(size);
  // Beside the file and renamed over it, so a reader meets the old file or the new one.
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  std::expected<void, int> written = make_folder(file_->parent_path())
                                         ? oculet::io::replace_file(*file_, bytes, 0600)
                                         : std::unexpected(errno);
  if (!written) {
    say(fmt::format("quarl: pipeline cache {}: can't write it ({})", file_->string(),
                    std::strerror(written.error())));
    return;
  }
  // Makes a repeated save cheap: after 1000 bytes read and 1400 written, the next call writes only
  // if the cache has grown past 1400.
  read_ = size;
  say(fmt::format("quarl: pipeline cache {}: {} bytes written", file_->string(), size));
}

void Cache::say(const std::string& line) const {
  if (log_) std::fputs((line + "\n").c_str(), stderr);
}

}  // namespace quarl::gpu::vulkan::pipeline_cache
