// Keys under real key maps: X keycodes through libxkbcommon's "us" and "de" maps into the
// framework's key events, the mapping rules the maps cannot reach, the physical observations,
// and the evdev table of physical key codes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "edit/keys.h"
#include "shortcuts/keys.h"
#include "shortcuts/physical.h"
#include "window/keys/keys.h"
#include "window/keys/xkb.h"

namespace window_keys_test {

using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::window::keys::KeyMapper;
using quarl::window::layer::KeyInput;
using quarl::window::layer::LogicalKey;
using quarl::window::layer::NamedKey;
namespace keys = quarl::window::keys;
namespace modifier = quarl::window::layer::modifier;
namespace physical = quarl::shortcuts::physical;

// X state bits and keycodes (evdev + 8).
constexpr std::uint32_t kShift = 1, kCtrl = 4, kMod4 = 64, kMod5 = 128;
constexpr std::uint32_t kEscape = 9, kDigit2 = 11, kQ = 24, kAd11 = 34, kA = 38, kTilde = 49,
                        kShiftL = 50, kAb01 = 52, kSpace = 65, kF1 = 67, kF13 = 191;

// "Command:a", "Text:ü", "F13", "Enter", or "none".
std::string show(const std::optional<KeyEvent>& e) {
  if (!e) return "none";
  switch (e->key.kind) {
    case Key::Kind::Command:
      return "Command:" + std::string(e->key.text.view());
    case Key::Kind::Character:
      return "Text:" + std::string(e->key.text.view());
    default:
      return std::string(e->key.text.view());
  }
}

std::string flags(const KeyEvent& e) {
  std::string out;
  for (const auto& [on, name] : {std::pair{e.shift, "shift "},
                                 {e.cmd, "cmd "},
                                 {e.alt, "alt "},
                                 {e.ctrl, "ctrl "},
                                 {e.logo, "primary "}})
    if (on) out += name;
  return out;
}

const KeyMapper& mapper(const std::string& layout) {
  static std::map<std::string, KeyMapper> made;
  auto at = made.find(layout);
  if (at == made.end()) {
    auto m = KeyMapper::from_names({"evdev", "pc105", layout, "", ""});
    EXPECT_TRUE(m) << m.error();
    at = made.emplace(layout, std::move(*m)).first;
  }
  return at->second;
}

TEST(WindowKeys, UsAndDeKeyMapsAsATable) {
  struct Row {
    const char* layout;
    std::uint32_t keycode, x_state;
    const char* want;
    const char* flags;
    std::optional<char32_t> base;
  };
  const std::vector<Row> rows = {
      // Command and Shift with A: a lowered letter, every flag kept.
      {"us", kA, kShift | kCtrl, "Command:a", "shift cmd primary ", U'a'},
      {"us", kA, 0, "Text:a", "", U'a'},
      {"us", kA, kShift, "Text:A", "shift ", U'a'},
      // Beyond A to Z the case stays as typed.
      {"de", kAd11, kCtrl, "Command:ü", "cmd primary ", U'ü'},
      {"de", kAd11, kShift | kCtrl, "Command:Ü", "shift cmd primary ", U'ü'},
      // The Super key is Control: the typed character.
      {"de", kAd11, kMod4, "Text:ü", "ctrl ", U'ü'},
      // A dead circumflex types nothing of its own.
      {"de", kTilde, 0, "none", "", std::nullopt},
      {"us", kF1, 0, "F1", "", std::nullopt},
      {"us", kF1, kCtrl, "F1", "cmd primary ", std::nullopt},
      // The standard maps put launcher keys, not F13 and F24, on those positions.
      {"us", kF13, 0, "none", "", std::nullopt},
      {"us", kSpace, 0, "Text: ", "", U' '},
      {"us", kSpace, kCtrl, "Text: ", "cmd primary ", U' '},
      {"us", kShiftL, 0, "none", "", std::nullopt},
      {"us", kEscape, 0, "Escape", "", std::nullopt},
      // The layout decides the character, not the key's position.
      {"de", kAb01, 0, "Text:y", "", U'y'},
      {"us", kAb01, 0, "Text:z", "", U'z'},
      {"de", kDigit2, kShift, "Text:\"", "shift ", U'2'},
      {"us", kDigit2, kShift, "Text:@", "shift ", U'2'},
      // AltGr picks the third level.
      {"de", kQ, kMod5, "Text:@", "", U'q'},
  };
  for (const Row& r : rows) {
    const KeyInput in = mapper(r.layout).key(r.keycode, r.x_state, true, false, false);
    const std::optional<KeyEvent> e = keys::map_key_event(in, keys::x_modifiers(r.x_state));
    const std::string where = std::string(r.layout) + " keycode " + std::to_string(r.keycode);
    EXPECT_EQ(show(e), r.want) << where;
    if (e) EXPECT_EQ(flags(*e), r.flags) << where;
    EXPECT_EQ(keys::key_base(in), r.base) << where;
  }
}

TEST(WindowKeys, PhysicalCodesFollowThePositionUnderEveryLayout) {
  for (const char* layout : {"us", "de"}) {
    EXPECT_EQ(mapper(layout).key(kEscape, 0, true, false, false).physical, physical::kEscape);
    EXPECT_EQ(mapper(layout).key(kAb01, 0, true, false, false).physical, physical::code_of("KeyZ"));
    EXPECT_EQ(mapper(layout).key(kA, 0, true, false, false).physical, physical::code_of("KeyA"));
  }
  // Keycodes below 8 are no keys at all.
  EXPECT_EQ(mapper("us").key(3, 0, true, false, false).physical, std::nullopt);
  const KeyInput release = mapper("us").key(kA, 0, false, true, true);
  EXPECT_FALSE(release.pressed);
  EXPECT_TRUE(release.repeat);
  EXPECT_TRUE(release.synthetic);
}

TEST(WindowKeys, AnUnknownLayoutIsAnError) {
  const auto m = KeyMapper::from_names({"evdev", "pc105", "no-such-layout", "", ""});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "no key map for layout \"no-such-layout\" variant \"\"");
}

