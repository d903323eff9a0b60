// The scripted playground's members (quarl_test/playground.h), compiled once with the driver.
#include "quarl_test/playground.h"

#include <string>
#include <utility>
#include <variant>

#include "el/el.h"

namespace quarl_test {

ScriptedPlayground::ScriptedPlayground() = default;
ScriptedPlayground::~ScriptedPlayground() = default;

std::vector<quarl::playground::Request>& ScriptedPlayground::requests() { return queue_; }

bool ScriptedPlayground::apply(quarl::runtime::AppState&, double) {
  for (const auto& q : queue_) {
    if (std::holds_alternative<quarl::playground::request::Open>(q)) is_open = true;
    if (std::holds_alternative<quarl::playground::request::Close>(q)) is_open = false;
    if (std::holds_alternative<quarl::playground::request::Select>(q)) ++generation;
  }
  const bool changed = !queue_.empty();
  if (changed) ++applied;
  queue_.clear();
  return changed;
}

bool ScriptedPlayground::open() const { return is_open; }
bool ScriptedPlayground::continuous() const { return false; }

quarl::states::States ScriptedPlayground::states(quarl::runtime::AppState& app) {
  quarl::runtime::AppState& story = is_open && staged ? *staged : app;
  return quarl::states::States::beside(story.states().primary(), controls);
}

quarl::el::El ScriptedPlayground::view(quarl::runtime::AppState& app,
                                       quarl::runtime::View& app_view,
                                       quarl::runtime::ViewContext& cx, float width, float height) {
  seen_cx = static_cast<const quarl::runtime::cx::Block&>(cx);
  seen_accents = cx.accents;
  if (!is_open || !stages) return app_view(app, cx);
  quarl::runtime::AppState& story = staged ? *staged : app;
  return quarl::el::El()
      .key("playground")
      .size(width, height)
      .child(quarl::el::El()
                 .key("playground-stage-" + std::to_string(generation))
                 .size(width, height)
                 .child(app_view(story, cx)));
}

void ScriptedPlayground::queue_open() { queue_.push_back(quarl::playground::request::Open{}); }
void ScriptedPlayground::queue_replay() { queue_.push_back(quarl::playground::request::Replay{}); }
void ScriptedPlayground::queue(quarl::playground::Request request) {
  queue_.push_back(std::move(request));
}

}  // namespace quarl_test
