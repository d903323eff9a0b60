// Holds on a scroller: a node kept where it is on screen while content around it changes, and a
// revealed target kept in view.
#pragma once

#include "el/hold.h"

namespace quarl::runtime::sticky {
using el::hold::Keep;
using el::hold::Reveal;
}  // namespace quarl::runtime::sticky
