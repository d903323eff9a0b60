/*
 * Turns screenshots.json into lookup maps, answers which screenshot rule applies to a target, and
 * writes edited rules back. Reading runs from load() through read_file and the JSON parser to
 * from_value, which keeps the entries it understands and skips the others. A lookup takes the key
 * that platform_key gives for a target and passes it to rule_for with the app id. Edits change
 * only the maps in memory; nothing reaches the disk until save() writes what to_value() builds.
 * Rule::default_ stands for "no entry" throughout: the setters erase on it and the writer leaves
 * it out.
 */
#include "policy.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "common/io.h"
#include "common/text.h"

namespace oculet_mcp::policy {

namespace json = oculet::json;

namespace {

struct Platform {
  std::string_view key;
  std::string_view display;
};

// Display names are singular because rule_for adds an "s" when it builds a reason.
constexpr std::array<Platform, 6> kPlatforms{{
    {"ios", "iOS Simulator"},
    {"tvos", "tvOS Simulator"},
    {"watchos", "watchOS Simulator"},
    {"visionos", "visionOS Simulator"},
    {"android-emulator", "Android emulator"},
    {"android-device", "Android device"},
}};

std::optional<Rule> rule_of(const json::Value& v) {
  const std::string* s = v.as_string();
  if (!s) return std::nullopt;
  if (*s == "screen") return Rule::screen;
  if (*s == "app") return Rule::app;
  return std::nullopt;
}

// Gives an empty map when the value is not an object, so a malformed section costs only its own
// rules.
std::map<std::string, Rule, std::less<>> rules_of(const json::Value& v) {
  std::map<std::string, Rule, std::less<>> out;
  if (const json::Object* members = v.as_object()) {
    for (const auto& [key, value] : *members) {
      if (auto rule = rule_of(value)) out.emplace(key, *rule);
    }
  }
  return out;
}

// An empty file gives an empty string, while a failed open or read gives nullopt; bytes read
// before a failure are thrown away.
std::optional<std::string> read_file(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    // A signal can interrupt the read before any data arrives; that is no error, so it tries
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return out;
}

}  // namespace

std::string_view text(Rule rule) {
  switch (rule) {
    case Rule::screen:
      return "screen";
    case Rule::app:
      return "app";
    case Rule::default_:
      // Leaves the switch so that the final return also covers a value outside the enum.
      break;
  }
  return "default";
}

std::optional<std::string> path() {
  const char* home = std::getenv("HOME");
  // An empty HOME names no folder; reading relative to the working directory instead would
  // make the policy depend on where the hub was started.
  if (!home || !*home) return std::nullopt;
  std::string out = home;
  if (!out.ends_with('/')) out += '/';
  out += "Library/Application Support/oculet-mcp/screenshots.json";
  return out;
}

Screenshots Screenshots::load() {
  auto file = path();
  if (!file) return {};
  auto bytes = read_file(*file);
  if (!bytes || !oculet::text::valid_utf8(*bytes)) return {};
  auto value = json::parse(*bytes);
  if (!value) return {};
  return from_value(*value);
}

Screenshots Screenshots::from_value(const json::Value& value) {
  Screenshots policy;
  if (!value.is_object()) return policy;
  policy.platforms = rules_of(value["platforms"]);
  policy.apps = rules_of(value["apps"]);
  if (const json::Object* names = value["names"].as_object()) {
    for (const auto& [id, name] : *names) {
      if (const std::string* s = name.as_string()) policy.names.emplace(id, *s);
    }
  }
  return policy;
}

// With app "com.example.app" stored as screen, the result is {screen, "for com.example.app"}
// whatever the platform says. Without that entry, key "ios" gives the reason "for iOS Simulators"
// and the platform's rule, if one is stored.
Choice Screenshots::rule_for(std::optional<std::string_view> app_id,
                             std::optional<std::string_view> platform_key) const {
  if (app_id) {
    if (auto it = apps.find(*app_id); it != apps.end()) {
      return {it->second, fmt::format("for {}", *app_id)};
    }
  }
  if (!platform_key) return {};
  // A key missing from the table is shown as it stands.
  std::string_view display = *platform_key;
  for (const Platform& p : kPlatforms) {
    if (p.key == *platform_key) display = p.display;
  }
  Choice choice{std::nullopt, fmt::format("for {}s", display)};
  if (auto it = platforms.find(*platform_key); it != platforms.end()) choice.rule = it->second;
  return choice;
}

// Android has a key for both emulators and devices, the Apple platforms for simulators only.
// iPadOS and CarPlay share the iOS key, so one rule covers all three.
std::optional<std::string_view> platform_key(std::string_view platform, bool simulator) {
  if (platform == "android") return simulator ? "android-emulator" : "android-device";
  if (!simulator) return std::nullopt;
  if (platform == "ios" || platform == "ipados" || platform == "carplay") return "ios";
  for (std::string_view apple : {"tvos", "watchos", "visionos"}) {
    // Returns the literal, not the argument, so the view stays valid after the caller's string is
    // gone.
    if (platform == apple) return apple;
  }
  return std::nullopt;
}

namespace {

// The maps' std::less<> lets find() take a string_view without building a std::string.
template <typename Map>
Rule rule_in(const Map& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? Rule::default_ : it->second;
}

template <typename Map>
void set_rule(Map& map, std::string_view key, Rule rule) {
  if (rule == Rule::default_) {
    if (auto it = map.find(key); it != map.end()) map.erase(it);
  } else {
    map.insert_or_assign(std::string(key), rule);
  }
}

json::Value rules_value(const std::map<std::string, Rule, std::less<>>& rules) {
  json::Object out;
  for (const auto& [key, rule] : rules) {
    if (rule != Rule::default_) out.emplace(key, json::Value(text(rule)));
  }
  return out;
}

}  // namespace

Rule Screenshots::platform(std::string_view key) const { return rule_in(platforms, key); }

Rule Screenshots::app(std::string_view app_id) const { return rule_in(apps, app_id); }

void Screenshots::set_platform(std::string_view key, Rule rule) { set_rule(platforms, key, rule); }

void Screenshots::set_app(std::string_view app_id, std::string_view name, Rule rule) {
  set_rule(apps, app_id, rule);
  if (rule == Rule::default_) {
    if (auto it = names.find(app_id); it != names.end()) names.erase(it);
  } else {
    names.insert_or_assign(std::string(app_id), std::string(name));
  }
}

json::Value Screenshots::to_value() const {
  json::Object shown;
  for (const auto& [id, name] : names) {
    // from_value accepts names without checking for a matching rule, so such leftovers are dropped
    // here.
    if (app(id) != Rule::default_) shown.emplace(id, json::Value(name));
  }
  return json::Object{{"apps", rules_value(apps)},
                      {"names", json::Value(std::move(shown))},
                      {"platforms", rules_value(platforms)}};
}

std::expected<void, std::string> Screenshots::save() const {
  auto file = path();
  if (!file) return std::unexpected("HOME isn't set");
  std::filesystem::path target(*file);
  std::filesystem::path folder = target.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(fmt::format("can't create {}: {}", oculet::text::lossy(folder.native()),
                                       oculet::text::os_error(ec.value())));
  }
  struct stat st;
  // An existing file keeps its permission bits, since the replacement is a new file: st_mode
  // 0100600 masked with 07777 gives 0600. When stat fails, as for a first save, 0644 applies.
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (auto wrote = oculet::io::replace_file(target, json::pretty(to_value()) + "\n", mode);
      !wrote) {
    return std::unexpected(fmt::format("can't save {}: {}", oculet::text::lossy(*file),
                                       oculet::text::os_error(wrote.error())));
  }
  return {};
}

}  // namespace oculet_mcp::policy
