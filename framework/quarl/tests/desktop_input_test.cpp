// A window's input as a desktop user meets it, driven through the host's events in virtual time:
// presses, keys and the clipboard on a small form of buttons, fields and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "edit/html/html.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/tx.h"
#include "headless/input.h"
#include "platform/preferences.h"
#include "quarl_test/drive.h"
#include "runtime/focus/elements.h"
#include "runtime/host_input.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/runtime_for.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "script/script.h"
#include "tokens/font.h"

namespace desktop_input_test {

using quarl::el::El;
using quarl::runtime::Runtime;
namespace event = quarl::runtime::event;

struct Form {
  int presses = 0;
  int off_presses = 0;
  int off_keys = 0;
  quarl::edit::TextEdit field{"one two three"};
  quarl::edit::TextEdit rich =
      quarl::edit::html::parse_html(R"(<p>Hello <a href="https://ok.test/x">ok</a> there</p>)");
};

El form_view(Form& f, const quarl::runtime::ViewContext&) {
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  const quarl::tok::Font font{};
  return std::move(c)
      .key("form")
      .child(El().key("on").size(60, 24).focusable(true).on_press([](Form& a) { ++a.presses; }))
      .child(El().key("off")
                 .size(60, 24)
                 .focusable(true)
                 .on_press([](Form& a) { ++a.off_presses; })
                 .on_key([](Form& a, const quarl::edit::keys::KeyEvent&, quarl::el::tx::Tx&) {
                   ++a.off_keys;
                   return true;
                 })
                 .disabled(true))
      .child(quarl::el::text_input(f.field, font)
                 .key("field")
                 .single_line()
                 .w(200)
                 .on_edit([](Form& a) -> quarl::edit::TextEdit& { return a.field; }))
      .child(quarl::el::text("one two three four").key("words").w(200))
      .child(quarl::el::text_input(f.rich, font)
                 .key("rich")
                 .w(200)
                 .h(60)
                 .on_edit([](Form& a) -> quarl::edit::TextEdit& { return a.rich; }));
}

struct Desk {
  std::unique_ptr<Runtime> rt = quarl::runtime::runtime_for(
      Form{}, form_view, quarl::runtime::WindowFor{std::nullopt, "main", 320, 240, 2, {}}, [] {});
  double now = 0;

  Desk() { step(); }
  quarl::runtime::WindowState& w() { return quarl_test::drive::of(*rt); }
  Form& form() { return quarl_test::drive::app(w()).as<Form>(); }
  void step() {
    now += 1.0 / 60;
    quarl::runtime::frame_split(w(), 0, 1.0 / 60);
  }
  std::array<float, 2> at(std::string_view key) {
    const std::optional<std::array<float, 2>> p = quarl::runtime::elements::find(w(), key);
    EXPECT_TRUE(p) << key;
    return p.value_or(std::array<float, 2>{-1, -1});
  }
  // A point `fraction` of the way across the element, on its middle line.
  std::array<float, 2> across(std::string_view key, float fraction) {
    const std::optional<std::uint32_t> i = quarl_test::drive::node(w(), key);
    EXPECT_TRUE(i) << key;
    if (!i) return {-1, -1};
    const auto& r = quarl_test::drive::nodes(w())[*i].rect;
    return {r.x + r.w * fraction, r.y + r.h / 2};
  }
  void click(std::string_view key) { click_at(at(key)); }
  void click_at(std::array<float, 2> p, event::Press press = {}) {
    press.x = p[0];
    press.y = p[1];
    rt->handle(press);
    rt->handle(event::Release{p[0], p[1]});
    step();
  }
  void key(const quarl::edit::keys::KeyEvent& k) {
    rt->handle(event::Key{k});
    step();
  }
};

quarl::edit::keys::KeyEvent named(quarl::edit::keys::Named n) {
  return {quarl::edit::keys::Key::named(n)};
}

// Neither a press, a key nor Tab reaches a disabled element's handlers; the one beside it works.
TEST(DesktopInput, ADisabledElementIsInert) {
  Desk d;
  d.click("off");
  d.click("on");
  EXPECT_EQ(d.form().off_presses, 0);
  EXPECT_EQ(d.form().presses, 1);
  for (int i = 0; i < 4; ++i) {
    d.key(named(quarl::edit::keys::Named::Tab));
    d.key({quarl::edit::keys::Key::typed(" ")});
  }
  EXPECT_EQ(d.form().off_presses, 0);
  EXPECT_EQ(d.form().off_keys, 0);
}

// A press made with Shift extends the selection from its anchor, in a field and in static text;
// without Shift the same press only places the caret.
TEST(DesktopInput, AShiftPressExtendsTheSelection) {
  const quarl::runtime::physical_dispatch::Flags shift{.shift = true};
  Desk d;
  d.click_at(d.across("field", 0.01f));
  d.click_at(d.across("field", 0.2f));
  EXPECT_EQ(d.form().field.anchor, d.form().field.caret);
  d.click_at(d.across("field", 0.01f));
  d.click_at(d.across("field", 0.9f), {.modifiers = shift});
  EXPECT_EQ(d.form().field.anchor, 0u);
  EXPECT_EQ(d.form().field.caret, 13u);

  d.click_at(d.across("words", 0.01f));
  EXPECT_TRUE(quarl_test::drive::selection_ranges(d.w()).empty() ||
              quarl_test::drive::selection_ranges(d.w())[0][1] ==
                  quarl_test::drive::selection_ranges(d.w())[0][2]);
  d.click_at(d.across("words", 0.5f), {.modifiers = shift});
  const auto ranges = quarl_test::drive::selection_ranges(d.w());
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0][1], 0u);
  EXPECT_GT(ranges[0][2], 3u);
}

