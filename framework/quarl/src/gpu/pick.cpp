/*
 * Turns environment-style settings into one adapter. A name match returns at once, while no match
 * prints a notice and falls through to a request by power preference. Both successful paths leave
 * through log, which hands the Pick back whether or not it prints. The settings object carries the
 * printed-already flag between calls.
 */
#include "gpu/pick.h"

#include <fmt/format.h>

#include <cstdio>

#include "common/text.h"
#include "gpu/backend.h"
#include "gpu/vulkan/vulkan.h"

namespace quarl::gpu::pick {

namespace {

std::optional<PowerPreference> power(const Settings& settings) {
  auto value = settings.variable("QUARL_GPU_POWER");
  if (!value) return std::nullopt;
  const std::string v = oculet::text::ascii_lower(*value);
  if (v == "low") return PowerPreference::low_power;
  if (v == "high") return PowerPreference::high_performance;
  if (v == "none") return PowerPreference::none;
  // An unrecognised value counts as unset, with no message: "HIGH" lowers to "high" and matches,
  // but "fast" ends here and the lowest-power default applies.
  return std::nullopt;
}

}  // namespace

std::expected<Pick, std::string> pick(Instance& instance, const Surface* surface,
                                      Settings& settings) {
  bool name_set = false;
  std::size_t count = 0;
  if (auto wanted = settings.variable("QUARL_GPU_ADAPTER")) {
    name_set = true;
    auto adapters = instance.enumerate_adapters();
    // Counts the adapters before the surface test, so those that cannot present also count towards
    // log's threshold of two.
    count = adapters.size();
    const std::string needle = oculet::text::ascii_lower(*wanted);
    for (auto& adapter : adapters) {
      // With no surface to show on, every adapter qualifies and the name alone decides.
      const bool presents = !surface || adapter->surface_supported(*surface);
      if (presents &&
          oculet::text::ascii_lower(adapter->info().name).find(needle) != std::string::npos) {
        return log({adapter, Reason::adapter_name}, true, count, settings);
      }
    }
    std::fputs(
        fmt::format("quarl: no GPU adapter matches QUARL_GPU_ADAPTER={}; choosing as usual\n",
                    oculet::text::quoted(*wanted))
            .c_str(),
        stderr);
  }
  Pick out;
  AdapterOptions options{.compatible_surface = surface};
  if (auto preference = power(settings)) {
    options.power = *preference;
    out.reason = Reason::power_preference;
  } else {
    options.power = PowerPreference::low_power;
    out.reason = Reason::lowest_power;
  }
  std::string error;
  out.adapter = instance.request_adapter(options, &error);
  if (!out.adapter) return std::unexpected("no GPU adapter: " + error);
  return log(std::move(out), name_set, count, settings);
}

Pick log(Pick pick, bool name_set, std::size_t adapters, Settings& settings) {
  auto setting = settings.variable("QUARL_GPU_LOG");
  const bool due = (setting && *setting != "0") || (name_set && adapters >= 2);
  // The order matters: exchange runs only when a line is due, so a call with nothing to print
  // leaves the flag clear for a later one.
  if (!due || settings.adapter_said.exchange(true)) return pick;
  const AdapterInfo info = pick.adapter->info();
  const bool own = vulkan::owns(*pick.adapter);
  std::string details = fmt::format("{}; {}, {}", own ? "quarl backend" : backend::kGeneralName,
                                    backend_name(info.backend), device_type_name(info.device_type));
  if (!info.driver.empty()) details += ", " + info.driver;
  // Indexed by the value of Reason, so the order here must follow that enum: power_preference is 1
  // and gives "QUARL_GPU_POWER".
  static constexpr std::string_view kReasons[] = {"QUARL_GPU_ADAPTER", "QUARL_GPU_POWER",
                                                  "lowest power"};
  std::fputs(fmt::format("quarl: GPU {} ({}): {}\n", oculet::text::quoted(info.name), details,
                         kReasons[static_cast<int>(pick.reason)])
                 .c_str(),
             stderr);
  return pick;
}

}  // namespace quarl::gpu::pick
