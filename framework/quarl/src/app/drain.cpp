#include "app/shared.h"
#include "el/tx.h"
#include "runtime/runtime.h"

namespace quarl::app {

Requests Shared::drain(DrainContext& context) {
  for (Update& update : take_updates()) {
    context.ran = true;
    const bool changed = context.runtime.update_if(
        [u = std::move(update)](runtime::AppState& s, el::tx::Tx& tx) mutable { return u(s, tx); });
    context.changed = changed || context.changed;
    context.menus.drain();
  }
  return take_rest();
}

}  // namespace quarl::app
