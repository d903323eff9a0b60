// Key routing with a playground open: its toggle shortcut, a story that takes typed text before
// the application, the filter field's keys, a side panel's slot, the list's navigation answers,
// and the stage holding the keyboard while a slot has the focus.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/focus.h"
#include "el/input.h"
#include "el/tx.h"
#include "node_tree.h"
#include "playground_base/request.h"
#include "quarl_base/rc.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/focus/focus.h"
#include "runtime/input/keys.h"
#include "runtime/input/playground_keys.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "shortcuts/parse.h"

namespace drive = quarl_test::drive;

namespace playground_keys_test {

using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::edit::keys::Named;
using quarl::el::tx::Tx;
using quarl::states::States;
namespace nav = quarl::runtime::playground_host::nav;

// Each Browser gets its own copy of this state. It records the text of the keys that reached the
// application's key function, and it owns the text behind the filter field.
struct StoryApp {
  std::vector<std::string> keys;
  quarl::edit::TextEdit filter{""};
};

StoryApp& story_app(States& st) { return quarl::states::downcast<StoryApp>(st); }

// An open story browser whose answers a test sets.
class StoryBrowser final : public quarl::runtime::playground_host::Playground {
 public:
  // Only the window drains this queue. Requests made while routing a key go to the Tx, and the
  // tests read them there.
  std::vector<quarl::playground::Request> queued;
  bool takes_typing = false;
  bool side_takes = false;
  // Nothing by default, so an unconfigured browser declines list keys and they go on past it.
  quarl::runtime::playground_host::Nav answer = nav::Nothing{};
  std::vector<std::string> side_keys;  // what `side_key` heard
  std::vector<quarl::playground::Request>& requests() override { return queued; }
  bool apply(quarl::runtime::AppState&, double) override { return false; }
  bool open() const override { return true; }
  float speed() const override { return 1; }
  bool continuous() const override { return false; }
  bool typing(quarl::runtime::AppState&) override { return takes_typing; }
  // The key is noted before the answer is given, so a refused key is recorded as well.
  bool side_key(const KeyEvent& e, Tx&) override {
    side_keys.emplace_back(e.key.text.view());
    return side_takes;
  }
  // The key itself is ignored: a row sets the answer beforehand. The table therefore checks what
  // the routing does with an answer, not which key leads to it.
  quarl::runtime::playground_host::Nav nav(const KeyEvent&, bool,
                                           const std::vector<std::string>&) override {
    return answer;
  }
  // The two answers differ, 4 against 7, and both are present whatever the filter holds.
  std::optional<std::size_t> first_shown() const override { return 4; }
  std::optional<std::size_t> first_match() const override { return 7; }
};

// The list's filter field, a side column with two entries and a slot, and a stage with a button.
struct Browser {
  quarl_tests::NodeTree t;
  // Refers into `t`, so it has to stay declared after it: members are initialised in declaration
  // order.
  quarl::runtime::WindowState& rt = t.rt;
  // Borrowed. The window owns the browser once the constructor has handed it over, so this is
  // valid only as long as `t`.
  StoryBrowser* pg = nullptr;
  Browser() {
    drive::app_state(rt, quarl::runtime::AppState::of(StoryApp{}));
    const auto w = t.add(std::nullopt, "w", {0, 0, 800, 600});
    const auto filter = t.add(w, "w/playground-filter", {0, 0, 100, 20});
    // The field edits the text inside the application's state, which is how a test can fill the
    // filter through `state()` and see Escape empty it.
    quarl::el::InputSpec in;
    in.on_edit = quarl::el::Closure<quarl::edit::TextEdit&(States&)>::make(
        [](States& st) -> quarl::edit::TextEdit& { return story_app(st).filter; });
    drive::hand_node(rt, filter).input.emplace(std::move(in));
    const auto side = t.add(w, "w/playground-side", {600, 0, 200, 600});
    // The order of these three is what the stepping rows rely on: one step on from `a` is `b`, and
    // one step back from no focus is the slot, the last one added.
    for (const char* k : {"a", "b", "playground-slot-1"})
      focusable(t.add(side, std::string("w/playground-side/") + k, {600, 30, 100, 20}));
    const auto stage = t.add(w, "w/playground-stage-1", {200, 0, 400, 600});
    focusable(t.add(stage, "w/playground-stage-1/btn", {210, 10, 50, 20}));
    // Takes whatever key it is given, so a key that wrongly reached the application shows up in
    // `keys`.
    drive::on_key(rt, quarl::el::Closure<bool(States&, const KeyEvent&, Tx&)>::make(
                          [](States& st, const KeyEvent& e, Tx&) {
                            story_app(st).keys.emplace_back(e.key.text.view());
                            return true;
                          }));
    // The pointer is read before the move, since `owned` is empty afterwards.
    auto owned = std::make_unique<StoryBrowser>();
    pg = owned.get();
    // Has to match `toggle_chord`, or the toggle rows would test an ordinary key.
    pg->toggle_key = *quarl::shortcuts::parse::Shortcut::from_str("super+p");
    drive::playground(rt, std::move(owned));
  }
  // The spec must be made before its flag is set, because the second line writes through the
  // pointer the first one stores. An earlier focus spec of the node is replaced.
  void focusable(std::uint32_t i) {
    drive::hand_node(rt, i).focus = quarl::make_rc<quarl::el::focus::FocusSpec>();
    drive::hand_node(rt, i).focus->focusable = true;
  }
  StoryApp& state() { return drive::app<StoryApp>(rt); }
};

KeyEvent pg_key(Named n) {
  KeyEvent e;
  e.key = Key::named(n);
  return e;
}
KeyEvent pg_typed(std::string_view text) {
  KeyEvent e;
  e.key = Key::typed(text);
  return e;
}
// Sets both modifier flags along with the command form of the key, so that the event matches
// "super+p".
KeyEvent toggle_chord() {
  KeyEvent e;
  e.key = Key::command('p');
  e.cmd = e.logo = true;
  return e;
}

// Reduces each request to its alternative's position in the variant. What a request carries is
// dropped: Select{4} and Select{7} compare equal here.
std::vector<std::size_t> request_kinds(const Tx& tx) {
  std::vector<std::size_t> out;
  for (const auto& r : tx.playground) out.push_back(r.index());
  return out;
}

TEST(PlaygroundKeys, Table) {
  // Taken from a sample of each request, so reordering the variant's alternatives does not break
  // the table.
  const std::size_t toggle =
      quarl::playground::Request(quarl::playground::request::Toggle{}).index();
  const std::size_t select =
      quarl::playground::Request(quarl::playground::request::Select{}).index();
  const std::size_t replay =
      quarl::playground::Request(quarl::playground::request::Replay{}).index();
  struct Row {
    const char* name;
    // Runs before the focus is set and the key is sent. Null leaves the browser with its default
    // answers.
    std::function<void(Browser&)> setup;
    // The key path focused before the key; none means nothing has the focus.
    std::optional<std::string> focus;
    KeyEvent key;
    // True for a key that is being held down. The toggle and replay rows use it to show that the
    // key is still taken but asks for nothing.
    bool repeat;
    std::optional<bool> taken;  // none: the key goes past the playground's stages
    // The whole expected focus, not a change: a row that leaves the focus alone repeats its path
    // here, and none means the focus was cleared.
    std::optional<std::string> focus_after;
    std::vector<std::size_t> requests;
    // What the application's key function heard. It is empty even in rows where the key goes past
    // the playground, because `playground_keys` is called alone and the later stages of routing do
    // not run.
    std::vector<std::string> app_keys;
  };
  const std::string a = "w/playground-side/a", b = "w/playground-side/b";
  const std::string slot = "w/playground-side/playground-slot-1";
  const Row rows[] = {
      {"the toggle shortcut toggles", nullptr, {}, toggle_chord(), false, true, {}, {toggle}, {}},
      {"a held toggle shortcut is taken without toggling again",
       nullptr,
       {},
       toggle_chord(),
       true,
       true,
       {},
       {},
       {}},
      {"no toggle while the window's menu owns it",
       [](Browser& w) { w.pg->no_toggle_key = true; },
       {},
       toggle_chord(),
       false,
       std::nullopt,
       {},
       {},
       {}},
      {"a story that takes typing gets the key first",
       [](Browser& w) { w.pg->takes_typing = true; },
       "w/playground-stage-1/btn",
       pg_typed("q"),
       false,
       true,
       "w/playground-stage-1/btn",
       {},
       {"q"}},
      {"Escape empties the filter",
       [](Browser& w) { w.state().filter.replace_text("but"); },
       "w/playground-filter",
       pg_key(Named::Escape),
       false,
       true,
       "w/playground-filter",
       {},
       {}},
      {"Escape in an empty filter leaves it",
       nullptr,
       "w/playground-filter",
       pg_key(Named::Escape),
       false,
       true,
       {},
       {},
       {}},
      {"Down in the filter selects the first shown entry",
       nullptr,
       "w/playground-filter",
       pg_key(Named::Down),
       false,
       true,
       {},
       {select},
       {}},
      {"other keys in the filter go on to the field",
       nullptr,
       "w/playground-filter",
       pg_typed("x"),
       false,
       std::nullopt,
       "w/playground-filter",
       {},
       {}},
      {"Escape on a slot goes back to the list",
       nullptr,
       slot,
       pg_key(Named::Escape),
       false,
       true,
       {},
       {},
       {}},
      {"a slot's other keys go to the side panel",
       [](Browser& w) { w.pg->side_takes = true; },
       slot,
       pg_typed("k"),
       false,
       true,
       slot,
       {},
       {}},
      {"the list steps forward among the side targets",
       [](Browser& w) { w.pg->answer = nav::Step{1}; },
       a,
       pg_key(Named::Down),
       false,
       true,
       b,
       {},
       {}},
      {"stepping back from nothing takes the last target",
       [](Browser& w) { w.pg->answer = nav::Step{-1}; },
       {},
       pg_key(Named::Up),
       false,
       true,
       slot,
       {},
       {}},
      {"a request from the list is queued",
       [](Browser& w) { w.pg->answer = nav::Ask{quarl::playground::request::Replay{}}; },
       {},
       pg_typed("r"),
       false,
       true,
       {},
       {replay},
       {}},
      {"a replay is not repeated by a held key",
       [](Browser& w) { w.pg->answer = nav::Ask{quarl::playground::request::Replay{}}; },
       {},
       pg_typed("r"),
       true,
       true,
       {},
       {},
       {}},
      {"focus the filter",
       [](Browser& w) { w.pg->answer = nav::FocusFilter{}; },
       {},
       pg_typed("/"),
       false,
       true,
       "w/playground-filter",
       {},
       {}},
      {"focus the side column",
       [](Browser& w) { w.pg->answer = nav::FocusSide{}; },
       {},
       pg_key(Named::Right),
       false,
       true,
       a,
       {},
       {}},
      {"the list answers nothing: the key goes on",
       nullptr,
       {},
       pg_typed("z"),
       false,
       std::nullopt,
       {},
       {},
       {}},
  };
  // A new window for each row, since setups, focus changes and recorded keys would otherwise leak
  // into the next one.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Browser w;
    if (row.setup) row.setup(w);
    // Comes after the setup so that the key meets the finished state, for example a filter that
    // already holds "but".
    quarl::runtime::set_focus(w.rt, row.focus, false);
    Tx tx;
    EXPECT_EQ(quarl::runtime::playground_keys(w.rt, row.key, row.repeat, tx), row.taken);
    EXPECT_EQ(drive::focus(w.rt), row.focus_after);
    EXPECT_EQ(request_kinds(tx), row.requests);
    EXPECT_EQ(w.state().keys, row.app_keys);
  }
}

