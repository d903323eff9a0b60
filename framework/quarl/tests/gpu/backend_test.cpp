// The backend choice over the Vulkan backend and the recording backend (the general layer), and
// the adapter pick over injected adapters.
#include "gpu/backend.h"

#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <map>
#include <set>

#include "gpu/pick.h"
#include "gpu/recording.h"
#include "gpu/vulkan/vulkan.h"
#include "quarl_test/gpu/fixture.h"

namespace quarl::gpu {
namespace {

using quarl_test::gpu::device;

// Settings that read their variables from a map instead of the environment.
class Vars {
 public:
  // A null value leaves the variable out of the map, so a test table can write nullptr for "not
  // set". An empty string would still count as set.
  Vars(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      if (value) values_[name] = value;
    }
  }
  // The function inside settings_ holds this object's address, so a copy would go on reading the
  // first object's map. Deleting the copy rules out moving as well.
  Vars(const Vars&) = delete;
  Settings& settings() { return settings_; }

 private:
  // Declared before settings_, so the map exists before anything can read it and outlives its
  // reader. std::less<> lets find take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> values_;
  Settings settings_{[this](std::string_view name) -> std::optional<std::string> {
    const auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }};
};

// Walks the whole product of five variable values, three stored choices and three feature sets, 45
// rounds in all, each with Settings of its own so that nothing carries over from the round before.
TEST(GpuBackend, ChoiceByVariableStoredChoiceAndFeatures) {
  recording::Device general({});
  const Device& own = *device();
  // Only the third set can cause a fallback: taking stamps away empties the first two sets and
  // leaves depth_clip_control in the third.
  const Features none, stamps = Features{}.add(Feature::timestamp_query).add(Feature::immediates),
                       more = Features{}.add(Feature::depth_clip_control);
  // The name has to match exactly. The upper-case spelling and the one with a leading space are
  // expected to act like an unset variable.
  const char* variables[] = {"vulkan", "VULKAN", " vulkan", "recording", nullptr};
  for (const char* variable : variables) {
    for (std::uint8_t stored : {0, 1, 2}) {
      for (const Features& features : {none, stamps, more}) {
        Vars vars{{"QUARL_GPU_BACKEND", variable}};
        Settings& settings = vars.settings();
        // In the expectations below 1 stands for the general layer, 2 for the Vulkan backend and 0
        // for no stored choice.
        settings.chosen = stored;
        const std::string name = variable ? variable : "(unset)";
        // The variable outranks the stored choice: "vulkan" with stored 1 still gives the Vulkan
        // backend, and "recording" with stored 2 the general layer.
        const bool forced_own = name == "vulkan", forced_general = name == "recording";
        SCOPED_TRACE(fmt::format("{} stored {} features {}", name, stored, features.bits));
        EXPECT_EQ(backend::current(settings), forced_own || (!forced_general && stored != 1));
        // A fallback needs a feature beyond stamps and no choice by anyone. Unset, stored 0 and
        // depth_clip_control falls back; the same with stored 2 does not, as the explicit choice
        // stands.
        const bool falls_back =
            !features.without(stamps).empty() && !forced_own && !forced_general && stored == 0;
        testing::internal::CaptureStderr();
        // Asked twice under one capture: the answer has to repeat while the message comes once.
        // Later rounds expect the message again, so what silences it must go with the Settings
        // object.
        EXPECT_EQ(backend::general_for(features, settings), falls_back);
        EXPECT_EQ(backend::general_for(features, settings), falls_back);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  falls_back ? "quarl: the compositor wants DEPTH_CLIP_CONTROL, which Quarl's "
                               "Vulkan backend lacks; drawing with recording\n"
                             : "");
        // This depends on the fallback alone, not on which backend is current: with the variable
        // at "recording" the Vulkan device is still expected to serve.
        EXPECT_EQ(backend::serves(own, features, settings), !falls_back);
        EXPECT_TRUE(backend::serves(general, features, settings));

        // The reason follows the device asked about. With the variable at "recording" or stored 1,
        // the Vulkan device is still described as the default.
        const std::string own_reason = forced_own    ? "QUARL_GPU_BACKEND=vulkan"
                                       : stored == 2 ? "App::gpu_backend chose it"
                                                     : "the default";
        EXPECT_EQ(
            backend::describe(own, settings),
            fmt::format("Quarl's Vulkan backend on {} ({})", own.adapter_info().name, own_reason));
        // At most one of these reasons is the true one, because a fallback needs both the variable
        // and the stored choice to be out of play. With none of them the text ends after the
        // adapter.
        std::string general_reason = forced_general ? " (QUARL_GPU_BACKEND=recording)"
                                     : stored == 1  ? " (App::gpu_backend chose it)"
                                     : falls_back   ? " (a compositor wants DEPTH_CLIP_CONTROL, "
                                                      "which Quarl's Vulkan backend lacks)"
                                                    : "";
        EXPECT_EQ(backend::describe(general, settings),
                  "recording Recording on recording" + general_reason);
      }
    }
  }
}

