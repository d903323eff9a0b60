// The hand-off of a window that runs headless: the window start gives its application object and
// arguments to the tooling's headless runner instead of building a host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "tooling/args/args.h"

namespace quarl::tooling::headless {

struct Configured {
  std::string key;
  // The application object (an `app::App` of the state type named by `state`).
  std::shared_ptr<void> app;
  const std::type_info* state = nullptr;
  args::Args args;
  bool transparent = false;
};

using Runner = std::function<void(Configured)>;

// Installs the runner; without one a headless window is dropped.
void set_runner(Runner runner);
void headless_configured(Configured window);

}  // namespace quarl::tooling::headless
