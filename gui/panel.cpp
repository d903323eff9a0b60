#include "panel.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "actions.h"
#include "el/el.h"
#include "quarl_base/fatal.h"
#include "quarl_layout/style.h"
#include "runtime/state/app_state.h"
#include "status_item/status_item.h"
#include "widgets.h"
#include "windows/options.h"

namespace oculet_mcp_gui {

namespace {

using quarl::app::App;
using quarl::app::AppHandle;
using quarl::el::El;

std::optional<AppHandle<Panel>>& window_slot() {
  static std::optional<AppHandle<Panel>> handle;
  return handle;
}

// Until the panel's own view: the hub as the tray item words it, and the toast while it lasts.
El view(Panel& panel, const quarl::runtime::ViewContext& cx) {
  const Palette p = palette(cx.dark);
  El root;
  root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  root = std::move(root).key("root").padding(16).gap(8).on_key(
      [](Panel& s, const quarl::edit::keys::KeyEvent& key, quarl::el::tx::Tx& tx) {
        return keys(s, key, tx);
      });
  root = std::move(root).child(
      quarl::el::text(status_item::text(panel.status.apps.size(), panel.status.connected))
          .key("status")
          .color(p.secondary));
  if (panel.toast && setup::Env::standard().now() < panel.toast->until) {
    const Toast& t = *panel.toast;
    root = std::move(root).child(quarl::el::text(t.text)
                                     .key("toast-" + std::to_string(t.id))
                                     .color(t.error ? p.red : p.text));
  }
  return root;
}

void on_focus(Panel& panel, bool focused, quarl::el::tx::Tx& tx) {
  if (focused)
    refresh_local(panel);
  else if (!panel.window)
    tx.close_window();
}

bool on_reopen(Panel&, bool) {
  bring_window();
  return true;
}

}  // namespace

const std::optional<AppHandle<Panel>>& window_handle() { return window_slot(); }

void set_window_handle(AppHandle<Panel> handle) {
  static std::once_flag once;
  std::call_once(once, [&] { window_slot().emplace(std::move(handle)); });
}

void bring_window() {
  if (!window_slot()) return;
  using namespace quarl::windows;
  AppHandle<Panel> window = *window_slot();
  window.place(
      PlaceRequest::make(screen::Main{}, anchor::Edge{HAlign::Centre, VSide::Top, 0, 120}));
  window.open();
  window.focus();
}

App<Panel> panel_app(bool window) {
  quarl::app::Definition<Panel> definition;
  definition.name = "Oculet";
  definition.size = {360, 420};
  // Narrower than the host's default least size; the height follows the content.
  definition.fallback_min = std::array<float, 2>{360, 120};
  definition.view = view;
  definition.families = {"Inter", "Inter"};
  definition.init = []() -> Panel { quarl::fatal("the panel's state comes from its factory"); };
  quarl::app::WindowFlags flags;
  // A window comes and goes; its state lives as long as the process.
  flags.fit_content = true;
  flags.open_at_start = false;
  flags.hide_on_close = true;
  App<Panel> app = App<Panel>::make(std::move(definition)).flags(flags);
  const AppHandle<Panel> handle = app.handle();
  return std::move(app)
      .init([handle, window](const std::optional<std::string>&) {
        Panel panel{.handle = handle, .window = window};
        refresh_local(panel);
        return panel;
      })
      .on_focus(on_focus)
      .on_reopen(on_reopen);
}

}  // namespace oculet_mcp_gui
