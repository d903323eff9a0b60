#include "runtime/state/press.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "playground_base/widths.h"
#include "quarl_base/numeric.h"
#include "runtime/state/action.h"
#include "runtime/state/input_click.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

void suppress_tip(InputState& input) {
  if (input.help.kind == help::Kind::None && !input.help.shown) return;
  input.help.dismissed = true;
  input.help.shown.reset();
}

}  // namespace quarl::runtime
