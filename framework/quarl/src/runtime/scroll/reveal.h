// A request to scroll an element into view, as handlers make it.
#pragma once

#include "el/reveal.h"

namespace quarl::runtime::reveal {
using el::reveal::ScrollReveal;
}  // namespace quarl::runtime::reveal
