// An app on the other end of a hub link, in-process: it answers each request the link sends with
// what a script gives for it, and can send the link notifications of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/chan.h"
#include "common/json.h"
#include "link.h"

namespace oculet_test {

namespace json = oculet::json;

// A reply object without its id.
inline json::Value result(json::Value v) { return json::Object{{"result", std::move(v)}}; }

inline json::Value error(std::string_view kind, std::string_view message) {
  return json::Object{
      {"error", json::Object{{"message", message}, {"data", json::Object{{"kind", kind}}}}}};
}

class ScriptedApp {
 public:
  // `answer` gives the reply object (without the id) for a request; it runs on the app's thread.
  using Answer = std::function<json::Value(const json::Value& request)>;

  explicit ScriptedApp(Answer answer, std::string target = "app-7",
                       json::Value hello = json::Object{{"hooks", json::Array{"reset"}}})
      : answer_(std::move(answer)) {
    auto [tx, rx] = oculet::chan::channel<std::string>();
    link = oculet_mcp::hub::Link::create(std::move(target), std::move(hello), std::move(tx));
    thread_ = std::thread([this, rx = std::move(rx)]() mutable {
      while (auto text = rx.recv()) {
        auto request = *json::parse(*text);
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        arrived_.notify_all();
        json::Value reply = answer_(request);
        reply["id"] = request["id"];
        oculet_mcp::hub::read_app_messages(*link, json::dump(reply));
      }
    });
  }
  ~ScriptedApp() {
    link->close("test over");
    thread_.join();
  }
  ScriptedApp(const ScriptedApp&) = delete;
  ScriptedApp& operator=(const ScriptedApp&) = delete;

  // Every request received so far, in order.
  std::vector<json::Value> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The params of every request of `method`, in order.
  std::vector<json::Value> params_of(std::string_view method) const {
    std::vector<json::Value> out;
    for (const auto& r : requests()) {
      if (r["method"].string_or("") == method) out.push_back(r["params"]);
    }
    return out;
  }
  // Waits up to `limit` for a request of `method`, or until `stop` holds after a wake().
  bool wait_request(
      std::string_view method, std::chrono::milliseconds limit,
      const std::function<bool()>& stop = [] { return false; }) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] {
      for (const auto& r : requests_) {
        if (r["method"].string_or("") == method) return true;
      }
      return stop();
    });
  }
  // Wakes the waits of wait_request to look at their `stop` again.
  void wake() {
    { std::lock_guard lock(mutex_); }
    arrived_.notify_all();
  }
  // A message from the app, as its channel would hand it to the link.
  void notify(std::string_view method, json::Value params = json::Value::object()) {
    oculet_mcp::hub::read_app_messages(
        *link,
        json::dump(json::Object{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}));
  }

  oculet_mcp::hub::LinkHandle link;

 private:
  Answer answer_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<json::Value> requests_;
  std::thread thread_;
};

}  // namespace oculet_test
