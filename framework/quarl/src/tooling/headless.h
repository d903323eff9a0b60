// The hand-off of a window that runs headless: the window start gives its application object and
// arguments to the tooling's headless runner instead of building a host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "tooling/args/args.h"

namespace quarl::tooling::headless {

// The window as the runner reads it (headless/window.h, above the runtime).
class Window;

struct Configured {
  std::string key;
  // The application object (an `app::App` of the state type named by `state`).
  std::shared_ptr<void> app;
  const std::type_info* state = nullptr;
  args::Args args;
  bool transparent = false;
  std::shared_ptr<Window> window;  // over `app`
};

using Runner = std::function<void(Configured)>;

// Installs the runner; without one a headless window is dropped. Programs that link the GPU side
// install the headless run (`install_run`, headless/run.h).
void set_runner(Runner runner);
void headless_configured(Configured window);

}  // namespace quarl::tooling::headless
