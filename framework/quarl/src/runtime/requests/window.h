// The window's steps defined in window.cpp.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// ---- Window requests (runtime/requests/window.cpp) ----
// The height the content wants at the current width, from a trial pass that changes nothing
// and whose requests are dropped; device-pixel snapped, at least 1 point.
float measure_content_height(WindowState& w);
// A headless run's title-bar geometry from the chrome given on the command line and the
// window's title-bar setting: the chrome to draw. A changed inset marks the runtime dirty.
tooling::Chrome headless_chrome(WindowState& w, const tooling::Chrome& given,
                                const std::optional<quarl::titlebar::TitleBar>& window,
                                bool no_chrome);

}  // namespace quarl::runtime
