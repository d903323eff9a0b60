// The headless virtual desktop: every window of an application offscreen at once in virtual
// time, the script's events routed as a window server would, each frame composited over the
// backdrop into PNG frames, a snapshot, a strip and an element tree.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "common/json.h"
#include "headless/desktop/desk.h"
#include "tooling/args/args.h"
#include "windows/erased.h"

namespace quarl::desktop {

// One script event at its time; a mark carries its name in its event. `source` is the script's
// own event, which the key-cast overlay reads.
struct Timed {
  double t = 0;
  Routed routed;
  std::shared_ptr<const tooling::Ev> source;
};

// The script as the tooling read it: the value (for its displays) and its events in time order.
struct Script {
  std::optional<oculet::json::Value> value;
  std::vector<Timed> events;
};

// Runs the windows to the timeline's last frame; every fatal condition ends the process with
// status 2 and its message.
void run(std::vector<windows::AnyWindowSpec> specs, std::size_t selected, tooling::args::Args args,
         bool accessory, Script script);

// The run as the entry reaches it: the GPU side installs it (`install_run`), so that the
// framework's library stays without the GPU; none until then.
using RunFn = void (*)(std::vector<windows::AnyWindowSpec>, std::size_t, tooling::args::Args, bool,
                       Script);
void install(RunFn run);
RunFn installed_run();
// Installs `run`.
void install_run();

}  // namespace quarl::desktop
