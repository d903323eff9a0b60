#include "core/params.h"

#include <array>
#include <cmath>
#include <utility>

#include "common/text.h"

namespace Oculet {

namespace Params {

std::optional<std::string> string(const JSONObject& params, std::string_view key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  if (const std::string* s = it->second.as_string()) return *s;
  return std::nullopt;
}

std::expected<std::string, HarnessError> required(const JSONObject& params, std::string_view key) {
  auto value = string(params, key);
  if (!value || value->empty()) {
    return std::unexpected(HarnessError::invalid("missing \"" + std::string(key) + "\""));
  }
  return std::move(*value);
}

std::optional<double> number(const JSONObject& params, std::string_view key) {
  auto it = params.find(key);
  if (it == params.end() || !it->second.is_number()) return std::nullopt;
  return it->second.as_number();
}

std::optional<bool> boolean(const JSONObject& params, std::string_view key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  return it->second.as_bool();
}

}  // namespace Params

std::string doubleText(double v) {
  return std::isfinite(v) ? oculet::text::float_text(v) : oculet::text::number_text(v);
}

std::string wholeText(double v) {
  const double whole = std::trunc(v);
  return oculet::text::number_text(whole == 0 ? 0 : whole);
}

namespace {

constexpr std::array<std::pair<KeyName, std::string_view>, 14> kKeyNames{{
    {KeyName::enter, "Enter"},
    {KeyName::tab, "Tab"},
    {KeyName::escape, "Escape"},
    {KeyName::backspace, "Backspace"},
    {KeyName::deleteKey, "Delete"},
    {KeyName::space, "Space"},
    {KeyName::up, "ArrowUp"},
    {KeyName::down, "ArrowDown"},
    {KeyName::left, "ArrowLeft"},
    {KeyName::right, "ArrowRight"},
    {KeyName::home, "Home"},
    {KeyName::end, "End"},
    {KeyName::pageUp, "PageUp"},
    {KeyName::pageDown, "PageDown"},
}};

constexpr std::array<std::pair<std::string_view, std::int64_t>, 8> kModifierNames{{
    {"cmd", Modifiers::cmd},
    {"command", Modifiers::cmd},
    {"meta", Modifiers::cmd},
    {"shift", Modifiers::shift},
    {"alt", Modifiers::alt},
    {"option", Modifiers::alt},
    {"ctrl", Modifiers::ctrl},
    {"control", Modifiers::ctrl},
}};

}  // namespace

std::optional<KeyName> keyName(std::string_view raw) {
  for (const auto& [key, name] : kKeyNames) {
    if (name == raw) return key;
  }
  return std::nullopt;
}

std::string_view rawValue(KeyName key) {
  for (const auto& [k, name] : kKeyNames) {
    if (k == key) return name;
  }
  return {};
}

std::expected<Modifiers, HarnessError> Modifiers::from(const oculet::json::Value* value) {
  Modifiers set;
  if (!value) return set;
  const oculet::json::Array* list = value->as_array();
  if (!list) return set;
  for (const oculet::json::Value& element : *list) {
    const std::string* name = element.as_string();
    if (!name) continue;
    // Every accepted name is ASCII, so no other letter can lower-case into one.
    const std::string lower = oculet::text::ascii_lower(std::string_view(*name));
    bool known = false;
    for (const auto& [accepted, bit] : kModifierNames) {
      if (accepted == lower) {
        set.rawValue |= bit;
        known = true;
        break;
      }
    }
    if (!known) {
      return std::unexpected(
          HarnessError::invalid("unknown modifier \"" + *name + "\"; use cmd, shift, alt or ctrl"));
    }
  }
  return set;
}

}  // namespace Oculet
