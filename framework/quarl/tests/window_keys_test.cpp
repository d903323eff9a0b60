// Keys under real key maps: X keycodes through libxkbcommon's "us" and "de" maps into the
// framework's key events, the mapping rules the maps cannot reach, the physical observations,
// the evdev table of physical key codes; the host's routing of keys, modifiers, compositions and
// the input-method switch, over a recording target.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "edit/ime.h"
#include "edit/keys.h"
#include "native_menu/native_menu.h"
#include "quarl_base/secret.h"
#include "quarl_test/window/fake_window_layer.h"
#include "shortcuts/keys.h"
#include "shortcuts/physical.h"
#include "window/keys/keys.h"
#include "window/keys/route.h"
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
// The evdev number is the keycode less 8: kEscape 9 is evdev 1, the number that the evdev test
// below maps to physical::kEscape.
constexpr std::uint32_t kEscape = 9, kDigit2 = 11, kQ = 24, kAd11 = 34, kA = 38, kTilde = 49,
                        kShiftL = 50, kAb01 = 52, kSpace = 65, kF1 = 67, kF13 = 191;

// "Command:a", "Text:ü", "F13", "Enter", or "none".
std::string show(const std::optional<KeyEvent>& e) {
  // An absent event shows as "none", while a character event with empty text shows as "Text:", so
  // the tables can tell a key that maps to nothing from one that maps to no text. Named keys fall
  // to the default and show their bare name.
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

// The names come out in this fixed order, each with a trailing space, so an expected string has to
// follow both: Shift with Command reads "shift cmd primary ". The logo flag is the one printed as
// "primary".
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

// Builds each layout's mapper once and keeps it for the whole run. Handing out a reference is
// sound because a std::map never moves its elements when others are added.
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

// Each row runs both stages: the mapper turns a keycode and X state into a KeyInput, then
// map_key_event turns that into the framework's event. The same x_state feeds both, once to choose
// the character and once, through x_modifiers, to set the flags. Mod5 shows the difference: it
// picks "@" on the German Q key and leaves no flag behind.
TEST(WindowKeys, UsAndDeKeyMapsAsATable) {
  struct Row {
    const char* layout;
    std::uint32_t keycode, x_state;
    const char* want;
    const char* flags;
    // The character the key gives without modifiers: Shift with the digit 2 types a quote under
    // "de" and "@" under "us", yet the base stays '2' in both. Named keys, Shift itself and the
    // dead circumflex have none.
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
    // The three booleans are pressed, repeat and synthetic, in that order; the release checked in
    // the next test gives each the opposite value.
    const KeyInput in = mapper(r.layout).key(r.keycode, r.x_state, true, false, false);
    const std::optional<KeyEvent> e = keys::map_key_event(in, keys::x_modifiers(r.x_state));
    const std::string where = std::string(r.layout) + " keycode " + std::to_string(r.keycode);
    EXPECT_EQ(show(e), r.want) << where;
    // A row that wants "none" has no event to read flags from, so its empty flags string is only a
    // filler.
    if (e) {
      EXPECT_EQ(flags(*e), r.flags) << where;
    }
    // The base is checked even where no event came out, since it is read from the KeyInput and not
    // from the mapped event.
    EXPECT_EQ(keys::key_base(in), r.base) << where;
  }
}

// The counterpart to the table above: keycode 52 types "y" under "de" and "z" under "us", but its
// physical code is KeyZ under both, because the code names the position and ignores the layout.
TEST(WindowKeys, PhysicalCodesFollowThePositionUnderEveryLayout) {
  for (const char* layout : {"us", "de"}) {
    EXPECT_EQ(mapper(layout).key(kEscape, 0, true, false, false).physical, physical::kEscape);
    EXPECT_EQ(mapper(layout).key(kAb01, 0, true, false, false).physical, physical::code_of("KeyZ"));
    EXPECT_EQ(mapper(layout).key(kA, 0, true, false, false).physical, physical::code_of("KeyA"));
  }
  // Keycodes below 8 are no keys at all.
  EXPECT_EQ(mapper("us").key(3, 0, true, false, false).physical, std::nullopt);
  // A release that is also a repeat and synthetic is an unlikely mix, chosen so that each argument
  // has to reach its own field: swapping pressed with either of the others would fail here.
  const KeyInput release = mapper("us").key(kA, 0, false, true, true);
  EXPECT_FALSE(release.pressed);
  EXPECT_TRUE(release.repeat);
  EXPECT_TRUE(release.synthetic);
}

// The error quotes both the layout and the variant, so an empty variant still appears, as a pair
// of quotes with nothing between them.
TEST(WindowKeys, AnUnknownLayoutIsAnError) {
  const auto m = KeyMapper::from_names({"evdev", "pc105", "no-such-layout", "", ""});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "no key map for layout \"no-such-layout\" variant \"\"");
}

