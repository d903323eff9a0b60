// The Screenshots tab: per platform and per app, which picture agents get; every choice is
// written to the policy file at once. Also the Apps tab's rows of connected apps.
#include <array>
#include <map>
#include <string>
#include <utility>

#include "app_row.h"
#include "settings/form.h"
#include "settings/style.h"
#include "settings/tabs.h"
#include "settings/view.h"
#include "widgets.h"

namespace oculet_mcp_gui::settings {

namespace {

using oculet_mcp::policy::Rule;
using quarl::el::El;
using quarl::el::tx::Tx;
using style::column;
using style::font;

// One row of the Platforms section: the key the policy stores its rule under, and the text the
// user sees.
struct PlatformEntry {
  std::string_view key;
  std::string_view label;
};

// A row is known by its index here, in `PlatformChoice` and in `set_platform_rule`, so index 4
// means "android-emulator" in both. macOS has no row; its apps get their rules one by one.
constexpr std::array<PlatformEntry, 6> kPlatforms{{
    {"ios", "iOS Simulator"},
    {"tvos", "tvOS Simulator"},
    {"watchos", "watchOS Simulator"},
    {"visionos", "visionOS Simulator"},
    {"android-emulator", "Android emulator"},
    {"android-device", "Android device"},
}};

// The three arrays run in parallel: a rule and its labels share an index. `rule_label` also casts
// the enum value to that index, so the order must match the values of `Rule` as well.
constexpr std::array<Rule, 3> kRules{Rule::default_, Rule::app, Rule::screen};
constexpr std::array<std::string_view, 3> kPlatformLabels{"Default", "App drawing", "Device"};
// The first label differs from the platforms' because an app without a rule of its own follows its
// platform's.
constexpr std::array<std::string_view, 3> kAppLabels{"Platform", "App drawing", "Device"};

std::string_view rule_label(Rule rule) {
  return kPlatformLabels.at(static_cast<std::size_t>(rule));
}

// What an app row's segment carries: the app it was drawn for, not its place in the list, so
// that a list changed before the press can't hand the rule to another app.
struct AppChoice {
  // The id decides which app gets the rule; the name travels along so that it can be stored with
  // it.
  std::string id;
  std::string name;
  Rule rule = Rule::default_;
  friend bool operator==(const AppChoice&, const AppChoice&) = default;
};

using PlatformChoice = std::pair<std::size_t, Rule>;

// Called after the rule has been changed in memory. A failed save doesn't undo that change: the
// control keeps the new choice and the error shows. A successful one clears whatever message stood
// there before.
void saved(Settings& state) {
  if (auto done = state.shots.save(); done) {
    state.message.reset();
  } else {
    state.message = Message{std::move(done.error()), true};
  }
}

// Each segment carries the row index with its rule. Pressing "Device" in row 0 hands over {0,
// Rule::screen}, which sets the rule of "ios".
El platform_row(const Theme& theme, const Settings& state, std::size_t i) {
  const PlatformEntry& entry = kPlatforms.at(i);
  std::vector<std::pair<PlatformChoice, std::string_view>> options;
  for (std::size_t r = 0; r < kRules.size(); ++r)
    options.push_back({{i, kRules.at(r)}, kPlatformLabels.at(r)});
  El control = segmented<PlatformChoice>(
      theme, std::string("shot-").append(entry.key), options,
      PlatformChoice{i, state.shots.platform(entry.key)},
      [](Settings& s, const PlatformChoice& c) { set_platform_rule(s, c.first, c.second); });
  return form_row(theme, entry.label, std::nullopt, El().w(300).child(std::move(control)));
}

// None for a key without a row in `kPlatforms`; the caller then leaves the platform out of the
// detail line.
std::optional<std::string_view> platform_label(std::string_view key) {
  for (const PlatformEntry& p : kPlatforms)
    if (p.key == key) return p.label;
  return std::nullopt;
}

El app_rule_row(const Theme& theme, const Settings& state, const ShotApp& app) {
  const Palette& p = theme.palette;
  // The detail starts as the bare id, which is what a disconnected app shows. A connected one adds
  // its platform's current rule, as in "com.example.app · iOS Simulator: App drawing", so the user
  // sees what "Platform" stands for.
  std::string detail = app.id;
  if (app.platform) {
    if (const std::optional<std::string_view> label = platform_label(*app.platform)) {
      detail.append(" · ").append(*label).append(": ").append(
          rule_label(state.shots.platform(*app.platform)));
    }
  }
  std::vector<std::pair<AppChoice, std::string_view>> options;
  for (std::size_t r = 0; r < kRules.size(); ++r)
    options.push_back({{app.id, app.name, kRules.at(r)}, kAppLabels.at(r)});
  const std::string key = "shot-app-" + app.id;
  // The selected value is built from the same id and name as the options, so it differs from them
  // in the rule alone and equals exactly one of them.
  El control = segmented<AppChoice>(
      theme, key, options, AppChoice{app.id, app.name, state.shots.app(app.id)},
      [](Settings& s, const AppChoice& c) { set_app_rule(s, c.id, c.name, c.rule); });
  return style::centred(El(), false)
      .key(key)
      .w_full()
      .px(12)
      .py(9)
      .gap(16)
      .child(
          column()
              .grow(1)
              .shrink()
              .gap(1)
              .child(quarl::el::text(app.name).font(font(13, 450)).color(p.secondary).truncate())
              .child(quarl::el::text(detail).font(font(11.5f, 450)).color(p.tertiary).truncate()))
      .child(El().w(300).child(std::move(control)));
}

}  // namespace

// Merges two sources in a map keyed by id, which removes duplicates and gives the sorted order.
// Saved rules go in first and connected apps second, so live data replaces saved data.
std::vector<ShotApp> shot_apps(const Settings& state) {
  std::map<std::string, ShotApp, std::less<>> by_id;
  for (const auto& [id, rule] : state.shots.apps) {
    const auto name = state.shots.names.find(id);
    // An app with a rule stays listed while disconnected. It goes by its saved name, or by its id
    // when none was saved, and has no platform.
    by_id[id] = ShotApp{id, name != state.shots.names.end() ? name->second : id, std::nullopt};
  }
  for (const watch::AppRow& app : state.hub.apps) {
    const std::optional<std::string_view> key =
        oculet_mcp::policy::platform_key(app.platform, app.simulator);
    // Apps without a platform key or an id can't hold a rule and are skipped. When one id is
    // connected twice, say on two simulators, the later row supplies the name and platform.
    if (key && !app.app_id.empty()) by_id[app.app_id] = ShotApp{app.app_id, app.name, key};
  }
  std::vector<ShotApp> out;
  out.reserve(by_id.size());
  for (auto& [id, app] : by_id) out.push_back(std::move(app));
  return out;
}

void set_platform_rule(Settings& state, std::size_t row, Rule rule) {
  // `at` throws on a row past the end of the table, before anything is changed or saved.
  state.shots.set_platform(kPlatforms.at(row).key, rule);
  saved(state);
}

void set_app_rule(Settings& state, std::string_view id, std::string_view name, Rule rule) {
  // The list is built afresh from the current state, as it may have changed since the row was
  // drawn. An app that had no rule and has disconnected is gone from it, and the press then
  // changes and saves nothing.
  const std::vector<ShotApp> listed = shot_apps(state);
  if (std::ranges::find(listed, id, &ShotApp::id) == listed.end()) return;
  state.shots.set_app(id, name, rule);
  saved(state);
}

El screenshots(const Theme& theme, const Settings& state) {
  std::vector<El> intro;
  intro.push_back(prose(
      theme,
      "Agents get either the device's screen, as the user sees it, or the app's own drawing of "
      "its window. Default lets the agent choose, and uses the screen where it can be captured "
      "(the app's drawing on a physical phone). App drawing or Device makes that the only kind "
      "agents get."));
  std::vector<El> platforms;
  for (std::size_t i = 0; i < kPlatforms.size(); ++i)
    platforms.push_back(platform_row(theme, state, i));
  std::vector<El> apps;
  for (const ShotApp& app : shot_apps(state)) apps.push_back(app_rule_row(theme, state, app));
  // With no rules and no eligible connected apps, a paragraph fills the section in place of the
  // rows.
  if (apps.empty()) {
    apps.push_back(prose(theme,
                         "Connected Simulator and Android apps appear here, to set a rule for one "
                         "app that overrides its platform's."));
  }
  return column()
      .w_full()
      .gap(20)
      .child(section(theme, std::nullopt, std::move(intro), std::nullopt))
      .child(section(theme, "Platforms", std::move(platforms),
                     caption(theme,
                             "macOS apps capture their own window (on macOS 14.4 or later, with "
                             "no Screen Recording permission); choose for each one under Apps. "
                             "Quarl apps always use the app's drawing.")))
      .child(section(theme, "Apps", std::move(apps), std::nullopt))
      .children(note(theme, state));
}

// The row is keyed by the connection's target and not by the app id, since one app id can appear
// in more than one connection. The badge supplies the label, glyph and tint.
El connected_app(const Theme& theme, const watch::AppRow& app) {
  const Palette& p = theme.palette;
  const Platform badge = oculet_mcp_gui::platform(app);
  return style::centred(El(), false)
      .key("app-" + app.target)
      .w_full()
      .px(12)
      .py(8)
      .gap(10)
      .child(tile(*badge.glyph, badge.hue, badge.chroma, 24))
      .child(column()
                 .grow(1)
                 .shrink()
                 .gap(1)
                 .child(quarl::el::text(app.name).font(font(13, 550)).color(p.secondary).truncate())
                 .child(quarl::el::text(badge.label + " · " + app.app_id)
                            .font(font(11.5f, 450))
                            .color(p.tertiary)
                            .truncate()))
      .child(quarl::el::text("pid " + std::to_string(app.pid))
                 .font(style::tnum(font(11.5f, 450)))
                 .color(p.quaternary));
}

}  // namespace oculet_mcp_gui::settings
