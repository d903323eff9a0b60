#include "ios/carplay_bridge.h"

namespace Oculet {

CarPlayBridge& CarPlayBridge::shared() {
  static CarPlayBridge bridge;
  return bridge;
}

HarnessError CarPlayBridge::notConnected() {
  return HarnessError::notFound(
      "CarPlay isn't connected. Connect it (Simulator: I/O > External Displays > CarPlay) and "
      "call Oculet.registerCarPlay(_:) from your CarPlay scene delegate");
}

std::expected<Tree, HarnessError> CarPlayBridge::tree() const {
  return std::unexpected(notConnected());
}

}  // namespace Oculet
