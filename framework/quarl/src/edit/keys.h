// The key event given to key handlers.
#pragma once

#include <cstdint>

#include "quarl_base/secret.h"

namespace quarl::edit::keys {

struct Key {
  enum class Kind : std::uint8_t { Character, Named, Modifier };
  Kind kind = Kind::Character;
  SecretString text;  // typed text or the key's name; wiped when released
};

struct KeyEvent {
  Key key;
  bool shift = false;
  bool cmd = false;
  bool alt = false;
  bool ctrl = false;
  bool logo = false;
};

}  // namespace quarl::edit::keys
