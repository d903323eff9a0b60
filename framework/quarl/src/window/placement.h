// A window request's screen and anchor in the kit's terms.
#pragma once

#include "platform/macos/geometry.h"
#include "windows/options.h"

namespace quarl::window {

// An edge carries its vertical then horizontal margin, a rectangle its left and top offsets, the
// top centre is a centred edge without margins.
platform::macos::Placement placement_of(const windows::PlaceRequest& request);

}  // namespace quarl::window
