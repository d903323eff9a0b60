// The user's screenshot policy: per platform and per app, whether screenshots come from the
// device's screen or from the app's own drawing. The menu-bar app edits and writes
// screenshots.json; the tools read it afresh for every screenshot so that a change applies at once.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace oculet_mcp::policy {

enum class Rule : std::uint8_t {
  default_ = 0,  // no rule: the tools' own default applies; never stored
  app = 1,       // the app's own drawing only
  screen = 2,    // the device's screen only
};

// "screen", "app" or "default".
std::string_view text(Rule rule);

// What applies to one target: no rule means "default", the caller's own choice.
struct Choice {
  std::optional<Rule> rule;
  std::string reason;  // "for iOS Simulators", "for com.example.app", or empty

  friend bool operator==(const Choice&, const Choice&) = default;
};

struct Screenshots {
  std::map<std::string, Rule, std::less<>> platforms;  // platform key to rule
  std::map<std::string, Rule, std::less<>> apps;       // app id to rule
  // App id to display name; only the settings list reads it.
  std::map<std::string, std::string, std::less<>> names;

  // The policy in screenshots.json; empty when there is no HOME, no file or no usable JSON.
  static Screenshots load();
  // Entries of the wrong type or with an unknown rule ("default" among them) are left out.
  static Screenshots from_value(const oculet::json::Value& value);

  // The app's own rule wins; then its platform's, whose reason is given even without a rule.
  Choice rule_for(std::optional<std::string_view> app_id,
                  std::optional<std::string_view> platform_key) const;

  // The stored rule, or Rule::default_.
  Rule platform(std::string_view key) const;
  Rule app(std::string_view app_id) const;
  // Rule::default_ removes the entry (for an app, its name too); any other rule sets it.
  void set_platform(std::string_view key, Rule rule);
  void set_app(std::string_view app_id, std::string_view name, Rule rule);
  // {"apps", "names" (only of apps with a rule), "platforms"}, each an object.
  oculet::json::Value to_value() const;
  // Writes to_value() pretty-printed with a final line feed over screenshots.json (a new file
  // renamed over it, so a reader never meets a part): "HOME isn't set", "can't create {folder}:
  // {error}" or "can't save {path}: {error}".
  std::expected<void, std::string> save() const;

  friend bool operator==(const Screenshots&, const Screenshots&) = default;
};

// $HOME/Library/Application Support/oculet-mcp/screenshots.json; none without HOME.
std::optional<std::string> path();

// "ios", "android-device" …, or none for platforms without a key (macOS, Quarl, unknown names).
std::optional<std::string_view> platform_key(std::string_view platform, bool simulator);

}  // namespace oculet_mcp::policy