// Builds a pressed key straight from its logical parts, with no key map involved. A default
// LogicalKey is the unidentified kind, so passing {} for the key leaves the base as the sole
// source of a character.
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
  // Command takes the first character only and lowers just A to Z: "Éx" gives "É", "Q" gives "q",
  // and empty text has no first character to give. An unidentified key falls back on its base only
  // under Command or Control; Option alone does not do it. That base must be a printable
  // character: U+0021 and U+00A0 pass, while U+007F, U+0085 and the named space bar give nothing.
  // A dead key ignores its base even with Command held.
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

  // Command with "v" is what the editor reads as its paste letter, so the event must also answer
  // edit_command, beyond printing correctly.
  const auto e = keys::map_key_event(logical(LogicalKey::of_text("v")), cmd);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->edit_command(), 'v');
  // Control lands in its own field and leaves command false; the two bits are separate modifiers
  // at this level.
  EXPECT_EQ(keys::map_mods(ctrl | modifier::kOption),
            (keys::Mods{.shift = false, .command = false, .option = true, .control = true}));
}

// A key observation holds, in order, Shift, Command, Option, Control, a second byte that is set
// along with Command, pressed, repeat and the physical code. Shift and Command with a pressed
// Escape therefore give 1,1,0,0,1,1,0,114. A modifiers observation starts with 2, which the Shift
// byte of a key observation never holds in these cases, and its modifier bytes sit one place
// later.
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
  // Runs eight numbers past kEvdevCount, so values beyond the table are tried too and not just
  // those it covers.
  for (std::uint32_t evdev = 0; evdev < physical::kEvdevCount + 8; ++evdev) {
    const auto code = physical::from_evdev(evdev);
    if (!code) continue;
    ++mapped;
    EXPECT_LT(*code, physical::kCount);
    // insert reports false in second when the code is already in the set, which would mean two
    // evdev keys share one physical code and could not be told apart by a shortcut.
    EXPECT_TRUE(seen.insert(*code).second) << "evdev " << evdev << " repeats a code";
    // Fn reaches the target by another way, through fn_transitions, which the routing tests below
    // exercise.
    EXPECT_NE(*code, physical::kFn) << "Fn never comes as an evdev key here";
  }
  // The loop skips numbers without a code, so a table that mapped nearly nothing would pass every
  // check inside it. This floor rules that out.
  EXPECT_GT(mapped, 150);
  EXPECT_EQ(physical::from_evdev(0), std::nullopt);
  EXPECT_EQ(physical::from_evdev(physical::kEvdevCount), std::nullopt);
  // Every key a shortcut can name is some evdev key's.
  for (const auto& row : quarl::shortcuts::keys::table())
    EXPECT_TRUE(seen.count(row.key)) << "no evdev key for " << row.name;
}

}  // namespace window_keys_test

