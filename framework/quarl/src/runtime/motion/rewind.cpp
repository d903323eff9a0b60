/*
 * Copies one frame of painted elements onto the tape, opening a frame, adding a sample for each
 * visible node that has both a name and a paint record, and closing the frame again.
 */
#include "runtime/motion/rewind.h"

#include <cmath>

#include "rewind/rewind.h"
#include "rewind/tape.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint.h"
#include "runtime/state/paint_records.h"
#include "runtime/state/tooling.h"
#include "runtime/state/types.h"

namespace quarl::runtime::rewind_step {

void record_rewind(ToolingState& tooling, const MotionState& motion, const LayoutState& layout,
                   const PaintState& paint) {
  auto tape = tooling.rewind_tape->lock();
  if (tape->paused()) return;
  // Time is rounded to whole milliseconds, so 1.23456 becomes 1.235.
  tape->begin(std::round(motion.now * 1000) / 1000, layout.viewport);
  // With no nodes or no paint records the frame is still begun and ended, just without samples.
  if (!layout.nodes.empty() && !paint.records.empty()) {
    for (const types::Node& n : layout.nodes) {
      const PaintRecord* record = paint.paint_record(n.id);
      if (!record) continue;
      const PaintRecord& p = *record;
      std::string_view name;
      // The static name wins over the key; a node with neither cannot be labelled and is left out.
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

}  // namespace quarl::runtime::rewind_step
