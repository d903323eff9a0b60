/*
 * Checks how JSON input scripts turn into timed events, mostly by rendering each event as one line
 * of text and comparing whole lists. Script text is parsed, loaded into a time-sorted list and
 * printed by text_of, so a row in a table shows time, kind, data and target at once. Other tests
 * look at the numbers of eased gestures, at key names and base characters, and at the conversion
 * to the public event types. Faults end the process, so those cases run in a child whose exit
 * status and error text are compared. The printing helpers index name tables by enum value and
 * therefore depend on the order of those enums.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "common/json.h"
#include "common/text.h"
#include "quarl_test/ended.h"
#include "quarl_test/red_png.h"
#include "script/eased_input.h"
#include "script/key_names.h"
#include "script/script.h"
#include "shortcuts/physical.h"

namespace tooling_script_test {

using namespace quarl::tooling;
using oculet::json::Value;
using List = std::vector<std::string>;
namespace fs = std::filesystem;

// Bad JSON in a test is recorded as a failure without stopping, since a function that returns a
// value cannot use the fatal assertions. The caller then goes on with a default Value.
Value json(std::string_view text) {
  auto v = oculet::json::parse(text);
  if (!v) ADD_FAILURE() << text << ": " << v.error().to_string();
  return v ? *v : Value();
}

// For valid scripts only: load_script ends the whole test process on a fault, so faulty ones go
// through ended_in_child or try_load_script.
std::vector<Ev> events(std::string_view text) { return load_script(json(text)); }

// Uses the JSON side's number text, so whole values print without a decimal part: "5", not "5.0".
std::string num(double v) { return oculet::text::number_text(v); }

// The order is fixed here and does not follow the script: a hold of "cmd+shift" prints as
// "+shift+cmd". No modifiers give an empty string.
std::string mods_text(const Mods& m) {
  std::string out;
  for (auto [on, name] : {std::pair{m.shift, "shift"},
                          {m.cmd, "cmd"},
                          {m.alt, "alt"},
                          {m.ctrl, "ctrl"},
                          {m.logo, "logo"}})
    if (on) out += std::string("+") + name;
  return out;
}

std::string key_text(const quarl::edit::keys::Key& k) {
  // Indexed by the numeric value of the kind, so the names have to stay in the order of the enum,
  // with one entry for each value.
  static constexpr const char* kKinds[] = {"char", "named", "modifier", "command"};
  return fmt::format("{}:{}", kKinds[int(k.kind)], k.text.view());
}

std::string code_text(quarl::shortcuts::physical::Code code) {
  return std::string(quarl::shortcuts::physical::debug_name(code).value_or("?"));
}

std::string change_text(const PhysicalChange& c) {
  // A hold with nothing after it means that no modifiers are held any more, which is how a release
  // shows up in the tables.
  if (const auto* held = std::get_if<HeldMods>(&c)) return "hold" + mods_text(held->mods);
  const auto& k = std::get<KeyTransition>(c);
  return fmt::format("{}{}{}{}", k.pressed ? "down " : "up ", code_text(k.code), mods_text(k.mods),
                     k.repeat ? " repeat" : "");
}

std::string phase_text(Phase p) {
  return p == Phase::Began ? "began" : p == Phase::Ended ? "ended" : "moved";
}

// "t kind data @target", t to four decimals.
std::string text_of(const Ev& e) {
  // The first character tells the targets apart: "@" for a point, "#" for an element key, "+" for
  // an offset. A pointer event without a position prints as "+0,0". A new alternative needs a
  // branch of its own here, as it does in the visit below.
  std::string target = std::visit(
      [](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, target::Point>)
          return fmt::format("@{},{}", num(t.x), num(t.y));
        if constexpr (std::is_same_v<T, target::Element>) return "#" + t.key;
        if constexpr (std::is_same_v<T, target::Offset>)
          return fmt::format("+{},{}", num(t.dx), num(t.dy));
      },
      e.target);
  std::string kind = std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, kind::Mark>) return "Mark " + k.name;
        if constexpr (std::is_same_v<K, kind::Focus>) return k.focused ? "Focus on" : "Focus off";
        if constexpr (std::is_same_v<K, kind::Reopen>) return "Reopen";
        if constexpr (std::is_same_v<K, kind::Menu>) return "Menu " + k.item;
        // An absent value prints as "-", so a cancelled popup or file dialog can be told from one
        // that was answered.
        if constexpr (std::is_same_v<K, kind::PopupAnswer>)
          return "PopupAnswer " + k.item.value_or("-");
        if constexpr (std::is_same_v<K, kind::FileDialogAnswer>)
          return "FileDialogAnswer " + k.path.value_or("-");
        if constexpr (std::is_same_v<K, kind::Physical>) return "Physical " + change_text(k.change);
        if constexpr (std::is_same_v<K, kind::Shortcut>) return "Shortcut " + k.chord.text();
        if constexpr (std::is_same_v<K, kind::Move>) return "Move";
        if constexpr (std::is_same_v<K, kind::Down>) return "Down";
        if constexpr (std::is_same_v<K, kind::Up>) return "Up";
        if constexpr (std::is_same_v<K, kind::SecondaryDown>) return "SecondaryDown";
        if constexpr (std::is_same_v<K, kind::SecondaryUp>) return "SecondaryUp";
        if constexpr (std::is_same_v<K, kind::Key>)
          return fmt::format("Key {}{}{}", key_text(k.key), mods_text(k.mods),
                             k.repeat ? " repeat" : "");
        // A coded key carries two things at once, the key with its modifiers and the physical
        // transition, which goes in brackets. The base character comes last, "-" when there is
        // none.
        if constexpr (std::is_same_v<K, kind::CodedKey>)
          return fmt::format("CodedKey {}{} [{}] base {}", key_text(k.key), mods_text(k.mods),
                             change_text(k.physical), k.base.value_or("-"));
        // The four parts are text, HTML, RTF and image, in that order, with "-" for an absent one.
        // The image appears as its size only, so pixel contents are not compared.
        if constexpr (std::is_same_v<K, kind::Paste>) {
          const auto& c = k.content;
          return fmt::format("Paste {}|{}|{}|{}", c.text, c.html.value_or("-"), c.rtf.value_or("-"),
                             c.image ? fmt::format("{}x{}", c.image->width, c.image->height) : "-");
        }
        if constexpr (std::is_same_v<K, kind::Scroll>)
          return fmt::format("Scroll {},{}", num(k.dx), num(k.dy));
        if constexpr (std::is_same_v<K, kind::Fling>)
          return fmt::format("Fling {},{}", num(k.vx), num(k.vy));
        if constexpr (std::is_same_v<K, kind::Files>) {
          // Indexed by the action's numeric value, so the order has to match the enum.
          static constexpr const char* kActions[] = {"drag", "drop", "leave"};
          std::string paths;
          for (const auto& p : k.paths) paths += " " + p;
          return fmt::format("Files {}{}", kActions[int(k.action)], paths);
        }
        if constexpr (std::is_same_v<K, kind::Wheel>)
          return fmt::format("Wheel {},{} {}{}{}", num(k.dx), num(k.dy), phase_text(k.phase),
                             mods_text(k.mods), k.precise ? " precise" : "");
        if constexpr (std::is_same_v<K, kind::Magnify>)
          return fmt::format("Magnify {} {}", num(k.delta), phase_text(k.phase));
        if constexpr (std::is_same_v<K, kind::Rotate>)
          return fmt::format("Rotate {} {}", num(k.degrees), phase_text(k.phase));
        if constexpr (std::is_same_v<K, kind::SmartMagnify>) return "SmartMagnify";
        if constexpr (std::is_same_v<K, kind::OtherDown>)
          return fmt::format("OtherDown {}", k.button);
        if constexpr (std::is_same_v<K, kind::OtherUp>) return fmt::format("OtherUp {}", k.button);
        if constexpr (std::is_same_v<K, kind::KeyUp>)
          return fmt::format("KeyUp {}{}", key_text(k.key), mods_text(k.mods));
        if constexpr (std::is_same_v<K, kind::Resize>)
          return fmt::format("Resize {},{}", num(k.dw), num(k.dh));
      },
      e.kind);
  // Four decimals hide floating-point noise in sums such as 0.15 + 0.06. Tests that care about the
  // exact time compare the number with a tolerance instead.
  return fmt::format("{:.4f} {} {}", e.t, kind, target);
}

List texts(const std::vector<Ev>& list) {
  List out;
  for (const Ev& e : list) out.push_back(text_of(e));
  return out;
}

using quarl_test::Ended;
using quarl_test::ended_in_child;

// The rows also pin which member wins when an entry has several. A focus hides a menu, but only if
// it is a boolean, and a null paste leaves the decision to "type". "hold" has two meanings: as
// text it names modifiers to hold, as a number it is the time between press and release of a tap.
TEST(ToolingScript, EachFormAndTypeBecomesItsEvents) {
  // One script and the complete list it must produce, in order. Comparing whole lists means that a
  // surplus event fails a row just as a missing one does.
  struct Row {
    std::string script;
    List events;
  };
  // Times worth tracing: a tap releases after 0.08 s. The triple click with gap 0.01 and hold 0.05
  // starts its clicks 0.06 apart, because the gap never falls below the hold plus 0.01. A drag
  // with "dur" 0 still takes 0.01 s in two moves, and its release follows 0.02 s later, at 0.03. A
  // drop with hover 0.5 at 1 drags at 1 and drops at 1.5, while a negative hover counts as 0.
  const Row rows[] = {
      {"[]", {}},
      {"{}", {}},
      {R"({"displays": [], "events": []})", {}},
      // A bare number is an empty object: a tap at the anchor.
      {"[7]", {"0.0000 Move +0,0", "0.0000 Down +0,0", "0.0800 Up +0,0"}},
      {R"([{"t": 1, "focus": false, "menu": "File/Open"}])", {"1.0000 Focus off +0,0"}},
      // A focus of the wrong type is no focus event; a reopen of false likewise.
      {R"([{"focus": "no", "reopen": false, "x": 3, "y": 4, "hold": 0.1}])",
       {"0.0000 Move @3,4", "0.0000 Down @3,4", "0.1000 Up +0,0"}},
      {R"([{"menu": "File/Open"}])", {"0.0000 Menu File/Open +0,0"}},
      {R"([{"reopen": true}])", {"0.0000 Reopen +0,0"}},
      {R"([{"t": 0.5, "physical": "mod+shift+a", "repeat": true}])",
       {"0.5000 Physical down KeyA+shift+ctrl repeat +0,0",
        "0.5000 Physical up KeyA+shift+ctrl +0,0", "0.5000 Physical hold +0,0"}},
      {R"([{"physical": "escape"}])",
       {"0.0000 Physical down Escape +0,0", "0.0000 Physical up Escape +0,0"}},
      {R"([{"t": 1, "hold": "cmd+shift"}, {"t": 2, "hold": ""}])",
       {"1.0000 Physical hold+shift+cmd +0,0", "2.0000 Physical hold +0,0"}},
      {R"([{"hold": "option+control+win++super"}])", {"0.0000 Physical hold+alt+ctrl+logo +0,0"}},
      {R"([{"shortcut": "cmd+space"}])", {"0.0000 Shortcut super+space +0,0"}},
      {R"([{"type": "shortcut", "chord": "primary+k"}])", {"0.0000 Shortcut ctrl+k +0,0"}},
      {R"([{"paste": "plain"}])", {"0.0000 Paste plain|-|-|- +0,0"}},
      {R"([{"paste": {"text": "a", "html": "<b>a</b>", "rtf": 3}}])",
       {"0.0000 Paste a|<b>a</b>|-|- +0,0"}},
      {R"([{"paste": null, "type": "move"}])", {"0.0000 Move +0,0"}},
      {R"([{"type": "paste", "text": "t", "rtf": "{\\rtf1}"}])",
       {"0.0000 Paste t|-|{\\rtf1}|- +0,0"}},
      {R"([{"drag_files": "leave", "drop_files": {}}])", {"0.0000 Files leave +0,0"}},
      {R"([{"drag_files": {"paths": ["/a", "/b"], "key": "list"}}])",
       {"0.0000 Files drag /a /b #list"}},
      {R"([{"t": 1, "drop_files": {"paths": ["/a"], "at": [1, 2], "key": "k", "hover": 0.5}}])",
       {"1.0000 Files drag /a @1,2", "1.5000 Files drop /a @1,2"}},
      {R"([{"drop_files": {"paths": [], "key": "k", "hover": -1}}])",
       {"0.0000 Files drag #k", "0.0000 Files drop #k"}},
      // A key wins over a point.
      {R"([{"type": "click", "key": "ok", "x": 1, "y": 2}])",
       {"0.0000 Move #ok", "0.0000 Down #ok", "0.0800 Up +0,0"}},
      {R"([{"type": "tap", "x": 1, "y": 2, "button": "secondary"}])",
       {"0.0000 Move @1,2", "0.0000 SecondaryDown @1,2", "0.0800 SecondaryUp +0,0"}},
      {R"([{"type": "down", "x": 1, "y": 2, "button": "back"}])",
       {"0.0000 Move @1,2", "0.0000 OtherDown 3 @1,2"}},
      {R"([{"type": "up", "x": 1, "y": 2, "button": "forward"}])", {"0.0000 OtherUp 4 @1,2"}},
      {R"([{"type": "up", "button": "middle"}])", {"0.0000 OtherUp 2 +0,0"}},
      {R"([{"type": "move", "x": 5, "y": 6}])", {"0.0000 Move @5,6"}},
      {R"([{"type": "double-click", "x": 1, "y": 1, "button": "secondary"}])",
       {"0.0000 Move @1,1", "0.0000 Down @1,1", "0.0600 Up +0,0", "0.1500 Move @1,1",
        "0.1500 Down @1,1", "0.2100 Up +0,0"}},
      {R"([{"type": "triple-click", "gap": 0.01, "hold": 0.05}])",
       {"0.0000 Move +0,0", "0.0000 Down +0,0", "0.0500 Up +0,0", "0.0600 Move +0,0",
        "0.0600 Down +0,0", "0.1100 Up +0,0", "0.1200 Move +0,0", "0.1200 Down +0,0",
        "0.1700 Up +0,0"}},
      {R"([{"type": "secondary-down", "x": 1, "y": 2, "button": "back"}])",
       {"0.0000 SecondaryDown @1,2"}},
      {R"([{"type": "secondary-up", "key": "k"}])", {"0.0000 SecondaryUp #k"}},
      {R"([{"type": "secondary-click", "x": 1, "y": 2}])",
       {"0.0000 SecondaryDown @1,2", "0.0800 SecondaryUp @1,2"}},
      {R"([{"type": "drag", "x": 10, "y": 10, "dx": 100, "dur": 0}])",
       {"0.0000 Move @10,10", "0.0000 Down @10,10", "0.0050 Move +50,0", "0.0100 Move +100,0",
        "0.0300 Up +100,0"}},
      {R"([{"type": "key", "name": "Enter"}])", {"0.0000 Key named:Enter +0,0"}},
      {R"([{"type": "key", "name": "A", "cmd": true, "repeat": true}])",
       {"0.0000 Key command:a+cmd+logo repeat +0,0"}},
      {R"([{"type": "key", "name": "A"}])", {"0.0000 Key char:A +0,0"}},
      {R"([{"type": "key-up", "name": "F+3", "shift": true, "logo": true}])",
       {"0.0000 KeyUp named:F3+shift+logo +0,0"}},
      {R"([{"type": "key", "name": "a", "code": "a", "alt": true, "repeat": true}])",
       {"0.0000 CodedKey char:a+alt [down KeyA+alt repeat] base - +0,0",
        "0.0000 Physical up KeyA+alt +0,0"}},
      {R"([{"type": "key", "name": "A", "code": "a", "base": "q"}])",
       {"0.0000 CodedKey char:A [down KeyA] base q +0,0", "0.0000 Physical up KeyA +0,0"}},
      {R"([{"type": "key-up", "name": "Tab", "code": "tab", "repeat": true}])",
       {"0.0000 CodedKey named:Tab [up Tab] base - +0,0"}},
      {R"([{"type": "type", "text": "ab", "every": 0.1, "x": 4, "y": 4}])",
       {"0.0000 Key char:a +0,0", "0.1000 Key char:b +0,0"}},
      {R"([{"type": "wheel", "dy": -3, "precise": false, "shift": true, "phase": "began"}])",
       {"0.0000 Wheel 0,-3 began+shift +0,0"}},
      {R"([{"type": "wheel", "key": "list", "dx": 1, "phase": 4}])",
       {"0.0000 Move #list", "0.0000 Wheel 1,0 moved precise #list"}},
      {R"([{"type": "fling", "x": 1, "y": 2, "vx": 3, "vy": 9, "v": 4}])",
       {"0.0000 Fling 3,4 @1,2"}},
      {R"([{"type": "magnify", "x": 1, "y": 2, "delta": 0.5, "phase": "ended"}])",
       {"0.0000 Move @1,2", "0.0000 Magnify 0.5 ended @1,2"}},
      {R"([{"type": "rotate", "degrees": 15}])", {"0.0000 Rotate 15 moved +0,0"}},
      {R"([{"type": "smart-magnify", "x": 1, "y": 2}])",
       {"0.0000 Move @1,2", "0.0000 SmartMagnify @1,2"}},
      {R"([{"type": "resize", "dw": 10, "dh": 20, "dur": 0.01}])",
       {"0.0000 Resize 0,0 +0,0", "0.0050 Resize 5,10 +0,0", "0.0100 Resize 10,20 +0,0"}},
      {R"({"events": [{"type": "mark", "name": "end", "t": 2}]})", {"2.0000 Mark end +0,0"}},
      {R"([{"type": "menu-pick", "id": "copy"}, {"type": "menu-cancel"}])",
       {"0.0000 PopupAnswer copy +0,0", "0.0000 PopupAnswer - +0,0"}},
      {R"([{"type": "file-dialog", "path": "/tmp/x"}, {"type": "file-dialog-cancel"}])",
       {"0.0000 FileDialogAnswer /tmp/x +0,0", "0.0000 FileDialogAnswer - +0,0"}},
  };
  // Some rules in the rows are easy to miss. Pointer events prefer "key" over a point, but file
  // events prefer "at" over "key". "cmd" switches on logo as well. A key with a code is followed
  // by a physical release unless it repeats, and a key-up with a code drops its repeat flag. A
  // physical chord ends with an empty hold only if it had modifiers. For a fling, "v" wins over
  // "vy".
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    EXPECT_EQ(texts(events(row.script)), row.events);
  }
}

// The negative hold puts its release at 1 - 0.5 = 0.5, level with mark "a". It still comes first,
// because its entry stands earlier in the file; an unstable sort could swap the two, and likewise
// the four events at 1.
TEST(ToolingScript, TheListIsSortedStably) {
  // A negative hold puts the release first; equal times keep the file's order.
  EXPECT_EQ(texts(events(R"([{"t": 1, "type": "mark", "name": "b"}, {"t": 1, "hold": -0.5},
                             {"t": 0.5, "type": "mark", "name": "a"}, {"t": 1, "type": "mark", "name": "c"}])")),
            (List{"0.5000 Up +0,0", "0.5000 Mark a +0,0", "1.0000 Mark b +0,0", "1.0000 Move +0,0",
                  "1.0000 Down +0,0", "1.0000 Mark c +0,0"}));
  // A double-click with a long hold spaces its clicks by the hold and a hundredth.
  const std::vector<Ev> d = events(R"([{"type": "double-click", "hold": 0.2}])");
  // The size is asserted first because the indexes below rely on it. Each click is move, down, up,
  // so d[3] opens the second click at 0.2 + 0.01 = 0.21 and d[5] releases it 0.2 later.
  ASSERT_EQ(d.size(), 6u);
  EXPECT_NEAR(d[3].t, 0.21, 1e-12);
  EXPECT_NEAR(d[5].t, 0.41, 1e-12);
}

TEST(ToolingScript, EasedGestures) {
  // A drag of 0.3 s: 36 moves, the release 0.32 s after the start.
  const std::vector<Ev> drag = events(R"([{"t": 1, "type": "drag", "dx": 30, "dy": -60}])");
  // Steps come at 120 a second, so 0.3 s makes 36. In front of them are a move and a press, behind
  // them the release.
  ASSERT_EQ(drag.size(), 2u + 36 + 1);
  EXPECT_NEAR(drag.back().t, 1.32, 1e-12);
  EXPECT_TRUE(std::holds_alternative<kind::Up>(drag.back().kind));
  // The release repeats the full offset, and the last move has already reached it exactly, so the
  // drag does not jump when the button goes up.
  EXPECT_EQ(std::get<target::Offset>(drag.back().target), (target::Offset{30, -60}));
  EXPECT_EQ(std::get<target::Offset>(drag[2 + 35].target), (target::Offset{30, -60}));
  // Index 2 + 17 skips the opening move and press. Step 18 of 36 falls at 1 + 0.3 / 2 = 1.15 and
  // has covered 15 of the 30 points: the drag's easing is halfway in distance when it is halfway
  // in time.
  EXPECT_NEAR(drag[2 + 17].t, 1.15, 1e-12);  // the 18th step, halfway
  EXPECT_FLOAT_EQ(std::get<target::Offset>(drag[2 + 17].target).dx, 15);

  // A scroll of 0.2 s: a move, then 24 steps that add up to the distance, the first largest.
  const std::vector<Ev> scroll =
      events(R"([{"type": "scroll", "x": 5, "y": 6, "dx": 10, "dy": 100, "dur": 0.2}])");
  // 0.2 s at 120 steps a second gives 24, plus the move that places the pointer first.
  ASSERT_EQ(scroll.size(), 25u);
  EXPECT_TRUE(std::holds_alternative<kind::Move>(scroll[0].kind));
  // Unlike the drag, a scroll carries the distance of each step, not the distance so far, so the
  // parts have to be summed. The large start value of last lets the first step pass the strictly
  // falling comparison.
  double sx = 0, sy = 0, last = 1e9;
  for (std::size_t j = 1; j < scroll.size(); ++j) {
    const auto& step = std::get<kind::Scroll>(scroll[j].kind);
    EXPECT_EQ(scroll[j].target, Target(target::Point{5, 6}));
    EXPECT_LT(step.dy, last);
    last = step.dy;
    sx += step.dx;
    sy += step.dy;
  }
  // The sums of 24 rounded parts are compared with a tolerance. What matters is that easing
  // neither loses nor adds distance.
  EXPECT_NEAR(sx, 10, 1e-4);
  EXPECT_NEAR(sy, 100, 1e-4);
  EXPECT_NEAR(scroll.back().t, 0.2, 1e-12);
  // Without "dur" a scroll takes 0.2 s too.
  EXPECT_EQ(events(R"([{"type": "scroll", "dy": 1}])").size(), 25u);

  // A fling at the end: half the mean speed, 0.1 ms after the last step.
  const std::vector<Ev> fling =
      events(R"([{"t": 1, "type": "scroll", "dx": 0, "dy": 100, "dur": 0.2, "fling": true}])");
  ASSERT_EQ(fling.size(), 26u);
  // 1 for the start, 0.2 for the scroll and 0.0001 after it. The small delay keeps the fling
  // behind the last scroll step once the list is sorted by time.
  EXPECT_NEAR(fling.back().t, 1.2001, 1e-12);
  const auto& f = std::get<kind::Fling>(fling.back().kind);
  // 100 points in 0.2 s is a mean speed of 500 a second, and half of that is 250. The axis that
  // did not move gets exactly 0.
  EXPECT_EQ(f.vx, 0);
  EXPECT_FLOAT_EQ(f.vy, 250);

  // A resize of 0.3 s: 37 events from nothing to the whole change.
  const std::vector<Ev> resize = events(R"([{"type": "resize", "dw": 120, "dh": 40}])");
  // A resize also reports its starting point, a change of 0, so there is one event more than the
  // 36 steps.
  ASSERT_EQ(resize.size(), 37u);
  EXPECT_EQ(std::get<kind::Resize>(resize.front().kind).dw, 0);
  EXPECT_EQ(std::get<kind::Resize>(resize.back().kind).dw, 120);
  EXPECT_EQ(std::get<kind::Resize>(resize.back().kind).dh, 40);
  EXPECT_NEAR(resize.back().t, 0.3, 1e-12);

  // Durations: 0, negative and 0.01 give 0.01 s in two steps; a text gives the default.
  struct Dur {
    // Raw JSON spliced into the script, so that a row can give a number or, with its own quotes, a
    // text.
    std::string dur;
    std::size_t scroll_events;
  };
  // Three events are the opening move and two steps. The text is ignored in favour of the default
  // 0.2 s, which gives 1 + 24 = 25.
  for (const Dur& d : {Dur{"0", 3}, Dur{"-1", 3}, Dur{"0.01", 3}, Dur{"\"x\"", 25}}) {
    SCOPED_TRACE(d.dur);
    EXPECT_EQ(events(R"([{"type": "scroll", "dy": 1, "dur": )" + d.dur + "}]").size(),
              d.scroll_events);
  }
  // A duration far beyond the integer range saturates. Converting such a double straight to a
  // 64-bit integer would be undefined behaviour.
  EXPECT_EQ(eased_input::steps(1e300), std::numeric_limits<std::uint64_t>::max());
}

// "é" takes two bytes in UTF-8 but has to arrive as one key event. Without "every" the characters
// are 0.035 s apart, so the fifth falls at 1 + 4 * 0.035 = 1.14.
TEST(ToolingScript, TypingGoesByCharacters) {
  EXPECT_EQ(texts(events(R"([{"t": 1, "type": "type", "text": "héllo"}])")),
            (List{"1.0000 Key char:h +0,0", "1.0350 Key char:é +0,0", "1.0700 Key char:l +0,0",
                  "1.1050 Key char:l +0,0", "1.1400 Key char:o +0,0"}));
}

TEST(ToolingScript, KeyNames) {
  struct Row {
    std::string name;
    std::string key;  // empty: none
  };
  // Names are case-sensitive, and any single character stands for itself, whatever its length in
  // bytes. Function keys run from 1 to 24 and the part after F is read as a number: "F+3" gives F3
  // and "F024" gives F24, while "F0", "F25", "F-1" and a lone "F+" give nothing. "F" by itself is
  // the letter.
  const Row rows[] = {
      {"Enter", "named:Enter"},
      {"Backspace", "named:Backspace"},
      {"Delete", "named:Delete"},
      {"Left", "named:Left"},
      {"Right", "named:Right"},
      {"Up", "named:Up"},
      {"Down", "named:Down"},
      {"Home", "named:Home"},
      {"End", "named:End"},
      {"PageUp", "named:PageUp"},
      {"PageDown", "named:PageDown"},
      {"Insert", "named:Insert"},
      {"PrintScreen", "named:PrintScreen"},
      {"ScrollLock", "named:ScrollLock"},
      {"Pause", "named:Pause"},
      {"Escape", "named:Escape"},
      {"Tab", "named:Tab"},
      {"ContextMenu", "named:ContextMenu"},
      {"F12", "named:F12"},
      {"F+3", "named:F3"},
      {"F024", "named:F24"},
      {"F1", "named:F1"},
      {"F", "char:F"},
      {"é", "char:é"},
      {"😀", "char:😀"},
      {"f5", ""},
      {"F0", ""},
      {"F25", ""},
      {"F-1", ""},
      {"F+", ""},
      {"ab", ""},
      {"", ""},
      {"enter", ""},
      {"Return", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto key = key_names::key_named(row.name);
    // No key prints as an empty string, which cannot be confused with a real one because key_text
    // puts a kind and a colon in front.
    EXPECT_EQ(key ? key_text(*key) : "", row.key);
  }
}

TEST(ToolingScript, BaseCharacters) {
  struct Row {
    // The event's JSON supplies the modifiers and possibly a "base"; the key name is passed
    // separately, not read from the event.
    std::string event;
    std::string name;
    std::string base;  // "-": none
  };
  // An explicit "base" of one character wins even with shift held, and one of two characters gives
  // none rather than falling back. A "base" that is not text is ignored. Otherwise the base is the
  // name in lower case, provided it is a single character and neither shift nor alt is held, since
  // those can change the character typed; cmd and ctrl do not stand in the way.
  const Row rows[] = {
      {"{}", "A", "a"},
      {R"({"shift": true})", "A", "-"},
      {R"({"alt": true})", "a", "-"},
      {R"({"cmd": true, "ctrl": true})", "A", "a"},
      {"{}", "é", "é"},
      {"{}", "Tab", "-"},
      {R"({"base": "xy"})", "a", "-"},
      {R"({"base": "ß", "shift": true})", "A", "ß"},
      {R"({"base": 3})", "A", "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event + " " + row.name);
    const Value ev = json(row.event);
    EXPECT_EQ(key_names::script_key_base(ev, row.name, key_names::script_mods(ev)).value_or("-"),
              row.base);
  }
  // The fields are shift, cmd, alt, ctrl, logo. cmd turns logo on even against an explicit false,
  // and the number 1 does not count as true for shift.
  const Mods cmd = key_names::script_mods(json(R"({"cmd": true, "shift": 1, "logo": false})"));
  EXPECT_EQ(cmd, (Mods{false, true, false, false, true}));
}

// Gives each test a fresh directory of its own and removes it with all its contents afterwards.
class ToolingScriptFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A local array, because mkdtemp writes the final name into it; the name is then copied into
    // dir_ before the array goes away.
    char dir[] = "/tmp/tooling-script-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the PNG bytes exact. The stream is a temporary that closes at the end of
    // the statement, so the file is complete before its path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }

  fs::path dir_;
};

TEST_F(ToolingScriptFiles, FaultsEndTheProcessWithTheirText) {
  const std::string png =
      write("red.png", std::string(quarl_test::RED_PNG.begin(), quarl_test::RED_PNG.end()));
  // A PNG's signature and the start of its header chunk, up to and including width and height,
  // take 24 bytes. Cutting at 23 leaves the height one byte short, so no size can be read.
  const std::string short_png = write(
      "short.png", std::string(quarl_test::RED_PNG.begin(), quarl_test::RED_PNG.begin() + 23));
  // A PNG header within the limits, padded one byte past the largest clipboard image.
  std::string big(quarl_test::RED_PNG.begin(), quarl_test::RED_PNG.end());
  // The start of the file is still a valid PNG header, so the size limit alone has to refuse it.
  big.resize(quarl::clipboard::MAX_IMAGE_BYTES + 1, '\0');
  const std::string big_png = write("big.png", big);
  struct Row {
    std::string script;
    std::string err;
  };
  // Some less obvious refusals: modifier names are case-sensitive, so "Shift" is unknown. "leave"
  // is accepted for drag_files but not for drop_files. A button name is checked even on a mark,
  // which has no use for one. A missing key name is reported as an unknown key with an empty name.
  // The duration bound is tight: 3600.001 is already too long, and 3600 s would be 432000 steps at
  // 120 a second.
  const std::vector<Row> rows = {
      {R"({"events": 3})", "script must be an array of events or {\"events\": [...]}\n"},
      {R"("tap")", "script must be an array of events or {\"events\": [...]}\n"},
      {R"([{"hold": "cmd+hyper"}])", "unknown modifier \"hyper\" in hold\n"},
      {R"([{"hold": "Shift"}])", "unknown modifier \"Shift\" in hold\n"},
      {R"([{"physical": "cmd+bogus"}])", "invalid accelerator: cmd+bogus\n"},
      {R"([{"shortcut": ""}])", "invalid accelerator: \n"},
      {R"([{"type": "key", "name": "a", "code": "nope"}])", "invalid accelerator: nope\n"},
      {R"([{"drag_files": {"paths": "a"}}])", "drag_files needs \"paths\": [\"a file\", …]\n"},
      {R"([{"drop_files": "leave"}])", "drop_files needs \"paths\": [\"a file\", …]\n"},
      {R"([{"drop_files": {"paths": ["a", 1], "key": "k"}}])", "drop_files: paths are strings\n"},
      {R"([{"drop_files": {"paths": ["a"], "at": [1], "key": "k"}}])",
       "drop_files needs \"at\": [x, y] or \"key\"\n"},
      {R"([{"drag_files": {"paths": ["a"], "at": [1, "2"]}}])",
       "drag_files needs \"at\": [x, y] or \"key\"\n"},
      {R"([{"drag_files": {"paths": ["a"]}}])", "drag_files needs \"at\": [x, y] or \"key\"\n"},
      {R"([{"type": "shortcut"}])", "a \"shortcut\" event needs a \"chord\", like \"cmd+space\"\n"},
      {R"([{"type": "mark", "name": "m", "button": "left"}])", "unknown button left\n"},
      {R"([{"type": "swipe"}])", "unknown event type swipe\n"},
      // A gesture's steps are held in memory: its duration is bounded, never an abort.
      {R"([{"type": "scroll", "dy": 10, "dur": 1e9}])", "script: dur must be at most 3600 s\n"},
      {R"([{"type": "resize", "dw": 10, "dur": 1e30}])", "script: dur must be at most 3600 s\n"},
      {R"([{"type": "drag", "dx": 10, "dur": 3600.001}])", "script: dur must be at most 3600 s\n"},
      {R"([{"type": "mark"}])", "a mark needs a \"name\"\n"},
      {R"([{"type": "menu-pick", "id": 3}])", "menu-pick needs an \"id\"\n"},
      {R"([{"type": "file-dialog"}])",
       "file-dialog needs a \"path\" (file-dialog-cancel cancels)\n"},
      {R"([{"type": "key", "name": "f5"}])", "unknown key f5\n"},
      {R"([{"type": "key-up"}])", "unknown key \n"},
      {R"([{"type": "key", "name": "ab"}])", "unknown key ab\n"},
      {R"([{"type": "wheel", "phase": "start"}])",
       "unknown gesture phase start; use began, moved or ended\n"},
      {R"([{"type": "mark", "name": "m"}, {"paste": {"png": "/nonexistent/p.png"}}])",
       "paste png /nonexistent/p.png: No such file or directory\n"},
      {R"([{"type": "paste", "png": ")" + short_png + R"("}])",
       fmt::format("paste png {}: not a PNG, or over clipboard::MAX_IMAGE_BYTES\n", short_png)},
      {R"([{"type": "paste", "png": ")" + big_png + R"("}])",
       fmt::format("paste png {}: not a PNG, or over clipboard::MAX_IMAGE_BYTES\n", big_png)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    // Parsed out here, so that a typo in a row shows up as a parse failure of this test and not as
    // a strange exit of the child.
    const Value script = json(row.script);
    const Ended ended = ended_in_child([&] { (void)load_script(script); });
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.err, row.err);
    // The returning entry hands back the same text, and this process goes on.
    const auto returned = quarl::tooling::try_load_script(script);
    // Asserted before error() is read. The returned text has no newline of its own; the ending
    // path adds it when printing, hence the "\n" in the comparison.
    ASSERT_FALSE(returned);
    EXPECT_EQ(returned.error() + "\n", row.err);
  }
  // The returning entry also has to deliver the events of a valid script, in the same form as
  // load_script.
  EXPECT_EQ(texts(*quarl::tooling::try_load_script(json(R"([{"type": "mark", "name": "m"}])"))),
            (List{"0.0000 Mark m +0,0"}));
  // A real PNG of 3 x 2 pixels is pasted.
  EXPECT_EQ(texts(events(R"([{"paste": {"text": "t", "png": ")" + png + R"("}}])")),
            (List{"0.0000 Paste t|-|-|3x2 +0,0"}));
}

TEST_F(ToolingScriptFiles, ReadingTheScriptFile) {
  quarl::tooling::args::Args args;
  // Without a script path there is nothing to read: the result is empty and the process goes on.
  EXPECT_FALSE(read_script(args));
  args.script =
      write("s.json", R"({"events": [{"type": "mark", "name": "m"}], "pointer": [1, 2]})");
  const auto script = read_script(args);
  ASSERT_TRUE(script);
  // read_script hands back the whole parsed document. Members next to "events", such as "pointer"
  // here, do not disturb load_script.
  EXPECT_EQ(texts(load_script(*script)), (List{"0.0000 Mark m +0,0"}));

  struct Row {
    std::string path;
    std::string err;
  };
  const std::string bad = write("bad.json", "[{\"t\": 1,}]");
  // For bad JSON the expected text is taken from the parser itself, so the row pins the path in
  // front and the newline behind but not the parser's wording. A missing file and a directory
  // report the system's error text.
  const Row rows[] = {
      {bad, bad + ": " + oculet::json::parse("[{\"t\": 1,}]").error().to_string() + "\n"},
      {(dir_ / "none.json").string(),
       (dir_ / "none.json").string() + ": No such file or directory\n"},
      {dir_.string(), dir_.string() + ": Is a directory\n"},
  };
  for (const Row& row : rows) {
    args.script = row.path;
    // Like load_script, read_script ends the process on a fault, so each row needs its own child.
    const Ended ended = ended_in_child([&] { (void)read_script(args); });
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.err, row.err);
  }
}

TEST(ToolingScript, ThePublishedForm) {
  namespace run = quarl::tooling::headless_run;
  const std::vector<Ev> list = events(R"([
      {"type": "mark", "name": "m"},
      {"type": "key", "name": "a", "code": "a"},
      {"paste": "plain"}, {"paste": {"text": "t", "html": "<i>t</i>"}},
      {"t": 1, "type": "scroll", "dy": 5, "dur": 0.01, "fling": true, "x": 1, "y": 2},
      {"t": 2, "type": "scroll", "dx": 5, "dur": 0.01},
      {"type": "up", "button": "forward"},
      {"drop_files": {"paths": ["/a"], "key": "k"}}, {"drag_files": "leave"}])");
  std::vector<run::TimedEvent> pub;
  for (const Ev& e : list) pub.push_back(e.to_public());
  // The indexes below follow from the sorted list. At 0: mark, coded key and its release, two
  // pastes, button up, file drag, drop and leave, which are 0 to 8. At 1: a move, two scroll steps
  // and the fling, 9 to 12. At 2: a move and two steps, 13 to 15.
  ASSERT_EQ(pub.size(), 16u);
  // std::get throws if the event is not a pointer event, so a wrong index fails the test instead
  // of reading the wrong type.
  const auto pointer = [&](std::size_t i) { return std::get<run::event::Pointer>(pub[i].event); };
  EXPECT_EQ(std::get<run::event::Mark>(pub[0].event).name, "m");
  const auto& key = std::get<run::event::Key>(pub[1].event);
  // The script gives no "base"; this one is derived from the key's name, as no shift or alt is
  // held.
  EXPECT_EQ(key.base, "a");
  ASSERT_TRUE(key.physical);
  EXPECT_TRUE(key.physical->pressed);
  EXPECT_TRUE(std::holds_alternative<run::event::Physical>(pub[2].event));
  EXPECT_EQ(std::get<run::event::PasteText>(pub[3].event).text, "plain");
  EXPECT_EQ(std::get<run::event::PasteRich>(pub[4].event).content.html, "<i>t</i>");
  // The script's "forward" is held internally as button number 4 and comes out as a named button.
  EXPECT_EQ(std::get<run::pointer::Up>(pointer(5).kind).button, run::pointer::Button::Forward);
  EXPECT_TRUE(std::holds_alternative<run::event::FileDrag>(pub[6].event));
  EXPECT_TRUE(std::holds_alternative<run::event::FileDrop>(pub[7].event));
  EXPECT_TRUE(std::holds_alternative<run::event::FileLeave>(pub[8].event));
  EXPECT_EQ(pointer(9).target, Target(target::Point{1, 2}));
  EXPECT_TRUE(std::holds_alternative<run::pointer::Move>(pointer(9).kind));
  // Without a horizontal part a scroll or fling is vertical only.
  EXPECT_FLOAT_EQ(std::get<run::pointer::ScrollY>(pointer(10).kind).dy, 3.75f);
  // 5 points in 0.01 s is 500 a second, and the fling takes half of it, 250.
  EXPECT_FLOAT_EQ(std::get<run::pointer::FlingY>(pointer(12).kind).vy, 250);
  // A horizontal part keeps the two-axis form. With two steps, the first covers 1 - 0.5 * 0.5 =
  // 0.75 of the way, so 3.75 of the 5 points, and the second the remaining 1.25.
  EXPECT_FLOAT_EQ(std::get<run::pointer::Scroll>(pointer(14).kind).dx, 3.75f);
  EXPECT_EQ(pub[15].t, list[15].t);
}

}  // namespace tooling_script_test
