// oculet-mcp-gui: follows the hub and shows it in the desktop's tray, with one window "window"
// that says what the item says. One instance per session bus: a second start asks the first to
// bring its window and exits.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "el/el.h"
#include "entry/entry.h"
#include "hub.h"
#include "main_queue/main_queue.h"
#include "runner/run.h"
#include "runtime/state/app_state.h"
#include "status_item/sni/bus.h"
#include "status_item/status_item.h"
#include "tooling/args/args.h"
#include "watch/watch.h"
#include "window/declared.h"
#include "window/start_args.h"
#include "window/surface/frames.h"
#include "windows/erased.h"
#include "windows/options.h"

// Lavapipe loses the compiled variants of pipelines first drawn after frame 0 (a cycle of its own
// blocks and LLVM's).
// NOLINTNEXTLINE(bugprone-reserved-identifier): the leak checker's own hook
extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan_lvp.so\n"; }

namespace oculet_mcp_gui {

namespace {

using quarl::app::App;
using quarl::app::AppHandle;

// The window's state: the item's words for the hub.
struct Window {
  std::string text;
};

quarl::el::El view(Window& window, const quarl::runtime::ViewContext&) {
  quarl::el::El root;
  root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return std::move(root).key("root").padding(16).child(quarl::el::text(window.text).key("status"));
}

App<Window> window_app(std::string first_text) {
  quarl::app::Definition<Window> definition;
  definition.name = "Oculet";
  definition.size = {360, 420};
  definition.view = view;
  quarl::app::WindowFlags flags;
  // Shown from the tray, not at start; closing it keeps the app in the tray.
  flags.open_at_start = false;
  flags.hide_on_close = true;
  return App<Window>::make(std::move(definition))
      .flags(flags)
      .init([first_text = std::move(first_text)](const std::optional<std::string>&) {
        return Window{first_text};
      });
}

void say(const std::string& line) { std::fprintf(stderr, "oculet-mcp-gui: %s\n", line.c_str()); }

// Centred on the primary screen, 120 points below its top; opened and focused.
void bring(AppHandle<Window> window) {
  using namespace quarl::windows;
  window.place(
      PlaceRequest::make(screen::Main{}, anchor::Edge{HAlign::Centre, VSide::Top, 0, 120}));
  window.open();
  window.focus();
}

void show_hub(AppHandle<Window> window, const watch::HubStatus& status) {
  status_item::set_state(status.apps.size(), status.connected);
  window.update([text = status_item::text(status.apps.size(), status.connected)](
                    Window& w, quarl::el::tx::Tx&) { w.text = text; });
}

int run(const std::vector<std::string>& args) {
  const std::filesystem::path dir = oculet_mcp::hub::default_dir();
  // Each headless run stands alone: it shows the hub as it is, and follows nothing.
  if (quarl::window::start_args::runs_headless(quarl::tooling::args::Args::parse_from(args))) {
    const watch::HubStatus status = watch::first_status(dir);
    quarl::tooling::started(quarl::tooling::try_run_windows_with_args(
        true, args,
        quarl::tooling::erase([text = status_item::text(status.apps.size(), status.connected)](
                                  const std::vector<quarl::windows::Display>&) {
          std::vector<quarl::windows::AnyWindowSpec> specs;
          specs.push_back(quarl::windows::erase(
              quarl::windows::WindowSpec<Window>::from_app("window", window_app(text))));
          return specs;
        })));
    return 0;
  }

  App<Window> app = window_app(status_item::text(0, false));
  const AppHandle<Window> window = app.handle();

  std::unique_ptr<status_item::sni::Bus> bus;
  if (auto opened = status_item::sni::Bus::open()) {
    bus = std::move(*opened);
  } else {
    say(fmt::format("no session bus ({}); no tray item, the window instead", opened.error()));
    bring(window);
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
    std::shared_ptr<status_item::Item> item = bus->serve(status_item::sni::Handlers{
        .activate = [](std::int32_t x, std::int32_t y) { status_item::clicked(x, y); },
        .reopen = [window] { bring(window); },
        .unregistered =
            [window](const std::string& why) {
              say(fmt::format("no tray takes the item ({}); the window instead", why));
              bring(window);
            }});
    status_item::install(std::move(item), status_item::click_handler(window));
  }

  const watch::Watcher watcher(dir, [window](watch::Event event) {
    if (const auto* status = std::get_if<watch::event::Status>(&event))
      show_hub(window, status->status);
  });

  quarl::tooling::started(quarl::tooling::try_run_windows_with_args(
      true, args,
      quarl::tooling::erase([app = std::optional(std::move(app))](
                                std::vector<quarl::windows::Display> displays) mutable {
        // The loop's queue exists now: what waited for the main thread goes to it.
        status_item::set_displays(std::move(displays));
        main_queue::open();
        std::vector<quarl::windows::AnyWindowSpec> specs;
        specs.push_back(quarl::windows::erase(
            quarl::windows::WindowSpec<Window>::from_app("window", std::move(*app))));
        return specs;
      })));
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
