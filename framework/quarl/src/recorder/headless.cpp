/*
 * Keeps one clock value for the whole process in an atomic, so threads can share it.
 */
#include "recorder/headless.h"

#include <atomic>

namespace quarl::recorder {

namespace {
std::atomic<double> clock_now{0};
}

void headless_reset() { clock_now.store(0); }
void headless_frame(double clock) { clock_now.store(clock); }
double headless_clock() { return clock_now.load(); }

}  // namespace quarl::recorder
