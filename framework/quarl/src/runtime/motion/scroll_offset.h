// A request to move a scroller to an offset.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "el/scroll_request.h"
#include "runtime/state/scroll.h"

namespace quarl::runtime::scroll_offset {

using el::scroll_request::ScrollRequest;

// One frame of a glide on one axis along `spring` towards `target`; true while it runs. Settles
// within 0.1 point and below 4 points per second.
bool glide_axis(double& offset, std::optional<float>& glide, types::ScrollSpring spring,
                double target, float dt);

}  // namespace quarl::runtime::scroll_offset