// Presses carry their platform time: after the window has been idle past the double-click
// interval, two quick presses still make a double click (a word), not two single ones.
TEST(DesktopInput, ClicksAreCountedAtTheirOwnTimeAfterIdle) {
  Desk d;
  const auto start = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
  const auto at = [&](double s) {
    return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(s));
  };
  d.rt->set({.clock_start = start, .frame_time = at(0)});
  d.step();
  const std::array<float, 2> p = d.across("field", 0.2f);
  d.click_at(p, {.at = at(3.0)});
  d.rt->set({.frame_time = at(3.05)});
  d.step();
  d.click_at(p, {.at = at(3.2)});
  EXPECT_EQ(d.form().field.anchor, 4u);
  EXPECT_EQ(d.form().field.caret, 7u);
}

// With the desktop's own keyboard setting, Tab walks every control in order, not only the field.
TEST(DesktopInput, TabReachesEveryControl) {
  Desk d;
  d.rt->set({.full_keyboard_access = quarl::platform::preferences::full_keyboard_access()});
  std::vector<std::string> stops;
  for (int i = 0; i < 4; ++i) {
    d.key(named(quarl::edit::keys::Named::Tab));
    stops.push_back(quarl_test::drive::focus(d.w()).value_or("-"));
  }
  EXPECT_EQ(stops, (std::vector<std::string>{"form/on", "form/field", "form/rich", "form/on"}));
  d.key({quarl::edit::keys::Key::typed(" ")});
  EXPECT_EQ(d.form().presses, 1);
}

// A link inside a rich editor keeps the editor clickable: a press on the link or beside it
// focuses the editor and places the caret, and typing goes in.
TEST(DesktopInput, ALinkInAnEditorKeepsItClickable) {
  Desk d;
  for (const float fraction : {0.02f, 0.5f, 0.9f}) {
    d.click("on");
    d.click_at(d.across("rich", fraction));
    EXPECT_EQ(quarl_test::drive::focus(d.w()).value_or("-"), "form/rich") << fraction;
  }
  const std::optional<std::uint32_t> i = quarl_test::drive::node(d.w(), "rich");
  ASSERT_TRUE(i);
  const auto& r = quarl_test::drive::nodes(d.w())[*i].rect;
  // Over the link's word on the first line: "Hello " is about six characters in.
  d.click("on");
  for (float x = r.x + 2; x < r.x + r.w; x += 4) {
    d.click_at({x, r.y + 8});
    EXPECT_EQ(quarl_test::drive::focus(d.w()).value_or("-"), "form/rich") << x - r.x;
  }
  d.key({quarl::edit::keys::Key::typed("Z")});
  const std::string text(d.form().rich.text.view());
  EXPECT_NE(text.find('Z'), std::string::npos) << text;
}

// The Linux editing keys in a field holding "one two three", each row from a caret (or a
// selection's anchor and caret) to what a GTK text field gives for the same keys. `script` holds
// the same keys as a headless script writes them: words split by spaces, each a key's name after
// the modifiers it is pressed with.
struct EditingRow {
  const char* keys;
  std::uint32_t caret;
  std::vector<quarl::edit::keys::KeyEvent> pressed;
  const char* script;
  const char* text;
  std::uint32_t anchor_after, caret_after;
};

