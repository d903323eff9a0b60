// From an element's role word and traits to a bridge role, and from a bridge role to its word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "a11y/bridge.h"

namespace quarl::a11y::roles {

using bridge::Role;

// What the role table reads of an element besides its word.
struct Traits {
  bool pressable = false;
  bool editable = false;
  bool multiline = false;
  bool secure = false;
  bool scrollable = false;
  bool modal = false;
  bool is_default = false;
  bool labelled = false;
  bool keyed = false;
  bool has_text = false;
  bool has_image = false;
};

// None: the element gets no node of its own.
std::optional<Role> map(std::optional<std::string_view> word, const Traits& traits);
std::optional<Role> group(const Traits& traits);
// The CamelCase name in lower case, a hyphen before each inner capital.
std::string_view name(Role role);

}  // namespace quarl::a11y::roles