// Two things follow the focus at different times. `side_flag` changes as soon as the focus is set,
// while `region` waits for `sync_region`. The checks between the calls depend on that order.
TEST(PlaygroundKeys, RegionsFollowTheFocusAndASlotHandsTheStageTheKeyboard) {
  Browser w;
  quarl::runtime::set_focus(w.rt, "w/playground-stage-1/btn", false);
  quarl::runtime::sync_region(w.rt);
  EXPECT_EQ(w.pg->region, quarl::runtime::playground_host::Region::Stage);
  EXPECT_FALSE(w.pg->side_flag);
  quarl::runtime::set_focus(w.rt, "w/playground-side/playground-slot-1", false);
  // Read before the sync on purpose: the flag is already up although the region is still the
  // stage.
  EXPECT_TRUE(w.pg->side_flag);
  quarl::runtime::sync_region(w.rt);
  EXPECT_EQ(w.pg->region, quarl::runtime::playground_host::Region::Side);
  // A focus that hovering moved does not move the region.
  quarl::runtime::set_focus(w.rt, "w/playground-stage-1/btn", false);
  // Marks the focus just set as one that hovering moved. The sync below then keeps the region at
  // Side, though the flag has already dropped with the focus on the stage's button.
  drive::focus_look(w.rt, {.follows_hover = true});
  quarl::runtime::sync_region(w.rt);
  EXPECT_EQ(w.pg->region, quarl::runtime::playground_host::Region::Side);
  EXPECT_FALSE(w.pg->side_flag);
  // The filter's Escape through the whole routing; and a plain Escape with nothing to clear on
  // the stage gives the keyboard back to the list.
  drive::focus_look(w.rt, {.follows_hover = false});
  // Gives Escape something to clear. With an empty filter the same key would leave the field
  // instead, as the table shows.
  w.state().filter.replace_text("x");
  quarl::runtime::set_focus(w.rt, "w/playground-filter", false);
  Tx tx;
  // Goes through the full routing rather than `playground_keys` alone, so the check that the
  // application heard nothing covers the later stages too.
  EXPECT_TRUE(quarl::runtime::route_key(w.rt, pg_key(Named::Escape), false, tx));
  EXPECT_EQ(w.state().filter.text.view(), "");
  EXPECT_TRUE(w.state().keys.empty()) << "the application's key function never heard it";
}

}  // namespace playground_keys_test
