// A recording form of the platform's system operations: values the test sets, a log of what was
// asked, switches for the failures the platform layer handles, and the observers it registered.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/native.h"

namespace quarl_test {

class RecordingNative final : public quarl::platform::native::Native {
 public:
  using Rgba = quarl::platform::native::Rgba;

  // ---- values and switches ----
  bool main = true;
  std::map<std::string, std::string> strings;
  std::map<std::string, bool> bools;
  std::optional<std::int64_t> scroller_style;
  bool reduce = false, keyboard = false;
  std::map<std::pair<std::string, std::string>, Rgba> colours;  // (selector, appearance)
  bool hidden = false;
  std::optional<std::string> delegate;  // the delegate's class
  bool responds = false;                // the delegate has its own reopen method
  bool refuse_method = false;           // class_addMethod fails
  // ---- what was asked ----
  std::vector<std::string> log;
  std::vector<std::pair<std::string, std::function<void()>>> observers;
  quarl::platform::native::ReopenMethod method;
  std::optional<quarl::platform::native::Image> icon;

  bool main_thread() override { return main; }
  std::optional<std::string> default_string(std::string_view key) override {
    const auto it = strings.find(std::string(key));
    if (it == strings.end()) return std::nullopt;
    return it->second;
  }
  bool default_bool(std::string_view key) override {
    const auto it = bools.find(std::string(key));
    return it != bools.end() && it->second;
  }
  std::optional<std::int64_t> preferred_scroller_style() override { return scroller_style; }
  bool reduce_motion() override { return reduce; }
  bool full_keyboard_access() override { return keyboard; }
  std::optional<Rgba> system_colour(std::string_view selector,
                                    std::string_view appearance) override {
    const auto it = colours.find({std::string(selector), std::string(appearance)});
    if (it == colours.end()) return std::nullopt;
    return it->second;
  }
  void observe(std::string_view name, std::function<void()> block) override {
    log.push_back("observe " + std::string(name));
    observers.emplace_back(std::string(name), std::move(block));
  }
  void redisplay_windows() override { log.push_back("redisplay"); }
  bool app_hidden() override { return hidden; }
  void unhide() override {
    log.push_back("unhide");
    hidden = false;
  }
  void set_activation_policy(int policy) override {
    log.push_back("policy " + std::to_string(policy));
  }
  void set_application_icon(const quarl::platform::native::Image& image) override {
    log.push_back("icon " + std::to_string(image.width) + "x" + std::to_string(image.height));
    icon = image;
  }
  std::optional<std::string> delegate_class() override { return delegate; }
  bool delegate_responds(std::string_view) override { return responds || bool(method); }
  bool add_delegate_method(std::string_view selector, std::string_view types,
                           quarl::platform::native::ReopenMethod m) override {
    log.push_back("add " + std::string(selector) + " " + std::string(types));
    if (refuse_method) return false;
    method = std::move(m);
    return true;
  }
  void reset_delegate() override { log.push_back("set delegate"); }
  void post_main(std::function<void()> work) override {
    log.push_back("post");
    work();
  }
  // Posts the notification to every observer of it.
  void notify(const std::string& name) {
    for (auto& [n, block] : observers)
      if (n == name) block();
  }
};

// Installs a recording form for the test's life and puts the earlier one back after.
struct NativeScope {
  std::shared_ptr<RecordingNative> native = std::make_shared<RecordingNative>();
  std::shared_ptr<quarl::platform::native::Native> earlier =
      quarl::platform::native::install(native);
  ~NativeScope() { quarl::platform::native::install(earlier); }
  RecordingNative* operator->() { return native.get(); }
};

}  // namespace quarl_test
