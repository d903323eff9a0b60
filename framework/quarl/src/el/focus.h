// Focus settings of an element.
#pragma once

namespace quarl::el::focus {

struct FocusSpec {
  bool focusable = false;
};

}  // namespace quarl::el::focus
