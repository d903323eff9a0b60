// The CarPlay bridge: the app's CarPlay templates as a window of their own ("carplay"). The tree
// is built from the live template objects on every request (a fixed grid of rows, not the car
// screen's layout), and presses and search fills run the handlers and delegate methods the app
// set on them. The app registers its interface controller (and a navigation app its map window)
// from its CarPlay scene delegate; both are held weakly.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/error.h"
#include "core/model.h"

namespace platform::carplay {
class InterfaceController;
class Template;
class Window;
}  // namespace platform::carplay

namespace platform::uikit {
class Window;
}

namespace Oculet {

class CarPlayBridge {
 public:
  static constexpr std::string_view windowId = "carplay";

  static CarPlayBridge& shared();

  // Any thread.
  void registerCarPlay(const std::shared_ptr<platform::carplay::InterfaceController>& controller,
                       const std::shared_ptr<platform::carplay::Window>& window);
  void unregisterCarPlay();

  // Main thread, as everything below.
  bool isConnected() const { return controller() != nullptr; }
  // The navigation app's map window, when one is registered.
  std::shared_ptr<platform::uikit::Window> window() const;
  // The "carplay" window entry while connected.
  std::optional<oculet::json::Object> windowInfo() const;
  static std::string title(const platform::carplay::Template& item);
  std::expected<Tree, HarnessError> tree() const;
  // Any thread: the work runs on the main thread.
  std::expected<std::string, HarnessError> act(const oculet::json::Object& params);

  static HarnessError notConnected();

 private:
  std::shared_ptr<platform::carplay::InterfaceController> controller() const;
  std::shared_ptr<Node> build(const platform::carplay::Template& item) const;
  std::expected<std::string, HarnessError> press(const Node& node) const;

  // The app may register from any thread while requests read these.
  mutable std::mutex mutex_;
  std::weak_ptr<platform::carplay::InterfaceController> controller_;
  std::weak_ptr<platform::carplay::Window> window_;
  std::shared_ptr<const void> back_;
};

// The app's registration, as the public interface names it.
__attribute__((visibility("default"))) void registerCarPlay(
    const std::shared_ptr<platform::carplay::InterfaceController>& controller,
    const std::shared_ptr<platform::carplay::Window>& window);
__attribute__((visibility("default"))) void unregisterCarPlay();

}  // namespace Oculet

// The same for an app that finds the harness at run time (dlsym): the interface controller and
// the window (or null) as platform objects, not retained by the call.
extern "C" __attribute__((visibility("default"))) void OculetRegisterCarPlay(void* controller,
                                                                             void* window);
extern "C" __attribute__((visibility("default"))) void OculetUnregisterCarPlay();
