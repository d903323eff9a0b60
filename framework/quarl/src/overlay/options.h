// How the overlay panel takes pointer input: the platform's panel defines the modes.
#pragma once

#include "platform/macos/overlay_input.h"

namespace quarl::overlay::options {

using platform::macos::debug_name;
using platform::macos::OverlayInput;

}  // namespace quarl::overlay::options
