/*
 * Turns a key name or a single character into a key event and delivers it to a window. keyStroke
 * works out the characters, key code and flags without touching the window, and sendKey builds a
 * down and an up event from them. Shortcuts are offered as key equivalents first, and the search
 * stops at the first taker; other keys, and shortcuts nobody takes, go through the window's normal
 * event path.
 */
#include "mac/keys.h"

#include <map>

#include "common/text.h"
#include "core/graphemes.h"
#include "mac/actions.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"

namespace Oculet {

namespace appkit = platform::appkit;
namespace foundation = platform::foundation;

namespace {

// What a named key adds to a stroke: flags holds the modifier bits that belong to the key itself,
// apart from those the caller asks for.
struct NamedKey {
  char32_t character;
  std::uint16_t keyCode;
  std::uint64_t flags;
};

constexpr std::uint64_t kFunction = appkit::eventModifierFlagFunction;
// Arrow keys carry the numeric pad bit as well as the function bit, as AppKit reports them for
// real presses.
constexpr std::uint64_t kArrow =
    appkit::eventModifierFlagNumericPad | appkit::eventModifierFlagFunction;

// Keys without a character of their own, such as arrows and Home, use AppKit's function-key code
// points: up is 0xF700. Backspace and Delete are separate keys, with codes 51 and 117.
NamedKey namedKey(KeyName key) {
  switch (key) {
    case KeyName::enter:
      return {0x0D, 36, 0};
    case KeyName::tab:
      return {0x09, 48, 0};
    case KeyName::escape:
      return {0x1B, 53, 0};
    case KeyName::backspace:
      return {0x7F, 51, 0};
    case KeyName::deleteKey:
      return {0xF728, 117, kFunction};
    case KeyName::space:
      return {0x20, 49, 0};
    case KeyName::up:
      return {0xF700, 126, kArrow};
    case KeyName::down:
      return {0xF701, 125, kArrow};
    case KeyName::left:
      return {0xF702, 123, kArrow};
    case KeyName::right:
      return {0xF703, 124, kArrow};
    case KeyName::home:
      return {0xF729, 115, kFunction};
    case KeyName::end:
      return {0xF72B, 119, kFunction};
    case KeyName::pageUp:
      return {0xF72C, 116, kFunction};
    case KeyName::pageDown:
      return {0xF72D, 121, kFunction};
  }
  return {0, 0, 0};
}

// Codes follow key positions, not the alphabet or number order (5 is 23 but 6 is 22), so they have
// to be listed. The std::less<> comparator lets a string_view be looked up without building a
// string.
const std::map<std::string, std::uint16_t, std::less<>>& letterCodes() {
  static const std::map<std::string, std::uint16_t, std::less<>> codes{
      {"a", 0},  {"s", 1},  {"d", 2},   {"f", 3},  {"h", 4},  {"g", 5},  {"z", 6},  {"x", 7},
      {"c", 8},  {"v", 9},  {"b", 11},  {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16},
      {"t", 17}, {"o", 31}, {"u", 32},  {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40},
      {"n", 45}, {"m", 46}, {"1", 18},  {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23},
      {"9", 25}, {"7", 26}, {"8", 28},  {"0", 29}, {"=", 24}, {"-", 27}, {"]", 30}, {"[", 33},
      {"'", 39}, {";", 41}, {"\\", 42}, {",", 43}, {"/", 44}, {".", 47}, {"`", 50}};
  return codes;
}

std::uint64_t flagsOf(Modifiers modifiers) {
  std::uint64_t flags = 0;
  if (modifiers.contains(Modifiers::cmd)) flags |= appkit::eventModifierFlagCommand;
  if (modifiers.contains(Modifiers::shift)) flags |= appkit::eventModifierFlagShift;
  if (modifiers.contains(Modifiers::alt)) flags |= appkit::eventModifierFlagOption;
  if (modifiers.contains(Modifiers::ctrl)) flags |= appkit::eventModifierFlagControl;
  return flags;
}

}  // namespace

std::optional<std::uint16_t> letterCode(std::string_view character) {
  auto it = letterCodes().find(character);
  if (it == letterCodes().end()) return std::nullopt;
  return it->second;
}

// Names are tried before single characters. "Left" with cmd gives the command, numeric pad and
// function flags together. "a" with shift gives characters "A", unmodified characters "a" and key
// code 0.
std::expected<KeyStroke, HarnessError> keyStroke(std::string_view key, Modifiers modifiers) {
  KeyStroke stroke;
  stroke.modifierFlags = flagsOf(modifiers);
  if (auto name = keyName(key)) {
    const NamedKey named = namedKey(*name);
    oculet::text::append_utf8(stroke.characters, named.character);
    stroke.charactersIgnoringModifiers = stroke.characters;
    stroke.keyCode = named.keyCode;
    // The key's own flags are added to the requested modifiers, not put in their place.
    stroke.modifierFlags |= named.flags;
    return stroke;
  }
  // Counting graphemes lets a character made of several code points through, while an empty key or
  // a misspelled name is refused.
  if (graphemeCount(key) != 1) {
    return std::unexpected(HarnessError::invalid(
        "unknown key \"" + std::string(key) +
        "\"; use Enter, Tab, Escape, Backspace, Delete, Space, arrows, Home, End, PageUp, "
        "PageDown, or one character"));
  }
  const std::string lower = lowerCased(key);
  // The table holds lower-case entries, so "A" must be lowered to find its key. A character
  // outside the table gets code 0, the same as "a", and is told apart only by its characters.
  stroke.keyCode = letterCode(lower).value_or(0);
  stroke.characters = modifiers.contains(Modifiers::shift) ? upperCased(key) : std::string(key);
  stroke.charactersIgnoringModifiers = lower;
  return stroke;
}

std::expected<std::string, HarnessError> sendKey(std::string_view key, Modifiers modifiers,
                                                 appkit::Window& window) {
  auto stroke = keyStroke(key, modifiers);
  if (!stroke) return std::unexpected(stroke.error());
  const double timestamp = appkit::Event::systemUptime();
  auto make = [&](appkit::EventType type) {
    return appkit::Event::keyEvent(type, {0, 0}, stroke->modifierFlags, timestamp,
                                   window.windowNumber(), nullptr, stroke->characters,
                                   stroke->charactersIgnoringModifiers, false, stroke->keyCode);
  };
  auto down = make(appkit::EventType::keyDown);
  auto up = make(appkit::EventType::keyUp);
  // Both events are made before either is sent, so a failure can't leave the window with a key
  // held down.
  if (!down || !up) return std::unexpected(HarnessError::failed("could not create key event"));
  // Enter and Escape count as shortcuts without modifiers because default and cancel buttons use
  // them as key equivalents. Shift or alt alone does not, since those also type text.
  const bool shortcut = (stroke->modifierFlags & (appkit::eventModifierFlagCommand |
                                                  appkit::eventModifierFlagControl)) != 0 ||
                        key == "Enter" || key == "Escape";
  if (shortcut) {
    // Once a key equivalent takes the down event, the up event is not sent.
    if (window.performKeyEquivalent(*down)) return std::string("handled as a key equivalent");
    if (appkit::Application* app = appkit::Application::shared()) {
      if (auto menu = app->mainMenu(); menu && menu->performKeyEquivalent(*down)) {
        return std::string("handled by the menu");
      }
    }
  }
  window.sendEvent(down);
  window.sendEvent(up);
  appkit::Responder* responder = window.firstResponder();
  return "sent to " + (responder != nullptr ? Mac::className(*responder) : std::string("window"));
}

}  // namespace Oculet
