// A small reader of SPIR-V modules: entry points, workgroup sizes, resource bindings, the size of
// the immediate block and the specialisation constants, for layouts and overrides.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/pipeline.h"

namespace quarl::gpu::spirv {

struct EntryPoint {
  std::string name;
  std::optional<ShaderStage> stage;  // none for stages the framework does not draw with
  std::string model;                 // the execution model's name
  std::uint32_t workgroup[3] = {1, 1, 1};
};

struct Resource {
  std::uint32_t set = 0;
  std::uint32_t binding = 0;
  std::string name;
  // The layout entry type, or why the binding has none (such as "a binding of type Array").
  std::expected<BindingType, std::string> type;
};

struct SpecConstant {
  std::string name;
  std::uint32_t id = 0;
  enum class Kind : std::uint8_t { boolean, int32, uint32, float32, float64 } kind = Kind::float32;
};

struct Module {
  std::vector<EntryPoint> entries;
  std::vector<Resource> resources;  // in declaration order
  std::uint32_t immediates = 0;     // bytes of the push-constant block
  std::vector<SpecConstant> constants;
};

// "SPIR-V: ..." texts for what it cannot read.
std::expected<Module, std::string> reflect(std::span<const std::uint32_t> words);

}  // namespace quarl::gpu::spirv
