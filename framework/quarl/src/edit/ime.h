// An input-method event as the window host delivers it.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include "quarl_base/secret.h"

namespace quarl::edit::ime {

struct Enabled {};
// The composition shown so far, with its cursor as a byte range; wiped when released.
struct Preedit {
  SecretString text;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
};
// Text the input method delivers; wiped when released.
struct Commit {
  SecretString text;
};
struct Disabled {};

using Ime = std::variant<Enabled, Preedit, Commit, Disabled>;

}  // namespace quarl::edit::ime
