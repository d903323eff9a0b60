// The interface through which the toolkit-independent core drives one toolkit. The core calls each
// operation on a fixed thread: the hub thread for the identity reads, the main thread for the
// user-interface work, the request queue for the readiness wait, actions and window capture.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/error.h"
#include "core/model.h"

namespace Oculet {

using Bytes = std::vector<std::uint8_t>;
using WindowId = std::optional<std::string>;
using NodeId = std::optional<std::string>;

class Platform {
 public:
  virtual ~Platform() = default;

  // Hub thread.
  virtual std::string platformName() const = 0;
  virtual bool isSimulator() const = 0;
  virtual std::vector<std::string> toolkits() = 0;

  // Main thread.
  virtual std::vector<oculet::json::Object> windows() = 0;
  // The default window when `window` is absent; accessibility facts when `a11y` is set.
  virtual std::expected<Tree, HarnessError> tree(const WindowId& window, bool a11y) = 0;
  // The app's own drawing of the window or of one node, as PNG.
  virtual std::expected<Bytes, HarnessError> screenshot(const WindowId& window, const NodeId& node,
                                                        double scale) = 0;

  // Request queue: performs the action the parameters describe and says what happened.
  virtual std::expected<std::string, HarnessError> act(const oculet::json::Object& params) = 0;

  // Main thread, once per start.
  virtual void prepare() = 0;
  // Main thread: changes whenever the user interface changes; none when it cannot be had now.
  virtual std::optional<std::int64_t> changeSignature() = 0;

  // Request queue, before windows and tree (restore false) and screenshot and act (restore true).
  virtual void readyWindows(const WindowId& window, bool restore);
  // Hub thread: capability names added to the fixed list in hello.
  virtual std::vector<std::string> extraCapabilities() const;
  // Request queue: the window server's capture of the window or of one node, as PNG.
  virtual std::expected<Bytes, HarnessError> captureWindow(const WindowId& window,
                                                           const NodeId& node, double scale,
                                                           bool shadow);
};

}  // namespace Oculet
