#include "runtime/state/playground.h"

#include "runtime/state/playground_host.h"

#include "el/el.h"

namespace quarl::runtime {

PlaygroundState::PlaygroundState() = default;
PlaygroundState::~PlaygroundState() = default;

namespace playground_host {

el::El Playground::view(AppState& app, View& app_view, ViewContext& cx, float, float) {
  return app_view(app, cx);
}

}  // namespace playground_host

}  // namespace quarl::runtime
