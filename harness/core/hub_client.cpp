/*
 * Keeps one link to the hub alive and moves messages over it in both directions. The hub thread
 * checks the socket, connects, says hello and then reads requests until the link ends, waiting
 * longer after each failed try. Requests are handled on work_ and notifications leave through
 * outbox_, so neither holds up the reading. lock_ guards the state the threads share: the current
 * connection, the stop flag and the log lines held until flush marks the link connected.
 */
#include "core/hub_client.h"

#include <thread>
#include <utility>

#include "core/log.h"
#include "core/socket_directory.h"
#include "core/threads.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/process_info.h"

namespace Oculet {

namespace json = oculet::json;
namespace foundation = platform::foundation;

namespace {

constexpr std::string_view kRoute = "/v2/app";
constexpr std::string_view kActivityReason = "Oculet: connected to an agent's hub";

struct HelloFailure {
  // A harness error carries its message; anything else its description.
  bool harness;
  std::string text;
};

}  // namespace

HubClient::HubClient(std::string socketPath, Hello hello, Handler handler, HubClientTiming timing)
    : socketPath_(std::move(socketPath)),
      hello_(std::move(hello)),
      handler_(std::move(handler)),
      timing_(timing),
      work_(platform::dispatch::Queue::makeSerial("oculet-mcp.requests")),
      outbox_(platform::dispatch::Queue::makeSerial("oculet-mcp.notifications")) {}

HubClient::~HubClient() { stop(); }

std::expected<std::string, HarnessError> HubClient::json(const json::Object& object) {
  return Protocol::write(object);
}

// One use per object: stop leaves thread_ joinable and stopped_ set, so starting again does
// nothing and the harness makes a new client instead.
void HubClient::start() {
  if (thread_.joinable()) return;
  thread_ = std::jthread([this] {
    nameCurrentThread("oculet-mcp.hub");
    run();
  });
}

void HubClient::stop() {
  std::shared_ptr<WebSocketClient> connection;
  {
    std::lock_guard guard(lock_);
    stopped_ = true;
    connection = connection_;
  }
  stopping_.notify_all();
  // Closed through a copy after lock_ is released, so the hub thread can take lock_ meanwhile.
  if (connection) connection->closeSocket();
}

bool HubClient::isStopped() const {
  std::lock_guard guard(lock_);
  return stopped_;
}

void HubClient::pause(std::chrono::milliseconds delay) {
  std::unique_lock guard(lock_);
  // The predicate covers a stop that came before the wait, and keeps a spurious wake-up from
  // ending the delay early.
  stopping_.wait_for(guard, delay, [&] { return stopped_; });
}

// With a first delay of 250 ms and a maximum of 1000, failed tries are followed by waits of 250,
// 500, 1000 and 1000. A completed hello resets the delay and lets the next outage be logged once;
// until then repeated failures stay quiet.
void HubClient::run() {
  std::chrono::milliseconds delay = timing_.firstDelay;
  bool announced = false;
  while (!isStopped()) {
    std::optional<HelloFailure> failure;
    std::shared_ptr<WebSocketClient> client;
    if (auto checked = SocketDirectory::checkHubSocket(socketPath_); !checked) {
      failure = HelloFailure{true, checked.error().message};
    } else if (auto connected = WebSocketClient::connect(socketPath_, kRoute, timing_.socket);
               !connected) {
      const bool harness = std::holds_alternative<HarnessError>(connected.error());
      failure = HelloFailure{harness, WebSocketClient::describe(connected.error())};
    } else {
      client = *connected;
      {
        // Published before hello so that stop can close a link still waiting for its answer.
        // connected_ stays false, so deliver goes on holding log lines.
        std::lock_guard guard(lock_);
        connection_ = client;
      }
      std::expected<std::string, HarnessError> target = sayHello(*client);
      if (!target) {
        failure = HelloFailure{true, target.error().message};
        {
          std::lock_guard guard(lock_);
          connection_ = nullptr;
        }
        client->closeSocket();
      } else {
        // Held from before anything is sent, so whoever sees the link up sees the activity too.
        auto& process = foundation::ProcessInfo::processInfo();
        auto activity = process.beginActivity(
            foundation::activityUserInitiatedAllowingIdleSystemSleep, std::string(kActivityReason));
        // Queued, not awaited: the lines held so far leave before any notification after them,
        // and a client let go on the notification queue never waits there for this thread.
        outbox_->async([weak = weak_from_this(), client] {
          if (auto self = weak.lock()) self->flush(client);
        });
        log("connected to the oculet-mcp hub as " + *target);
        announced = false;
        delay = timing_.firstDelay;
        const std::string reason = serve(client);
        {
          std::lock_guard guard(lock_);
          connection_ = nullptr;
          connected_ = false;
        }
        client->closeSocket();
        if (!isStopped()) log("lost the hub (" + reason + "); reconnecting");
        process.endActivity(activity);
      }
    }
    if (failure && !announced) {
      announced = true;
      if (failure->harness) {
        log("waiting for the oculet-mcp hub at " + socketPath_ + ": " + failure->text +
            ". Start it with oculet-mcp (your agent does this) or oculet-mcp install.");
      } else {
        log("waiting for the oculet-mcp hub: " + failure->text);
      }
    }
    if (isStopped()) break;
    pause(delay);
    delay = std::min(delay * 2, timing_.maxDelay);
  }
}

// Replies that aren't JSON objects, or have neither a string target nor an error object, are
// skipped until helloLimit runs out. The deadline is checked between receives, and idle or
// unrelated events don't extend it.
std::expected<std::string, HarnessError> HubClient::sayHello(WebSocketClient& client) {
  std::expected<std::string, HarnessError> request = json(Protocol::helloObject(hello_()));
  if (!request) return std::unexpected(request.error());
  if (auto sent = client.send(*request); !sent) return std::unexpected(sent.error());
  const auto deadline = std::chrono::steady_clock::now() + timing_.helloLimit;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(HarnessError::failed("the hub didn't answer hello"));
    }
    WebSocketClient::Event event = client.receive();
    if (event.kind == WebSocketClient::Event::Kind::closed) {
      return std::unexpected(HarnessError::failed(event.text));
    }
    if (event.kind == WebSocketClient::Event::Kind::idle) continue;
    auto reply = json::parse(event.text);
    if (!reply || !reply->is_object()) continue;
    const json::Value* result = reply->find("result");
    if (result && result->is_object()) {
      if (const std::string* target = (*result)["target"].as_string()) return *target;
    }
    const json::Value* error = reply->find("error");
    if (error && error->is_object()) {
      const std::string* message = (*error)["message"].as_string();
      return std::unexpected(
          HarnessError::failed("the hub refused hello: " + (message ? *message : "unknown error")));
    }
  }
}

