// The baked uber shader library: when it is taken and when the renderer compiles the shader text
// instead, read from the path counters and the recording device's log; what the build recorded
// against independent tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gpu/recording.h"
#include "gpu/settings.h"
#include "quarl_base/fnv.h"
#include "quarl_test/b3sum.h"
#include "quarl_test/gpu/fixture.h"
#include "render/metallib.h"
#include "render/renderer.h"
#include "render/uber_interface.h"

namespace quarl::render {
namespace {

namespace rec = gpu::recording;

// Settings whose only variable is QUARL_DISABLE_METALLIB, when given.
std::unique_ptr<gpu::Settings> settings_with(const std::optional<std::string>& disable) {
  // Each name other than the switch reads as unset, so the environment of the machine running the
  // tests can't change which way a test goes.
  return std::make_unique<gpu::Settings>(
      [disable](std::string_view name) -> std::optional<std::string> {
        if (name == "QUARL_DISABLE_METALLIB") return disable;
        return std::nullopt;
      });
}

// The build's text and library, read with `settings`.
metallib::Inputs inputs_with(gpu::Settings& settings) {
  metallib::Inputs inputs = metallib::build_inputs();
  // The inputs keep a plain pointer, so the caller's settings must stay alive until the last call
  // that uses these inputs.
  inputs.settings = &settings;
  return inputs;
}

// The feature is asked for when the device is made. It decides whether the library may be taken at
// all: with `passthrough` false the steps compile whatever the other inputs say.
std::shared_ptr<rec::Device> recording(bool passthrough) {
  gpu::DeviceDescriptor d;
  if (passthrough) d.required_features.add(gpu::Feature::passthrough_shaders);
  return std::make_shared<rec::Device>(d);
}

// Makes a pipeline from whichever module the steps hand over, library or compiled, so both ways
// log the same `create_render_pipeline uber` line. The returned function holds the device by
// reference and must not outlive it. The descriptor names a vertex stage only, which is enough for
// the recording device.
metallib::PipelineMaker maker(gpu::Device& device) {
  return [&device](const std::shared_ptr<gpu::ShaderModule>& module) {
    gpu::RenderPipelineDescriptor d;
    d.label = "uber";
    d.vertex.module = module;
    d.vertex.entry_point = "vs";
    return device.create_render_pipeline(d);
  };
}

enum class Way { loaded, compiled };

// Runs the steps and answers which way they went, checked on both counters.
Way run(gpu::Device& device, const metallib::Inputs& inputs) {
  // The counters carry on from one call to the next, so only the difference across this call means
  // anything.
  const std::uint64_t loaded = metallib::counts().loaded;
  const std::uint64_t compiled = metallib::counts().compiled;
  const auto uber = metallib::uber_shader_and_pipeline(device, maker(device), inputs);
  EXPECT_TRUE(uber.module && uber.pipeline);
  const std::uint64_t loads = metallib::counts().loaded - loaded;
  const std::uint64_t compiles = metallib::counts().compiled - compiled;
  // Exactly one counter may move, by one. A library that is tried and then dropped must therefore
  // count as compiled only: 0 loads + 1 compile passes, 1 + 1 fails.
  EXPECT_EQ(loads + compiles, 1u);
  return loads == 1 ? Way::loaded : Way::compiled;
}

// Keeps the log's order, since the tests compare whole sequences. The prefix `create_shader`
// matches both the plain and the pass-through module calls, and `error_scope` is looked for
// anywhere in the line so that pushes and pops both stay.
std::vector<std::string> shader_calls(const rec::Device& device) {
  std::vector<std::string> out;
  for (const auto& line : device.log()) {
    if (line.starts_with("create_shader") || line.contains("error_scope") ||
        line.starts_with("create_render_pipeline")) {
      out.push_back(line);
    }
  }
  return out;
}

TEST(RenderMetallib, TheDisableSwitchTakesExactlyItsFourSpellings) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    bool disabled;
  };
  // The match is exact, with no trimming and no folding of case: "True" and " 1" leave the library
  // in use. An empty value counts the same as an unset one.
  const Case cases[] = {
      {"one", "1", true},     {"true", "true", true},  {"TRUE", "TRUE", true},
      {"yes", "yes", true},   {"True", "True", false}, {"YES", "YES", false},
      {"zero", "0", false},   {"empty", "", false},    {"unset", std::nullopt, false},
      {"spaced", " 1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(metallib::disabled(c.value), c.disabled);
    // The device has the pass-through feature and the inputs are the build's own, so the switch
    // alone can send this run to the compiler.
    auto device = recording(true);
    auto settings = settings_with(c.value);
    EXPECT_EQ(run(*device, inputs_with(*settings)), c.disabled ? Way::compiled : Way::loaded);
  }
}

TEST(RenderMetallib, TheLoadedLibraryIsOneScopedPassThroughModule) {
  auto device = recording(true);
  auto settings = settings_with(std::nullopt);
  ASSERT_EQ(run(*device, inputs_with(*settings)), Way::loaded);
  // Both scopes open before the module is made and close after the pipeline, so an error from
  // either step is caught. The absence of a `create_shader_module uber` line shows that the text
  // was not compiled as well.
  EXPECT_EQ(shader_calls(*device),
            (std::vector<std::string>{"push_error_scope validation", "push_error_scope internal",
                                      "create_shader_module_passthrough uber",
                                      "create_render_pipeline uber", "pop_error_scope",
                                      "pop_error_scope"}));
}

TEST(RenderMetallib, AGeneralLayerDeviceWithoutPassThroughCompiles) {
  auto device = recording(false);
  auto settings = settings_with(std::nullopt);
  ASSERT_EQ(run(*device, inputs_with(*settings)), Way::compiled);
  // No scope is pushed and no pass-through module is tried: the missing feature is noticed before
  // the device is asked for anything.
  EXPECT_EQ(shader_calls(*device),
            (std::vector<std::string>{"create_shader_module uber", "create_render_pipeline uber"}));
}

// A library built from another text or interface is never taken.
TEST(RenderMetallib, AStaleLibraryFallsBackToCompiling) {
  const metallib::Library& baked = metallib::baked();
  // One more newline leaves the shader's meaning alone but changes its bytes, and that is enough
  // to refuse the library. The string must outlive `cases`, which holds only a view of it.
  const std::string changed_text = std::string(uber_source()) + "\n";
  std::string changed_digest(baked.digest);
  // Swaps the first digit for another that is sure to differ: '0' becomes '1', anything else
  // becomes '0'. Length and alphabet stay valid, so only the value can cause the refusal.
  changed_digest[0] = changed_digest[0] == '0' ? '1' : '0';
  const std::string upper_digest = [&] {
    std::string s(baked.digest);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
  }();
  struct Case {
    const char* name;
    std::string_view text;
    metallib::Library library;
  };
  // Each row spoils one thing and keeps the rest as baked, so every check has to refuse on its
  // own. `^ 1` flips the hash's lowest bit. The short digest is the true one's first 32
  // characters, so matching a prefix is not enough.
  const Case cases[] = {
      {"changed text", changed_text, baked},
      {"changed interface hash",
       uber_source(),
       {baked.words, baked.interface_hash ^ 1, baked.digest}},
      {"changed digest", uber_source(), {baked.words, baked.interface_hash, changed_digest}},
      {"digest in capitals", uber_source(), {baked.words, baked.interface_hash, upper_digest}},
      {"short digest",
       uber_source(),
       {baked.words, baked.interface_hash, baked.digest.substr(0, 32)}},
  };
  auto settings = settings_with(std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = recording(true);
    const metallib::Inputs inputs{c.text, &c.library, settings.get()};
    EXPECT_EQ(run(*device, inputs), Way::compiled);
    // The refusal comes before any device call, so the log is the same as for a device without the
    // feature.
    EXPECT_EQ(shader_calls(*device), (std::vector<std::string>{"create_shader_module uber",
                                                               "create_render_pipeline uber"}));
  }
}

// An error the scopes catch drops the library's module and pipeline for compiled ones.
TEST(RenderMetallib, AnErrorInsideTheScopesFallsBackToCompiling) {
  auto settings = settings_with(std::nullopt);
  metallib::Inputs inputs = inputs_with(*settings);
  for (const gpu::ErrorFilter kind : {gpu::ErrorFilter::validation, gpu::ErrorFilter::internal}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // A new device for each kind gives an empty log to compare and a failure that is armed once.
    // It strikes the library's pipeline, the first one made, and leaves the compiled one to
    // succeed.
    auto device = recording(true);
    device->fail_next_pipeline({kind, "uber: the library's pipeline"});
    EXPECT_EQ(run(*device, inputs), Way::compiled);
    // Both scopes are popped before the text is compiled, so an error in the fallback would not be
    // swallowed by scopes meant for the library.
    EXPECT_EQ(shader_calls(*device),
              (std::vector<std::string>{"push_error_scope validation", "push_error_scope internal",
                                        "create_shader_module_passthrough uber",
                                        "create_render_pipeline uber", "pop_error_scope",
                                        "pop_error_scope", "create_shader_module uber",
                                        "create_render_pipeline uber"}));
  }
}

// On the Vulkan backend the library is a SPIR-V module whose entries must be there.
TEST(RenderMetallib, TheVulkanBackendTakesTheLibraryOnlyWhenItsModuleIsReady) {
  gpu::Device& device = *quarl_test::gpu::device();
  auto settings = settings_with(std::nullopt);
  metallib::Inputs inputs = inputs_with(*settings);
  Renderer renderer(quarl_test::gpu::device(), gpu::TextureFormat::Bgra8Unorm);
  // Read after the renderer is built, so that anything its construction adds to the counters stays
  // out of the difference checked below.
  const std::uint64_t loaded = metallib::counts().loaded;
  auto made = metallib::uber_shader_and_pipeline(
      device,
      [&](const std::shared_ptr<gpu::ShaderModule>& module) {
        EXPECT_TRUE(module->ready());
        gpu::RenderPipelineDescriptor d;
        d.label = "uber";
        // A real backend needs a full descriptor, unlike the recording device. Layout, vertex
        // records and primitive state all come from `uber::interface()`, the same description
        // whose text is hashed into the library.
        d.layout = device.create_pipeline_layout(
            {.label = "uber",
             .bind_group_layouts = {device.create_bind_group_layout(
                 {.label = "uber", .entries = uber::interface().group0})}});
        d.vertex.module = module;
        d.vertex.entry_point = "vs";
        d.vertex.buffers.push_back(uber::interface().records);
        d.primitive = uber::interface().primitive;
        gpu::FragmentState f;
        f.module = module;
        f.entry_point = "fs";
        f.targets.push_back(gpu::ColorTargetState{.format = gpu::TextureFormat::Bgra8Unorm});
        d.fragment = std::move(f);
        return device.create_render_pipeline(d);
      },
      inputs);
  EXPECT_EQ(metallib::counts().loaded, loaded + 1);
  EXPECT_TRUE(made.module->ready());

  // Words that are no SPIR-V, recorded with the right checks: the module is not ready.
  const std::vector<std::uint32_t> junk{0x07230203, 0x00010600, 0, 1, 0};
  // Hash and digest are the baked ones, so this library passes the stale checks and only its words
  // are wrong. The refusal has to come from the module not being ready.
  const metallib::Library broken{junk, metallib::baked().interface_hash, metallib::baked().digest};
  inputs.library = &broken;
  const std::uint64_t compiled = metallib::counts().compiled;
  bool made_from_library = false;
  auto fallback = metallib::uber_shader_and_pipeline(
      device,
      [&](const std::shared_ptr<gpu::ShaderModule>& module) {
        // Stays true once set, so a later call with the compiled module can't hide an earlier one
        // with the broken module.
        made_from_library = made_from_library || !module->ready();
        // Any working pipeline will do here, as the test looks only at which module reaches this
        // function.
        return renderer.pipeline();
      },
      inputs);
  EXPECT_FALSE(made_from_library);
  EXPECT_EQ(metallib::counts().compiled, compiled + 1);
  EXPECT_TRUE(fallback.module->ready());
}

TEST(RenderMetallib, TheRecordedChecksAreThoseOfTheTextAndInterface) {
  const metallib::Library& baked = metallib::baked();
  // These are the two values compared before the library is taken. If either were off, each run
  // would quietly compile the text instead, so the mismatch is caught here directly.
  EXPECT_EQ(baked.digest, quarl_test::b3sum(std::as_bytes(std::span(uber_source()))));
  EXPECT_EQ(baked.interface_hash, fnv1a64(uber::interface_text(uber::interface())));
  // The module holds both entries.
  ASSERT_GT(baked.words.size(), 5u);
  // The magic number that opens a SPIR-V module. The header takes five words, so the size check
  // above also means that something follows it.
  EXPECT_EQ(baked.words[0], 0x07230203u);
}

// The interface text changes with each thing the library depends on.
TEST(RenderMetallib, TheInterfaceTextChangesWithTheInterface) {
  using Change = void (*)(uber::Interface&);
  // Each change must set a value that differs from the real interface's, or its check below fails.
  // A field the text left out would let a library built for the old value pass the hash check.
  // Names must be unique, since the map silently drops a repeated key.
  const std::map<std::string, Change> changes{
      {"visibility",
       [](uber::Interface& i) { i.group0[1].visibility = gpu::shader_stage::vertex; }},
      {"binding type", [](uber::Interface& i) { i.group0[2].type = gpu::SamplerBindingLayout{}; }},
      {"dynamic offset",
       [](uber::Interface& i) {
         i.group0[0].type = gpu::BufferBindingLayout{.has_dynamic_offset = true};
       }},
      {"one entry fewer", [](uber::Interface& i) { i.group0.pop_back(); }},
      {"stride", [](uber::Interface& i) { i.records.array_stride = 144; }},
      {"step", [](uber::Interface& i) { i.records.step_mode = gpu::VertexStepMode::vertex; }},
      {"attribute format",
       [](uber::Interface& i) { i.records.attributes[7].format = gpu::VertexFormat::Sint32x4; }},
      {"attribute offset", [](uber::Interface& i) { i.records.attributes[3].offset = 52; }},
      {"topology",
       [](uber::Interface& i) { i.primitive.topology = gpu::PrimitiveTopology::triangle_list; }},
      {"front face", [](uber::Interface& i) { i.primitive.front_face = gpu::FrontFace::cw; }},
      {"culling", [](uber::Interface& i) { i.primitive.cull_mode = gpu::Face::back; }},
      {"polygon mode",
       [](uber::Interface& i) { i.primitive.polygon_mode = gpu::PolygonMode::line; }},
  };
  const std::string base = uber::interface_text(uber::interface());
  // The sum is 14 separators. Anyone who adds or removes a separated part of the text has to
  // update it.
  EXPECT_EQ(std::count(base.begin(), base.end(), '|'), 4 + 1 + 8 + 1);
  for (const auto& [name, change] : changes) {
    // A fresh copy for each change keeps the changes from piling up, so a difference in the text
    // can come only from the one named.
    uber::Interface changed = uber::interface();
    change(changed);
    EXPECT_NE(uber::interface_text(changed), base) << name;
  }
}

}  // namespace
}  // namespace quarl::render
