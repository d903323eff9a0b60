// The layouts derived from every baked entry against an independent reader of SPIR-V
// (spirv-cross --reflect).
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "common/json.h"
#include "gpu/spirv.h"
#include "gpu/vulkan/builtin.h"
#include "gpu/vulkan/draw.h"

namespace quarl::gpu {
namespace {

namespace json = oculet::json;

// These words must equal the ones in the kinds table of reflected(), since the two sides are
// compared as text. A type not handled here falls through to its general name.
std::string kind_of(const BindingType& type) {
  if (const auto* b = std::get_if<BufferBindingLayout>(&type)) {
    switch (b->type) {
      case BufferBindingType::uniform:
        return "uniform";
      case BufferBindingType::storage:
        return "storage";
      case BufferBindingType::read_only_storage:
        return "read_only_storage";
    }
  }
  if (std::holds_alternative<SamplerBindingLayout>(type)) return "sampler";
  if (std::holds_alternative<TextureBindingLayout>(type)) return "texture";
  if (std::holds_alternative<StorageTextureBindingLayout>(type)) return "storage_texture";
  return binding_type_name(type);
}

// The names are the ones spirv-cross gives as an entry point's mode.
std::string stage_of(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::vertex:
      return "vert";
    case ShaderStage::fragment:
      return "frag";
    case ShaderStage::compute:
      return "comp";
  }
  return "?";
}

// Stages are joined in a fixed order, so a binding seen by vertex and fragment reads "vertfrag".
std::string visibility_of(std::uint32_t bits) {
  std::string out;
  if (bits & shader_stage::vertex) out += "vert";
  if (bits & shader_stage::fragment) out += "frag";
  if (bits & shader_stage::compute) out += "comp";
  return out;
}

// "stage", "immediates N" and "set.binding kind stage" lines, as a set.
using Facts = std::set<std::string>;

// Our side of the comparison. A module that can't be read yields one "unreadable" fact, so the
// reason shows up in the failed comparison instead of stopping the test.
Facts derived(std::span<const std::uint32_t> words) {
  auto module = spirv::reflect(words);
  if (!module) return {"unreadable: " + module.error()};
  Facts facts;
  std::vector<std::pair<spirv::Module, ShaderStage>> stages;
  for (const auto& e : module->entries) {
    // An entry point without a stage adds no fact and takes no part in the layouts.
    if (!e.stage) continue;
    facts.insert("stage " + stage_of(*e.stage));
    stages.emplace_back(*module, *e.stage);
  }
  std::uint32_t immediates = 0;
  const auto groups = vulkan::derive_entries("reflect", stages, &immediates);
  // No line for zero, because the other side has none for a module without push constants.
  if (immediates) facts.insert("immediates " + std::to_string(immediates));
  // The set number is the group's position in the list; an empty group adds no line.
  for (std::size_t set = 0; set < groups.size(); ++set) {
    for (const auto& e : groups[set]) {
      facts.insert(
          fmt::format("{}.{} {} {}", set, e.binding, kind_of(e.type), visibility_of(e.visibility)));
    }
  }
  return facts;
}

// Collects what the command prints to its standard output. If the pipe can't be opened the text is
// empty, which reflected() then reports as missing JSON.
std::string run(const std::string& command) {
  std::FILE* tool = ::popen(command.c_str(), "r");
  if (!tool) return {};
  std::string out;
  std::array<char, 4096> chunk;
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), tool)) {
    out.append(chunk.data(), n);
  }
  ::pclose(tool);
  return out;
}

