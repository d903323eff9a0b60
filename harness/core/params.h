// Request parameters and the vocabulary of the key action.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/error.h"

namespace Oculet {

using JSONObject = oculet::json::Object;

// Readers of a request's parameter map.
namespace Params {
// The value when it is a string, the empty string included.
std::optional<std::string> string(const JSONObject& params, std::string_view key);
// The value when it is a non-empty string; else invalid "missing \"key\"".
std::expected<std::string, HarnessError> required(const JSONObject& params, std::string_view key);
// The value when it is a number (a string of digits is not).
std::optional<double> number(const JSONObject& params, std::string_view key);
// The value when it is a boolean.
std::optional<bool> boolean(const JSONObject& params, std::string_view key);
}  // namespace Params

// A number as the platform prints a double: the shortest digits that read back as it, with ".0"
// on whole values ("100.0", "12.5", "1e23").
std::string doubleText(double v);
// The number truncated toward zero, written without a fraction ("12", "0" for -0.5, "1e23").
std::string wholeText(double v);

enum class KeyName {
  enter,
  tab,
  escape,
  backspace,
  deleteKey,
  space,
  up,
  down,
  left,
  right,
  home,
  end,
  pageUp,
  pageDown,
};

// The member whose raw string equals `raw` exactly, letter case included.
std::optional<KeyName> keyName(std::string_view raw);
std::string_view rawValue(KeyName key);

struct Modifiers {
  static constexpr std::int64_t cmd = 1;
  static constexpr std::int64_t shift = 2;
  static constexpr std::int64_t alt = 4;
  static constexpr std::int64_t ctrl = 8;

  std::int64_t rawValue = 0;

  bool contains(std::int64_t member) const { return (rawValue & member) == member; }

  // From a request's "modifiers" value (null when absent): anything but an array is the empty set;
  // non-strings in it are skipped; an unknown name is an error.
  static std::expected<Modifiers, HarnessError> from(const oculet::json::Value* value);

  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

}  // namespace Oculet