// describe names the device the Vulkan tools list.
TEST(GpuBackend, DescribeNamesTheDeviceVulkaninfoShows) {
  Vars none{};
  // popen starts a shell, so it succeeds even where the tool is not installed. The set of names
  // then stays empty and the check on the device's name fails.
  std::FILE* tool = ::popen("vulkaninfo --summary 2>/dev/null", "r");
  ASSERT_TRUE(tool);
  std::set<std::string> names;
  std::array<char, 512> line;
  while (std::fgets(line.data(), line.size(), tool)) {
    std::string text = line.data();
    const auto at = text.find("deviceName");
    if (at == std::string::npos) continue;
    // Keeps what follows the equals sign and trims it: "deviceName   = llvmpipe (LLVM 15.0.6)" and
    // its newline become "llvmpipe (LLVM 15.0.6)".
    text = text.substr(text.find('=', at) + 1);
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(" \n") + 1);
    names.insert(text);
  }
  ::pclose(tool);
  const std::string name = device()->adapter_info().name;
  // The tool may list several devices, so the test's own has to be one of them, not the only one.
  EXPECT_TRUE(names.contains(name)) << name;
  EXPECT_EQ(backend::describe(*device(), none.settings()),
            "Quarl's Vulkan backend on " + name + " (the default)");

  // The renderer's checks of what belongs to the Vulkan backend.
  recording::Device general({});
  // These helpers take objects of either backend and answer with an empty value or false for a
  // recording one, instead of stopping the program.
  EXPECT_TRUE(vulkan::raw_device(*device()).has_value());
  EXPECT_FALSE(vulkan::raw_device(general).has_value());
  auto shader = device()->create_shader_module({"s", {.text = "#version 450\n"}});
  EXPECT_TRUE(vulkan::module_ready(*shader));
  EXPECT_FALSE(vulkan::module_ready(*general.create_shader_module({}, {})));
  const std::byte word[4]{};
  EXPECT_FALSE(vulkan::write_in_place(general.create_buffer({.size = 4}), 0, word));
}

// Built-in shaders and the capture directory by the settings' own variables; a test's switch wins.
TEST(GpuSettings, BuiltinsAndCaptureFromTheirVariables) {
  struct Case {
    const char* disable;
    const char* capture;
    bool on;
  };
  // "yes" switches the built-ins off and "True" does not. A capture directory switches them off
  // too, with no word from the other variable.
  for (const Case& c : {Case{nullptr, nullptr, true}, Case{"yes", nullptr, false},
                        Case{"True", nullptr, true}, Case{nullptr, "/tmp/c", false}}) {
    Vars vars{{"QUARL_DISABLE_METALLIB", c.disable}, {"QUARL_METAL_CAPTURE", c.capture}};
    EXPECT_EQ(vars.settings().builtins(), c.on) << (c.disable ? c.disable : "-");
    EXPECT_EQ(vars.settings().capture_dir(),
              c.capture ? std::optional<std::string>(c.capture) : std::nullopt);
    // The switch is set against what the variables gave, so it is tried in both directions: on
    // over "yes" and over a capture directory, off over the rest.
    vars.settings().set_builtins(!c.on);
    EXPECT_EQ(vars.settings().builtins(), !c.on);
  }
}

// Only the name and whether it can present vary; the type and driver are fixed so that the log
// line can be foretold. The surface passed in is ignored.
class FakeAdapter final : public Adapter {
 public:
  FakeAdapter(std::string name, bool presents) : name_(std::move(name)), presents_(presents) {}
  AdapterInfo info() const override {
    return {.name = name_, .device_type = DeviceType::cpu, .driver = "fake"};
  }
  Features features() const override { return {}; }
  Limits limits() const override { return {}; }
  FormatFeatures format_features(TextureFormat) const override { return {}; }
  bool surface_supported(const Surface&) const override { return presents_; }
  SurfaceCapabilities surface_capabilities(const Surface&) const override { return {}; }
  std::shared_ptr<Device> request_device(const DeviceDescriptor&, std::string*) override {
    return nullptr;
  }

 private:
  std::string name_;
  bool presents_;
};