// The declared size of a block from its members' offsets and types (scalars and vectors of 32-bit
// components, and arrays of them by stride).
std::string block_size(const json::Value& type) {
  // These are sizes, not alignments: vec3 is 12 bytes, though the next member may start at 16. A
  // type not listed becomes part of the returned text, so it fails the comparison by name.
  static const std::map<std::string, std::uint64_t, std::less<>> sizes = {
      {"float", 4}, {"int", 4},   {"uint", 4},   {"vec2", 8},   {"ivec2", 8}, {"uvec2", 8},
      {"vec3", 12}, {"vec4", 16}, {"ivec4", 16}, {"uvec4", 16}, {"mat4", 64}};
  std::uint64_t end = 0;
  const auto* members = type["members"].as_array();
  if (!members) return "unknown";
  for (const auto& m : *members) {
    const std::string& name = *m["type"].as_string();
    const auto found = sizes.find(name);
    if (found == sizes.end()) return "unknown type " + name;
    std::uint64_t size = found->second;
    if (const auto* array = m["array"].as_array()) {
      // For an array the stride already includes padding, so stride 16 with 4 elements is 64 bytes
      // whatever the element's own size.
      size = m["array_stride"].as_uint().value_or(0) * (*array)[0].as_uint().value_or(0);
    }
    // The furthest end wins, so members may be listed in any order. A vec3 at offset 16 ends at
    // 28.
    end = std::max(end, m["offset"].as_uint().value_or(0) + size);
  }
  // Rounds up to whole 32-bit words: an end of 28 stays 28, and 30 would become 32.
  return std::to_string((end + 3) / 4 * 4);
}

// The independent side: writes the words to a file, has spirv-cross describe it as JSON, and turns
// that into the same lines derived() makes.
Facts reflected(std::span<const std::uint32_t> words) {
  // The process id keeps test processes running side by side from sharing one file.
  const std::string path = ::testing::TempDir() + "reflect-" + std::to_string(::getpid()) + ".spv";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the tool reads the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()),
             static_cast<std::streamsize>(words.size_bytes()));
  const std::string text = run("spirv-cross " + path + " --reflect");
  std::remove(path.c_str());
  auto doc = json::parse(text);
  if (!doc) return {"spirv-cross gave no JSON"};
  Facts facts;
  std::string stage;
  if (const auto* entries = (*doc)["entryPoints"].as_array()) {
    for (const auto& e : *entries) {
      // The binding lines below use the stage left here by the last entry point, so the comparison
      // relies on modules with a single one.
      stage = *e["mode"].as_string();
      facts.insert("stage " + stage);
    }
  }
  if (const auto* blocks = (*doc)["push_constants"].as_array()) {
    for (const auto& b : *blocks) {
      const json::Value& type = (*doc)["types"][*b["type"].as_string()];
      facts.insert("immediates " + block_size(type));
    }
  }
  // The "combined" row is there to be noticed: kind_of() has no such word of its own for an image
  // and sampler in one binding.
  const std::pair<const char*, const char*> kinds[] = {{"ubos", "uniform"},
                                                       {"ssbos", "storage"},
                                                       {"separate_images", "texture"},
                                                       {"separate_samplers", "sampler"},
                                                       {"images", "storage_texture"},
                                                       {"textures", "combined"}};
  for (const auto& [field, kind] : kinds) {
    const auto* list = (*doc)[field].as_array();
    if (!list) continue;
    for (const auto& r : *list) {
      std::string name = kind;
      // Both storage kinds arrive in the "ssbos" list; the readonly flag tells them apart and
      // counts as false when absent.
      if (name == "storage" && r["readonly"].as_bool().value_or(false)) {
        name = "read_only_storage";
      }
      facts.insert(fmt::format("{}.{} {} {}", r["set"].as_uint().value_or(0),
                               r["binding"].as_uint().value_or(0), name, stage));
    }
  }
  return facts;
}

TEST(GpuReflect, DerivedLayoutsOfEveryBakedEntryMatchSpirvCross) {
  // An empty table would let the loop below pass without comparing anything.
  ASSERT_FALSE(vulkan::builtin::kTable.empty());
  std::size_t with_bindings = 0;
  for (const auto& baked : vulkan::builtin::kTable) {
    SCOPED_TRACE(std::string(baked.key));
    const Facts ours = derived(baked.words);
    EXPECT_EQ(ours, reflected(baked.words));
    // Binding lines start with the set number, while "stage" and "immediates" lines start with a
    // letter, so the first character is enough to count them.
    with_bindings += std::count_if(ours.begin(), ours.end(),
                                   [](const std::string& f) { return f[0] >= '0' && f[0] <= '9'; });
  }
  // The table holds uniform, storage and immediate users, so the comparison is not vacuous.
  EXPECT_GT(with_bindings, 0u);
}

}  // namespace
}  // namespace quarl::gpu
