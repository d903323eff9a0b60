// Shortcut texts as one table of inputs and what they parse to (the text form) or the exact error,
// the modifier rule, menu caps, key-event matching and the key-name table's labels.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "edit/keys.h"
#include "shortcuts/keys.h"
#include "shortcuts/macos_keycode.h"
#include "shortcuts/parse.h"

namespace shortcuts_parse_test {

using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::shortcuts::ShortcutError;
using quarl::shortcuts::parse::Shortcut;
namespace keys = quarl::shortcuts::keys;
namespace physical = quarl::shortcuts::physical;

// What a text gives: the shortcut's text form, or the error's display text.
std::string outcome(std::string_view text, bool primary_is_control = false) {
  // The flag says whether "mod" means control, so both meanings are tested in one build: "mod+s"
  // gives super+s with false and ctrl+s with true.
  const auto s = Shortcut::parse_on(text, primary_is_control);
  return s ? s->text() : s.error().display();
}

// A row without the flag is parsed with "mod" as super, so only rows about the other meaning spell
// it out.
struct ParseCase {
  std::string text;
  std::string expected;
  bool primary_is_control = false;
};

// Modifiers come out in one fixed order, ctrl, alt, shift, super, however they were typed. Errors
// repeat the input with its case and blanks untouched: three spaces come back as three spaces.
TEST(ShortcutParse, TextsGiveShortcutsOrExactErrors) {
  // A long unknown name must come back whole in the error, not shortened.
  const std::string forty(40, 'q');
  // Two names of one modifier are an error, as in cmd+super or mod+primary. But "mod" counts as a
  // modifier of its own in that check and is resolved afterwards, so mod+cmd+s is accepted and
  // merges into super+s. The key has to come last and there can be only one, which is why both
  // "a+b" and "ctrl+a+shift" fail. Since "+" separates the parts, the plus key is written "plus"
  // or "=", and "ctrl++" fails.
  const std::vector<ParseCase> cases = {
      {"mod+shift+k", "shift+super+k"},
      {"Ctrl+Alt+Delete", "ctrl+alt+delete"},
      {"shift+a", "shift+a"},
      {"f5", "f5"},
      {"F5", "f5"},
      {"k+k", "invalid accelerator: k+k"},
      {"", "invalid accelerator: "},
      {"   ", "invalid accelerator:    "},
      {"ctrl+", "invalid accelerator: ctrl+"},
      {forty, "invalid accelerator: " + forty},
      {"ctrl+shift+a", "ctrl+shift+a"},
      {"SHIFT+CTRL+A", "ctrl+shift+a"},
      {" Ctrl + Shift + K ", "ctrl+shift+k"},
      {"\u3000ctrl\u00a0+\ta", "ctrl+a"},
      {"mod+s", "super+s"},
      {"mod+s", "ctrl+s", true},
      {"mod+primary+s", "invalid accelerator: mod+primary+s"},
      {"mod+ctrl+s", "ctrl+s", true},
      {"mod+cmd+s", "super+s"},
      {"ctrl+control+a", "invalid accelerator: ctrl+control+a"},
      {"cmd+super+a", "invalid accelerator: cmd+super+a"},
      {"opt+win+logo", "invalid accelerator: opt+win+logo"},
      {"option+meta+x", "alt+super+x"},
      {"mod+,", "super+comma"},
      {"ctrl+plus", "ctrl+equal"},
      {"ctrl+=", "ctrl+equal"},
      {"ctrl+equal", "ctrl+equal"},
      {"ctrl++", "invalid accelerator: ctrl++"},
      {"keyz", "z"},
      {"KeyA", "a"},
      {"key1", "invalid accelerator: key1"},
      {"digit0", "0"},
      {"digit10", "invalid accelerator: digit10"},
      {"f24", "f24"},
      {"f25", "invalid accelerator: f25"},
      {"numpad1", "invalid accelerator: numpad1"},
      {"shift", "invalid accelerator: shift"},
      {"a+b", "invalid accelerator: a+b"},
      {"ctrl+a+shift", "invalid accelerator: ctrl+a+shift"},
      {"hyper+a", "invalid accelerator: hyper+a"},
      {"alt+Esc", "alt+escape"},
      {"pgup", "pageup"},
      {"PgDn", "pagedown"},
      {"ins", "insert"},
      {"del", "delete"},
      {"return", "enter"},
      {"numpadenter", "enter"},
      {"ArrowUp", "up"},
      {"arrowleft", "left"},
      {"spacebar", "space"},
      {"ctrl+'", "ctrl+quote"},
      {"ctrl+`", "ctrl+backquote"},
      {"ctrl+[", "ctrl+bracketleft"},
      {"ctrl+\\", "ctrl+backslash"},
      {"super+ctrl+alt+shift+x", "ctrl+alt+shift+super+x"},
  };
  // The quotes around the text keep blank and empty inputs visible in a failure message.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.text, c.primary_is_control), c.expected) << '"' << c.text << '"';
  }
}

