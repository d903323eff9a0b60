// The named actions an app registers so that an agent can run them. The registry only grows.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Oculet {

class Hooks {
 public:
  using Action = std::function<void()>;

  // `changed` runs after every registration, outside the lock.
  explicit Hooks(std::function<void()> changed) : changed_(std::move(changed)) {}
  // The process's registry; its changes reach the harness's hub link.
  static Hooks& shared();

  // Stores `action` under `name`, replacing an earlier one of that name.
  void registerHook(std::string name, Action action);
  // Sorted ascending by byte order.
  std::vector<std::string> names() const;
  // The action registered under `name`, if any.
  std::optional<Action> get(std::string_view name) const;

 private:
  std::function<void()> changed_;
  mutable std::mutex lock_;
  std::map<std::string, Action, std::less<>> hooks_;
};

}  // namespace Oculet
