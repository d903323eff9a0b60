// What the hub watcher hears, handed to everything that shows the hub: both panels, the tray item
// and the Settings window, never touching them from the watcher's thread; and the one restart of
// a hub that is not this app's version.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "app/app.h"
#include "panel.h"
#include "setup/env.h"
#include "watch/watch.h"

namespace oculet_mcp_gui::fan_out {

struct Panels {
  quarl::app::AppHandle<Panel> menu_bar;  // app A, "panel"
  quarl::app::AppHandle<Panel> window;    // app B, "window"
};

// The effects beyond the panels, each leaving the watcher's thread at once.
struct Effects {
  // Starts `setup::restart_hub(pid)` on a worker.
  std::function<void(std::uint64_t pid)> restart;
  // Hands (apps, connected) to the tray item on the main thread.
  std::function<void(std::size_t apps, bool connected)> item;

  static Effects standard(const setup::Env& env = setup::Env::standard());
};

// One event of the watcher. `restart_tried` is the run's one-shot flag; `env` gives the running
// executable. Activity is stamped with each panel's own clock.
void fan_out(watch::Event event, const Panels& panels, std::atomic<bool>& restart_tried,
             const setup::Env& env, const Effects& effects);

}  // namespace oculet_mcp_gui::fan_out
