// The General tab: opening at login and at launch, update checks, the hub and the uninstall.
#include <string>
#include <utility>

#include "settings/form.h"
#include "settings/style.h"
#include "settings/tabs.h"
#include "setup/prefs.h"
#include "setup/server.h"
#include "updater/updater.h"
#include "widgets.h"

namespace oculet_mcp_gui::settings {

namespace {

using quarl::el::El;
using quarl::el::tx::Tx;
using style::column;
using style::font;
using style::quiet;

// A switch keyed and labelled by what it switches.
El toggle(const Palette& p, bool on, std::string_view label) {
  // Both the key and the accessible label come from `label`, so two switches on this tab must not
  // share one. "Keep the hub running" gives the key "switch-Keep the hub running".
  return switch_(p, on).key(std::string("switch-").append(label)).label(label);
}

// The singular is used for exactly 1, so zero takes the plural: "0 apps", "1 app", "2 apps".
std::string count(std::uint64_t n, std::string_view one, std::string_view many) {
  return n == 1 ? std::string("1 ").append(one) : std::to_string(n).append(" ").append(many);
}

// Builds the login control first, since it has three shapes, then the rows around it. The approval
// row comes and goes with the login status, which `refresh` reads again.
El startup(const Settings& state, const Theme& theme) {
  const Palette& p = theme.palette;
  El login_control = El();
  // Busy is tested first: while an action runs, whichever row started it, the spinner takes the
  // switch's place and the login item can't be pressed a second time.
  if (state.busy) {
    login_control = spinner(p, 16);
  } else if (state.login == login_item::Status::unavailable) {
    login_control = quiet(p, "Unavailable");
  } else {
    // An item that waits for approval is already registered, so it is drawn as on; pressing the
    // switch then calls `set(false)` and withdraws it.
    const bool on =
        state.login == login_item::Status::on || state.login == login_item::Status::needs_approval;
    login_control = toggle(p, on, "Open Oculet at login").on_press_tx([on](Settings& s, Tx&) {
      // The action runs on a worker, so it takes its own shared reference to the service and the
      // drawn value of `on` instead of reaching into the state. With `on` true the press asks for
      // `set(false)`.
      act(s, [service = s.machine.login_item, on] { return service->set(!on); });
    });
  }
  std::vector<El> rows;
  rows.push_back(form_row(theme, "Open Oculet at login", std::nullopt, std::move(login_control)));
  if (state.login == login_item::Status::needs_approval) {
    rows.push_back(form_row(theme, "Waiting for your approval",
                            "macOS holds new login items until you allow them.",
                            button(p, "Open Login Items…", false).on_press_tx([](Settings& s, Tx&) {
                              s.machine.login_item->open_system_settings();
                            })));
  }
  rows.push_back(form_row(theme, "Open the Oculet window at launch",
                          "Otherwise Oculet waits in the menu bar until you click it.",
                          toggle(p, state.show_at_launch, "Open the Oculet window at launch")
                              .on_press_tx([](Settings& s, Tx&) {
                                // The switch keeps its new place even when the file could not take
                                // it.
                                s.show_at_launch = !s.show_at_launch;
                                // Saved in the handler itself, not through `act`. A failure shows
                                // the error and leaves the flipped value in the state until
                                // `refresh` loads the stored preference again; a success leaves an
                                // earlier message standing.
                                if (auto saved = setup::save_prefs(s.show_at_launch); !saved)
                                  s.message = Message{std::move(saved.error()), true};
                              })));
  return section(theme, "Startup", std::move(rows), std::nullopt);
}

El updates(const Settings& state, const Theme& theme) {
  const Palette& p = theme.palette;
  std::vector<El> rows;
  // None means there is no update controller, so neither the switch nor the check button is
  // offered. This test also guards the dereference in the other branch.
  if (!state.auto_updates) {
    rows.push_back(form_row(
        theme, "Updates", "A development build doesn't update itself; released builds do.", El()));
  } else {
    const bool on = *state.auto_updates;
    rows.push_back(form_row(
        theme, "Check for updates automatically",
        "Oculet checks once a day and asks before installing.",
        toggle(p, on, "Check for updates automatically").on_press_tx([on](Settings& s, Tx&) {
          updater::set_checks_automatically(!on);
          // The state mirrors what the updater was just told, so the switch redraws in its new
          // place without a `refresh`.
          s.auto_updates = !on;
        })));
    rows.push_back(form_row(theme, "Check now", std::nullopt,
                            button(p, "Check for Updates…", false).on_press_tx([](Settings&, Tx&) {
                              updater::check_now();
                            })));
  }
  return section(theme, "Updates", std::move(rows), std::nullopt);
}

El hub(const Settings& state, const Theme& theme) {
  const Palette& p = theme.palette;
  std::vector<El> rows;
  // The status row either sums up the running hub or offers to start it. `state.hub` is filled by
  // `hub_changed`, not by `refresh`, so this row follows the hub's own reports.
  if (state.hub.connected) {
    El running = style::centred(El(), false)
                     .gap(6)
                     .child(El().size(7, 7).rounded(3.5f).fill(p.green))
                     .child(quarl::el::text(hub_summary(state.hub))
                                .font(style::tnum(font(12, 500)))
                                .color(p.tertiary));
    rows.push_back(form_row(theme, "Status", std::nullopt, std::move(running)));
  } else {
    rows.push_back(form_row(theme, "Status", "Agents start the hub when they need it.",
                            button(p, "Start Hub", true).on_press_tx([](Settings& s, Tx&) {
                              // The environment is copied into the action because the worker can't
                              // rely on `s`, which belongs to the window's handlers.
                              act(s, [env = s.machine.env] { return setup::start_hub(env); });
                            })));
  }
  // Whether the launch agent's plist was found at the last `refresh`. It is independent of the
  // status above: a hub started by an agent can be connected while this is off.
  const bool kept = state.launch_agent;
  rows.push_back(form_row(
      theme, "Keep the hub running",
      "Starts at login and restarts if it stops, so apps connect without waiting for an agent.",
      toggle(p, kept, "Keep the hub running").on_press_tx([kept](Settings& s, Tx&) {
        // Asks for the opposite of what was drawn. The switch doesn't move here; it follows
        // `launch_agent` once the facts are read again after the action.
        act(s, [env = s.machine.env, kept] { return setup::set_launch_agent(!kept, env); });
      })));
  // The path can be longer than the 300 points the row gives it, so its middle is cut and the
  // whole path is put in the help text.
  const std::string socket = setup::hub_socket();
  rows.push_back(form_row(theme, "Socket", std::nullopt,
                          quarl::el::text(socket)
                              .key("socket")
                              .font(style::mono(font(11.5f, 450)))
                              .color(p.tertiary)
                              .truncate_middle()
                              .max_w(300)
                              .help(socket)));
  rows.push_back(form_row(theme, "Log", "Kept while the hub runs at login.",
                          button(p, "Open in Console", false).on_press_tx([](Settings& s, Tx&) {
                            // Called directly, without the worker or the busy state. Only a
                            // failure touches the outcome line.
                            if (auto opened = setup::open_hub_log(); !opened)
                              s.message = Message{std::move(opened.error()), true};
                          })));
  // The General tab's one place for the outcome line: errors from the Startup section and outcomes
  // of login-item actions show under the Hub section too.
  return section(theme, "Hub", std::move(rows), note(theme, state));
}

// The control steps through three stages: the first button, the Cancel and Uninstall pair, and a
// spinner while the work runs. `confirm_uninstall` and `busy` together pick the stage.
El removal(const Settings& state, const Theme& theme) {
  const Palette& p = theme.palette;
  El control = El();
  // Both flags are needed. Busy alone means some other action runs with no confirmation open, and
  // the plain button stays.
  if (state.confirm_uninstall && state.busy) {
    control = spinner(p, 16);
  } else if (state.confirm_uninstall) {
    control = El().gap(6)
                  .child(button(p, "Cancel", false).on_press_tx([](Settings& s, Tx&) {
                    s.confirm_uninstall = false;
                  }))
                  .child(button(p, "Uninstall", true)
                             .label("Uninstall Oculet now")
                             .on_press_tx([](Settings& s, Tx&) { uninstall(s); }));
  } else {
    control = button(p, "Uninstall…", false).on_press_tx([](Settings& s, Tx&) {
      // The first press removes nothing; it only swaps this button for the pair above, whose
      // second button calls `uninstall`.
      s.confirm_uninstall = true;
    });
  }
  std::vector<El> rows;
  rows.push_back(form_row(theme, "Uninstall Oculet",
                          "Removes the hub, Oculet in Claude Code and your other agents, the skill "
                          "and Oculet's files, moves the app to the Trash and quits.",
                          std::move(control)));
  return section(theme, "Uninstall", std::move(rows), std::nullopt);
}

}  // namespace

std::string hub_summary(const watch::HubStatus& hub) {
  // Expects a connected hub, as it says "Running" without looking at `connected`. No apps and one
  // session give "Running · 0 apps · 1 agent".
  return std::string("Running · ")
      .append(count(hub.apps.size(), "app", "apps"))
      .append(" · ")
      .append(count(hub.sessions, "agent", "agents"));
}

El general(const Settings& state, const Theme& theme) {
  return column()
      .w_full()
      .gap(20)
      .child(startup(state, theme))
      .child(updates(state, theme))
      .child(hub(state, theme))
      .child(removal(state, theme));
}

}  // namespace oculet_mcp_gui::settings
