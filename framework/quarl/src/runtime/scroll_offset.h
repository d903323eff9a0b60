// A request to move a scroller to an offset.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "runtime/scroll_state.h"

namespace quarl::runtime::scroll_offset {

struct ScrollRequest {
  std::string key;  // the scroller's key, or an element's inside it
  std::optional<float> x;
  std::optional<float> y;  // for an element request, the margin above the element
  std::optional<std::pair<float, float>> spring;  // (duration, bounce); none moves at once
  bool element = false;  // bring the element named `key` to the top of its scroller
  friend bool operator==(const ScrollRequest&, const ScrollRequest&) = default;
};

// One frame of a glide on one axis along `spring` towards `target`; true while it runs. Settles
// within 0.1 point and below 4 points per second.
bool glide_axis(double& offset, std::optional<float>& glide, types::ScrollSpring spring,
                double target, float dt);

}  // namespace quarl::runtime::scroll_offset
