// Shader modules: GLSL compiled per entry with the run-time compiler, or SPIR-V passed through;
// overrides become specialisation constants.
#include <fmt/format.h>
#include <shaderc/shaderc.h>
#include <spirv-tools/libspirv.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include "gpu/vulkan/draw.h"
#include "quarl_base/blake3.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan {

namespace {

// Turns shader source into the CompiledStage a pipeline is built from. A module starts in
// make_shader_module() for GLSL or make_passthrough() for SPIR-V; compile() later picks one entry,
// obtains its words, reflects them, creates the Vulkan module and turns the requested overrides
// into specialisation data. GLSL words come from the baked table or from shaderc, while
// passthrough words were validated and reflected when the module was made. Failures in compile()
// travel back as strings prefixed where possible with the entry name, whereas GLSL that does not
// compile at module creation is fatal.
shaderc_compiler_t compiler() {
  // Shared by every thread (compiles on one compiler are thread-safe) for the process's life.
  static shaderc_compiler_t shared = shaderc_compiler_initialize();
  return shared;
}

shaderc_shader_kind kind_of(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::vertex:
      return shaderc_vertex_shader;
    case ShaderStage::fragment:
      return shaderc_fragment_shader;
    case ShaderStage::compute:
      return shaderc_compute_shader;
  }
  return shaderc_vertex_shader;
}

// The entry a request names, or its stage's only one.
template <class Entry, class StageOf>
std::expected<const Entry*, std::string> choose(const std::vector<Entry>& entries,
                                                const std::optional<std::string>& name,
                                                ShaderStage stage, StageOf stage_of) {
  // A named entry must match in stage as well as name, so the right name requested for another
  // stage is still an error.
  if (name) {
    for (const Entry& e : entries) {
      if (e.name == *name && stage_of(e) == stage) return &e;
    }
    return std::unexpected("no entry point " + *name);
  }
  const Entry* found = nullptr;
  int count = 0;
  for (const Entry& e : entries) {
    if (stage_of(e) != stage) continue;
    found = &e;
    ++count;
  }
  // Without a name the choice must be unambiguous: zero entries of the stage and two or more are
  // both refused. For passthrough modules compile() passes a stage_of that returns the requested
  // stage, so there the whole entry list must hold exactly one element.
  if (count != 1)
    return std::unexpected(fmt::format("no single {} entry point", stage_name(stage)));
  return found;
}

std::shared_ptr<ShaderRaw> vk_module(const std::shared_ptr<Core>& core,
                                     std::span<const std::uint32_t> words, std::string* error) {
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  // Vulkan takes codeSize in bytes, so 100 words are passed as 400.
  info.codeSize = words.size() * 4;
  info.pCode = words.data();
  auto raw = std::make_shared<ShaderRaw>();
  const VkResult result = vkCreateShaderModule(core->device, &info, nullptr, &raw->module);
  if (result != VK_SUCCESS) {
    *error = fmt::format("VkResult {}", int(result));
    return nullptr;
  }
  // The core is attached after creation succeeds. On the failure path it is still null, which
  // makes the destructor skip a handle that was never created.
  raw->core = core;
  return raw;
}

// The specialisation data of a stage's overrides; a later duplicate name wins.
std::expected<void, std::string> specialise(CompiledStage& out, const std::string& entry,
                                            const std::vector<std::pair<std::string, double>>& in) {
  // The map collapses duplicates and also fixes the order: constants are laid out by sorted name,
  // whatever order the request listed them in.
  std::map<std::string, double> values;
  for (const auto& [name, value] : in) values[name] = value;
  for (const auto& [name, value] : values) {
    const spirv::SpecConstant* match = nullptr;
    for (const auto& c : out.reflection.constants) {
      std::uint32_t id = 0;
      // A key may be the constant's name or its decimal id. The whole string has to parse, so "12"
      // matches id 12 but "12a" can match by name alone.
      auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
      const bool by_id = ec == std::errc{} && end == name.data() + name.size() && id == c.id;
      if (c.name == name || by_id) match = &c;
    }
    if (!match)
      return std::unexpected(fmt::format("{}: overrides: no override named {}", entry, name));
    // Values are packed back to back without padding. A boolean followed by a float64 gets offsets
    // 0 and 4, with sizes 4 and 8, for 12 bytes in total.
    const auto offset = static_cast<std::uint32_t>(out.spec_data.size());
    std::byte bytes[8];
    std::size_t size = 4;
    using K = spirv::SpecConstant::Kind;
    switch (match->kind) {
      case K::boolean: {
        // Vulkan reads a boolean specialisation constant as a 32-bit VkBool32, so four bytes are
        // written and any nonzero number becomes 1.
        const std::uint32_t v = value != 0 ? 1 : 0;
        std::memcpy(bytes, &v, 4);
        break;
      }
      case K::int32: {
        const auto v = static_cast<std::int32_t>(value);
        std::memcpy(bytes, &v, 4);
        break;
      }
      case K::uint32: {
        const auto v = static_cast<std::uint32_t>(value);
        std::memcpy(bytes, &v, 4);
        break;
      }
      case K::float32: {
        const auto v = static_cast<float>(value);
        std::memcpy(bytes, &v, 4);
        break;
      }
      case K::float64:
        std::memcpy(bytes, &value, 8);
        size = 8;
        break;
    }
    out.spec_data.insert(out.spec_data.end(), bytes, bytes + size);
    out.spec_entries.push_back({match->id, offset, size});
  }
  return {};
}

