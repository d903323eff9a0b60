// The harness's living link to the hub: one thread connects to the hub socket, keeps the link up
// with back-off while the hub is away, opens every connection with hello and reads the hub's
// requests; requests run one at a time on a serial queue, and notifications go out in order on
// another, with log lines held back (up to 500) while no hub is connected.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/json.h"
#include "core/error.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "core/websocket_client.h"

namespace platform::dispatch {
class Queue;
}

namespace Oculet {

// Where the harness's notifications go while it is started.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Any thread; returns without waiting.
  virtual void notify(std::string_view method, const oculet::json::Object& params) = 0;
  virtual std::string socketPath() const = 0;
  // Closes the link and lets its thread end, without waiting for it.
  virtual void stop() = 0;
};

struct HubClientTiming {
  std::chrono::milliseconds firstDelay = timing::kReconnectFirstDelay;
  std::chrono::milliseconds maxDelay = timing::kReconnectMaxDelay;
  std::chrono::milliseconds helloLimit = timing::kHelloLimit;
  WebSocketTiming socket;
};

class HubClient : public Notifier, public std::enable_shared_from_this<HubClient> {
 public:
  using Hello = std::function<oculet::json::Object()>;
  using Handler = Protocol::Handler;

  static constexpr std::size_t earlyLimit = 500;

  HubClient(std::string socketPath, Hello hello, Handler handler, HubClientTiming timing = {});
  // Stops the link and joins the hub thread, which never holds the client itself.
  ~HubClient() override;

  // Starts the hub thread; once.
  void start();
  void stop() override;
  void notify(std::string_view method, const oculet::json::Object& params) override;
  std::string socketPath() const override { return socketPath_; }

  // Compact JSON text, or an error when the object cannot be written (text that is not UTF-8).
  static std::expected<std::string, HarnessError> json(const oculet::json::Object& object);

 private:
  void run();
  std::expected<std::string, HarnessError> sayHello(WebSocketClient& client);
  std::string serve(const std::shared_ptr<WebSocketClient>& client);
  void flush(const std::shared_ptr<WebSocketClient>& client);
  void deliver(const std::string& method, const std::string& text);
  bool isStopped() const;
  // Sleeps for `delay` unless stopped first.
  void pause(std::chrono::milliseconds delay);

  const std::string socketPath_;
  const Hello hello_;
  const Handler handler_;
  const HubClientTiming timing_;

  mutable std::mutex lock_;
  std::condition_variable stopping_;
  std::shared_ptr<WebSocketClient> connection_;
  bool stopped_ = false;
  std::vector<std::string> early_;
  // Log lines past the early ones kept, since the last connection.
  std::size_t droppedEarly_ = 0;
  bool connected_ = false;

  std::shared_ptr<platform::dispatch::Queue> work_;
  std::shared_ptr<platform::dispatch::Queue> outbox_;
  // Last, so it is joined before the state it uses goes.
  std::jthread thread_;
};

}  // namespace Oculet
