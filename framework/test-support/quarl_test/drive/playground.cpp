// The scripted playground's members (quarl_test/playground.h), compiled once with the driver.
#include "quarl_test/playground.h"

#include <variant>

namespace quarl_test {

// Keeps a queue that tests fill with requests and apply drains in one go, while speed and
// continuous give fixed answers.
ScriptedPlayground::ScriptedPlayground() = default;
ScriptedPlayground::~ScriptedPlayground() = default;

std::vector<quarl::playground::Request>& ScriptedPlayground::requests() { return queue_; }

bool ScriptedPlayground::apply(quarl::runtime::AppState&, double) {
  for (const auto& q : queue_) {
    if (std::holds_alternative<quarl::playground::request::Open>(q)) is_open = true;
  }
  // Read before the clear, which would make it false every time. A queue holding only Replay
  // returns true and leaves is_open as it was.
  const bool changed = !queue_.empty();
  queue_.clear();
  return changed;
}

bool ScriptedPlayground::open() const { return is_open; }
float ScriptedPlayground::speed() const { return 1; }
bool ScriptedPlayground::continuous() const { return false; }

void ScriptedPlayground::queue_open() { queue_.push_back(quarl::playground::request::Open{}); }
void ScriptedPlayground::queue_replay() { queue_.push_back(quarl::playground::request::Replay{}); }

}  // namespace quarl_test
