// The pipeline cache's file: its folder from the cache variables, its name from the device and
// driver, and which files are fit to read: a version-one header of this vendor, device and cache
// UUID that is not cut short.
#include "gpu/vulkan/pipeline_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace pipeline_cache_test {

namespace gpu = quarl::gpu;
namespace cache = quarl::gpu::vulkan::pipeline_cache;

// The lookup answers from the map alone, so a case sees just the variables it lists. A name not in
// the map comes back as nullopt, which keeps "unset" apart from "set but empty". The lambda holds
// the map by reference, so settings must not outlive this call.
std::optional<std::string> cache_folder(std::map<std::string, std::string> values) {
  gpu::Settings settings([&values](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  });
  const auto got = cache::folder(settings);
  return got ? std::optional(got->string()) : std::nullopt;
}

TEST(GpuPipelineCache, TheFolderFollowsTheCacheVariables) {
  EXPECT_EQ(cache_folder({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}}), "/c/quarl");
  // A relative or empty XDG_CACHE_HOME is not one.
  EXPECT_EQ(cache_folder({{"XDG_CACHE_HOME", "c"}, {"HOME", "/h"}}), "/h/.cache/quarl");
  EXPECT_EQ(cache_folder({{"XDG_CACHE_HOME", ""}, {"HOME", "/h"}}), "/h/.cache/quarl");
  EXPECT_EQ(cache_folder({{"HOME", "/h"}}), "/h/.cache/quarl");
  // An empty HOME counts as unset: there is no folder at all, rather than one relative to the
  // working directory.
  EXPECT_EQ(cache_folder({{"HOME", ""}}), std::nullopt);
  EXPECT_EQ(cache_folder({}), std::nullopt);
}

// The UUID bytes count 0 to 15, so the file name's hex is easy to read and header() can rebuild
// the same bytes from uuid_first 0.
VkPhysicalDeviceProperties lavapipe_like() {
  VkPhysicalDeviceProperties p{};
  p.vendorID = 0x10005;
  p.deviceID = 0x12;
  p.driverVersion = 0x1;
  for (std::uint8_t i = 0; i < VK_UUID_SIZE; ++i) p.pipelineCacheUUID[i] = i;
  return p;
}

// Builds a file of total bytes: four 32-bit words in host order at 0 to 15, then the UUID at 16 to
// 31, then zeros. The size argument is only what the header claims, so it can disagree with total.
// A uuid_first of 1 gives bytes 1 to 16, none of which match the device's.
std::vector<std::byte> header(std::uint32_t size, std::uint32_t version, std::uint32_t vendor,
                              std::uint32_t device, std::uint8_t uuid_first, std::size_t total) {
  std::vector<std::byte> out(total);
  const std::uint32_t words[] = {size, version, vendor, device};
  // Both bounds stop at total, so a short file loses its tail: with 31 bytes, the last UUID byte
  // is missing.
  std::memcpy(out.data(), words, std::min(total, sizeof words));
  for (std::size_t i = 16; i < std::min<std::size_t>(total, 32); ++i)
    out[i] = std::byte(static_cast<std::uint8_t>(i - 16 + uuid_first));
  return out;
}

TEST(GpuPipelineCache, OnlyThisDevicesWholeFilesAreRead) {
  const VkPhysicalDeviceProperties p = lavapipe_like();
  // Vendor and device are padded to four hex digits but may run longer (0x10005 takes five), and
  // the driver version is padded to eight.
  EXPECT_EQ(cache::file_name(p),
            "pipelines-10005-0012-00000001-000102030405060708090a0b0c0d0e0f.bin");
  // The rows vary the claimed size against the real one: 40 of 40 fits, 64 of 48 runs past the
  // end, and 16 of 32 ends before the UUID.
  const struct {
    const char* what;
    std::vector<std::byte> data;
    bool fits;
  } rows[] = {
      {"the header alone", header(32, 1, 0x10005, 0x12, 0, 32), true},
      {"with data after it", header(32, 1, 0x10005, 0x12, 0, 4096), true},
      {"a longer header", header(40, 1, 0x10005, 0x12, 0, 40), true},
      {"cut short", header(32, 1, 0x10005, 0x12, 0, 31), false},
      {"a header longer than the file", header(64, 1, 0x10005, 0x12, 0, 48), false},
      {"a header shorter than its fields", header(16, 1, 0x10005, 0x12, 0, 32), false},
      {"another version", header(32, 2, 0x10005, 0x12, 0, 32), false},
      {"another vendor", header(32, 1, 0x1002, 0x12, 0, 32), false},
      {"another device", header(32, 1, 0x10005, 0x13, 0, 32), false},
      {"another driver build", header(32, 1, 0x10005, 0x12, 1, 32), false},
      {"empty", {}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(cache::fits(row.data, p), row.fits) << row.what;
}

}  // namespace pipeline_cache_test
