// Script files of any content become timed events, a desktop of displays, or one error line:
// never a crash and never an exit. Events come out in time order, and a desktop always has a
// display of positive size and scale.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "headless/desktop/displays.h"
#include "script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = oculet::json::parse(text);
  if (!value) return 0;
  if (const auto events = quarl::tooling::try_load_script(*value)) {
    for (std::size_t i = 1; i < events->size(); ++i)
      if ((*events)[i].t < (*events)[i - 1].t) __builtin_trap();
  } else if (events.error().empty()) {
    __builtin_trap();
  }
  const auto desktop = quarl::desktop::displays::VirtualDesktop::from_script_sized(
      &*value, std::nullopt, size > 0 ? 1 + data[0] % 3 : 2);
  if (desktop) {
    if (desktop->displays.empty()) __builtin_trap();
    for (const auto& d : desktop->displays)
      if (!(d.scale > 0) || d.frame.w <= 0 || d.frame.h <= 0) __builtin_trap();
  } else if (desktop.error().empty()) {
    __builtin_trap();
  }
  return 0;
}
