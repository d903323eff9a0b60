/*
 * Answers the hub's requests for this process and owns the link that carries them. Start checks
 * the settings, wires a hub client to hello and handle, then adds log capture and the change
 * monitor; stop drops the client and monitor so that a later start can build new ones. hello runs
 * on the hub client's thread and handle on its request queue, which hops to the main thread where
 * a step needs it. lock_ guards client_, monitor_ and timing_, while the platform has its own once
 * flag.
 */
#include "core/harness.h"

#include <errno.h>
#include <unistd.h>

#include <array>

#include "common/base64.h"
#include "core/distribution_check.h"
#include "core/log.h"
#include "core/log_capture.h"
#include "core/main_thread.h"
#include "core/params.h"
#include "core/socket_directory.h"
#include "platform/foundation/bundle.h"

namespace Oculet {

namespace json = oculet::json;

namespace {

constexpr std::array<std::string_view, 9> kCapabilities = {
    "tree", "screenshot", "press", "pressAt", "fill", "key", "focus", "scroll", "hooks"};

json::Array stringArray(const std::vector<std::string>& strings) {
  json::Array out;
  out.reserve(strings.size());
  for (const auto& s : strings) out.emplace_back(s);
  return out;
}

// An information entry that is present and a string, the empty string included.
std::optional<std::string> infoString(const BundleFacts& bundle, std::string_view key) {
  auto it = bundle.info.find(key);
  if (it == bundle.info.end()) return std::nullopt;
  if (const std::string* s = it->second.as_string()) return *s;
  return std::nullopt;
}

}  // namespace

std::string processName() { return program_invocation_short_name; }

Harness::Harness(PlatformFactory makePlatform, BundleReader mainBundle, Hooks& hooks)
    : makePlatform_(std::move(makePlatform)), mainBundle_(std::move(mainBundle)), hooks_(hooks) {}

BundleFacts mainBundleFacts() {
  const auto& bundle = platform::foundation::Bundle::main();
  BundleFacts facts;
  facts.identifier = bundle.bundleIdentifier();
  for (const auto& [key, value] : bundle.infoDictionary()) {
    // Only strings are read from the entries; other kinds need not keep their values.
    if (const std::string* text = value.asString()) {
      facts.info.emplace(key, *text);
    } else {
      facts.info.emplace(key, json::Value());
    }
  }
  return facts;
}

// Hooks::shared() stores a callback that asks for this harness only when a hook is registered, so
// the two singletons can be built in either order.
Harness& Harness::shared() {
  // Never destroyed: the hub and capture threads may still use it while the process exits.
  static auto* instance = new std::shared_ptr<Harness>(
      std::make_shared<Harness>(makePlatform, mainBundleFacts, Hooks::shared()));
  return **instance;
}

// Concurrent first callers wait for one factory call. start calls this with lock_ held, so the
// factory must not call back into anything that takes lock_, such as registering a hook on the
// shared registry.
std::shared_ptr<Platform> Harness::platform() {
  std::call_once(platformOnce_, [&] { platform_ = makePlatform_(); });
  return platform_;
}

std::string Harness::appId() const {
  if (mainBundle_) {
    if (auto id = mainBundle_().identifier) return *id;
  }
  return processName();
}

std::string Harness::appName() const {
  if (mainBundle_) {
    const BundleFacts bundle = mainBundle_();
    // A display name that isn't a string is passed over for CFBundleName, but an empty one is
    // returned as it is.
    if (auto name = infoString(bundle, "CFBundleDisplayName")) return *name;
    if (auto name = infoString(bundle, "CFBundleName")) return *name;
  }
  return processName();
}

// Reads the hook names at connection time, so hooks registered while the hub was away still reach
// it. Must not take lock_: clearing client_ can destroy the client, which joins the hub thread
// running this, with lock_ held.
json::Object Harness::hello() {
  std::shared_ptr<Platform> p = platform();
  json::Object o;
  o.emplace("protocol", protocolVersion);
  o.emplace("appId", appId());
  o.emplace("name", appName());
  o.emplace("pid", static_cast<std::int64_t>(::getpid()));
  o.emplace("platform", p->platformName());
  o.emplace("simulator", p->isSimulator());
  o.emplace("toolkits", stringArray(p->toolkits()));
  json::Array capabilities;
  for (std::string_view name : kCapabilities) capabilities.emplace_back(name);
  for (const auto& extra : p->extraCapabilities()) capabilities.emplace_back(extra);
  o.emplace("capabilities", std::move(capabilities));
  o.emplace("hooks", stringArray(hooks_.names()));
  return o;
}

// Runs on the caller's thread, which waits for each onMain step; act and the window capture are
// called without that hop. Failures come back as errors, and an unknown method gives
// invalid_request.
std::expected<json::Object, HarnessError> Harness::handle(const std::string& method,
                                                          const json::Object& params) {
  std::shared_ptr<Platform> p = platform();
  Platform& platform = *p;
  const WindowId window = Params::string(params, "window");

  if (method == "windows" || method == "tree") platform.readyWindows(window, false);
  if (method == "screenshot" || method == "act") platform.readyWindows(window, true);

  if (method == "windows") {
    std::vector<json::Object> entries = onMain([&] { return platform.windows(); });
    json::Array list;
    list.reserve(entries.size());
    for (auto& entry : entries) list.emplace_back(std::move(entry));
    json::Object result;
    result.emplace("windows", std::move(list));
    return result;
  }
  if (method == "tree") {
    const bool a11y = Params::boolean(params, "a11y").value_or(false);
    std::expected<Tree, HarnessError> tree = onMain([&] { return platform.tree(window, a11y); });
    if (!tree) return std::unexpected(tree.error());
    json::Value value = onMain([&] { return tree->json(); });
    return std::move(*value.as_object());
  }
  if (method == "screenshot") return screenshot(platform, window, params);
  if (method == "act") {
    std::expected<std::string, HarnessError> detail = platform.act(params);
    if (!detail) return std::unexpected(detail.error());
    json::Object result;
    result.emplace("detail", std::move(*detail));
    return result;
  }
  if (method == "runHook") return runHook(params);
  return std::unexpected(HarnessError::invalid("unknown method " + method));
}

std::expected<json::Object, HarnessError> Harness::screenshot(Platform& platform,
                                                              const WindowId& window,
                                                              const json::Object& params) {
  double scale = 1;
  if (auto given = Params::number(params, "scale")) {
    // Written as a negated range so that NaN is refused too, since comparisons with it are false.
    // 3 passes; 0 and 3.5 don't.
    if (!(*given > 0 && *given <= 3)) {
      return std::unexpected(HarnessError::invalid("scale must be a number in (0, 3]"));
    }
    scale = *given;
  }
  const NodeId node = Params::string(params, "node");
  const std::optional<std::string> source = Params::string(params, "source");
  std::expected<Bytes, HarnessError> png;
  if (!source || *source == "app") {
    png = onMain([&] { return platform.screenshot(window, node, scale); });
  } else if (*source == "window") {
    const bool shadow = Params::boolean(params, "shadow").value_or(false);
    png = platform.captureWindow(window, node, scale, shadow);
  } else {
    return std::unexpected(
        HarnessError::invalid("source must be app or window, not \"" + *source + "\""));
  }
  if (!png) return std::unexpected(png.error());
  json::Object result;
  result.emplace("png", oculet::base64::encode(*png));
  return result;
}

// get returns a copy taken under the registry's lock, which is free again before the action runs,
// so a hook may register others or replace itself. The error lists the known names, for example:
// no hook named "a"; registered: b, c.
std::expected<json::Object, HarnessError> Harness::runHook(const json::Object& params) {
  const std::optional<std::string> name = Params::string(params, "name");
  if (!name || name->empty()) return std::unexpected(HarnessError::invalid("runHook needs a name"));
  std::optional<Hooks::Action> action = hooks_.get(*name);
  if (!action) {
    const std::vector<std::string> names = hooks_.names();
    std::string message = "no hook named \"" + *name + "\"";
    if (names.empty()) {
      message += "; the app registered none";
    } else {
      message += "; registered: ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) message += ", ";
        message += names[i];
      }
    }
    return std::unexpected(HarnessError::notFound(std::move(message)));
  }
  // A name registered with an empty function counts as success and runs nothing; calling it would
  // throw std::bad_function_call.
  if (*action) onMain([&] { (*action)(); });
  return json::Object{};
}

