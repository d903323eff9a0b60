// A view whose origin is its top-left corner, as the tests of the platform layer and of the
// harness that walks it place their subviews.
#pragma once

#include "platform/appkit/view.h"

namespace oculet_test {

class FlippedView : public platform::appkit::View {
 public:
  using View::View;
  bool isFlipped() const override { return true; }
};

}  // namespace oculet_test