std::vector<EditingRow> linux_editing_rows() {
  using quarl::edit::keys::Key;
  using quarl::edit::keys::KeyEvent;
  using quarl::edit::keys::Named;
  const auto k = [](Named n, bool ctrl, bool shift = false) {
    KeyEvent e{Key::named(n)};
    e.cmd = e.logo = ctrl;
    e.shift = shift;
    return e;
  };
  const auto chord = [](char c, bool shift = false) {
    KeyEvent e{Key::command(c)};
    e.cmd = e.logo = true;
    e.shift = shift;
    return e;
  };
  return {
      {"Ctrl+Left from the end", 13, {k(Named::Left, true)}, "ctrl+Left", "one two three", 8, 8},
      {"Ctrl+Left twice",
       13,
       {k(Named::Left, true), k(Named::Left, true)},
       "ctrl+Left ctrl+Left",
       "one two three",
       4,
       4},
      {"Ctrl+Left inside a word", 5, {k(Named::Left, true)}, "ctrl+Left", "one two three", 4, 4},
      {"Ctrl+Right from the start",
       0,
       {k(Named::Right, true)},
       "ctrl+Right",
       "one two three",
       3,
       3},
      {"Ctrl+Right inside a word", 5, {k(Named::Right, true)}, "ctrl+Right", "one two three", 7, 7},
      {"Shift+Ctrl+Left selects a word",
       13,
       {k(Named::Left, true, true)},
       "shift+ctrl+Left",
       "one two three",
       13,
       8},
      {"Ctrl+Backspace at the end",
       13,
       {k(Named::Backspace, true)},
       "ctrl+Backspace",
       "one two ",
       8,
       8},
      {"Ctrl+Backspace inside a word",
       5,
       {k(Named::Backspace, true)},
       "ctrl+Backspace",
       "one wo three",
       4,
       4},
      {"Ctrl+Delete at the start", 0, {k(Named::Delete, true)}, "ctrl+Delete", " two three", 0, 0},
      {"Home", 5, {k(Named::Home, false)}, "Home", "one two three", 0, 0},
      {"End", 5, {k(Named::End, false)}, "End", "one two three", 13, 13},
      {"Shift+Home", 5, {k(Named::Home, false, true)}, "shift+Home", "one two three", 5, 0},
      {"Ctrl+Home", 5, {k(Named::Home, true)}, "ctrl+Home", "one two three", 0, 0},
      {"Ctrl+End", 5, {k(Named::End, true)}, "ctrl+End", "one two three", 13, 13},
      {"Ctrl+Backspace, Ctrl+Z, Ctrl+Y",
       13,
       {k(Named::Backspace, true), chord('z'), chord('y')},
       "ctrl+Backspace ctrl+z ctrl+y",
       "one two ",
       8,
       8},
      {"Ctrl+Backspace, Ctrl+Z, Ctrl+Shift+Z",
       13,
       {k(Named::Backspace, true), chord('z'), chord('z', true)},
       "ctrl+Backspace ctrl+z ctrl+shift+z",
       "one two ",
       8,
       8},
      {"Ctrl+A, Ctrl+X empties it", 5, {chord('a'), chord('x')}, "ctrl+a ctrl+x", "", 0, 0},
  };
}

void expect_row(Desk& d, const EditingRow& row, std::string_view how) {
  const quarl::edit::TextEdit& f = d.form().field;
  EXPECT_EQ(std::string(f.text.view()), row.text) << row.keys << how;
  EXPECT_EQ(f.anchor, row.anchor_after) << row.keys << how;
  EXPECT_EQ(f.caret, row.caret_after) << row.keys << how;
}

TEST(DesktopInput, LinuxEditingKeysDoWhatAGtkFieldDoes) {
  for (const EditingRow& row : linux_editing_rows()) {
    Desk d;
    d.click("field");
    d.form().field.set_selection(row.caret, row.caret);
    for (const quarl::edit::keys::KeyEvent& e : row.pressed) d.key(e);
    expect_row(d, row, "");
  }
}

// The script's events of a row's keys.
std::vector<quarl::tooling::Ev> script_keys(std::string_view words) {
  std::string json = "[";
  for (std::size_t from = 0; from < words.size();) {
    const std::size_t space = std::min(words.find(' ', from), words.size());
    std::string_view word = words.substr(from, space - from);
    from = space + 1;
    json += json.size() > 1 ? R"(, {"type": "key")" : R"({"type": "key")";
    for (std::size_t plus = word.find('+'); plus != std::string_view::npos; plus = word.find('+')) {
      json += ", \"" + std::string(word.substr(0, plus)) + "\": true";
      word.remove_prefix(plus + 1);
    }
    json += ", \"name\": \"" + std::string(word) + "\"}";
  }
  json += "]";
  const auto parsed = oculet::json::parse(json);
  EXPECT_TRUE(parsed) << json;
  return parsed ? quarl::tooling::script::parse_script(*parsed) : std::vector<quarl::tooling::Ev>{};
}

// A headless script's keys reach the field as the desktop's do: its "ctrl" is the Ctrl key.
TEST(DesktopInput, AScriptsLinuxEditingKeysDoWhatTheDesktopsDo) {
  for (const EditingRow& row : linux_editing_rows()) {
    Desk d;
    d.click("field");
    d.form().field.set_selection(row.caret, row.caret);
    quarl::tooling::Delivery delivery;
    for (const quarl::tooling::Ev& e : script_keys(row.script)) {
      quarl::tooling::deliver(*d.rt, e, delivery, {});
      d.step();
    }
    expect_row(d, row, " (script)");
  }
}

}  // namespace desktop_input_test