namespace window_key_route_test {

using quarl::window::keys::KeyTarget;
using quarl::window::keys::Observation;
using quarl::window::layer::KeyInput;
using quarl::window::layer::LogicalKey;
using quarl::window::layer::NamedKey;
namespace keys = quarl::window::keys;
namespace modifier = quarl::window::layer::modifier;
namespace ime = quarl::edit::ime;
using quarl::edit::keys::KeyEvent;

// Joins the bytes as decimal numbers with commas, so an expected observation can be written as
// plain text such as "1,0,0,0,0,1,0,19".
std::string bytes(const Observation& o) {
  std::string out;
  for (const auto b : o) out += (out.empty() ? "" : ",") + std::to_string(b);
  return out;
}

// Logs each call as one line; keeps every key it is handed.
struct Recorder final : KeyTarget {
  // One line for each call in the order the calls came, so comparing the whole vector checks the
  // order and the absence of extra calls as well as the contents.
  std::vector<std::string> log;
  std::vector<KeyEvent> kept;
  // The answers this target gives to the host's questions. A test sets them before it routes a
  // key; nothing in the recorder changes them.
  bool wanted = false, paste = false, is_stale = false, secure = false;
  std::optional<quarl::Rect> area;

  // The text is rendered before the event is moved into kept, since a moved-from event could no
  // longer be shown. Keeping the events also keeps their text alive, which the wipe test needs in
  // order to note where each copy lives.
  std::string keep(std::optional<KeyEvent> e) {
    const std::string shown = window_keys_test::show(e);
    if (e) kept.push_back(std::move(*e));
    return shown;
  }
  bool releases_wanted() override { return wanted; }
  bool physical_then(const Observation& o, std::optional<KeyEvent> key,
                     std::optional<char32_t> base,
                     std::optional<quarl::native_menu::Unhandled> unhandled) override {
    // A missing event prints "none", a missing base or left-over key prints "-", and the base
    // prints as a number, so 'a' reads 97. Every field is always present, which keeps the expected
    // lines the same shape.
    log.push_back("physical " + bytes(o) + " " + keep(std::move(key)) + " base " +
                  (base ? std::to_string(std::uint32_t(*base)) : "-") + " left-over " +
                  (unhandled ? unhandled->character : "-"));
    return true;
  }
  bool physical_observation(const Observation& o) override {
    log.push_back("observe " + bytes(o));
    // Answers false where physical_then answers true, in line with the tests below, which expect
    // no redraw for a bare modifier change and a redraw for a routed key.
    return false;
  }
  bool key_up(KeyEvent key) override {
    log.push_back("key_up " + keep(std::move(key)));
    return true;
  }
  bool accepts_paste() override { return paste; }
  void read_paste() override { log.push_back("read paste"); }
  void push_repeat(KeyEvent key) override { log.push_back("repeat " + keep(std::move(key))); }
  void queue_key(KeyEvent key) override { log.push_back("queue " + keep(std::move(key))); }
  // A preedit shows its cursor range as "from..to" only when it has one, so an empty preedit
  // without a cursor reads "preedit ''".
  void push_ime(ime::Ime e) override {
    if (const auto* p = std::get_if<ime::Preedit>(&e)) {
      log.push_back("preedit '" + std::string(p->text.view()) + "'" +
                    (p->cursor ? " " + std::to_string(p->cursor->first) + ".." +
                                     std::to_string(p->cursor->second)
                               : ""));
    } else if (const auto* c = std::get_if<ime::Commit>(&e)) {
      log.push_back("commit '" + std::string(c->text.view()) + "'");
    } else {
      log.push_back(std::holds_alternative<ime::Enabled>(e) ? "enabled" : "disabled");
    }
  }
  bool stale() override { return is_stale; }
  std::optional<quarl::Rect> ime_area() override { return area; }
  bool focused_secure() override { return secure; }
};

// Builds a key as a platform would report it; passing no code selects the logical route.
KeyInput key(LogicalKey logical, std::optional<std::uint8_t> code, bool pressed = true,
             bool repeat = false) {
  KeyInput in;
  // Set before logical is moved from, since it reads logical's kind. Any character key gets the
  // base "a", whatever its text, which is why the "q" and "v" keys below also log base 97; other
  // kinds get no base.
  in.base = logical.kind == LogicalKey::Kind::Character ? LogicalKey::of_text("a") : LogicalKey{};
  in.logical = std::move(logical);
  in.physical = code;
  in.pressed = pressed;
  in.repeat = repeat;
  return in;
}

// With a physical code, one physical_then call carries both the observation and the mapped event.
// Without one, the event goes to a queue, repeat, key-up or paste call of its own, or nowhere. The
// returned redraw is false exactly in the rows where the target is not called.
TEST(WindowKeyRoute, KeysTakeThePhysicalOrTheLogicalRoute) {
  // A physical code, as the observations carry it, and not the X keycode that has the same name in
  // the namespace above.
  const std::uint8_t kA = 19;
  const auto a = [] { return LogicalKey::of_text("a"); };
  const auto v = [] { return LogicalKey::of_text("v"); };
  struct Row {
    const char* name;
    KeyInput in;
    std::uint32_t modifiers;
    bool wanted, paste;
    const char* want;  // the one line logged, or "" for none
    bool redraw;
  };
  // Wanted is true in this row and the key has both a code and a text, so being synthetic is the
  // one thing that can stop it.
  KeyInput synthetic = key(a(), kA);
  synthetic.synthetic = true;
  std::vector<Row> rows;
  rows.push_back({"synthetic", std::move(synthetic), 0, true, false, "", false});
  rows.push_back({"press", key(a(), kA), modifier::kShift, false, false,
                  "physical 1,0,0,0,0,1,0,19 Text:a base 97 left-over -", true});
  // A release with a code still sends its observation when releases are not wanted; only the
  // mapped event is held back, shown as "none". Without a code there is nothing left to send, as
  // the unwanted release further down shows.
  rows.push_back({"release nobody wants", key(a(), kA, false), 0, false, false,
                  "physical 0,0,0,0,0,0,0,19 none base 97 left-over -", true});
  rows.push_back({"release wanted", key(a(), kA, false), 0, true, false,
                  "physical 0,0,0,0,0,0,0,19 Text:a base 97 left-over -", true});
  rows.push_back({"repeat", key(a(), kA, true, true), modifier::kCommand, false, false,
                  "physical 0,1,0,0,1,1,1,19 Command:a base 97 left-over -", true});
  rows.push_back({"Shift alone", key(LogicalKey::of_named(NamedKey::Shift), 61), modifier::kShift,
                  false, false, "physical 1,0,0,0,0,1,0,61 none base - left-over -", true});
  rows.push_back({"press, no code", key(a(), {}), 0, false, false, "queue Text:a", true});
  rows.push_back(
      {"repeat, no code", key(a(), {}, true, true), 0, false, false, "repeat Text:a", true});
  rows.push_back({"release, no code", key(a(), {}, false), 0, true, false, "key_up Text:a", true});
  rows.push_back({"unwanted release, no code", key(a(), {}, false), 0, false, false, "", false});
  // Command with V becomes a paste read only if the target accepts a paste; if it refuses, as in
  // the next row, the same key is queued like any other.
  rows.push_back({"paste", key(v(), {}), modifier::kCommand, false, true, "read paste", true});
  rows.push_back(
      {"paste refused", key(v(), {}), modifier::kCommand, false, false, "queue Command:v", true});
  // A dead key maps to no event and here has no code either, so neither route has anything to
  // carry.
  rows.push_back({"dead, no code", key(LogicalKey::dead(), {}), 0, false, true, "", false});
  for (Row& r : rows) {
    // A fresh recorder for each row, so that no log line or answer leaks from one row to the next.
    Recorder target;
    target.wanted = r.wanted;
    target.paste = r.paste;
    EXPECT_EQ(keys::route_key(target, r.in, r.modifiers), r.redraw) << r.name;
    // Builds a vector of one string or of none: an empty want must match an empty log, not a log
    // holding one empty line.
    EXPECT_EQ(target.log, std::vector<std::string>(r.want[0] ? 1 : 0, r.want)) << r.name;
  }

  Recorder target;
  EXPECT_FALSE(keys::route_modifiers(target, modifier::kShift | modifier::kControl));
  EXPECT_EQ(target.log, std::vector<std::string>{"observe 2,1,0,0,1,0,0,0"});
}

TEST(WindowKeyRoute, TheMenusLeftOverKeyGoesWithItsPress) {
  Recorder target;
  // Leaves "q" waiting as the key the menu did not handle. It can be taken once: the first press
  // below logs left-over q, and the second identical press logs "-".
  quarl::native_menu::leave_unhandled({"q"});
  // A release takes nothing; the press of its chord takes it.
  keys::route_key(target, key(LogicalKey::of_text("q"), 16, false), modifier::kCommand);
  keys::route_key(target, key(LogicalKey::of_text("q"), 16), modifier::kCommand);
  keys::route_key(target, key(LogicalKey::of_text("q"), 16), modifier::kCommand);
  EXPECT_EQ(target.log,
            (std::vector<std::string>{"physical 0,1,0,0,1,0,0,16 none base 97 left-over -",
                                      "physical 0,1,0,0,1,1,0,16 Command:q base 97 left-over q",
                                      "physical 0,1,0,0,1,1,0,16 Command:q base 97 left-over -"}));
}

TEST(WindowKeyRoute, FnTransitionsAreKeysOfCode115) {
  Recorder target;
  // Each entry of the list is one transition, true for down and false for up, and gives one call
  // in list order. The two downs in a row both arrive with the repeat byte 0, so a second down is
  // not turned into a repeat. The held Option bit goes into every observation.
  EXPECT_TRUE(keys::fn_transitions(target, modifier::kOption, {true, true, false}));
  EXPECT_EQ(target.log,
            (std::vector<std::string>{"physical 0,0,1,0,0,1,0,115 none base - left-over -",
                                      "physical 0,0,1,0,0,1,0,115 none base - left-over -",
                                      "physical 0,0,1,0,0,0,0,115 none base - left-over -"}));
  Recorder none;
  // With no transitions there is nothing to draw again, so the answer is false.
  EXPECT_FALSE(keys::fn_transitions(none, 0, {}));
}

// Start and length count characters while the editor's ranges count UTF-8 bytes. Each character of
// "日本" takes three bytes, so start 1 becomes byte 3, and a start of 5 past the end is held to 6.
// In "aé😀" the range begins after the one-byte "a" and covers two bytes of "é" and four of the
// emoji, giving 1 to 7.
TEST(WindowKeyRoute, CompositionRangesAreBytes) {
  const struct {
    const char* text;
    std::size_t start, length, from, to;
  } rows[] = {
      {"日本", 1, 0, 3, 3}, {"日本", 0, 2, 0, 6}, {"日本", 5, 1, 6, 6},
      {"aé😀", 1, 2, 1, 7}, {"", 0, 0, 0, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(keys::byte_range(r.text, r.start, r.length), std::pair(r.from, r.to)) << r.text;
  // The converted range has to arrive at the target unaltered: start 1 with length 0 is an empty
  // range, a bare caret, at byte 3.
  Recorder target;
  EXPECT_TRUE(keys::route_ime(
      target, ime::Preedit{quarl::SecretString("日本"), keys::byte_range("日本", 1, 0)}));
  EXPECT_TRUE(keys::route_ime(target, ime::Commit{quarl::SecretString("日本")}));
  EXPECT_EQ(target.log, (std::vector<std::string>{"preedit '日本' 3..3", "commit '日本'"}));
}

TEST(WindowKeyRoute, CompositionFollowsTheFocusedField) {
  quarl_test::FakeWindow window(1, {});
  // Carried from step to step, unlike the logs. Each row depends on what the rows before it left
  // here, so the steps cannot be reordered or run alone.
  keys::ImeState state;
  Recorder target;
  target.area = quarl::Rect{10, 20, 2, 16};
  struct Step {
    const char* name;
    bool focused, stale, secure;
    std::vector<std::string> log;
    std::vector<bool> switches;
    bool allowed, resync;
  };
  // Switching composition on is always an off followed by an on. Losing focus clears the preedit
  // before it reports "disabled" and sets resync. While the target is stale the call does nothing
  // and resync stays set, so the later call can still enable composition and clear it. A password
  // field turns composition off without setting resync.
  const std::vector<Step> steps = {
      // Created: the first focus resets the platform and allows composition.
      {"first focus", true, false, false, {"enabled"}, {false, true}, true, false},
      {"same focus again", true, false, false, {}, {}, true, false},
      {"focus lost", false, false, false, {"preedit ''", "disabled"}, {false}, false, true},
      {"focus back while stale", true, true, false, {}, {}, false, true},
      {"focus back", true, false, false, {"enabled"}, {false, true}, true, false},
      {"a password field", true, false, true, {"disabled"}, {false, false}, false, false},
      {"plain text again", true, false, false, {"enabled"}, {false, true}, true, false},
  };
  for (const Step& s : steps) {
    // Only the two logs are cleared, so each row lists just the calls its own step caused.
    target.log.clear();
    window.ime_switches.clear();
    target.is_stale = s.stale;
    target.secure = s.secure;
    keys::ime_focus(target, window, state, s.focused);
    EXPECT_EQ(target.log, s.log) << s.name;
    EXPECT_EQ(window.ime_switches, s.switches) << s.name;
    EXPECT_EQ(state.allowed, s.allowed) << s.name;
    EXPECT_EQ(state.resync, s.resync) << s.name;
  }
  // The area the target reported has to end up on the window, where the platform places its
  // candidate list.
  EXPECT_EQ(window.ime_area, target.area);
}

// The wipe observer is a plain function that cannot capture anything, so the list it fills is
// reached through this global. Null means that nobody is collecting.
std::vector<const void*>* g_wiped = nullptr;
void note_wipe(const void* data, std::size_t) {
  if (g_wiped) g_wiped->push_back(data);
}

TEST(WindowKeyRoute, EveryCopyOfAKeysTextIsWiped) {
  std::vector<const void*> wiped;
  g_wiped = &wiped;
  quarl::set_wipe_observer(note_wipe);
  // Text stored inline would sit inside the object and change its address with every move. Text of
  // this length has an allocation of its own, so an address noted early can still be matched
  // later.
  const std::string secret = "correct horse battery staple";  // past any inline buffer
  std::vector<const void*> held;
  {
    Recorder target;
    // The two codes drive both routes: with 19 the event arrives through physical_then, and
    // without a code it arrives through queue_key.
    for (const auto code : {std::optional<std::uint8_t>(19), std::optional<std::uint8_t>()}) {
      KeyInput in = key(LogicalKey::of_text(secret), code);
      // Noted before routing, while the input still holds its text; the input goes out of scope
      // and is wiped at the end of this pass.
      held.push_back(in.logical.text.data());
      keys::route_key(target, in, 0);
    }
    // The recorder's copies must be noted before the block ends, because its destruction is what
    // wipes them.
    for (const KeyEvent& e : target.kept) held.push_back(e.key.text.data());
  }
  // Removed only after the block has closed, so the wipes done by destructors are seen, and before
  // the local list goes away, so that the observer never writes into a dead vector.
  quarl::set_wipe_observer(nullptr);
  g_wiped = nullptr;
  // Two inputs and the one event kept from each make four. Without this check, a route that
  // delivered no event would pass with fewer addresses to look for.
  ASSERT_EQ(held.size(), 4u);
  for (const void* p : held) EXPECT_NE(std::find(wiped.begin(), wiped.end(), p), wiped.end()) << p;
}

}  // namespace window_key_route_test
