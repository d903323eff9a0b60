// The user's screenshot policy: per platform and per app, whether screenshots come from the
// device's screen or from the app's own drawing. The menu-bar app writes screenshots.json; this
// side only reads it, afresh for every screenshot so that a changed setting applies at once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace oculet_mcp::policy {

enum class Rule {
  screen,  // the device's screen only
  app,     // the app's own drawing only
};

// "screen" or "app".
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

  friend bool operator==(const Screenshots&, const Screenshots&) = default;
};

// $HOME/Library/Application Support/oculet-mcp/screenshots.json; none without HOME.
std::optional<std::string> path();

// "ios", "android-device" …, or none for platforms without a key (macOS, Quarl, unknown names).
std::optional<std::string_view> platform_key(std::string_view platform, bool simulator);

}  // namespace oculet_mcp::policy
