// oculet-mcp-gui: follows the hub and shows it in the desktop's tray, in the panel that drops
// down from the tray item ("panel"), in the same panel as an ordinary window ("window") and in
// Settings ("settings"). One instance per session bus: a second start asks the first to bring its
// window and exits.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "entry/entry.h"
#include "fan_out.h"
#include "headless/runner/run.h"
#include "hub.h"
#include "main_queue/main_queue.h"
#include "panel.h"
#include "platform/macos/window_options.h"
#include "platform/reopen.h"
#include "settings/settings.h"
#include "setup/claude.h"
#include "setup/prefs.h"
#include "setup/quarantine.h"
#include "status_item/sni/bus.h"
#include "status_item/status_item.h"
#include "tooling/args/args.h"
#include "updater/updater.h"
#include "watch/watch.h"
#include "window/declared.h"
#include "window/start_args.h"
#include "window/surface/frames.h"
#include "windows/erased.h"
#include "windows/options.h"
#include "workers.h"

// Lavapipe loses the compiled variants of pipelines first drawn after frame 0 (a cycle of its own
// blocks and LLVM's).
// NOLINTNEXTLINE(bugprone-reserved-identifier): the leak checker's own hook
extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan_lvp.so\n"; }

namespace oculet_mcp_gui {

namespace {

using quarl::app::App;
using quarl::app::AppHandle;

void say(const std::string& line) { std::fprintf(stderr, "oculet-mcp-gui: %s\n", line.c_str()); }

// Claude Code's registration, for both panels (A first).
void tell_claude_code(AppHandle<Panel> a, AppHandle<Panel> b, std::optional<bool> configured) {
  for (AppHandle<Panel>* panel : {&a, &b})
    panel->update([configured](Panel& p, quarl::el::tx::Tx&) { p.claude_code = configured; });
}

// The menu-bar panel's form: a borderless, transparent window above the others that the tray
// item places under itself.
quarl::windows::AnyWindowSpec menu_bar_panel(App<Panel> app) {
  quarl::platform::macos::MacWindowOptions mac;
  mac.corner_radius = 18;
  auto spec = quarl::windows::WindowSpec<Panel>::from_app("panel", std::move(app).mac(mac));
  spec.options.borderless = true;
  spec.options.transparent = true;
  spec.options.always_on_top = true;
  spec.options.resizable = false;
  return quarl::windows::erase(std::move(spec));
}

struct Apps {
  std::optional<App<Panel>> menu_bar;
  std::optional<App<Panel>> window;
  std::optional<quarl::windows::WindowSpec<settings::Settings>> settings;
};

// The three windows in their order; called once by the tooling.
std::vector<quarl::windows::AnyWindowSpec> specs(Apps& apps) {
  std::vector<quarl::windows::AnyWindowSpec> out;
  out.push_back(menu_bar_panel(std::move(*apps.menu_bar)));
  out.push_back(quarl::windows::erase(
      quarl::windows::WindowSpec<Panel>::from_app("window", std::move(*apps.window))));
  out.push_back(quarl::windows::erase(std::move(*apps.settings)));
  return out;
}

int run(const std::vector<std::string>& args) {
  const std::filesystem::path dir = oculet_mcp::hub::default_dir();
  auto apps = std::make_shared<Apps>();
  apps->menu_bar.emplace(panel_app(false));
  apps->window.emplace(panel_app(true));
  const AppHandle<Panel> a = apps->menu_bar->handle(), b = apps->window->handle();
  set_window_handle(b);
  const bool headless =
      quarl::window::start_args::runs_headless(quarl::tooling::args::Args::parse_from(args));
  apps->settings.emplace(settings::window(settings::Machine::standard(), headless));

  // Each headless run stands alone: it shows the hub as it is, and follows nothing.
  if (headless) {
    std::atomic<bool> no_restart{true};
    fan_out::fan_out(
        watch::event::Status{watch::first_status(dir)}, fan_out::Panels{a, b}, no_restart,
        setup::Env::standard(),
        fan_out::Effects{.restart = [](std::uint64_t) {}, .item = [](std::size_t, bool) {}});
    // Before the first frame, so that the frames show it.
    tell_claude_code(a, b, setup::claude_configured());
    quarl::tooling::started(quarl::tooling::try_run_windows_with_args(
        true, args, quarl::tooling::erase([apps](const std::vector<quarl::windows::Display>&) {
          return specs(*apps);
        })));
    // What a press started finishes (an uninstall ends the process from its worker).
    workers::join_all();
    return 0;
  }

  std::unique_ptr<status_item::sni::Bus> bus;
  if (auto opened = status_item::sni::Bus::open()) {
    bus = std::move(*opened);
  } else {
    say(fmt::format("no session bus ({}); no tray item, the window instead", opened.error()));
    bring_window();
  }
  if (bus) {
    auto claimed = bus->claim();
    if (claimed && !*claimed) {
      if (auto asked = bus->ask_reopen(); !asked) {
        say(fmt::format("another instance holds {} but did not answer: {}",
                        status_item::sni::kInstanceName, asked.error()));
        return 1;
      }
      return 0;
    }
    if (!claimed)
      say(fmt::format("can't claim {}: {}", status_item::sni::kInstanceName, claimed.error()));
  }

  auto restart_tried = std::make_shared<std::atomic<bool>>(false);
  const watch::Watcher watcher(dir, [panels = fan_out::Panels{a, b}, restart_tried,
                                     effects = fan_out::Effects::standard()](watch::Event event) {
    fan_out::fan_out(std::move(event), panels, *restart_tried, setup::Env::standard(), effects);
  });
  workers::spawn([a, b] { tell_claude_code(a, b, setup::claude_configured()); });

  if (bus) {
    std::shared_ptr<status_item::Item> item = bus->serve(status_item::sni::Handlers{
        .activate = [](std::int32_t x, std::int32_t y) { status_item::clicked(x, y); },
        // The loop's reopen, as a second start from the desktop brings; before the loop runs,
        // the window's requests wait for it.
        .reopen =
            [] {
              if (!quarl::platform::reopen::post()) bring_window();
            },
        .unregistered =
            [](const std::string& why) {
              say(fmt::format("no tray takes the item ({}); the window instead", why));
              bring_window();
            }});
    status_item::install(std::move(item), status_item::click_handler(a));
  }
  updater::start();
  std::optional<std::jthread> quarantine = quarantine::clear_own_bundle();
  if (setup::load_prefs()) bring_window();

  quarl::tooling::started(quarl::tooling::try_run_windows_with_args(
      true, args, quarl::tooling::erase([apps](std::vector<quarl::windows::Display> displays) {
        // The loop's queue exists now: what waited for the main thread goes to it.
        status_item::set_displays(std::move(displays));
        main_queue::open();
        return specs(*apps);
      })));
  workers::join_all();
  return 0;
}

}  // namespace

}  // namespace oculet_mcp_gui

int main(int argc, char** argv) {
  // Kept mapped after the loader lets them go, so that leak reports name their frames.
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
    ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
  quarl::window::surface::install_frames();
  quarl::tooling::headless::install_run();
  return oculet_mcp_gui::run(std::vector<std::string>(argv + 1, argv + argc));
}