// The module as the validator reads it, so that Vulkan never sees malformed SPIR-V.
std::expected<spirv::Module, std::string> read_library(std::span<const std::uint32_t> words) {
  // Words that cannot be reflected return here, before any validator object exists that would need
  // destroying.
  auto module = spirv::reflect(words);
  if (!module) return module;
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_3);
  spv_diagnostic diagnostic = nullptr;
  const spv_result_t result = spvValidateBinary(context, words.data(), words.size(), &diagnostic);
  if (result != SPV_SUCCESS) {
    // The diagnostic text is copied into the error string here, because the diagnostic that owns
    // it is destroyed just below. A validation failure replaces the reflected module, so callers
    // see either a validated module or an error.
    module = std::unexpected(
        fmt::format("SPIR-V: {}", diagnostic && diagnostic->error ? diagnostic->error : "invalid"));
  }
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  return module;
}

}  // namespace

// Holding the core by shared pointer keeps the device alive until the module has been destroyed on
// it.
ShaderRaw::~ShaderRaw() {
  if (core) vkDestroyShaderModule(core->device, module, nullptr);
}

// GLSL counts as ready at once, since it was compiled or recognised as baked when the module was
// made. SPIR-V needs a library that passed validation and contains each declared entry name; an
// empty declaration list passes. Stages are not compared here, that is left to compile().
bool VulkanShaderModule::ready() const {
  if (std::holds_alternative<Glsl>(kind_)) return true;
  const Spirv& s = std::get<Spirv>(kind_);
  if (!s.library) return false;
  return std::all_of(s.entries.begin(), s.entries.end(), [&](const PassthroughEntry& e) {
    return std::any_of(s.library->entries.begin(), s.library->entries.end(),
                       [&](const spirv::EntryPoint& p) { return p.name == e.name; });
  });
}

std::expected<std::vector<std::uint32_t>, std::string> compile_glsl(const Glsl& module,
                                                                    const DeclaredEntry& entry,
                                                                    bool points) {
  shaderc_compile_options_t options = shaderc_compile_options_initialize();
  shaderc_compile_options_set_source_language(options, shaderc_source_language_glsl);
  shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan,
                                         shaderc_env_version_vulkan_1_3);
  // All entries share one source text, and each has "main" as its function. The macro tells the
  // source which entry to expose: an entry named blur compiles with QUARL_ENTRY_blur set to 1.
  const std::string macro = "QUARL_ENTRY_" + entry.name;
  shaderc_compile_options_add_macro_definition(options, macro.data(), macro.size(), "1", 1);
  if (points) shaderc_compile_options_add_macro_definition(options, "QUARL_POINTS", 12, "1", 1);
  shaderc_compilation_result_t result =
      shaderc_compile_into_spv(compiler(), module.source.data(), module.source.size(),
                               kind_of(entry.stage), module.label.c_str(), "main", options);
  shaderc_compile_options_release(options);
  std::expected<std::vector<std::uint32_t>, std::string> out;
  if (shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
    // The message is copied before the result that owns it is released. Trailing newlines go, so
    // that the text can be embedded in a longer line.
    std::string message = shaderc_result_get_error_message(result);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    out = std::unexpected(fmt::format("{}: GLSL: {}", entry.name, message));
  } else {
    const auto* bytes = shaderc_result_get_bytes(result);
    std::vector<std::uint32_t> words(shaderc_result_get_length(result) / 4);
    // Copying into a vector of words gives the SPIR-V storage of its own, which outlives the
    // shaderc result.
    std::memcpy(words.data(), bytes, words.size() * 4);
    out = std::move(words);
  }
  shaderc_result_release(result);
  return out;
}

// A baked entry when there is one, else a run-time compile (captured when asked).
std::expected<std::vector<std::uint32_t>, std::string> glsl_words(const Glsl& g,
                                                                  const DeclaredEntry& entry,
                                                                  bool points) {
  // The key covers everything that changes the output: source hash, stage, entry name, the points
  // variant and the runtime checks. Leaving one out would let one variant be served another's
  // words.
  const std::string key = builtin::key(g.hash, entry.stage, entry.name, points, g.checks);
  if (g.settings->builtins()) {
    if (auto baked = builtin::find(key)) {
      return std::vector<std::uint32_t>(baked->begin(), baked->end());
    }
  }
  // Counted before compiling, so failed attempts are included in the total.
  ++g.settings->runtime_compiles;
  auto words = compile_glsl(g, entry, points);
  // Capture is limited to successful compiles, and a baked hit has returned earlier without
  // reaching it.
  if (words && g.settings->capture_dir()) {
    builtin::capture(*g.settings->capture_dir(), g.source, g.hash, entry, key, *words);
  }
  return words;
}

