#include "core/platform.h"

namespace Oculet {

void Platform::readyWindows(const WindowId&, bool) {}

std::vector<std::string> Platform::extraCapabilities() const { return {}; }

std::expected<Bytes, HarnessError> Platform::captureWindow(const WindowId&, const NodeId&, double,
                                                           bool) {
  return std::unexpected(HarnessError::unsupported(
      platformName() + " has no window capture; leave out source to have the app draw its window"));
}

}  // namespace Oculet
