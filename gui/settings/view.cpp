/*
 * Builds the Settings window from the state: view() picks the theme, then stacks the title band, a
 * hairline, the page for state.tab and a spacer, with the key handler on the root. A press on a
 * tab writes state.tab, which then decides the title, the highlighted tab and the page's key. The
 * segment functions only draw the segmented control; the segmented() template in the header gives
 * its segments their press handlers.
 */
#include "settings/view.h"

#include <array>
#include <string>
#include <utility>

#include "glyphs/glyphs.h"
#include "quarl_motion/transition.h"
#include "settings/form.h"
#include "settings/style.h"
#include "settings/tabs.h"

namespace oculet_mcp_gui::settings {

namespace {

using quarl::el::El;
using style::centred;
using style::column;
using style::font;
using style::ink;
using style::with_role;

// tab_item() indexes this by the numeric value of Tab, so the order must follow the enum's. A
// sixth tab without a glyph here would make at() throw std::out_of_range.
const std::array<const quarl::text::icon::IconSource*, 5> kGlyphs{
    &glyphs::GEAR, &glyphs::GLINTS, &glyphs::APPS, &glyphs::CAMERA, &glyphs::INFO};

// The page fades in and out as the tab changes, since its key changes with it.
quarl_motion::transition::Transition fade() {
  quarl_motion::transition::Transition t;
  t.enter_spring = {0.3f, 0.24f};
  t.exit_spring = {0.3f, 0.24f};
  t.enter.opacity = 0;
  t.exit.opacity = 0;
  return t;
}

El tab_item(const Theme& theme, Tab tab, bool selected) {
  const Palette& p = theme.palette;
  const std::string_view name = label(tab);
  El item = with_role(centred(column()), "tab")
                .key(std::string("tab-").append(name))
                .size(74, 50)
                .gap(3)
                .rounded(8)
                .selected(selected)
                // The window's keys reach the root's handler only from a focused element inside.
                .focusable(true)
                .label(name)
                .hover(ink(p, 0.04f))
                .press(ink(p, 0.08f));
  // An unselected tab has no fill at rest, only the hover and press tints. The setters are chained
  // on an rvalue, so the result has to be assigned back.
  if (selected) item = std::move(item).fill(ink(p, p.dark ? 0.10f : 0.07f));
  return std::move(item)
      .child(quarl::el::icon(*kGlyphs.at(static_cast<std::size_t>(tab)), 22)
                 .color(selected ? p.accent : p.tertiary))
      .child(quarl::el::text(name)
                 .font(font(11, selected ? 600 : 500))
                 .color(selected ? p.secondary : p.tertiary))
      .on_press_tx([tab](Settings& s, quarl::el::tx::Tx&) {
        // This also runs for a press on the tab already shown: the page stays, but the message is
        // still cleared.
        s.tab = tab;
        s.message.reset();
      });
}

}  // namespace

El toolbar(const Theme& theme, const Settings& state) {
  El strip = with_role(El(), "tablist").gap(2);
  for (Tab tab : kTabs) strip = std::move(strip).child(tab_item(theme, tab, tab == state.tab));
  return strip;
}

bool keys(Settings&, const quarl::edit::keys::KeyEvent& key, quarl::el::tx::Tx& tx) {
  // The text is compared exactly, so Command with an upper-case "W" returns false and doesn't
  // close the window.
  if (!key.cmd || key.key.text.view() != "w") return false;
  tx.close_window();
  return true;
}

El page(const Theme& theme, Settings& state) {
  switch (state.tab) {
    case Tab::general:
      return general(state, theme);
    case Tab::ai_tools:
      return ai_tools(state, theme);
    case Tab::apps:
      return apps(state, theme);
    case Tab::screenshots:
      return screenshots(theme, state);
    case Tab::about:
      return about(state, theme);
  }
  // Reached only when state.tab matches none of the cases, such as an integer cast to Tab; the
  // general page then stands in.
  return general(state, theme);
}

El view(Settings& state, const quarl::runtime::ViewContext& cx) {
  const Theme t = theme(cx.dark);
  const std::string_view name = label(state.tab);
  El title =
      with_role(quarl::el::text(name), "heading").font(font(13, 650)).color(t.palette.secondary);
  El band = centred(column())
                .w_full()
                .h(84)
                .fill(t.bar)
                .gap(2)
                .child(std::move(title))
                .child(toolbar(t, state));
  // A change within one tab leaves this key as it was, so new state on the same page doesn't set
  // off the fade. Labels have to differ between tabs for the key to change.
  El shown = column()
                 .key(std::string("page-").append(name))
                 .w_full()
                 .px(20)
                 .pt(18)
                 .pb(22)
                 .transition(fade())
                 .child(page(t, state));
  return column()
      .key("root")
      .w_full()
      .fill(t.window)
      .on_key([](Settings& s, const quarl::edit::keys::KeyEvent& key, quarl::el::tx::Tx& tx) {
        return keys(s, key, tx);
      })
      .child(std::move(band))
      .child(El().w_full().h(0.5f).fill(t.palette.separator))
      .child(std::move(shown))
      .child(quarl::el::spacer());
}

namespace segment {

El track(const Theme& theme, std::string_view key) {
  return with_role(El(), "tablist")
      .key(std::string("seg-").append(key))
      .w_full()
      .h(26)
      .padding(2)
      .gap(2)
      .rounded(7)
      .fill(theme.track);
}

El item(const Theme& theme, std::string_view key, std::string_view label, bool selected) {
  const Palette& p = theme.palette;
  El seg = with_role(centred(El()), "tab")
               .key(std::string("seg-").append(key).append("-").append(label))
               .grow(1)
               .h_full()
               .rounded(5.5f)
               .selected(selected)
               .label(label);
  if (selected) {
    // White over the track: opaque in the light theme, 16% in the dark one, where the track's grey
    // shows through. The hover tint is left to the unselected segments.
    seg = std::move(seg)
              .fill({1, 1, 1, p.dark ? 0.16f : 1.0f})
              .box_shadow({{0, 0, 0, 0.18f}, {0, 0.5f, 3, 0}, false});
  } else {
    seg = std::move(seg).hover(ink(p, 0.04f));
  }
  return std::move(seg).child(quarl::el::text(label)
                                  .font(font(12, selected ? 600 : 500))
                                  .color(selected ? p.secondary : p.tertiary));
}

}  // namespace segment

}  // namespace oculet_mcp_gui::settings
