// The single-run text layout the text system caches for live text.
#pragma once

#include "quarl_base/rc.h"
#include "text/engine/layout.h"

namespace quarl::text::run {

struct RunLayout {
  Rc<engine::Layout> layout;
};

}  // namespace quarl::text::run
