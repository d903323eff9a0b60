// The GPU a window draws with, on adapters made to order: translucent modes, whether an opened
// GPU serves a surface, the re-pick for translucent windows, the device request and its fallback,
// the log line and the start events. This program's lavapipe device is opened by try_for.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fake_gpu.h"
#include "gpu/settings.h"
#include "quarl_test/gpu/fixture.h"
#include "render/gpu/choice.h"
#include "render/gpu/translucency.h"

namespace quarl::render {
namespace {

using gpu::AlphaMode;
using gpu::DeviceType;

// Settings that read only the variables given.
struct Vars {
  // The transparent comparison lets the lookup below take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> values;
  // The lambda holds this object's address, so a copied or moved Vars would still read the first
  // one's map. The map is searched at each call, which lets tests add values after construction.
  gpu::Settings settings{[this](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }};
};

// Set once try_for has made a device, so the first test can tell that the shared device came that
// way.
bool by_try_for = false;

// The opener handed to the GPU fixture. It asks for no surface, no extra features and no
// translucency, and gives null when try_for fails, leaving the flag unset.
std::shared_ptr<gpu::Device> through_try_for(const std::shared_ptr<gpu::Instance>& instance) {
  // Its map stays empty, so each variable reads as unset. Being static, it also outlives the call,
  // along with the address its lambda holds.
  static Vars none;
  auto made = Gpu::try_for(instance, nullptr, {}, false, none.settings);
  if (!made) return nullptr;
  by_try_for = true;
  return made->device;
}

// Registers the opener while the program's globals are initialised, before the tests run. The
// comma drops the call's result and gives the constant its value.
const bool kOpened = (quarl_test::gpu::open_device_with(&through_try_for), true);

// On lavapipe, without a surface: the device every other test of this program draws with.
TEST(RenderGpu, TryForWithoutASurfaceOpensThisProgramsDevice) {
  ASSERT_TRUE(kOpened);
  // The device is fetched before the flag is checked, since opening it is what sets the flag; this
  // way the test also holds when it runs alone.
  const gpu::Device& d = *quarl_test::gpu::device();
  EXPECT_TRUE(by_try_for);
  EXPECT_TRUE(d.features().has(gpu::Feature::immediates));
  EXPECT_FALSE(d.features().has(gpu::Feature::passthrough_shaders));
  EXPECT_EQ(d.limits().max_vertex_buffer_array_stride, 2048u);
  // 256 MiB, the same size the device request test expects from an adapter with the full table.
  EXPECT_EQ(d.limits().max_buffer_size, 268435456u);
  EXPECT_EQ(d.limits().max_bind_groups, 4u);
  // Lavapipe's eight colour attachments, sixteen inter-stage variables and 32 KiB of workgroup
  // storage are no weak adapter's: the full table is asked for.
  EXPECT_EQ(d.limits().max_color_attachments, 8u);
  EXPECT_EQ(d.limits().max_inter_stage_shader_variables, 16u);
  EXPECT_EQ(d.limits().max_storage_buffers_per_shader_stage, 8u);
  EXPECT_EQ(d.limits().max_uniform_buffer_binding_size, 65536u);
}

// The result follows a fixed preference, not the order offered: premultiplied, then
// postmultiplied, then inherit. So inherit, postmultiplied, premultiplied gives premultiplied
// although it comes last. Opaque never counts, and a list without a translucent mode gives none.
TEST(RenderTranslucency, ModeIsTheFirstTranslucentOne) {
  struct Case {
    std::vector<AlphaMode> offered;
    std::optional<AlphaMode> mode;
  };
  const Case cases[] = {
      {{AlphaMode::opaque, AlphaMode::postmultiplied}, AlphaMode::postmultiplied},
      {{AlphaMode::opaque}, std::nullopt},
      {{}, std::nullopt},
      {{AlphaMode::opaque, AlphaMode::inherit}, AlphaMode::inherit},
      {{AlphaMode::inherit, AlphaMode::postmultiplied, AlphaMode::premultiplied},
       AlphaMode::premultiplied},
      {{AlphaMode::inherit, AlphaMode::postmultiplied}, AlphaMode::postmultiplied},
  };
  fake::Surface surface;
  for (const Case& c : cases) {
    fake::Adapter adapter({.name = "a", .alpha_modes = c.offered});
    EXPECT_EQ(translucency::mode(surface, adapter), c.mode) << c.offered.size();
  }
}

// An opened GPU serves a surface when its adapter can present there, each wanted feature the
// adapter offers is enabled on the device, and a translucent window finds a translucent mode. A
// wanted feature the adapter does not offer is no obstacle: opening another device on it would not
// bring the feature either.
TEST(RenderTranslucency, ServesAnOpenedGpu) {
  const gpu::Features stamps = gpu::Features{}.add(gpu::Feature::timestamp_query);
  const gpu::Features f16 = gpu::Features{}.add(gpu::Feature::shader_f16);
  struct Case {
    const char* name;
    bool presents;
    std::vector<AlphaMode> modes;
    gpu::Features offered;  // by the adapter
    gpu::Features enabled;  // on the device
    gpu::Features wanted;
    bool translucent;
    bool serves;
  };
  const Case cases[] = {
      {"plain", true, {AlphaMode::opaque}, {}, {}, {}, false, true},
      {"no presenting", false, {AlphaMode::premultiplied}, {}, {}, {}, false, false},
      {"offered, not enabled", true, {AlphaMode::opaque}, stamps, {}, stamps, false, false},
      {"offered and enabled", true, {AlphaMode::opaque}, stamps, stamps, stamps, false, true},
      {"not offered at all", true, {AlphaMode::opaque}, {}, {}, f16, false, true},
      {"translucent without a mode", true, {AlphaMode::opaque}, {}, {}, {}, true, false},
      {"translucent with one", true, {AlphaMode::postmultiplied}, {}, {}, {}, true, true},
  };
  // Answers that each variable is unset, so the results depend on the table alone.
  gpu::Settings settings([](std::string_view) { return std::nullopt; });
  fake::Surface surface;
  for (const Case& c : cases) {
    auto adapter = std::make_shared<fake::Adapter>(fake::AdapterSpec{
        .name = "a", .presents = c.presents, .alpha_modes = c.modes, .features = c.offered});
    // Made directly rather than through the adapter's request, so that the enabled features can
    // differ from the offered ones.
    auto device = std::make_shared<gpu::recording::Device>(
        gpu::DeviceDescriptor{.required_features = c.enabled});
    // The instance is null: these answers need only the adapter, the device and the surface.
    const Gpu g{nullptr, adapter, device, device->queue()};
    EXPECT_EQ(translucency::serves(g, surface, c.wanted, c.translucent, settings), c.serves)
        << c.name;
  }
}

// The adapter a translucent window's re-pick takes instead of the picked one.
TEST(RenderGpu, TranslucentRepick) {
  const std::vector<AlphaMode> clear{AlphaMode::opaque, AlphaMode::premultiplied};
  const std::vector<AlphaMode> opaque{AlphaMode::opaque};
  struct Case {
    const char* what;
    std::vector<fake::AdapterSpec> adapters;  // the first is the picked one
    // Set: only an adapter of this name may replace the picked one. None: the adapter types
    // decide.
    std::optional<std::string> name;
    std::string chosen;
  };
  // In the first case "llvmpipe 2" comes earlier in the list but is only a partial match, so
  // "LLVMpipe" wins. In the integrated case the adapter at index 3 beats the discrete one at index
  // 1 by type, then beats "integrated 2" by coming first.
  const Case cases[] = {
      {"the whole name, in any ASCII case",
       {{.name = "picked", .type = DeviceType::cpu, .alpha_modes = opaque},
        {.name = "llvmpipe 2", .type = DeviceType::cpu, .alpha_modes = clear},
        {.name = "LLVMpipe", .type = DeviceType::cpu, .alpha_modes = clear}},
       "llvmpipe",
       "LLVMpipe"},
      {"no other name matches",
       {{.name = "picked", .type = DeviceType::cpu, .alpha_modes = opaque},
        {.name = "llvmpipe 2", .type = DeviceType::cpu, .alpha_modes = clear}},
       "llvmpipe",
       "picked"},
      {"no CPU adapter after a hardware pick",
       {{.name = "picked", .type = DeviceType::discrete, .alpha_modes = opaque},
        {.name = "cpu", .type = DeviceType::cpu, .alpha_modes = clear}},
       std::nullopt,
       "picked"},
      {"a CPU adapter after a CPU pick",
       {{.name = "picked", .type = DeviceType::cpu, .alpha_modes = opaque},
        {.name = "cpu", .type = DeviceType::cpu, .alpha_modes = clear}},
       std::nullopt,
       "cpu"},
      {"integrated before discrete, then enumeration order",
       {{.name = "picked", .type = DeviceType::discrete, .alpha_modes = opaque},
        {.name = "discrete", .type = DeviceType::discrete, .alpha_modes = clear},
        {.name = "virtual", .type = DeviceType::virtual_gpu, .alpha_modes = clear},
        {.name = "integrated 1", .type = DeviceType::integrated, .alpha_modes = clear},
        {.name = "integrated 2", .type = DeviceType::integrated, .alpha_modes = clear}},
       std::nullopt,
       "integrated 1"},
      {"only adapters that present with a translucent mode",
       {{.name = "picked", .type = DeviceType::discrete, .alpha_modes = opaque},
        {.name = "hidden", .type = DeviceType::integrated, .presents = false, .alpha_modes = clear},
        {.name = "opaque", .type = DeviceType::integrated, .alpha_modes = opaque},
        {.name = "other", .type = DeviceType::other, .alpha_modes = clear}},
       std::nullopt,
       "other"},
  };
  fake::Surface surface;
  for (const Case& c : cases) {
    fake::Instance instance(c.adapters);
    // The picked adapter goes in as the fallback and comes back when no other qualifies, so the
    // result can be read without a null check in these cases.
    EXPECT_EQ(translucency::prefer(instance, surface, instance.adapters[0], c.name)->info().name,
              c.chosen)
        << c.what;
  }
}

// try_for re-picks only for a translucent window on a surface, when the pick was automatic and
// the picked adapter has no translucent mode.
TEST(RenderGpu, TryForRepicksOnlyWhenItMust) {
  const std::vector<AlphaMode> clear{AlphaMode::opaque, AlphaMode::postmultiplied};
  struct Case {
    const char* what;
    bool surface;
    bool translucent;
    std::vector<AlphaMode> picked_modes;
    const char* adapter_setting;
    std::string chosen;
  };
  // The first case re-picks; each later one changes a single condition of it and keeps the picked
  // adapter. A new condition is best added the same way, so that a failure points at its cause.
  const Case cases[] = {
      {"translucent, picked opaque", true, true, {AlphaMode::opaque}, nullptr, "integrated"},
      {"opaque window", true, false, {AlphaMode::opaque}, nullptr, "picked"},
      {"no surface", false, true, {AlphaMode::opaque}, nullptr, "picked"},
      {"picked translucent", true, true, clear, nullptr, "picked"},
      {"picked by name", true, true, {AlphaMode::opaque}, "PICK", "picked"},
  };
  fake::Surface surface;
  for (const Case& c : cases) {
    // The instance picks index 0 by default, so "picked" must stay first. The integrated adapter
    // always has a translucent mode and would win any re-pick.
    fake::Instance instance(
        {{.name = "picked", .type = DeviceType::discrete, .alpha_modes = c.picked_modes},
         {.name = "integrated", .type = DeviceType::integrated, .alpha_modes = clear}});
    Vars vars;
    // Left out of the map when null, which reads as unset rather than as an empty name.
    if (c.adapter_setting) vars.values["QUARL_GPU_ADAPTER"] = c.adapter_setting;
    testing::internal::CaptureStderr();
    // The instance lives on the stack, so the shared pointer gets a deleter that does nothing. The
    // result may keep a copy of that pointer; it is declared after the instance and so is
    // destroyed before it.
    auto made = Gpu::try_for(std::shared_ptr<gpu::Instance>(&instance, [](auto*) {}),
                             c.surface ? &surface : nullptr, {}, c.translucent, vars.settings);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made) << c.what;
    EXPECT_EQ(made->adapter->info().name, c.chosen) << c.what;
  }
}

// The adapters after the failed one are tried in enumeration order until one makes a device. Two
// fail here, to show that a second failure does not stop the search.
TEST(RenderGpu, AFailedDeviceFallsBackToTheNextAdapter) {
  fake::Instance instance({{.name = "First", .fails = "out of memory"},
                           {.name = "Second", .fails = "lost"},
                           {.name = "Third"}});
  Vars vars;
  testing::internal::CaptureStderr();
  auto made = Gpu::try_for(std::shared_ptr<gpu::Instance>(&instance, [](auto*) {}), nullptr, {},
                           false, vars.settings);
  // The whole output is compared: one line, naming the picked adapter with its error and the
  // adapter finally used. Second's failure, "lost", is not mentioned.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: First (Vulkan) made no device (no GPU device: out of memory); using Third\n");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->adapter->info().name, "Third");
  EXPECT_TRUE(made->device);
  // The queue must belong to the device that was made in the end, not to an earlier attempt.
  EXPECT_EQ(made->queue, made->device->queue());
}

// When no adapter gives a device, the error is that of the picked one, not of the last one tried:
// "out of memory" is returned although Second failed later with "lost".
TEST(RenderGpu, AllFailingGivesThePickedAdaptersError) {
  fake::Surface surface;
  const std::vector<AlphaMode> clear{AlphaMode::opaque, AlphaMode::premultiplied};
  struct Case {
    const char* what;
    std::vector<fake::AdapterSpec> adapters;
    bool translucent;
  };
  const Case cases[] = {
      {"every request fails",
       {{.name = "First", .fails = "out of memory"}, {.name = "Second", .fails = "lost"}},
       false},
      // Skipped: the same name and backend, one that cannot present, and one without a
      // translucent mode for a translucent window.
      {"the others do not qualify",
       {{.name = "First", .alpha_modes = clear, .fails = "out of memory"},
        {.name = "First", .alpha_modes = clear},
        {.name = "Hidden", .presents = false, .alpha_modes = clear},
        {.name = "Opaque"}},
       true},
  };
  for (const Case& c : cases) {
    fake::Instance instance(c.adapters);
    Vars vars;
    testing::internal::CaptureStderr();
    auto made = Gpu::try_for(std::shared_ptr<gpu::Instance>(&instance, [](auto*) {}), &surface, {},
                             c.translucent, vars.settings);
    // The fallback line is printed only when another adapter takes over, so a complete failure
    // leaves stderr empty and reports through the result.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    ASSERT_FALSE(made) << c.what;
    EXPECT_EQ(made.error(), "no GPU device: out of memory") << c.what;
  }
  // Without adapters there is no device request at all: the instance's own text comes back, under
  // "no GPU adapter" instead of "no GPU device".
  fake::Instance empty({});
  Vars vars;
  auto none = Gpu::try_for(std::shared_ptr<gpu::Instance>(&empty, [](auto*) {}), nullptr, {}, false,
                           vars.settings);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no GPU adapter: none here");
}

// Only features the adapter offers are requested; limits are the table's within the adapter's,
// and what the renderer needs stays a need.
TEST(RenderGpu, TheDeviceRequest) {
  using gpu::Feature;
  const gpu::Features stamps = gpu::Features{}.add(Feature::timestamp_query);
  // Starts from the full table and lowers some limits, to show that the request follows the
  // adapter down. The inter-stage limit is left alone, yet this case expects 15 where the others
  // expect 16: an adapter this small is asked for less there too.
  gpu::Limits small = gpu::table_limits();
  // 128 MiB, half of the table's 256 MiB.
  small.max_buffer_size = 134217728;
  small.max_bindings_per_bind_group = 640;
  small.max_storage_buffer_binding_size = 65536;
  small.max_color_attachments = 4;
  gpu::Limits narrow = gpu::table_limits();
  // Half of the 2048 the request needs. This limit is not lowered to fit, so the fake adapter
  // refuses the request.
  narrow.max_vertex_buffer_array_stride = 1024;
  struct Case {
    const char* what;
    gpu::Features offered;
    gpu::Features wanted;
    gpu::Limits limits;
    std::optional<gpu::Features> requested;  // none: no device
    // This and the next two are what the request must ask for; they are not compared when no
    // device is expected, hence the zeros in the last case.
    std::uint64_t buffer_size;
    std::uint32_t bindings;
    std::uint32_t inter_stage;
  };
  // Timestamps are requested whenever the adapter offers them, even if nobody wants them, while
  // shader_f16, wanted but not offered, is dropped without failing the request.
  const Case cases[] = {
      {"nothing offered", {}, {}, gpu::table_limits(), gpu::Features{}, 268435456, 1000, 16},
      {"timestamps offered", stamps, {}, gpu::table_limits(), stamps, 268435456, 1000, 16},
      {"a wanted feature not offered", stamps, gpu::Features{}.add(Feature::shader_f16),
       gpu::table_limits(), stamps, 268435456, 1000, 16},
      {"a small adapter", {}, {}, small, gpu::Features{}, 134217728, 640, 15},
      {"a stride below the records'", {}, {}, narrow, std::nullopt, 0, 0, 0},
  };
  for (const Case& c : cases) {
    fake::Adapter adapter({.name = "a", .features = c.offered, .limits = c.limits});
    auto made = Gpu::device_on(adapter, c.wanted);
    // Exactly one request: a refusal is not followed by another try with lower limits.
    ASSERT_EQ(adapter.asked.size(), 1u) << c.what;
    const gpu::DeviceDescriptor& asked = adapter.asked[0];
    EXPECT_EQ(asked.label, "quarl");
    // Besides the failure itself, this checks its reason: the request still asked for 2048 on an
    // adapter limited to 1024.
    if (!c.requested) {
      EXPECT_FALSE(made) << c.what;
      EXPECT_EQ(asked.required_limits->max_vertex_buffer_array_stride, 2048u) << c.what;
      continue;
    }
    ASSERT_TRUE(made) << c.what << ": " << made.error();
    EXPECT_EQ(asked.required_features, *c.requested) << c.what;
    EXPECT_EQ(asked.required_limits->max_buffer_size, c.buffer_size) << c.what;
    EXPECT_EQ(asked.required_limits->max_bindings_per_bind_group, c.bindings) << c.what;
    EXPECT_EQ(asked.required_limits->max_inter_stage_shader_variables, c.inter_stage) << c.what;
    // No case offers the immediates feature, and the size asked for stays zero.
    EXPECT_EQ(asked.required_limits->max_immediate_size, 0u) << c.what;
  }
}

// Pointers are compared, so an equal but separate instance would fail. Naming the recording
// backend in the settings must lead to that same shared instance.
TEST(RenderGpu, WindowsShareOneGeneralInstance) {
  const auto first = Gpu::general_instance();
  EXPECT_EQ(Gpu::general_instance(), first);
  Vars vars;
  vars.values["QUARL_GPU_BACKEND"] = "recording";
  EXPECT_EQ(Gpu::instance_for({}, vars.settings), first);
}

// A window's GPU on the general layer: one line naming it when QUARL_GPU_LOG is set and not
// exactly "0".
TEST(RenderGpu, ForSurfaceAndTheLogLine) {
  struct Case {
    const char* log;
    bool line;
  };
  // The setting is compared as text, not read as a number, so "00" turns the line on although it
  // looks like zero.
  const Case cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
  for (const Case& c : cases) {
    Vars vars;
    vars.values["QUARL_GPU_BACKEND"] = "recording";
    if (c.log) vars.values["QUARL_GPU_LOG"] = c.log;
    testing::internal::CaptureStderr();
    // The callback receives the instance that was chosen and makes the surface from it, so the
    // adapter and the surface belong to the same instance.
    auto made = Gpu::for_surface(
        {}, false,
        [](const std::shared_ptr<gpu::Instance>& instance)
            -> std::expected<std::shared_ptr<gpu::Surface>, std::string> {
          return instance->create_surface({});
        },
        vars.settings);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(made->surface);
    // The GPU comes back without a renderer; making one is a later step.
    EXPECT_FALSE(made->renderer);
    EXPECT_EQ(made->gpu.instance, Gpu::general_instance());
    const std::string line =
        "quarl: a surface draws with recording Recording on recording "
        "(QUARL_GPU_BACKEND=recording)\n";
    // The line is searched for rather than compared with the whole output, so other text on stderr
    // does not fail the test.
    EXPECT_EQ(err.find(line) != std::string::npos, c.line) << (c.log ? c.log : "unset") << err;
  }
  Vars vars;
  vars.values["QUARL_GPU_BACKEND"] = "recording";
  // An error from the callback ends the start and is returned word for word, with no prefix added.
  auto refused = Gpu::for_surface(
      {}, false,
      [](const std::shared_ptr<gpu::Instance>&)
          -> std::expected<std::shared_ptr<gpu::Surface>, std::string> {
        return std::unexpected("no window");
      },
      vars.settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no window");
}

TEST(RenderGpu, OneStartGivesOnePresentedEvent) {
  // Whatever earlier starts left waiting is presented first.
  gpu_events::presented();
  // Static because the handler stays installed after the test returns and must not be left writing
  // to a destroyed vector.
  static std::vector<gpu_events::Event> seen;
  ASSERT_TRUE(gpu_events::install([&](gpu_events::Event e) { seen.push_back(e); }));
  // Only one handler can be installed: the second is refused and the first keeps receiving the
  // events below.
  EXPECT_FALSE(gpu_events::install([](gpu_events::Event) {}));
  using gpu_events::Event;
  // Nothing is waiting at this point, so this call gives no event.
  gpu_events::presented();
  gpu_events::starting();
  gpu_events::presented();
  gpu_events::presented();
  gpu_events::starting();
  // Two starts before one present: both are reported, but they share a single presented event, so
  // what waits is a flag and not a count.
  gpu_events::starting();
  gpu_events::presented();
  // Seven calls give five events: the present before any start and the repeated one after the
  // first start are dropped.
  EXPECT_EQ(seen, (std::vector{Event::starting, Event::presented, Event::starting, Event::starting,
                               Event::presented}));
}

}  // namespace
}  // namespace quarl::render
