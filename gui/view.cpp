// The panel's view, for both forms: the header, the hub-off card or the connected apps, the
// set-up checklist, the toast while it lasts, and the footer.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "actions.h"
#include "app_row.h"
#include "checklist.h"
#include "el/tx.h"
#include "el/visual.h"
#include "footer.h"
#include "glyphs/glyphs.h"
#include "looks.h"
#include "panel.h"
#include "setup/server.h"
#include "widgets.h"

namespace oculet_mcp_gui {

namespace {

using looks::centred;
using looks::column;
using looks::font;
using looks::middle;
using looks::with_alpha;
using quarl::color::Color;
using quarl::el::El;

// What a press on the snippet copies: more than the chip shows, with the import and the DEBUG
// guard around the call.
constexpr std::string_view kSnippet = "import Oculet\n\n#if DEBUG\nOculet.start()\n#endif\n";

// The light colour comes first, so pick(false, a, b) gives a.
Color pick(bool dark, Color light, Color dim) { return dark ? dim : light; }

// Text that is no colour gives opaque black, so the caller has a colour to paint with in either
// case.
Color hex(std::string_view text) { return quarl::color::hex(text).value_or(Color{0, 0, 0, 1}); }

// The connected test comes first because a hub that is off also has 0 sessions and would otherwise
// read as waiting. One session has its own wording: 1 gives "1 agent connected", 3 gives "3 agents
// connected".
std::string status_line(const watch::HubStatus& s) {
  if (!s.connected) return "Hub is off";
  if (s.sessions == 0) return "Waiting for an agent";
  if (s.sessions == 1) return "1 agent connected";
  return fmt::format("{} agents connected", s.sessions);
}

El header(const Palette& p, const Panel& panel) {
  const bool on = panel.status.connected;
  // One colour drives the pill's dot, its word and, at 14% when on or 10% when off, its
  // background.
  const Color pill = on ? p.green : p.tertiary;
  const std::array<quarl::el::GradientStop, 2> stops{{
      {0, quarl::color::oklch(0.40f, 0.035f, 235)},
      {1, quarl::color::oklch(0.22f, 0.03f, 255)},
  }};
  // Held in a variable because set_role is called on the element in place and not as part of the
  // chain.
  El name = quarl::el::text("Oculet").font(font(15, 680)).color(p.secondary);
  name.set_role("heading");
  // The badge lays two 24-unit glyphs over each other, both at 6, 6, since (36 - 24) / 2 = 6
  // centres them. The text column grows and shrinks between badge and pill, so a long status line
  // is cut short and does not push the pill out.
  return middle(El())
      .w_full()
      .gap(11)
      .child(El().size(36, 36)
                 .rounded(9.5f)
                 .linear_gradient(160, stops)
                 .border({1, 1, 1, 0.14f}, 0.5f)
                 .box_shadow({{0, 0, 0, 0.22f}, {0, 1, 6, 0}, false})
                 .child(quarl::el::icon(glyphs::FRAME, 24).color({1, 1, 1, 0.92f}).absolute(6, 6))
                 .child(quarl::el::icon(glyphs::TOUCH, 24)
                            .color(quarl::color::oklch(0.86f, 0.16f, 165))
                            .absolute(6, 6)))
      .child(column()
                 .grow(1)
                 .shrink()
                 .gap(1)
                 .child(std::move(name))
                 .child(quarl::el::text(status_line(panel.status))
                            .font(font(12, 450))
                            .color(p.tertiary)
                            .truncate()))
      .child(middle(El())
                 .key("pill")
                 .h(22)
                 .px(9)
                 .gap(4)
                 .rounded(11)
                 .label(on ? "Hub running" : "Hub stopped")
                 .fill(with_alpha(pill, on ? 0.14f : 0.10f))
                 .child(live_dot(pill, on))
                 .child(quarl::el::text(on ? "Live" : "Off").font(font(11.5f, 650)).color(pill)));
}

// The card shown in place of the app list while the hub is off. Its right side is one of three
// things, tried in order: a spinner while the start runs, a note when there is no server, else the
// button.
El hub_off(const Palette& p, const Panel& panel) {
  El action;
  if (panel.busy == step::kStartHub) {
    // Tested first, so the button is gone while its own step is busy and cannot be pressed a
    // second time.
    action = spinner(p, 18);
  } else if (!panel.server) {
    action = quarl::el::text("oculet-mcp isn't installed").font(font(12, 500)).color(p.red);
  } else {
    // The handler captures nothing and gets the panel as an argument when the press comes. It
    // passes the same step that the first branch compares with panel.busy.
    action =
        centred(El())
            .key("start")
            .h(28)
            .px(14)
            .gap(6)
            .rounded(14)
            .fill(p.accent)
            .hover({1, 1, 1, 0.14f})
            .press({0, 0, 0, 0.10f})
            .press_scale(0.97f)
            .label("Start Hub")
            .on_press([](Panel& s) { act(s, step::kStartHub, [] { return setup::start_hub(); }); })
            .child(quarl::el::icon(glyphs::PLAY, 12).color({1, 1, 1, 1}))
            .child(quarl::el::text("Start Hub").font(font(12.5f, 620)).color({1, 1, 1, 1}));
  }
  return middle(El())
      .key("hub-off")
      .w_full()
      .padding(14)
      .gap(12)
      .rounded(12)
      .fill(p.card)
      .border(p.separator, 0.5f)
      .transition(looks::appear(0.98f))
      .child(column()
                 .grow(1)
                 .shrink()
                 .gap(2)
                 // Wraps beside a wide action rather than running under it.
                 .child(quarl::el::text("Apps connect through the hub")
                            .w_full()
                            .wrap()
                            .font(font(13, 600))
                            .color(p.secondary))
                 .child(quarl::el::text("Agents start it on demand.")
                            .w_full()
                            .wrap()
                            .font(font(11.5f, 450, 14.5f))
                            .color(p.tertiary)))
      .child(std::move(action));
}

El empty_apps(const Palette& p) {
  // Borrows p, so it must not be kept beyond this function.
  const auto device = [&p](const quarl::text::icon::IconSource& glyph) {
    return centred(El())
        .size(30, 30)
        .rounded(8)
        .fill(with_alpha(p.text, 0.05f))
        .border(p.separator, 0.5f)
        .child(quarl::el::icon(glyph, 18).color(p.quaternary));
  };
  El snippet =
      looks::pressable(middle(El()), p.text, 0.04f, 0.08f)
          .key("snippet")
          .mt(4)
          .h(26)
          .px(10)
          .gap(8)
          .rounded(7)
          .fill(with_alpha(p.text, 0.06f))
          .label("Copy Oculet.start()")
          .help("Copy the Swift to start the harness")
          .on_press_tx([](Panel& s, quarl::el::tx::Tx& tx) {
            // copy takes the transaction as well as the panel, hence on_press_tx here where the
            // start button uses on_press.
            copy(s, tx, kSnippet, "Copied the Swift to paste at launch");
          })
          .child(quarl::el::text("Oculet.start()").font(looks::mono(12, 500)).color(p.secondary))
          .child(quarl::el::icon(glyphs::COPY, 13).color(p.tertiary));
  return centred(column())
      .key("empty")
      .w_full()
      .padding(18)
      .gap(8)
      .rounded(12)
      .fill(p.card)
      .border(p.separator, 0.5f)
      .child(El().gap(6)
                 .pb(4)
                 .child(device(glyphs::LAPTOP))
                 .child(device(glyphs::PHONE))
                 .child(device(glyphs::WATCH)))
      .child(quarl::el::text("No apps connected").font(font(13, 600)).color(p.secondary))
      .child(quarl::el::text(
                 "Run a Debug build of your app that calls Oculet.start(). It finds the hub on "
                 "its own.")
                 .w_full()
                 .wrap()
                 .align(quarl::text::Align::Center)
                 .font(font(12, 450, 16))
                 .color(p.tertiary))
      .child(std::move(snippet));
}

// Without apps the count stays an empty element that section still receives, and the body is the
// hint card. With three apps the chip reads 3 and the body holds three rows.
El apps(const Palette& p, const Panel& panel) {
  const std::vector<watch::AppRow>& list = panel.status.apps;
  El trailing;
  El body;
  if (list.empty()) {
    body = empty_apps(p);
  } else {
    trailing =
        centred(El())
            .h(18)
            .px(7)
            .rounded(9)
            .fill(with_alpha(p.text, 0.07f))
            .child(
                quarl::el::text(std::to_string(list.size())).font(font(11, 650)).color(p.tertiary));
    std::vector<El> rows;
    rows.reserve(list.size());
    for (const watch::AppRow& row : list) rows.push_back(app_row(p, panel, row));
    // The hairlines between rows start after a blank of 53.
    body = group(p, std::move(rows), 53);
  }
  return column()
      .key("apps")
      .w_full()
      .gap(7)
      .child(section(p, "Connected Apps", std::move(trailing)))
      .child(std::move(body));
}

// The id is part of the key, so toast 8 is a different element from toast 7 and not the old one
// with other text.
El toast_row(const Palette& p, const Toast& t) {
  const Color colour = t.error ? p.red : p.green;
  El row =
      middle(El())
          .key("toast-" + std::to_string(t.id))
          .w_full()
          .px(12)
          .py(8)
          .gap(8)
          .rounded(10)
          .fill(with_alpha(colour, p.dark ? 0.16f : 0.11f))
          .transition(looks::appear(0.96f, 2))
          .child(centred(El()).size(18, 18).rounded(9).fill(colour).child(
              quarl::el::icon(t.error ? glyphs::ALERT : glyphs::CHECK, 13).color({1, 1, 1, 1})))
          .child(quarl::el::text(t.text)
                     .grow(1)
                     .shrink()
                     .wrap()
                     .font(font(12, 520, 15))
                     .color(p.secondary));
  row.set_role("status");
  return row;
}

}  // namespace

// Builds the tree from the panel's state without changing the panel; the handlers in it receive
// the panel later as an argument. Both forms share content, hairline and footer and differ in what
// surrounds them.
El view(const Panel& panel, const quarl::runtime::ViewContext& cx) {
  const bool dark = cx.dark;
  Palette p = palette(dark);
  // Must come before the parts are built, since they read card and separator from p. The window
  // form replaces both colours in this local copy; the other form keeps the palette's own.
  if (panel.window) {
    p.card = pick(dark, hex("#ffffff"), hex("#2b2b2b"));
    p.separator = pick(dark, hex("#e3e3e3"), hex("#363636"));
  }
  El content = column().w_full().px(14).pt(14).pb(12).gap(14).child(header(p, panel));
  content = std::move(content).child(panel.status.connected ? apps(p, panel) : hub_off(p, panel));
  content = std::move(content).child(setup_list(p, panel));
  // An expired toast may still be stored, so the time decides: at exactly until it is no longer
  // drawn.
  if (panel.toast && panel.now() < panel.toast->until)
    content = std::move(content).child(toast_row(p, *panel.toast));
  El hairline = El().w_full().h(0.5f).fill(p.separator);

  // The key handler sits on the root, so both forms share it.
  El root = column()
                .key("root")
                .w_full()
                .fill(pick(dark, hex("#f6f6f6"), hex("#1e1e1e")))
                .on_key([](Panel& s, const quarl::edit::keys::KeyEvent& key,
                           quarl::el::tx::Tx& tx) { return keys(s, key, tx); });
  // Each form moves root, content and hairline into its tree; returning here keeps the code below
  // from using them again.
  if (panel.window) {
    return std::move(root)
        .child(El().key("titlebar").w_full().h(28))
        .child(std::move(content))
        .child(std::move(hairline))
        .child(footer(p, panel));
  }
  // The inner column clips at the same radius of 18 as the root, so header and footer stay inside
  // the rounded corners. Its half-transparent fill lies over the root's own.
  return std::move(root).rounded(18).child(
      column()
          .w_full()
          .rounded(18)
          .clip_rounded(18)
          .fill(pick(dark, with_alpha(hex("#f7f7f9"), 0.5f), with_alpha(hex("#1c1c1e"), 0.55f)))
          .border(with_alpha(p.text, dark ? 0.14f : 0.10f), 0.5f)
          .child(std::move(content))
          .child(std::move(hairline))
          .child(footer(p, panel)));
}

}  // namespace oculet_mcp_gui
