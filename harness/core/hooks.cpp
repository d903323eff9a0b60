/*
 * Keeps named actions in one locked map and tells the harness when a name is registered.
 */
#include "core/hooks.h"

#include "core/harness.h"

namespace Oculet {

Hooks& Hooks::shared() {
  static Hooks* instance = new Hooks([] { Harness::shared().hooksChanged(); });
  return *instance;
}

void Hooks::registerHook(std::string name, Action action) {
  {
    std::lock_guard guard(lock_);
    hooks_.insert_or_assign(std::move(name), std::move(action));
  }
  // Called after unlocking because the harness's callback may read names(), which takes lock_
  // again.
  if (changed_) changed_();
}

std::vector<std::string> Hooks::names() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> out;
  out.reserve(hooks_.size());
  for (const auto& [name, action] : hooks_) out.push_back(name);
  return out;
}

std::optional<Hooks::Action> Hooks::get(std::string_view name) const {
  std::lock_guard guard(lock_);
  auto it = hooks_.find(name);
  if (it == hooks_.end()) return std::nullopt;
  // A copy, so the action can run unlocked and outlive its replacement.
  return it->second;
}

}  // namespace Oculet