// Taking the held lines and setting connected_ under one lock leaves no gap in which a line could
// join early_ just after it was emptied. Sending happens on outbox_, ahead of later deliveries.
// After 503 log lines without a hub, 500 are sent, then a notice that 3 were dropped.
void HubClient::flush(const std::shared_ptr<WebSocketClient>& client) {
  std::vector<std::string> taken;
  std::size_t dropped = 0;
  {
    std::lock_guard guard(lock_);
    taken.swap(early_);
    dropped = std::exchange(droppedEarly_, 0);
    connected_ = true;
  }
  for (const std::string& text : taken) (void)client->send(text);
  // Lines past the ones kept are not lost without a sign.
  if (dropped > 0) {
    auto notice = json(Protocol::notificationObject(
        "log", {{"stream", "stderr"},
                {"text", "[oculet-mcp dropped " + std::to_string(dropped) +
                             " lines written while no hub was connected]"}}));
    if (notice) (void)client->send(*notice);
  }
}

// Returns the reason the link ended, for run to log. Text that isn't a request is ignored.
std::string HubClient::serve(const std::shared_ptr<WebSocketClient>& client) {
  for (;;) {
    if (isStopped()) return "stopped";
    WebSocketClient::Event event = client->receive();
    if (event.kind == WebSocketClient::Event::Kind::closed) return event.text;
    if (event.kind == WebSocketClient::Event::Kind::idle) continue;
    std::optional<Protocol::Request> request = Protocol::request(event.text);
    if (!request) continue;
    // The reply goes back on the connection that brought the request, whatever is current then.
    work_->async([handler = handler_, request = std::move(*request), client] {
      (void)client->send(Protocol::reply(request, handler));
    });
  }
}

// Writes the JSON on the caller's thread, so the queue keeps only text. The weak pointer lets a
// client go while its notifications are still queued; they are then dropped.
void HubClient::notify(std::string_view method, const json::Object& params) {
  std::expected<std::string, HarnessError> text =
      json(Protocol::notificationObject(method, params));
  // Nothing a hub could read: dropped rather than sent as something else.
  if (!text) return;
  std::weak_ptr<HubClient> weak = weak_from_this();
  outbox_->async([weak, method = std::string(method), text = std::move(*text)] {
    if (auto client = weak.lock()) client->deliver(method, text);
  });
}

// Off the link, only log lines are kept: with 499 held the next is stored, with 500 it is only
// counted, so the oldest survive. Other notifications are dropped, and the harness's hello brings
// the hook names up to date on reconnecting.
void HubClient::deliver(const std::string& method, const std::string& text) {
  std::shared_ptr<WebSocketClient> connection;
  {
    std::lock_guard guard(lock_);
    if (connected_) {
      connection = connection_;
    } else if (method == "log" && early_.size() < earlyLimit) {
      early_.push_back(text);
    } else if (method == "log") {
      ++droppedEarly_;
    }
  }
  // Sent outside lock_, so a slow send doesn't block stop or the hub thread.
  if (connection) (void)connection->send(text);
}

}  // namespace Oculet
