// The playground: the story browser the window shows in place of the application while it is open.
#pragma once

#include <memory>

namespace quarl::runtime::playground_host {
class Playground;
}

namespace quarl::runtime {

struct PlaygroundState {
  PlaygroundState();
  ~PlaygroundState();
  PlaygroundState(const PlaygroundState&) = delete;
  PlaygroundState& operator=(const PlaygroundState&) = delete;

  std::unique_ptr<playground_host::Playground> browser;  // while it is open
};

}  // namespace quarl::runtime
