// An app's frame hook in the form a window's runtime polls at every frame and timer wake.
#pragma once

#include <optional>

#include "el/tx.h"
#include "runtime/state/app_state.h"

namespace quarl::app {

// None without a hook.
template <class S>
std::optional<runtime::Poll> frame_poll(bool (*hook)(S&, el::tx::Tx&, double)) {
  if (!hook) return std::nullopt;
  return runtime::Poll([hook](runtime::AppState& s, el::tx::Tx& tx, double now) {
    return hook(s.as<S>(), tx, now);
  });
}

}  // namespace quarl::app
