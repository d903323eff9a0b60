// The headless recorder's process-wide clock.
#pragma once

namespace quarl::recorder {

// Forgets the recorder's process-wide state (a new runtime starts from nothing).
void headless_reset();
// Advances the recorder to `clock` seconds of virtual time.
void headless_frame(double clock);
// The clock of the last frame; 0 after a reset.
double headless_clock();

}  // namespace quarl::recorder
