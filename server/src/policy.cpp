#include "policy.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/text.h"

namespace oculet_mcp::policy {

namespace json = oculet::json;

namespace {

struct Platform {
  std::string_view key;
  std::string_view display;
};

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

std::map<std::string, Rule, std::less<>> rules_of(const json::Value& v) {
  std::map<std::string, Rule, std::less<>> out;
  if (const json::Object* members = v.as_object()) {
    for (const auto& [key, value] : *members) {
      if (auto rule = rule_of(value)) out.emplace(key, *rule);
    }
  }
  return out;
}

std::optional<std::string> read_file(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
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

std::string_view text(Rule rule) { return rule == Rule::screen ? "screen" : "app"; }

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

Choice Screenshots::rule_for(std::optional<std::string_view> app_id,
                             std::optional<std::string_view> platform_key) const {
  if (app_id) {
    if (auto it = apps.find(*app_id); it != apps.end()) {
      return {it->second, fmt::format("for {}", *app_id)};
    }
  }
  if (!platform_key) return {};
  std::string_view display = *platform_key;
  for (const Platform& p : kPlatforms) {
    if (p.key == *platform_key) display = p.display;
  }
  Choice choice{std::nullopt, fmt::format("for {}s", display)};
  if (auto it = platforms.find(*platform_key); it != platforms.end()) choice.rule = it->second;
  return choice;
}

std::optional<std::string_view> platform_key(std::string_view platform, bool simulator) {
  if (platform == "android") return simulator ? "android-emulator" : "android-device";
  if (!simulator) return std::nullopt;
  if (platform == "ios" || platform == "ipados" || platform == "carplay") return "ios";
  for (std::string_view apple : {"tvos", "watchos", "visionos"}) {
    if (platform == apple) return apple;
  }
  return std::nullopt;
}

}  // namespace oculet_mcp::policy
