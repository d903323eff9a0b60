// The accessibility diagnostics: QUARL_A11Y_LOG read once, and the lines written when it is on.
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "a11y/bridge.h"
#include "a11y/link.h"
#include "common/text.h"

namespace quarl::a11y {

namespace {

std::string prefix(std::string_view window_label) {
  return "quarl: a11y " + oculet::text::quoted(window_label) + ": ";
}

}  // namespace

bool log() {
  // The static is initialised once, even with several threads calling, so later changes to the
  // environment have no effect. Unset and "0" mean off; set but empty means on.
  static const bool on = [] {
    const char* v = std::getenv("QUARL_A11Y_LOG");
    return v && std::string_view(v) != "0";
  }();
  return on;
}

std::string activated_line(std::string_view window_label) {
  return prefix(window_label) + "activated";
}

std::string action_line(std::string_view window_label, const bridge::ActionRequest& request,
                        bool queued) {
  const auto a = static_cast<std::size_t>(request.action);
  // An enum can hold a value outside its enumerators, and the check keeps it from indexing past
  // the table: 22 gives "Unknown".
  const char* name = a < bridge::kActionCount ? bridge::kActionNames[a] : "Unknown";
  return prefix(window_label) + name + " on #" + std::to_string(request.target) + " " +
         (queued ? "queued" : "refused");
}

std::string update_line(std::size_t nodes, double microseconds) {
  // Rounds to whole microseconds, halves away from zero: 12.5 is written as 13.
  return "quarl: a11y update: " + std::to_string(nodes) + " nodes in " +
         std::to_string(static_cast<long long>(std::llround(microseconds))) + " us";
}

}  // namespace quarl::a11y
