// The Apps tab: how to add the harness to an app, by the kind of project, and the apps connected
// now.
#include <array>
#include <utility>

#include "settings/form.h"
#include "settings/style.h"
#include "settings/tabs.h"
#include "settings/view.h"

namespace oculet_mcp_gui::settings {

namespace {

using quarl::el::El;
using style::column;
using style::font;

constexpr std::array<std::pair<Kind, std::string_view>, 3> kKinds{{
    {Kind::xcode, "Swift"},
    {Kind::expo, "Expo"},
    {Kind::no_code, "Without Code"},
}};

// Indexed by the numeric value of Kind, so the entries must keep the order of the enumerators. A
// missing entry makes at() throw while the tab is drawn.
constexpr std::array<std::string_view, 3> kKindHints{
    "Add the Oculet package to your project (File › Add Package Dependencies…, then Add Local… "
    "for a checkout) and link the Oculet library to your app target. Then start it at launch:",
    "Install the config plugin and add it to app.json. Prebuild links the harness into Debug "
    "builds through Swift Package Manager.",
    "An agent can attach to a Debug build that's already running, or launch one, and load the "
    "harness into it with lldb. Ask it to use the attach or launch tool.",
};

// harness_snippet() returns views of these literals, which stay valid for the whole run, so
// callers need not copy them.
constexpr std::string_view kSwift = "import Oculet\n\n#if DEBUG\nOculet.start()\n#endif";
constexpr std::string_view kExpo =
    "npm install --save-dev oculet-mcp\n\n// app.json\n"
    "{ \"expo\": { \"plugins\": [\"oculet-mcp\"] } }";

// The picker stores the kind in the settings, and the hint and the snippet are both chosen from it
// on the next draw, so they can't disagree.
El add_harness(const Settings& state, const Theme& theme) {
  std::vector<El> rows;
  rows.push_back(column()
                     .w_full()
                     .px(12)
                     .pt(10)
                     .gap(10)
                     .child(segmented<Kind>(theme, "kind", kKinds, state.kind,
                                            [](Settings& s, Kind k) { s.kind = k; }))
                     .child(quarl::el::text(kKindHints.at(static_cast<std::size_t>(state.kind)))
                                .w_full()
                                .wrap()
                                .font(font(13, 450, 18))
                                .pb(10)
                                .color(theme.palette.secondary)));
  // A kind with no code gets no second row, so the card is the picker and its hint alone, with no
  // separator line.
  if (const std::optional<std::string_view> code_text = harness_snippet(state.kind))
    rows.push_back(code(theme, state, "kind", *code_text));
  return section(theme, "Add the harness", std::move(rows), std::nullopt);
}

El connected_now(const Settings& state, const Theme& theme) {
  std::vector<El> rows;
  for (const watch::AppRow& app : state.hub.apps) rows.push_back(connected_app(theme, app));
  // Looked at only after the apps have been added, so hub.connected matters just for an empty
  // list: a connected hub with no apps says "None yet", and a missing hub says that it isn't
  // running. Apps still in the list are shown either way.
  if (rows.empty()) {
    rows.push_back(prose(theme, state.hub.connected
                                    ? "None yet. Run a Debug build that includes the harness and "
                                      "it appears here."
                                    : "The hub isn't running. It starts when an agent needs it."));
  }
  return section(theme, "Connected now", std::move(rows), std::nullopt);
}

}  // namespace

// None is an answer here and not an error: it says that this kind has nothing to paste. The caller
// tests for it before it adds the code row.
std::optional<std::string_view> harness_snippet(Kind kind) {
  switch (kind) {
    case Kind::xcode:
      return kSwift;
    case Kind::expo:
      return kExpo;
    case Kind::no_code:
      return std::nullopt;
  }
  // For a value outside the enumerators; it is treated like a kind without code.
  return std::nullopt;
}

El apps(const Settings& state, const Theme& theme) {
  return column()
      .w_full()
      .gap(20)
      .child(add_harness(state, theme))
      .child(connected_now(state, theme));
}

}  // namespace oculet_mcp_gui::settings
