/*
 * Decides from the registration, the developer's request and the environment whether a browser is
 * attached, and supplies its width storage and the runtime hand-over.
 */
#include "playground/attach.h"

#include <cstdlib>

#include "runtime/state/playground.h"
#include "runtime/state/playground_host.h"
#include "tooling/app_id.h"

namespace quarl::playground {

bool hidden_by_env() {
  const char* value = std::getenv("QUARL_PLAYGROUND");
  return value && std::string_view(value) == "0";
}

bool attaches(bool on, bool asked, bool interactive) {
  if (!on) return false;
  return asked || (interactive && !hidden_by_env());
}

void keep_widths(widths::Widths& widths, std::string_view app_name) {
  // One function of its own is enough to keep the preference file out, so loading and saving never
  // use different places.
  if (widths.load || widths.save) return;
  widths = widths::Widths::prefs(tooling::app_id().value_or(std::string(app_name)));
}

void put(runtime::Runtime& rt, std::unique_ptr<runtime::playground_host::Playground> live) {
  runtime::attach_playground(rt, std::move(live));
}

}  // namespace quarl::playground
