// The About tab: the icon, name and version, what the product does, the update check, the hub
// log and the version to copy.
#include <array>
#include <string>
#include <utility>

#include "clipboard.h"
#include "glyphs/glyphs.h"
#include "hub.h"
#include "settings/form.h"
#include "settings/style.h"
#include "settings/tabs.h"
#include "setup/prefs.h"
#include "updater/updater.h"
#include "widgets.h"

namespace oculet_mcp_gui::settings {

namespace {

using quarl::el::El;
using quarl::el::tx::Tx;
using style::column;
using style::font;

// Both glyphs are 64 wide and placed at (96 - 64) / 2 = 16, so they lie exactly over each other in
// the middle of the tile. They are separate so that each can have its own colour.
El icon() {
  const std::array<quarl::el::GradientStop, 2> stops{{
      {0, quarl::color::oklch(0.4f, 0.035f, 235)},
      {1, quarl::color::oklch(0.22f, 0.03f, 255)},
  }};
  quarl::color::Color touch = quarl::color::oklch(0.86f, 0.16f, 165);
  return El()
      .key("about-icon")
      .size(96, 96)
      .rounded(22)
      .linear_gradient(160, stops)
      .border({1, 1, 1, 0.14f}, 0.5f)
      .box_shadow({{0, 0, 0, 0.3f}, {0, 6, 40, 0}, false})
      .child(quarl::el::icon(glyphs::FRAME, 64).color({1, 1, 1, 0.92f}).absolute(16, 16))
      .child(quarl::el::icon(glyphs::TOUCH, 64).color(touch).absolute(16, 16));
}

}  // namespace

// The hub's fields are read only while it is connected. With a connected hub of pid 412 the text
// ends in "(pid 412)"; otherwise it ends in "hub not running". The Copy Version button puts this
// same line on the clipboard.
std::string version_text(const watch::HubStatus& hub) {
  std::string out = std::string("Oculet ").append(oculet_mcp::hub::kVersion).append(" · ");
  if (!hub.connected) return out.append("hub not running");
  return out.append(hub.hub).append(" (pid ").append(std::to_string(hub.pid)).append(")");
}

El about(const Settings& state, const Theme& theme) {
  const Palette& p = theme.palette;
  // An empty auto_updates means there is no update check to offer. The button is then left out and
  // Open Hub Log takes over its `true` flag, so exactly one button in the row carries it.
  const bool updates = state.auto_updates.has_value();
  El buttons = El().gap(8);
  if (updates) {
    buttons = std::move(buttons).child(
        button(p, "Check for Updates…", true).on_press_tx([](Settings&, Tx&) {
          updater::check_now();
        }));
  }
  buttons = std::move(buttons)
                .child(button(p, "Open Hub Log…", !updates).on_press_tx([](Settings& s, Tx&) {
                  // Only a failure is reported, through the message that note() draws below the
                  // buttons; success leaves an earlier message in place.
                  if (auto opened = setup::open_hub_log(); !opened)
                    s.message = Message{std::move(opened.error()), true};
                }))
                .child(button(p, "Copy Version", false).on_press_tx([](Settings& s, Tx& tx) {
                  // Built at the press from the state passed in, so it gives the hub as it is then
                  // and not as it was when the button was drawn.
                  const std::string text = version_text(s.hub);
                  if (auto copied = put_on_clipboard(tx, text); !copied) {
                    s.message = Message{std::move(copied.error()), true};
                    return;
                  }
                  // There is a single copied record, so this also ends the "Copied" mark of a
                  // snippet in another tab. A failed copy returns before this and leaves the
                  // record alone.
                  s.copied = Copied{"version", s.machine.env.now()};
                  tx.wake_after(kCopiedWake);
                }));
  El name = quarl::el::text("Oculet").font(font(22, 800)).color(p.secondary);
  // The role is set on the named element while it is still ours; further down it is moved into the
  // tree.
  name.set_role("heading");
  return style::centred(column())
      .w_full()
      .pt(24)
      .pb(24)
      .gap(18)
      .child(icon())
      .child(style::centred(column())
                 .gap(10)
                 .child(std::move(name))
                 .child(quarl::el::text(std::string("Version ").append(oculet_mcp::hub::kVersion))
                            .font(style::tnum(font(12, 450)))
                            .color(p.tertiary)))
      .child(
          quarl::el::text("Lets coding agents see and use the apps you build, from inside the app.")
              .font(font(13, 450))
              .align(quarl::text::Align::Center)
              .color(p.tertiary))
      .child(std::move(buttons))
      .children(note(theme, state))
      .child(quarl::el::text("© 2026 The Oculet authors").font(font(11, 450)).color(p.quaternary));
}

}  // namespace oculet_mcp_gui::settings
