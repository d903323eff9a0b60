// The key event given to key handlers and text edits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarl_base/secret.h"

namespace quarl::edit::keys {

// The keys that carry a name, in the order of the key variants.
enum class Named : std::uint8_t {
  Enter,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  PrintScreen,
  ScrollLock,
  Pause,
  Escape,
  Tab,
  Function,  // "F1" to "F24"
  ContextMenu,
};

// The name a named key's text holds.
std::string_view name_of(Named key);

struct Key {
  // Character: typed text. Named: a key's name. Modifier: a modifier's name. Command: the one
  // character of a key pressed with Command, letters lowered.
  enum class Kind : std::uint8_t { Character, Named, Modifier, Command };
  Kind kind = Kind::Character;
  SecretString text;    // wiped when released
  bool pressed = true;  // a Modifier key: went down (false: came up)

  static Key typed(std::string_view text) { return {Kind::Character, SecretString(text), true}; }
  static Key named(Named key) { return {Kind::Named, SecretString(name_of(key)), true}; }
  static Key function(int number);
  static Key command(char c) {
    return {Kind::Command, SecretString(std::string_view(&c, 1)), true};
  }
  static Key modifier(std::string_view name, bool down = true) {
    return {Kind::Modifier, SecretString(name), down};
  }

  // Which named key this is: none for other kinds and unknown names. "Return" is Enter.
  std::optional<Named> name() const;
};

struct KeyEvent {
  Key key;
  bool shift = false;
  bool cmd = false;  // Command
  bool alt = false;
  bool ctrl = false;
  bool logo = false;  // the platform's primary modifier, set with `cmd`; editing never reads it

  // The lowered letter of a one-character key typed with Control alone (Shift allowed) that an
  // edit binds: a b d e f h k n p.
  std::optional<char> control_binding() const;
  // The character of a Command key without Option or Control; with Shift only z.
  std::optional<char> edit_command() const;
};

// The event as diagnostics show it: the key's kind and text, then the modifiers held.
std::string debug_form(const KeyEvent& event);

// A Linux desktop's editing key in the edit's own bindings (Command for a line's ends, Option
// for a word, Home and End for the text's ends): Ctrl with Left, Right, Backspace or Delete goes
// by word, Home and End go to the line's ends and with Ctrl to the text's, Ctrl+Y redoes; Shift
// stays. Ctrl is the platform's primary modifier here (`cmd`). Other keys come back as they are.
KeyEvent linux_form(KeyEvent event);

}  // namespace quarl::edit::keys
