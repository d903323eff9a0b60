// A request to move a scroller to an offset, as handlers make it.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quarl::el::scroll_request {

struct ScrollRequest {
  std::string key;  // the scroller's key, or an element's inside it
  std::optional<float> x;
  std::optional<float> y;  // for an element request, the margin above the element
  std::optional<std::pair<float, float>> spring;  // (duration, bounce); none moves at once
  bool element = false;  // bring the element named `key` to the top of its scroller
  friend bool operator==(const ScrollRequest&, const ScrollRequest&) = default;
};

}  // namespace quarl::el::scroll_request
