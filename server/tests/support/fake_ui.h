// A harnessed app's user interface for tool tests: windows, one tree per window, and scripted
// answers to act, screenshot and runHook, served over a ScriptedApp's link and registered with a
// hub so that a session's registry finds it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "b64.h"
#include "hub.h"
#include "scripted_app.h"

namespace oculet_test {

// A UI tree node in the form apps send.
inline json::Value node(std::string id, std::string role, std::string name = "",
                        json::Array children = {}) {
  json::Value n = json::Object{{"id", std::move(id)}, {"role", std::move(role)}};
  if (!name.empty()) n["name"] = std::move(name);
  if (!children.empty()) n["children"] = std::move(children);
  return n;
}

class FakeUi {
 public:
  // Window entries as the app lists them; a tree request without a window gets `key_window`.
  void set_windows(json::Array windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
  }
  void set_tree(const std::string& window, json::Value root) {
    std::lock_guard lock(mutex_);
    trees_[window] = std::move(root);
  }
  void set_key_window(std::string window) {
    std::lock_guard lock(mutex_);
    key_window_ = std::move(window);
  }
  // The whole reply (without id) to every `act` of this action; by default {"detail": "<action>
  // done"}.
  void set_act_reply(const std::string& action, json::Value reply) {
    std::lock_guard lock(mutex_);
    act_replies_[action] = std::move(reply);
  }
  void set_reply(const std::string& method, json::Value reply) {
    set_answer(method, [reply = std::move(reply)](const json::Value&) { return reply; });
  }
  // `answer` gives the reply (without id) to the params of each request of `method`.
  void set_answer(const std::string& method,
                  std::function<json::Value(const json::Value&)> answer) {
    std::lock_guard lock(mutex_);
    answers_[method] = std::move(answer);
  }

  json::Value answer(const json::Value& request) {
    std::lock_guard lock(mutex_);
    std::string method(request["method"].string_or(""));
    const json::Value& params = request["params"];
    if (method == "act") {
      std::string action(params["action"].string_or(""));
      if (auto it = act_replies_.find(action); it != act_replies_.end()) return it->second;
      return result(json::Object{{"detail", action + " done"}});
    }
    if (auto it = answers_.find(method); it != answers_.end()) return it->second(params);
    if (method == "windows") return result(json::Object{{"windows", windows_}});
    if (method == "tree") {
      std::string window(params["window"].string_or(key_window_));
      auto it = trees_.find(window);
      if (it == trees_.end()) return error("not_found", "no window " + window);
      return result(json::Object{{"root", it->second}, {"window", window}});
    }
    if (method == "runHook") return result(json::Object{});
    return error("invalid_request", "unknown method " + method);
  }

 private:
  std::mutex mutex_;
  json::Array windows_;
  std::map<std::string, json::Value> trees_;
  std::string key_window_ = "w1";
  std::map<std::string, json::Value> act_replies_;
  std::map<std::string, std::function<json::Value(const json::Value&)>> answers_;
};

// A FakeUi served over a link and registered with `hub` under `target`.
class UiApp {
 public:
  UiApp(oculet_mcp::hub::Hub& hub, std::string target, json::Value hello)
      : app([this](const json::Value& r) { return ui.answer(r); }, std::move(target),
            std::move(hello)) {
    oculet_mcp::hub::register_link(hub, app.link);
  }

  FakeUi ui;
  ScriptedApp app;
};

}  // namespace oculet_test
