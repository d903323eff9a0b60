// The playground: the story browser the window shows in place of the application while it is open.
#pragma once

#include <memory>

namespace quarl::runtime::playground_host {
class Playground;
}

namespace quarl::runtime {

class Runtime;

struct PlaygroundState {
  PlaygroundState();
  ~PlaygroundState();
  PlaygroundState(const PlaygroundState&) = delete;
  PlaygroundState& operator=(const PlaygroundState&) = delete;

  std::unique_ptr<playground_host::Playground> browser;  // while it is open
};

// Puts a story browser into the window's runtime; one attached before is dropped.
void attach_playground(Runtime& rt, std::unique_ptr<playground_host::Playground> browser);

}  // namespace quarl::runtime
