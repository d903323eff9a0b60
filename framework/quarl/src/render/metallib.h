// The baked uber shader library: the uber module (entries "vs" and "fs") compiled to one SPIR-V
// module when the framework is built, with the interface hash and the module text's digest it was
// built from. Loading it skips compiling the shader text when a renderer starts; the checks keep
// a library built from another text or interface from being used.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gpu/gpu.h"
#include "gpu/settings.h"

namespace quarl::render::metallib {

struct Library {
  std::span<const std::uint32_t> words;
  // FNV-1a 64 of the uber interface's text.
  std::uint64_t interface_hash = 0;
  // BLAKE3 of the module text, 64 lowercase hexadecimal digits.
  std::string_view digest;
};

// What the build made (generated).
const Library& baked();

// Whether a value of QUARL_DISABLE_METALLIB turns the library off.
bool disabled(const std::optional<std::string>& value);

// How often each way was taken in this process.
struct Counts {
  std::atomic<std::uint64_t> loaded{0};
  std::atomic<std::uint64_t> compiled{0};
};
Counts& counts();

using PipelineMaker =
    std::function<std::shared_ptr<gpu::RenderPipeline>(const std::shared_ptr<gpu::ShaderModule>&)>;

struct Uber {
  std::shared_ptr<gpu::ShaderModule> module;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
};

// What the steps read: the module text, the library and the variables. Tests change them.
struct Inputs {
  std::string_view text;
  const Library* library = nullptr;
  gpu::Settings* settings = nullptr;
};
// The module text of the uber shader, the baked library and the process's variables.
Inputs build_inputs();

Uber uber_shader_and_pipeline(gpu::Device& device, const PipelineMaker& make);
Uber uber_shader_and_pipeline(gpu::Device& device, const PipelineMaker& make, const Inputs& inputs);

}  // namespace quarl::render::metallib
