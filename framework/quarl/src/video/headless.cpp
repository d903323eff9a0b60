#include "video/headless.h"

#include <atomic>

namespace quarl::video {

namespace {
std::atomic<double> clock_now{0};
}

// No video plays headless here: the clock is kept so a player added later reads the same time.
void headless_reset() { clock_now.store(0); }
void headless_frame(double clock) { clock_now.store(clock); }
double headless_clock() { return clock_now.load(); }

}  // namespace quarl::video
