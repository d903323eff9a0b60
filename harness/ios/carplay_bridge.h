// The CarPlay bridge as a window of its own ("carplay"). Nothing registers a CarPlay interface
// in this build, so the bridge is never connected: it adds no toolkit and no window entry, and
// the operations that accept its window id get its not-connected text.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "core/error.h"
#include "core/model.h"

namespace platform::uikit {
class Window;
}

namespace Oculet {

class CarPlayBridge {
 public:
  static constexpr std::string_view windowId = "carplay";

  static CarPlayBridge& shared();

  bool isConnected() const { return false; }
  // The navigation app's map window, when one is registered.
  std::shared_ptr<platform::uikit::Window> window() const { return nullptr; }
  // The "carplay" window entry while connected.
  std::optional<oculet::json::Object> windowInfo() const { return std::nullopt; }
  std::expected<Tree, HarnessError> tree() const;

  static HarnessError notConnected();
};

}  // namespace Oculet