// Shift alone does not satisfy the rule, while function keys pass with no modifier at all. An
// empty expected text means that the check passes.
TEST(ShortcutParse, ModifierRuleAndItsSuffix) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"shift+a", "invalid accelerator: shift+a needs ⌘, ⌃ or ⌥"},
      {"x", "invalid accelerator: x needs ⌘, ⌃ or ⌥"},
      {"shift+x", "invalid accelerator: shift+x needs ⌘, ⌃ or ⌥"},
      {"f1", ""},
      {"f5", ""},
      {"alt+x", ""},
      {"ctrl+x", ""},
      {"cmd+x", ""},
  };
  for (const auto& [text, expected] : cases) {
    // Parsing accepts "x" and "shift+x"; the modifier rule is a separate step after it. The
    // assertion has to stop the test on a failed parse because the value is dereferenced next.
    const auto s = Shortcut::from_str(text);
    ASSERT_TRUE(s) << text;
    const auto checked = s->require_modifier();
    // A passed check is turned into the empty string, so one comparison covers both results.
    EXPECT_EQ(checked ? std::string() : checked.error().display(), expected) << text;
  }
}

// The text form must lose nothing, for each key of the table under each of the 16 modifier masks,
// from no modifier to all four.
TEST(ShortcutParse, EveryValueParsesBackFromItsTextForm) {
  for (const auto& row : keys::table()) {
    for (std::uint8_t m = 0; m < 16; ++m) {
      // The value is built straight from key and mask, without the parser, so an error in parsing
      // cannot hide in both sides of the comparison.
      const Shortcut s{row.key, m};
      EXPECT_EQ(Shortcut::from_str(s.text()), s) << s.text();
    }
  }
}

// Caps follow the same modifier order as the text form. The key's cap is a symbol, a word or the
// character itself, depending on the key.
TEST(ShortcutParse, MenuKeycaps) {
  // The parse result is dereferenced unchecked, so texts passed here must be valid shortcuts.
  const auto caps = [](std::string_view text) { return Shortcut::from_str(text)->menu_keycaps(); };
  using V = std::vector<std::string>;
  EXPECT_EQ(caps("ctrl+shift+a"), (V{"⌃", "⇧", "A"}));
  EXPECT_EQ(caps("super+enter"), (V{"⌘", "↩"}));
  EXPECT_EQ(caps("super+comma"), (V{"⌘", ","}));
  EXPECT_EQ(caps("f5"), (V{"F5"}));
  EXPECT_EQ(caps("space"), (V{"Space"}));
  EXPECT_EQ(caps("ctrl+alt+shift+super+a"), (V{"⌃", "⌥", "⇧", "⌘", "A"}));
  // The cap shows the key's unshifted character even when shift is part of the shortcut: "[" and
  // not "{".
  EXPECT_EQ(caps("shift+bracketleft"), (V{"⇧", "["}));
  EXPECT_EQ(caps("alt+7"), (V{"⌥", "7"}));
}

