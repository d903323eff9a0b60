// Video frames follow the window's virtual time in headless runs, on the recorder's clock. No video
// plays headless here: the clock is kept so a player added later reads the same time.
#pragma once

#include "recorder/headless.h"

namespace quarl::video {

using recorder::HeadlessClock;

}  // namespace quarl::video
