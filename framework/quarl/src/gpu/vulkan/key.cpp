// What the build-time baking shares with the lookup: entry headers and keys.
#include <fmt/format.h>

#include "gpu/vulkan/builtin.h"
#include "quarl_base/blake3.h"

namespace quarl::gpu::vulkan {

namespace {

// Matches the lowercase words exactly; another spelling gives nullopt, and declared_entries() then
// skips the line.
std::optional<ShaderStage> stage_word(std::string_view word) {
  if (word == "vertex") return ShaderStage::vertex;
  if (word == "fragment") return ShaderStage::fragment;
  if (word == "compute") return ShaderStage::compute;
  return std::nullopt;
}

}  // namespace

// Collects header lines in source order: "//! entry vertex main" gives the vertex stage and
// "main". Malformed lines are passed over without an error.
std::vector<DeclaredEntry> declared_entries(std::string_view source) {
  std::vector<DeclaredEntry> out;
  constexpr std::string_view kTag = "//! entry ";
  std::size_t at = 0;
  while (at < source.size()) {
    std::size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(at, end - at);
    // For a last line without a newline this steps past the end, which ends the loop.
    at = end + 1;
    if (!line.starts_with(kTag)) continue;
    line.remove_prefix(kTag.size());
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    auto stage = stage_word(line.substr(0, space));
    // The name is the whole rest of the line, with trailing spaces and a carriage return trimmed
    // below.
    std::string_view name = line.substr(space + 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.remove_suffix(1);
    if (stage && !name.empty()) out.push_back({*stage, std::string(name)});
  }
  return out;
}

}  // namespace quarl::gpu::vulkan

namespace quarl::gpu::vulkan::builtin {

std::string key(const Digest& source, ShaderStage stage, std::string_view entry, bool points,
                const ShaderRuntimeChecks& c) {
  // Whatever changes the compiled result for the same source has to appear in this text, or two
  // variants would share a key. Changing its wording or order changes the keys, so baking and
  // lookup must agree on it.
  const std::string text =
      fmt::format("{}|{}|points={}|checks=bounds:{},loops:{},ray:{},task:{},mesh:{},division:{}",
                  stage_name(stage), entry, points, c.bounds_checks, c.force_loop_bounding,
                  c.ray_query_initialization_tracking, c.task_shader_dispatch_tracking,
                  c.mesh_shader_primitive_indices_clamp, c.integer_division_checks);
  Blake3 hash;
  hash.update(std::as_bytes(std::span(source)));
  hash.update(text);
  // Keeps the first 32 hex digits, 128 bits of the hash, giving 33 characters with the prefix.
  return "k" + hex(hash.finish()).substr(0, 32);
}

}  // namespace quarl::gpu::vulkan::builtin