KeyInput logical(LogicalKey key, LogicalKey base = {}) {
  KeyInput in;
  in.logical = std::move(key);
  in.base = std::move(base);
  in.pressed = true;
  return in;
}

TEST(WindowKeys, MappingRulesAsATable) {
  const std::uint32_t cmd = modifier::kCommand, ctrl = modifier::kControl;
  struct Row {
    const char* name;
    KeyInput in;
    std::uint32_t bits;
    const char* want;
  };
  const std::vector<Row> rows = {
      {"empty text with Command", logical(LogicalKey::of_text("")), cmd, "none"},
      {"empty text", logical(LogicalKey::of_text("")), 0, "Text:"},
      {"two characters with Command", logical(LogicalKey::of_text("Éx")), cmd, "Command:É"},
      {"unidentified with Control", logical({}, LogicalKey::of_text("ü")), ctrl, "Text:ü"},
      {"unidentified with Command", logical({}, LogicalKey::of_text("Q")), cmd, "Command:q"},
      {"unidentified without either", logical({}, LogicalKey::of_text("ü")), modifier::kOption,
       "none"},
      {"unidentified over the space bar", logical({}, LogicalKey::of_named(NamedKey::Space)), ctrl,
       "none"},
      {"unidentified over U+0021", logical({}, LogicalKey::of_text("!")), ctrl, "Text:!"},
      {"unidentified over U+007F", logical({}, LogicalKey::of_text("\x7F")), ctrl, "none"},
      {"unidentified over U+0085", logical({}, LogicalKey::of_text("\u0085")), ctrl, "none"},
      {"unidentified over U+00A0", logical({}, LogicalKey::of_text("\u00A0")), ctrl, "Text:\u00A0"},
      {"unidentified without a base", logical({}), cmd, "none"},
      {"dead", logical(LogicalKey::dead(), LogicalKey::of_text("^")), cmd, "none"},
      {"F13", logical(LogicalKey::of_named(quarl::window::layer::function_key(13))), 0, "F13"},
      {"F24", logical(LogicalKey::of_named(quarl::window::layer::function_key(24))), 0, "F24"},
      {"F25", logical(LogicalKey::of_named(quarl::window::layer::function_key(25))), 0, "none"},
      {"Shift", logical(LogicalKey::of_named(NamedKey::Shift)), modifier::kShift, "none"},
      {"context menu", logical(LogicalKey::of_named(NamedKey::ContextMenu)), 0, "ContextMenu"},
      {"print screen", logical(LogicalKey::of_named(NamedKey::PrintScreen)), 0, "PrintScreen"},
  };
  for (const Row& r : rows) EXPECT_EQ(show(keys::map_key_event(r.in, r.bits)), r.want) << r.name;

  const auto e = keys::map_key_event(logical(LogicalKey::of_text("v")), cmd);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->edit_command(), 'v');
  EXPECT_EQ(keys::map_mods(ctrl | modifier::kOption),
            (keys::Mods{.shift = false, .command = false, .option = true, .control = true}));
}

TEST(WindowKeys, ObservationBytes) {
  const keys::Mods mods = keys::map_mods(modifier::kShift | modifier::kCommand);
  EXPECT_EQ(keys::key_observation(mods, true, false, physical::kEscape),
            (keys::Observation{1, 1, 0, 0, 1, 1, 0, 114}));
  EXPECT_EQ(keys::key_observation(keys::map_mods(modifier::kControl), false, true, 115),
            (keys::Observation{0, 0, 0, 1, 0, 0, 1, 115}));
  EXPECT_EQ(keys::modifiers_observation(mods), (keys::Observation{2, 1, 1, 0, 0, 1, 0, 0}));
}

TEST(WindowKeys, EvdevCodesMapOneToOne) {
  EXPECT_EQ(physical::from_evdev(1), physical::kEscape);
  std::set<physical::Code> seen;
  int mapped = 0;
  for (std::uint32_t evdev = 0; evdev < physical::kEvdevCount + 8; ++evdev) {
    const auto code = physical::from_evdev(evdev);
    if (!code) continue;
    ++mapped;
    EXPECT_LT(*code, physical::kCount);
    EXPECT_TRUE(seen.insert(*code).second) << "evdev " << evdev << " repeats a code";
    EXPECT_NE(*code, physical::kFn) << "Fn never comes as an evdev key here";
  }
  EXPECT_GT(mapped, 150);
  EXPECT_EQ(physical::from_evdev(0), std::nullopt);
  EXPECT_EQ(physical::from_evdev(physical::kEvdevCount), std::nullopt);
  // Every key a shortcut can name is some evdev key's.
  for (const auto& row : quarl::shortcuts::keys::table())
    EXPECT_TRUE(seen.count(row.key)) << "no evdev key for " << row.name;
}

}  // namespace window_keys_test
