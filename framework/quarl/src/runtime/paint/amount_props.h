// The animated hover and press amounts, which the decorations and the paint probe both read.
#pragma once

#include "quarl_motion/props.h"

namespace quarl::runtime::paint {

inline constexpr quarl_motion::props::PropId kHoverAmount{73}, kPressAmount{74};

}  // namespace quarl::runtime::paint
