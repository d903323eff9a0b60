// The harness object: start-up and shutdown, what the app link says (hello and the request
// dispatch) and the hook change notice. Start wires the hub client, the log capture and the change
// monitor together; stop takes the link and the monitor down.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/change_monitor.h"
#include "core/error.h"
#include "core/hooks.h"
#include "core/hub_client.h"
#include "core/oculet.h"
#include "core/platform.h"

namespace Oculet {

// What the app's main bundle says about it.
struct BundleFacts {
  std::optional<std::string> identifier;
  // Its information entries ("CFBundleDisplayName", "CFBundleName", ...).
  oculet::json::Object info;
};

// The deliverable's platform object; made once, on first use.
std::shared_ptr<Platform> makePlatform();
// The main bundle's identifier and information entries.
BundleFacts mainBundleFacts();

// Start and stop need the harness in a shared_ptr: what they hand to other threads holds it
// weakly.
class Harness : public std::enable_shared_from_this<Harness> {
 public:
  using PlatformFactory = std::function<std::shared_ptr<Platform>()>;
  using BundleReader = std::function<BundleFacts()>;

  static constexpr std::int64_t protocolVersion = 2;

  Harness(PlatformFactory makePlatform, BundleReader mainBundle, Hooks& hooks);
  static Harness& shared();

  // Made by the factory on first read and kept for the life of the harness.
  std::shared_ptr<Platform> platform();

  // Any thread; returns after wiring, without waiting for the hub or the main thread.
  void start(const Options& options);
  // Any thread; returns at once. The platform, the log capture and the hooks stay.
  void stop();
  // "unix:" and the socket path from a start to the next stop.
  std::optional<std::string> endpointDescription() const;
  // The hub client's timing for the next start (tests).
  void setHubClientTiming(HubClientTiming timing);

  // The hello parameters, built afresh for each connection (hub thread).
  oculet::json::Object hello();
  // One hub request (request queue).
  std::expected<oculet::json::Object, HarnessError> handle(const std::string& method,
                                                           const oculet::json::Object& params);
  // The bundle identifier, else the process name.
  std::string appId() const;
  // The bundle's display name, else its name, else the process name.
  std::string appName() const;
  // Tells the hub the hook names while the harness is started.
  void hooksChanged();

  // Present from a start to the next stop; replaced directly by tests.
  void setClient(std::shared_ptr<Notifier> client);
  std::shared_ptr<Notifier> client() const;

 private:
  std::expected<oculet::json::Object, HarnessError> screenshot(Platform& platform,
                                                               const WindowId& window,
                                                               const oculet::json::Object& params);
  std::expected<oculet::json::Object, HarnessError> runHook(const oculet::json::Object& params);

  PlatformFactory makePlatform_;
  BundleReader mainBundle_;
  Hooks& hooks_;
  std::once_flag platformOnce_;
  std::shared_ptr<Platform> platform_;
  // Serialises start, stop, the endpoint and the hook change notice.
  mutable std::mutex lock_;
  std::shared_ptr<Notifier> client_;
  std::shared_ptr<ChangeMonitor> monitor_;
  HubClientTiming timing_;
};

// The process name as the system reports it.
std::string processName();

}  // namespace Oculet