class FakeSurface final : public Surface {
 public:
  void configure(const std::shared_ptr<Device>&, const SurfaceConfiguration&) override {}
  SurfaceTexture get_current_texture() override { return {}; }
};

// Hands out its last adapter on request and notes the power asked for. A pick of the last adapter
// with asked set therefore came through request_adapter, and a pick by name leaves asked empty.
class FakeInstance final : public Instance {
 public:
  std::vector<std::shared_ptr<Adapter>> adapters;
  std::optional<PowerPreference> asked;
  std::shared_ptr<Surface> create_surface(const SurfaceTarget&) override { return nullptr; }
  std::shared_ptr<Adapter> request_adapter(const AdapterOptions& options,
                                           std::string* error) override {
    asked = options.power;
    if (adapters.empty()) *error = "none here";
    return adapters.empty() ? nullptr : adapters.back();
  }
  std::vector<std::shared_ptr<Adapter>> enumerate_adapters() override { return adapters; }
};

TEST(GpuPick, AdapterNamePowerAndTheLogLine) {
  FakeInstance instance;
  // Two names contain "fast" in some case, but the first cannot present. "FAST" therefore has to
  // pass over index 0 and end at index 2.
  instance.adapters = {std::make_shared<FakeAdapter>("Fast GPU", false),
                       std::make_shared<FakeAdapter>("llvmpipe (LLVM 15.0.6)", true),
                       std::make_shared<FakeAdapter>("fast gpu two", true),
                       std::make_shared<FakeAdapter>("other", true)};
  FakeSurface surface;
  struct Case {
    const char* adapter;
    const char* power;
    const char* log;
    std::size_t chosen;  // index into adapters
    pick::Reason reason;
    std::optional<PowerPreference> asked;
    std::string err;
  };
  auto line = [](std::string_view name, std::string_view reason) {
    return fmt::format("quarl: GPU \"{}\" (recording; Vulkan, Cpu, fake): {}\n", name, reason);
  };
  // The log line is expected for a pick by name whatever QUARL_GPU_LOG says, even "0". For other
  // picks an unset variable or "0" keeps it quiet, while "00" prints it. A name that matches
  // nothing adds its own line first.
  const Case cases[] = {
      // Upper case matches lower case; a matching adapter that cannot present is skipped.
      {"LLVM", nullptr, nullptr, 1, pick::Reason::adapter_name, std::nullopt,
       line("llvmpipe (LLVM 15.0.6)", "QUARL_GPU_ADAPTER")},
      {"FAST", nullptr, "0", 2, pick::Reason::adapter_name, std::nullopt,
       line("fast gpu two", "QUARL_GPU_ADAPTER")},
      {"zzz", nullptr, nullptr, 3, pick::Reason::lowest_power, PowerPreference::low_power,
       "quarl: no GPU adapter matches QUARL_GPU_ADAPTER=\"zzz\"; choosing as usual\n" +
           line("other", "lowest power")},
      {nullptr, "high", nullptr, 3, pick::Reason::power_preference,
       PowerPreference::high_performance, ""},
      {nullptr, "none", "00", 3, pick::Reason::power_preference, PowerPreference::none,
       line("other", "QUARL_GPU_POWER")},
      {nullptr, nullptr, "0", 3, pick::Reason::lowest_power, PowerPreference::low_power, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.adapter ? c.adapter : "-", c.power ? c.power : "-",
                             c.log ? c.log : "-"));
    Vars vars{
        {"QUARL_GPU_ADAPTER", c.adapter}, {"QUARL_GPU_POWER", c.power}, {"QUARL_GPU_LOG", c.log}};
    // The instance is shared by the cases. Without the reset a pick by name would still show the
    // power an earlier case asked for.
    instance.asked.reset();
    testing::internal::CaptureStderr();
    auto chosen = pick::pick(instance, &surface, vars.settings());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->adapter, instance.adapters[c.chosen]);
    EXPECT_EQ(chosen->reason, c.reason);
    EXPECT_EQ(instance.asked, c.asked);
  }

  // The line comes once per process.
  {
    // One Settings serves both picks, and the two together print one line. With no surface given,
    // being able to present plays no part.
    Vars vars{{"QUARL_GPU_LOG", "1"}};
    testing::internal::CaptureStderr();
    pick::pick(instance, nullptr, vars.settings());
    pick::pick(instance, nullptr, vars.settings());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line("other", "lowest power"));
  }
  // The instance's own error text is expected after the prefix.
  FakeInstance empty;
  Vars none{};
  EXPECT_EQ(pick::pick(empty, nullptr, none.settings()).error(), "no GPU adapter: none here");
}

}  // namespace
}  // namespace quarl::gpu