// Both branches fill the same fields of the result: reflection, function name, workgroup size and
// Vulkan module. Specialisation then runs once for either kind, because it needs the reflected
// constants. The points flag affects GLSL alone; passthrough words are used as given.
std::expected<CompiledStage, std::string> compile(const std::shared_ptr<Core>& core,
                                                  const StageRequest& request, bool points) {
  auto* module = dynamic_cast<const VulkanShaderModule*>(request.module.get());
  if (!module) quarl::fatal("a Vulkan shader module");
  CompiledStage out;
  std::string error;
  if (const auto* s = std::get_if<Spirv>(&module->kind())) {
    // The validation error stored by make_passthrough() surfaces here, at first use.
    if (!s->library) return std::unexpected(s->library.error());
    auto entry = choose(s->entries, request.entry, request.stage,
                        [&](const PassthroughEntry&) { return request.stage; });
    if (!entry) return std::unexpected(entry.error());
    const std::string& name = (*entry)->name;
    const auto& points_of = s->library->entries;
    // The declared entry has already been chosen; this confirms that the binary really has a
    // function of that name in the requested stage.
    auto found = std::find_if(points_of.begin(), points_of.end(), [&](const spirv::EntryPoint& e) {
      return e.name == name && e.stage == request.stage;
    });
    if (found == points_of.end()) return std::unexpected("no function " + name);
    // The library is copied, since the module keeps it for later compiles. The GLSL branch can
    // move its reflection, which was made for this call.
    out.reflection = *s->library;
    out.function = name;
    // The workgroup size comes from the caller's declaration here, while the GLSL branch reads it
    // from the reflected words.
    std::copy(std::begin((*entry)->workgroup), std::end((*entry)->workgroup),
              out.workgroup.begin());
    out.shader = vk_module(core, s->words, &error);
    if (!out.shader) return std::unexpected(fmt::format("{}: Vulkan: {}", name, error));
  } else {
    const Glsl& g = std::get<Glsl>(module->kind());
    auto entry = choose(g.entries, request.entry, request.stage,
                        [](const DeclaredEntry& e) { return e.stage; });
    if (!entry) return std::unexpected(entry.error());
    auto words = glsl_words(g, **entry, points);
    if (!words) return std::unexpected(words.error());
    auto reflected = spirv::reflect(*words);
    if (!reflected) return std::unexpected(reflected.error());
    out.reflection = std::move(*reflected);
    // The Vulkan entry point is "main" whatever the entry is called in the source, because the
    // entry was selected by macro.
    out.function = "main";
    for (const auto& e : out.reflection.entries) {
      if (e.stage == request.stage) std::copy_n(e.workgroup, 3, out.workgroup.begin());
    }
    out.shader = vk_module(core, *words, &error);
    if (!out.shader) return std::unexpected(fmt::format("{}: Vulkan: {}", (*entry)->name, error));
  }
  // This name is used in override errors. If the request names no entry it falls back to the
  // function, which for GLSL is "main".
  const std::string entry_name = request.entry.value_or(out.function);
  if (auto done = specialise(out, entry_name, request.constants); !done) {
    return std::unexpected(done.error());
  }
  return out;
}

std::shared_ptr<gpu::ShaderModule> make_shader_module(const ShaderModuleDescriptor& descriptor,
                                                      const ShaderRuntimeChecks& checks,
                                                      Settings& settings) {
  if (descriptor.source.kind != ShaderSource::Kind::glsl) refuse("shaders other than GLSL");
  Glsl g;
  g.label = descriptor.label.empty() ? "shader" : descriptor.label;
  g.source = descriptor.source.text;
  g.entries = declared_entries(g.source);
  g.checks = checks;
  // The module keeps a plain pointer to the settings, so they must outlive it.
  g.settings = &settings;
  // The hash covers the source text alone; label and checks do not change it. The checks enter
  // later through the baked key.
  g.hash = quarl::blake3(std::as_bytes(std::span(g.source)));
  // Errors surface when the module is made, unless the build compiled it already.
  if (settings.builtins() && builtin::known(g.hash)) {
    return std::make_shared<VulkanShaderModule>(std::move(g));
  }
  for (const DeclaredEntry& entry : g.entries) {
    ++settings.runtime_compiles;
    // The words are dropped: this pass exists to report errors early, and glsl_words() produces
    // them again when a stage is needed. It compiles the variant without points.
    auto words = compile_glsl(g, entry, false);
    if (!words) quarl::fatal(fmt::format("{}: {}", g.label, words.error()));
  }
  return std::make_shared<VulkanShaderModule>(std::move(g));
}

std::shared_ptr<gpu::ShaderModule> make_passthrough(
    const ShaderModulePassthroughDescriptor& descriptor) {
  if (!descriptor.spirv) refuse("passthrough shaders other than SPIR-V");
  // A failed read_library() is stored rather than raised, so ready() returns false and compile()
  // returns the message.
  Spirv s{descriptor.label.empty() ? "shader" : descriptor.label, *descriptor.spirv,
          read_library(*descriptor.spirv), descriptor.entries};
  return std::make_shared<VulkanShaderModule>(std::move(s));
}

}  // namespace quarl::gpu::vulkan
