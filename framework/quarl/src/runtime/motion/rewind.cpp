// The record-rewind step: one frame of every keyed or named element's drawn rectangle and painted
// opacity onto the rewind tape.
#include <cmath>

#include "rewind/rewind.h"
#include "runtime/motion/state.h"
#include "runtime/runtime.h"
#include "runtime/types.h"

namespace quarl::runtime {

void Runtime::record_rewind() {
  auto tape = rewind_tape->lock();
  if (tape->paused()) return;
  tape->begin(std::round(now * 1000) / 1000, viewport);
  if (!nodes.empty() && !paint.empty()) {
    for (const types::Node& n : nodes) {
      const PaintRecord* record = paint_record(n.id);
      if (!record) continue;
      const PaintRecord& p = *record;
      std::string_view name;
      if (n.cold->static_name) {
        name = *n.cold->static_name;
      } else if (n.key) {
        name = *n.key;
      } else {
        continue;
      }
      if (!p.visible) continue;
      tape->sample(n.id,
                   rewind::tape::quantize({p.drawn.x, p.drawn.y, p.drawn.w, p.drawn.h}, p.opacity),
                   name);
    }
  }
  tape->end();
}

}  // namespace quarl::runtime
