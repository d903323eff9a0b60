// The headless video clock: video frames follow virtual time in headless runs.
#pragma once

namespace quarl::video {

void headless_reset();
void headless_frame(double clock);
double headless_clock();

}  // namespace quarl::video
