/*
 * Produces the uber shader's module and pipeline, from the prebuilt SPIR-V library where that is
 * possible and from the shader text otherwise. The public entry asks usable whether the library
 * fits this device, text and interface, then lets load try it under error scopes. A refusal at
 * either step falls through to compiling the text. Both ways pass their module to the caller's
 * maker, and process-wide counts record which way was taken.
 */
#include "render/metallib.h"

#include "gpu/vulkan/builtin.h"
#include "quarl_base/blake3.h"
#include "quarl_base/fnv.h"
#include "render/renderer.h"
#include "render/uber_interface.h"

namespace quarl::render::metallib {

namespace {

constexpr std::string_view kLabel = "uber";

// The library when this device can take it and it was built from this text and interface.
const Library* usable(gpu::Device& device, const Inputs& in, bool own_backend) {
  if (disabled(in.settings->variable("QUARL_DISABLE_METALLIB"))) return nullptr;
  if (!own_backend && !device.features().has(gpu::Feature::passthrough_shaders)) return nullptr;
  if (fnv1a64(uber::interface_text(uber::interface())) != in.library->interface_hash) {
    return nullptr;
  }
  // The digest covers the whole module text and is checked last, so a library refused earlier
  // costs no hashing of it.
  if (hex(blake3(std::as_bytes(std::span(in.text)))) != in.library->digest) return nullptr;
  return in.library;
}

std::optional<Uber> load(gpu::Device& device, const Library& library, const PipelineMaker& make,
                         bool own_backend) {
  // Error scopes nest: the internal one, pushed last, is popped first. Both pops must come before
  // any return, or a scope would stay open and swallow later errors.
  device.push_error_scope(gpu::ErrorFilter::validation);
  device.push_error_scope(gpu::ErrorFilter::internal);
  Uber out;
  out.module = device.create_shader_module_passthrough(
      {.label = std::string(kLabel),
       .spirv = std::vector<std::uint32_t>(library.words.begin(), library.words.end()),
       .entries = {{.name = "vs"}, {.name = "fs"}}});
  // Only the own backend is asked whether the module is ready; elsewhere a bad module shows up
  // through the two scopes.
  const bool ready = !own_backend || out.module->ready();
  if (ready) out.pipeline = make(out.module);
  const auto internal = device.pop_error_scope();
  const auto validation = device.pop_error_scope();
  if (!ready || internal || validation) return std::nullopt;
  return out;
}

}  // namespace

// An unset variable is passed on as a null pointer, which keeps it distinct from one set to an
// empty string.
bool disabled(const std::optional<std::string>& value) {
  return !gpu::vulkan::builtin::enabled_by(value ? value->c_str() : nullptr, nullptr);
}

Counts& counts() {
  static Counts shared;
  return shared;
}

Inputs build_inputs() { return {uber_source(), &baked(), &gpu::Settings::process()}; }

Uber uber_shader_and_pipeline(gpu::Device& device, const PipelineMaker& make) {
  return uber_shader_and_pipeline(device, make, build_inputs());
}

Uber uber_shader_and_pipeline(gpu::Device& device, const PipelineMaker& make,
                              const Inputs& inputs) {
  // The own backend takes the library directly; a general-layer device only through its
  // pass-through feature.
  const bool own_backend = device.adapter_info().backend == gpu::Backend::vulkan;
  if (const Library* library = usable(device, inputs, own_backend)) {
    // When load fails after making a pipeline, `make` runs a second time below, so it must
    // tolerate being called twice.
    if (auto loaded = load(device, *library, make, own_backend)) {
      ++counts().loaded;
      return std::move(*loaded);
    }
  }
  ++counts().compiled;
  Uber out;
  out.module = device.create_shader_module(
      {.label = std::string(kLabel),
       .source = {.kind = gpu::ShaderSource::Kind::glsl, .text = std::string(inputs.text)}});
  out.pipeline = make(out.module);
  return out;
}

}  // namespace quarl::render::metallib
