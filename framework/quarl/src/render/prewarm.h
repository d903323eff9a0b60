// Opening the GPU on a thread of its own while the application starts.
#pragma once

namespace quarl::render::prewarm {

struct Slot {
  // Once per process: starts the warm-up thread. Later calls do nothing.
  static void start();
};

// Empties the slot; a warm-up still running is waited for and its result thrown away.
void discard();
// Whether the slot holds a warm-up thread.
bool held();

}  // namespace quarl::render::prewarm
