/*
 * Turns a command line into one run of the application's windows. Arguments that ask for no
 * offscreen output go straight to the on-screen host, with the factory not yet called. Otherwise
 * the factory is called here with a virtual desktop's displays, and its windows are listed, handed
 * to the desktop host or narrowed to one. That one runs headless, or on screen when its own
 * resolved arguments say so. Host errors come back as a RunResult, while a bad selection ends the
 * process.
 */
#include "entry/entry.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "common/text.h"
#include "headless/desktop/displays.h"
#include "headless/desktop/run.h"
#include "headless/desktop/script.h"
#include "headless/desktop/setup.h"
#include "render/prewarm.h"
#include "script/script.h"
#include "window/layer/sdl2.h"
#include "window/start_args.h"

namespace quarl::tooling {

namespace {

// The window host's scale for a headless window: the primary display's, else the first one's.
float primary_scale(const std::vector<windows::Display>& displays, const args::Args& args) {
  for (const windows::Display& d : displays)
    if (d.primary) return float(d.scale);
  if (!displays.empty()) return float(displays.front().scale);
  // args.scale counts only when there are no displays: with one display at 1.5 and args.scale at
  // 3, the result is 1.5.
  return args.scale.value_or(2.0f);
}

}  // namespace

Hosts default_hosts() {
  Hosts hosts;
  hosts.on_screen = [](WindowFactory factory, args::Args args, bool accessory) -> RunResult {
    // The loop gets the layer by reference, so this local has to live until the loop returns.
    const std::unique_ptr<window::layer::WindowLayer> layer = window::layer::sdl2();
    return window::event_loop::run_configured(*layer, std::move(factory), std::move(args),
                                              accessory);
  };
  hosts.desktop = [](std::vector<windows::AnyWindowSpec> specs, std::size_t selected,
                     args::Args args, bool accessory) -> RunResult {
    const desktop::RunFn run = desktop::installed_run();
    if (!run) return std::unexpected(std::string("--desktop runs are not available in this build"));
    // Read before the run below, which moves args away.
    desktop::Script script = desktop::script_of(read_script(args));
    run(std::move(specs), selected, std::move(args), accessory, std::move(script));
    return {};
  };
  return hosts;
}

RunResult try_run_windows_with_args(bool accessory, const std::vector<std::string>& list,
                                    WindowFactory factory, const Hosts& hosts) {
  return run_window_factory(accessory, args::Args::parse_from(list), std::move(factory), hosts);
}

RunResult run_window_factory(bool accessory, args::Args args, WindowFactory factory,
                             const Hosts& hosts) {
  if (!window::start_args::runs_headless(args))
    return hosts.on_screen(std::move(factory), std::move(args), accessory);
  // An offscreen run opens a device of its own.
  render::prewarm::discard();
  // Listing scenes reads no script: one that cannot be read does not stop it.
  const std::optional<oculet::json::Value> script =
      args.list_scenes && !args.desktop ? std::nullopt : read_script(args);
  const desktop::displays::VirtualDesktop virtual_desktop =
      desktop(args, script ? &*script : nullptr);
  const std::vector<windows::Display> displays = virtual_desktop.display_records();
  std::vector<windows::AnyWindowSpec> specs = factory(displays);
  return headless_window(std::move(specs), displays, std::move(args), accessory, hosts);
}

RunResult headless_window(std::vector<windows::AnyWindowSpec> specs,
                          const std::vector<windows::Display>& displays, args::Args args,
                          bool accessory, const Hosts& hosts) {
  std::vector<windows::AnyWindowSpec> list = windows::flatten(std::move(specs));
  if (auto valid = windows::validate(list); !valid) args::die(valid.error());
  // Listing comes before the selection, so a --window key that matches nothing does not stop it.
  if (args.list_windows) {
    std::string keys;
    for (const windows::AnyWindowSpec& w : list) keys += fmt::format("{}\n", w->key());
    std::fputs(keys.c_str(), stdout);
    std::fflush(stdout);
    return {};
  }
  // Without --window the first window is taken. With keys "main" and "tools", --window tools stops
  // at 1, and an unknown key runs on to 2, the list's size, which means not found.
  std::size_t chosen = 0;
  if (args.window) {
    while (chosen < list.size() && list[chosen]->key() != *args.window) ++chosen;
    if (chosen == list.size())
      args::die(
          fmt::format("no window {}; use --list-windows", oculet::text::quoted(*args.window)));
  } else if (list.empty()) {
    args::die("the app created no windows");
  }
  if (args.desktop) return hosts.desktop(std::move(list), chosen, std::move(args), accessory);

  windows::AnyWindowSpec window = std::move(list[chosen]);
  list.clear();
  // The window may change the arguments, so whether the run is headless is asked again on the
  // result. The desktop run above gets them unresolved.
  args::Args resolved = window->resolve_args(std::move(args));
  if (window::start_args::runs_headless(resolved)) {
    const float scale = primary_scale(displays, resolved);
    window->headless(std::move(resolved), scale);
    return {};
  }
  // The window already exists, so the host gets a factory that ignores its displays and hands this
  // one over. It moves the list out, so it can be called only once.
  std::vector<windows::AnyWindowSpec> alone;
  alone.push_back(std::move(window));
  return hosts.on_screen(
      WindowFactory([alone = std::move(alone)](std::vector<windows::Display>) mutable {
        return std::move(alone);
      }),
      std::move(resolved), accessory);
}

void started(const RunResult& result) {
  if (result) return;
  std::fputs(fmt::format("{}\n", result.error()).c_str(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace quarl::tooling