// The cmd and logo flags are set together so that they agree. The ctrl and alt flags keep their
// defaults, and a test that needs them sets them on the returned event.
KeyEvent key_event(Key key, bool cmd, bool shift = false) {
  KeyEvent e;
  e.key = std::move(key);
  e.cmd = cmd;
  e.logo = cmd;
  e.shift = shift;
  return e;
}

// A match needs the same letter or digit and exactly the same modifiers.
TEST(ShortcutParse, MatchesLettersAndDigitsOnly) {
  const Shortcut cmd_k = *Shortcut::from_str("cmd+k");
  EXPECT_TRUE(cmd_k.matches_key(key_event(Key::command('k'), true)));
  // Letter case is ignored: a capital K without the shift flag still matches cmd+k, because only
  // the flag tells whether shift is held.
  EXPECT_TRUE(cmd_k.matches_key(key_event(Key::command('K'), true)));
  EXPECT_TRUE(cmd_k.matches_key(key_event(Key::typed("K"), true)));
  // An additional modifier breaks the match; it is not enough that the wanted ones are held.
  EXPECT_FALSE(cmd_k.matches_key(key_event(Key::command('k'), true, true)));
  EXPECT_FALSE(cmd_k.matches_key(key_event(Key::command('k'), false)));
  EXPECT_FALSE(cmd_k.matches_key(key_event(Key::command('j'), true)));
  // The whole typed text is compared, so "kk" does not match through its first letter.
  EXPECT_FALSE(cmd_k.matches_key(key_event(Key::typed("kk"), true)));
  // The kind of the key counts as well: a modifier key whose text happens to be "k" is refused.
  EXPECT_FALSE(cmd_k.matches_key(key_event(Key::modifier("k"), true)));
  const Shortcut digit = *Shortcut::from_str("ctrl+shift+7");
  KeyEvent seven = key_event(Key::typed("7"), false, true);
  seven.ctrl = true;
  EXPECT_TRUE(digit.matches_key(seven));
  // The same event that just matched, with one more modifier held.
  seven.alt = true;
  EXPECT_FALSE(digit.matches_key(seven));
  // A named key or punctuation never matches, whatever the event.
  const Shortcut enter = *Shortcut::from_str("enter");
  // All four events carry no modifiers, just like the shortcut, so it is the key alone that
  // prevents the match. The letter "e" is there because it is the first letter of the name
  // "enter".
  for (const Key& k : {Key::named(quarl::edit::keys::Named::Enter), Key::typed("\n"),
                       Key::typed("e"), Key::command('e')}) {
    EXPECT_FALSE(enter.matches_key(key_event(Key{k.kind, k.text}, false)));
  }
  EXPECT_FALSE(Shortcut::from_str("comma")->matches_key(key_event(Key::typed(","), false)));
}

TEST(ShortcutParse, FromPhysicalKey) {
  const physical::Code a = *physical::code_of("KeyA");
  // The command_again flag alone is enough to give super, without the command flag.
  const auto s = Shortcut::from_physical_key(a, {.shift = true, .command_again = true});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text(), "shift+super+a");
  EXPECT_EQ(Shortcut::from_physical_key(a, {.alt = true, .control = true})->text(), "ctrl+alt+a");
  // Fn and Numpad1 are physical keys that cannot be used in a shortcut. The error then shows the
  // physical key's name, since there is no shortcut text to show.
  const auto fn = Shortcut::from_physical_key(physical::kFn, {});
  EXPECT_EQ(fn.error().display(), "invalid accelerator: Fn");
  const auto pad = Shortcut::from_physical_key(*physical::code_of("Numpad1"), {});
  EXPECT_EQ(pad.error().display(), "invalid accelerator: Numpad1");
  EXPECT_EQ(Shortcut::from_physical_key(physical::kEscape, {})->text(), "escape");
}

