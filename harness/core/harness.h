// The harness object: what the app link says (hello and the request dispatch) and the hook change
// notice. Start-up wires it to the hub client.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/error.h"
#include "core/hooks.h"
#include "core/platform.h"

namespace Oculet {

// Where notifications go: the hub client while the harness is started.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view method, const oculet::json::Object& params) = 0;
};

// What the app's main bundle says about it.
struct BundleFacts {
  std::optional<std::string> identifier;
  // Its information entries ("CFBundleDisplayName", "CFBundleName", ...).
  oculet::json::Object info;
};

// The deliverable's platform object; made once, on first use.
std::shared_ptr<Platform> makePlatform();

class Harness {
 public:
  using PlatformFactory = std::function<std::shared_ptr<Platform>()>;
  using BundleReader = std::function<BundleFacts()>;

  static constexpr std::int64_t protocolVersion = 2;

  Harness(PlatformFactory makePlatform, BundleReader mainBundle, Hooks& hooks);
  static Harness& shared();

  // Made by the factory on first read and kept for the life of the harness.
  std::shared_ptr<Platform> platform();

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

  // Present from a start to the next stop.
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
  mutable std::mutex lock_;
  std::shared_ptr<Notifier> client_;
};

// The process name as the system reports it.
std::string processName();

}  // namespace Oculet
