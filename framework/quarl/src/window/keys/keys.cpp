/*
 * Translates the layer's key events into the framework's key events and packs physical keys and
 * modifier changes into eight-byte observations. Modifier bits arrive apart from the key and are
 * first spread into flags, which both the key events and the observations use. A key that has no
 * framework meaning comes back as an empty optional, not as an error. Nothing here keeps state
 * between calls.
 */
#include "window/keys/keys.h"

#include <string_view>

#include "common/text.h"

namespace quarl::window::keys {
namespace {

using edit::keys::Key;
using edit::keys::KeyEvent;
using edit::keys::Named;
using layer::LogicalKey;
using layer::NamedKey;

std::optional<Key> named_key(NamedKey key) {
  // Function keys are tested by number first; 0 means another key and falls through to the switch.
  // F24 is the last one mapped, F25 to F35 give none.
  if (const int n = layer::function_number(key)) {
    if (n > 24) return std::nullopt;
    return Key::function(n);
  }
  switch (key) {
    case NamedKey::Enter:
      return Key::named(Named::Enter);
    case NamedKey::Tab:
      return Key::named(Named::Tab);
    // The space bar is text, not a named key, so it takes the same form as any typed character.
    case NamedKey::Space:
      return Key::typed(" ");
    case NamedKey::ArrowDown:
      return Key::named(Named::Down);
    case NamedKey::ArrowLeft:
      return Key::named(Named::Left);
    case NamedKey::ArrowRight:
      return Key::named(Named::Right);
    case NamedKey::ArrowUp:
      return Key::named(Named::Up);
    case NamedKey::End:
      return Key::named(Named::End);
    case NamedKey::Home:
      return Key::named(Named::Home);
    case NamedKey::PageDown:
      return Key::named(Named::PageDown);
    case NamedKey::PageUp:
      return Key::named(Named::PageUp);
    case NamedKey::Backspace:
      return Key::named(Named::Backspace);
    case NamedKey::Delete:
      return Key::named(Named::Delete);
    case NamedKey::Insert:
      return Key::named(Named::Insert);
    case NamedKey::ContextMenu:
      return Key::named(Named::ContextMenu);
    case NamedKey::Escape:
      return Key::named(Named::Escape);
    case NamedKey::Pause:
      return Key::named(Named::Pause);
    case NamedKey::PrintScreen:
      return Key::named(Named::PrintScreen);
    case NamedKey::ScrollLock:
      return Key::named(Named::ScrollLock);
    // Modifier and lock keys such as Shift, AltGraph or CapsLock end here and give no key event.
    default:
      return std::nullopt;
  }
}

// The first character of a text, with its bytes.
std::optional<std::pair<char32_t, std::string_view>> first_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view rest = text;
  bool valid = true;
  // Decoding advances `rest` past the character, so the drop in its size is the character's byte
  // count: for "éa" it falls from 3 to 1 and the first 2 bytes are returned.
  const char32_t c = oculet::text::next_char(rest, &valid);
  if (!valid) return std::nullopt;
  return std::pair{c, text.substr(0, text.size() - rest.size())};
}

// A Command key of one character, A to Z lowered and no other case changed.
Key command_of(std::string_view character) {
  // Shift or Caps Lock can deliver "Q" for the q key; 'Q' - 'A' + 'a' makes both the same command.
  // Text such as "É" is kept as it came.
  if (character.size() == 1 && character[0] >= 'A' && character[0] <= 'Z')
    return Key::command(static_cast<char>(character[0] - 'A' + 'a'));
  return Key{Key::Kind::Command, SecretString(character)};
}

}  // namespace

// Primary always mirrors command here, so the two flags never differ.
Mods map_mods(std::uint32_t bits) {
  const bool command = bits & layer::modifier::kCommand;
  return Mods{
      .shift = (bits & layer::modifier::kShift) != 0,
      .command = command,
      .option = (bits & layer::modifier::kOption) != 0,
      .control = (bits & layer::modifier::kControl) != 0,
      .primary = command,
  };
}

std::optional<char32_t> key_base(const layer::KeyInput& event) {
  const LogicalKey& base = event.base;
  if (base.kind == LogicalKey::Kind::Named && base.named == NamedKey::Space) return U' ';
  if (base.kind != LogicalKey::Kind::Character) return std::nullopt;
  const auto first = first_char(base.text.view());
  // A base text of several characters has no single base: for "ab" the first character takes 1
  // byte of 2, so the result is none.
  if (!first || first->second.size() != base.text.size()) return std::nullopt;
  return first->first;
}

// Picks the key from the logical meaning first, then copies the modifier flags onto it. The base
// key is consulted only when the logical key is unidentified.
std::optional<KeyEvent> map_key_event(const layer::KeyInput& event, std::uint32_t bits) {
  const Mods mods = map_mods(bits);
  std::optional<Key> key;
  const LogicalKey& logical = event.logical;
  switch (logical.kind) {
    case LogicalKey::Kind::Named:
      key = named_key(logical.named);
      break;
    case LogicalKey::Kind::Character:
      // Without command the whole text is typed, even if it holds several characters. With command
      // only the first one counts, and empty or malformed text leaves no key.
      if (!mods.command) {
        key = Key::typed(logical.text.view());
      } else if (const auto first = first_char(logical.text.view())) {
        key = command_of(first->second);
      }
      break;
    case LogicalKey::Kind::Unidentified: {
      // A key that types nothing still matters as a shortcut, so with command or control held its
      // base character stands in.
      if (!mods.command && !mods.control) break;
      const std::optional<char32_t> base = key_base(event);
      // Space, control characters and 0x7F to 0x9F are refused. Past this check the base is a
      // single character held in `event.base.text`, since the space bar's U+0020 lies below 0x21;
      // the text can be used whole.
      if (!base || *base < 0x21 || (*base >= 0x7F && *base <= 0x9F)) break;
      const std::string_view text = event.base.text.view();
      key = mods.command ? command_of(text) : Key::typed(text);
      break;
    }
    case LogicalKey::Kind::Dead:
      break;
  }
  if (!key) return std::nullopt;
  KeyEvent out;
  out.key = std::move(*key);
  out.shift = mods.shift;
  out.cmd = mods.command;
  out.alt = mods.option;
  out.ctrl = mods.control;
  out.logo = mods.primary;
  return out;
}

Observation key_observation(const Mods& m, bool pressed, bool repeat, std::uint8_t code) {
  return {m.shift, m.command, m.option, m.control, m.primary, pressed, repeat, code};
}

// The last two bytes are padding that keeps both forms at eight bytes.
Observation modifiers_observation(const Mods& m) {
  return {kModifiersMarker, m.shift, m.command, m.option, m.control, m.primary, 0, 0};
}

}  // namespace quarl::window::keys