// Copies the client out and lets go of lock_ before notifying. With no client nothing is sent, and
// the next hello carries the names.
void Harness::hooksChanged() {
  std::shared_ptr<Notifier> current = client();
  if (!current) return;
  json::Object params;
  params.emplace("hooks", stringArray(hooks_.names()));
  current->notify("hooksChanged", params);
}

// A second start while a client is set does nothing, whatever its options. Each refusal below
// returns before client_ is set, so a later start may try again.
void Harness::start(const Options& options) {
  std::lock_guard guard(lock_);
  if (client_) return;
  const Environment env = processEnvironment();
  auto setting = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  // Only the exact text 1 disables; 0, true or an empty value don't.
  if (setting("OCULET_MCP_DISABLE") == "1") {
    log("disabled by OCULET_MCP_DISABLE");
    return;
  }
  if (std::optional<std::string> refusal = DistributionCheck::refusal()) {
    log("not started: " + *refusal);
    return;
  }
  std::expected<std::string, HarnessError> path = SocketDirectory::hubSocketPath(options, env);
  if (!path) {
    log("not started: " + path.error().message);
    return;
  }

  std::shared_ptr<Platform> shared = platform();
  // Off the main thread prepare is posted, not awaited: lock_ is held here, and waiting for a main
  // thread blocked in start or stop would deadlock.
  if (isMainThread()) {
    shared->prepare();
  } else {
    asyncOnMain([shared] { shared->prepare(); });
  }

  // Weak, because the harness owns the client and the client owns these callbacks; strong pointers
  // would form a cycle and keep both alive.
  std::weak_ptr<Harness> weak = weak_from_this();
  auto client = std::make_shared<HubClient>(
      *path,
      [weak] {
        auto harness = weak.lock();
        return harness ? harness->hello() : json::Object{};
      },
      [weak](const std::string& method,
             const json::Object& params) -> std::expected<json::Object, HarnessError> {
        auto harness = weak.lock();
        if (!harness) return std::unexpected(HarnessError::failed("harness stopped"));
        return harness->handle(method, params);
      },
      timing_);
  // The hub thread can say hello before start returns, since hello doesn't take lock_; callers of
  // client() wait until the wiring is done.
  client_ = client;
  client->start();

  // On unless the setting is exactly 0, so an unset variable captures.
  if (setting("OCULET_MCP_CAPTURE_LOGS") != "0") {
    // Capture outlives any one start; its lines go to whichever client is current, so that they
    // reach the hub again after a stop and a new start.
    LogCapture::start([weak](const std::string& stream, const std::string& text) {
      auto harness = weak.lock();
      if (!harness) return;
      if (auto current = harness->client()) {
        current->notify("log", json::Object{{"stream", stream}, {"text", text}});
      }
    });
  }

  // The monitor holds the platform but not the client, so it can't keep a stopped link alive.
  std::weak_ptr<HubClient> weakClient = client;
  auto monitor = std::make_shared<ChangeMonitor>([shared] { return shared->changeSignature(); },
                                                 [weakClient] {
                                                   if (auto current = weakClient.lock())
                                                     current->notify("uiChanged", json::Object{});
                                                 });
  monitor_ = monitor;
  if (isMainThread()) {
    monitor->start();
  } else {
    asyncOnMain([monitor] { monitor->start(); });
  }
}

// May be repeated: without a client or monitor it only posts an empty step. Clearing client_ is
// what lets the next start through.
void Harness::stop() {
  std::lock_guard guard(lock_);
  if (client_) {
    client_->stop();
    client_ = nullptr;
  }
  // The posted step owns the monitor until it has been stopped on the main thread, where it was
  // started too.
  std::shared_ptr<ChangeMonitor> monitor = std::move(monitor_);
  monitor_ = nullptr;
  asyncOnMain([monitor] {
    if (monitor) monitor->stop();
  });
}

std::optional<std::string> Harness::endpointDescription() const {
  std::lock_guard guard(lock_);
  if (!client_) return std::nullopt;
  return "unix:" + client_->socketPath();
}

void Harness::setHubClientTiming(HubClientTiming timing) {
  std::lock_guard guard(lock_);
  timing_ = timing;
}

void Harness::setClient(std::shared_ptr<Notifier> client) {
  std::lock_guard guard(lock_);
  client_ = std::move(client);
}

// Hands out a shared copy, so a caller can notify without lock_ even if stop clears client_
// meanwhile.
std::shared_ptr<Notifier> Harness::client() const {
  std::lock_guard guard(lock_);
  return client_;
}

}  // namespace Oculet
