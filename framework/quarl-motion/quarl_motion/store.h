// The animation store: every animated property of a window as rows of lanes.
#pragma once

#include "quarl_base/fx.h"

namespace quarl_motion::store {

// The fast hasher of the store's maps.
using Fx = quarl::Fx;
using FxHash = quarl::FxHash;

}  // namespace quarl_motion::store
