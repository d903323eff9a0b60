// Style adjustments the commit pass makes while flattening.
#pragma once

#include "quarl_layout/style.h"

namespace quarl::runtime::commit {

// The sole child of a horizontal scroller keeps its natural width: an auto or 100 % width becomes
// max-content (and then an auto minimum width 100 %), flex shrink 0, and with `set_align_self` an
// auto align-self becomes keyword 3.
void unwrapped_width(quarl_layout::style::CompactStyle& style, bool set_align_self);

}  // namespace quarl::runtime::commit
