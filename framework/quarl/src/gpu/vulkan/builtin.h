// The built-in SPIR-V library: every entry of the framework's GLSL shaders compiled at build
// time, looked up by a key of its inputs before compiling at run time; and the developer capture
// of run-time compiles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/pipeline.h"

namespace quarl::gpu::vulkan {

// An entry a GLSL module declares in its header ("//! entry vertex vs").
struct DeclaredEntry {
  ShaderStage stage = ShaderStage::vertex;
  std::string name;
};

// The declared entries of a GLSL source's header.
std::vector<DeclaredEntry> declared_entries(std::string_view source);

}  // namespace quarl::gpu::vulkan

namespace quarl::gpu::vulkan::builtin {

using Digest = std::array<std::uint8_t, 32>;

struct Baked {
  std::string_view key;
  std::span<const std::uint32_t> words;
};

struct BakedSource {
  std::string_view name;  // the file name
  std::string_view text;
};

// What the build generates: entries sorted by key, known source digests (32 hex digits) sorted,
// and the sources themselves.
extern const std::span<const Baked> kTable;
extern const std::span<const std::string_view> kKnown;
extern const std::span<const BakedSource> kSources;

// "k" and the first 32 hex digits of the BLAKE3 of the source digest and the entry's inputs.
std::string key(const Digest& source, ShaderStage stage, std::string_view entry, bool points,
                const ShaderRuntimeChecks& checks);

// Whether built-ins are on for these values of QUARL_DISABLE_METALLIB and QUARL_METAL_CAPTURE
// (read through the device's settings).
bool enabled_by(const char* disable, const char* capture);

std::optional<std::span<const std::uint32_t>> find(std::string_view key);
bool known(const Digest& source);
// Writes {key}.glsl, {key}.spv, {key}.row and {digest}.source into `dir`; a failed write stops
// with "QUARL_METAL_CAPTURE: write ...".
void capture(const std::string& dir, std::string_view source, const Digest& digest,
             const DeclaredEntry& entry, std::string_view key,
             std::span<const std::uint32_t> words);

}  // namespace quarl::gpu::vulkan::builtin
