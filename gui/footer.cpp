#include "footer.h"

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "actions.h"
#include "el/tx.h"
#include "glyphs/glyphs.h"
#include "hub.h"
#include "looks.h"
#include "quit.h"
#include "settings/settings.h"
#include "setup/prefs.h"

namespace oculet_mcp_gui {

namespace {

using looks::font;
using looks::middle;
using looks::with_alpha;
using quarl::el::El;

El bar_button(const Palette& p, std::string_view key, std::string_view label) {
  El b = looks::pressable(middle(El()).key(key).h(22).px(7).gap(4).rounded(6), p.text, 0.06f, 0.10f)
             .label(label);
  b.set_role("button");
  return b;
}

El icon_button(const Palette& p, quarl::color::Color colour, std::string_view label,
               const quarl::text::icon::IconSource& glyph) {
  return bar_button(p, std::string("footer-").append(label), label)
      .child(quarl::el::icon(glyph, 13).color(colour))
      .child(quarl::el::text(label).font(font(12, 520)).color(colour));
}

}  // namespace

std::string version_text(const watch::HubStatus& status) {
  if (status.connected && !status.hub.empty())
    return fmt::format("{} \u00b7 pid {}", status.hub, status.pid);
  return fmt::format("oculet-mcp {}", oculet_mcp::hub::kVersion);
}

El footer(const Palette& p, const Panel& panel) {
  return middle(El())
      .w_full()
      .px(12)
      .py(8)
      .gap(2)
      .child(quarl::el::text(version_text(panel.status))
                 .font(looks::tnum(font(11, 450)))
                 .color(p.quaternary)
                 .truncate())
      .child(quarl::el::spacer())
      .child(icon_button(p, p.tertiary, "Settings", glyphs::GEAR)
                 .on_press_tx([](Panel& s, quarl::el::tx::Tx& tx) {
                   if (!s.window) tx.close_window();
                   settings::open(std::nullopt);
                 }))
      .child(icon_button(p, p.tertiary, "Hub Log", glyphs::DOC)
                 .on_press_tx([](Panel& s, quarl::el::tx::Tx& tx) {
                   if (const setup::Outcome opened = setup::open_hub_log(); !opened)
                     toast(s, tx, opened.error(), true);
                   else if (!s.window)
                     tx.close_window();
                 }))
      .child(bar_button(p, "footer-quit", "Quit Oculet")
                 .help("Quit Oculet. The hub and your apps keep running.")
                 // The hub and the apps are processes of their own and keep running.
                 .on_press([](Panel&) { exit_now(0); })
                 .child(quarl::el::text("Quit").font(font(12, 520)).color(p.tertiary)));
}

}  // namespace oculet_mcp_gui