TEST(ShortcutKeys, TableAndLabels) {
  const auto rows = keys::table();
  // Fatal on a wrong size, because fixed rows are indexed further down.
  ASSERT_EQ(rows.size(), 86u);
  std::set<std::string_view> names;
  std::set<physical::Code> codes;
  for (const auto& r : rows) {
    names.insert(r.name);
    codes.insert(r.key);
  }
  // Sets drop repeats, so 86 entries in both mean that no name and no key code occurs twice. The
  // round trip through text relies on that.
  EXPECT_EQ(names.size(), 86u);
  EXPECT_EQ(codes.size(), 86u);
  EXPECT_EQ(rows.front().name, "a");
  // The row order is fixed: digits start at row 26, after the letters, and function keys at row
  // 36, after the ten digits.
  EXPECT_EQ(rows[26].name, "0");
  EXPECT_EQ(rows[36].name, "f1");
  EXPECT_EQ(rows.back().name, "backquote");
  EXPECT_EQ(keys::key_of("escape"), physical::kEscape);
  EXPECT_EQ(physical::debug_name(114), "Escape");
  EXPECT_EQ(physical::debug_name(115), "Fn");
  // The count itself is one of the values outside the names and gives no name instead of an
  // out-of-range read.
  EXPECT_EQ(physical::debug_name(physical::kCount), std::nullopt);

  EXPECT_EQ(keys::named_label("pagedown"), "⇟");
  EXPECT_EQ(keys::named_label("f12"), "F12");
  EXPECT_EQ(keys::named_label("insert"), "Insert");
  // A bare "f" is a letter and not a function key, so like "a" it has no named label.
  EXPECT_EQ(keys::named_label("f"), std::nullopt);
  EXPECT_EQ(keys::named_label("a"), std::nullopt);
  EXPECT_EQ(keys::us_label("backslash"), "\\");
  EXPECT_EQ(keys::us_label("bracketright"), "]");
  EXPECT_EQ(keys::us_label("k"), "k");
  // Only a text of one character whose capital is also one character changes. "ß" stays because
  // its full capital is two letters, "ab" stays because it is two characters, and the digraph
  // changes because it is a single character.
  const std::vector<std::pair<std::string, std::string>> capitals = {
      {"a", "A"}, {"7", "7"},   {",", ","}, {"ß", "ß"}, {"Space", "Space"},
      {"é", "É"}, {"ab", "ab"}, {"", ""},   {"ǆ", "Ǆ"},
  };
  for (const auto& [in, out] : capitals) EXPECT_EQ(keys::capital(in), out) << in;
  // The flags are given in another order than the caps expected: the function sets the order.
  EXPECT_EQ(keys::modifier_keycaps({.shift = true, .command = true, .alt = true, .control = true}),
            (std::vector<std::string>{"⌃", "⌥", "⇧", "⌘"}));
  EXPECT_EQ(keys::modifier_keycaps({.command_again = true}), (std::vector<std::string>{"⌘"}));
}

TEST(ShortcutKeys, MacosKeycodes) {
  namespace mac = quarl::shortcuts::macos;
  // Code 0 is a real key, "a", so a missing code has to be an empty optional and cannot be zero.
  const std::vector<std::pair<std::string, int>> cases = {
      {"a", 0},
      {"s", 1},
      {"z", 6},
      {"q", 12},
      {"1", 18},
      {"0", 29},
      {"f1", 122},
      {"f2", 120},
      {"f20", 90},
      {"escape", 53},
      {"enter", 36},
      {"insert", 114},
      {"home", 115},
      {"down", 125},
      {"backquote", 50},
      {"minus", 27},
      {"bracketright", 30},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(mac::keycode(name), code) << name;
  for (const char* name : {"f21", "f24", "numpad1", ""})
    EXPECT_EQ(mac::keycode(name), std::nullopt);
  // Each row must have a code except f21 to f24, so a key added to the table without one fails
  // here.
  for (const auto& r : keys::table()) {
    // Comparing as text works because both sides have two digits: "12" is below "20" and "21" is
    // above. The length check keeps out "f9", whose "9" would compare above "20".
    const bool high_function = r.name.size() == 3 && r.name[0] == 'f' && r.name.substr(1) > "20";
    EXPECT_EQ(mac::keycode(r.name).has_value(), !high_function) << r.name;
  }
}

}  // namespace shortcuts_parse_test
