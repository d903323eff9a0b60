// The sidebar's elements over the fixture application: keys, texts and labels as a table, the
// rows' spacing and the list's height laid out in a window, what each handler queues given the
// playground's own state, and the key caps and icon buttons it is built from.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/input.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "playground/controls.h"
#include "playground/live.h"
#include "playground/view/controls.h"
#include "playground/view/icons.h"
#include "playground_base/request.h"
#include "playground_fixture.h"
#include "popup_menu/popup_menu.h"
#include "quarl_test/view_window.h"
#include "runtime/runtime.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "tokens/tokens.h"

namespace playground_sidebar_test {

namespace pg = quarl::playground;
namespace rq = quarl::playground::request;
using playground_fixture::App;
using quarl::el::El;
using quarl::el::tx::Tx;
using Live = pg::live::Live<App>;

// One element as the table reads it.
struct Item {
  std::string key;
  std::string text;   // a text element's content, or an input's placeholder
  std::string label;  // the accessibility label
  std::string help;
};

// Walks the tree parent first, then its children from first to last, so the list keeps the order
// in which the elements are nested. An element without a key, label or help gets an empty string
// for it, which means that a missing label and an empty one look the same in the table.
void flatten(const El& e, std::vector<Item>& out) {
  Item item;
  item.key = e.get_key().value_or("");
  if (e.text()) item.text = std::string((**e.text()).content.view());
  // Runs after the text check, so an input's placeholder would replace any text content the same
  // element had.
  if (e.input()) item.text = e.input()->placeholder;
  item.label = e.get_label().value_or("");
  item.help = e.get_help().value_or("");
  out.push_back(std::move(item));
  for (const El& child : e.get_children()) flatten(child, out);
}

// The strings are copied out of the tree, so the result can outlive an element tree that was only
// a temporary.
std::vector<Item> items(const El& e) {
  std::vector<Item> out;
  flatten(e, out);
  return out;
}

// Returns the first match in tree order, as a pointer into the caller's vector: it holds only
// while that vector lives and isn't changed.
const Item* find(const std::vector<Item>& all, std::string_view key) {
  for (const Item& i : all)
    if (i.key == key) return &i;
  return nullptr;
}

// The first text below the element with the key.
const El* element(const El& e, std::string_view key) {
  // An element without a key compares unequal to every string, so it can't match by accident. The
  // pointer returned points into the tree passed in, so callers keep the root alive for as long as
  // they use it.
  if (e.get_key() == key) return &e;
  for (const El& child : e.get_children())
    if (const El* found = element(child, key)) return found;
  return nullptr;
}
// Depth first. A text element ends the search in its own branch even when its content is empty;
// the loop in its parent then skips the empty result and tries the next sibling.
std::string first_text(const El& e) {
  if (e.text()) return std::string((**e.text()).content.view());
  for (const El& child : e.get_children())
    if (std::string t = first_text(child); !t.empty()) return t;
  return {};
}

std::unique_ptr<Live> opened(pg::Playground<App> p = playground_fixture::fixture(),
                             const std::vector<std::string>& scenes = playground_fixture::kScenes) {
  // Replaces whatever presets the fixture has, so the size tests rest on these values alone. Both
  // widths have a fraction and both heights are whole, which the menu's titles need to show.
  p.sizes = {{"Phone", {390.5f, 844}}, {"Tall", {390.1f, 844}}};
  auto l = Live::create(std::move(p), playground_fixture::spec(scenes), true);
  App app;
  // Both requests are handled by the one apply below, in this order: the playground is opened
  // first, then entry 5 is selected.
  l->requests() = {rq::Toggle{}, rq::Select{5}};
  l->apply(app, 1);
  return l;
}

// The size given here, 200 by 600, is the same as that of the window in the spacing test; the two
// have to change together, or the list's height there no longer adds up.
El sidebar_of(const Live& l, float inset = 0) {
  return l.sidebar(quarl::tok::theme(false), false, quarl::tok::accent(0, false), inset, 200, 600);
}

TEST(PlaygroundSidebarView, KeysTextsAndLabels) {
  struct Case {
    std::string name;
    std::function<void(Live&)> change;
    // An item with an empty key is looked for by its text alone, anywhere in the sidebar.
    std::vector<Item> present;  // each with its text and label ("" for either: not checked)
    std::vector<std::string> absent;
  };
  // A row's key ends in an entry number, and a nested header adds its depth: playground-group-5-1
  // is the header one level below playground-group-5. A group's count takes in the stories of its
  // nested groups, so Flows shows 2 for Leaf and Top, while Inner, two levels down, shows 1.
  const std::vector<Case> cases = {
      {"the back button, the filter and the rows",
       [](Live&) {},
       {{"playground-back", "", "Back to the app", ""},
        {"playground-filter", "Filter", "Filter stories", ""},
        {"playground-group-0", "", "Hide Onboarding", ""},
        {"playground-count-0", "1", "", ""},
        {"playground-item-0", "", "Step 2 — Done!", ""},
        {"playground-group-5", "", "Hide Flows", ""},
        {"playground-count-5", "2", "", ""},
        {"playground-group-5-1", "", "Hide Deep", ""},
        {"playground-group-5-2", "", "Hide Inner", ""},
        {"playground-count-5-2", "1", "", ""},
        {"playground-item-5", "", "Leaf", ""},
        {"playground-motion-5", "", "", ""},
        {"playground-item-10", "", "Counter", ""},
        {"playground-motion-10", "", "", ""},
        {"playground-size", "", "Stage size", ""},
        {"playground-reduce-motion", "", "Reduce Motion", "Reduce Motion"},
        {"playground-theme", "", "Light appearance", "Light appearance"}},
       {"playground-motion-8", "playground-motion-9"}},
      {"a folded group keeps its header and count",
       [](Live& l) { l.folded = {"Flows"}; },
       {{"playground-group-5", "", "Show Flows", ""}, {"playground-count-5", "2", "", ""}},
       {"playground-group-5-1", "playground-item-5", "playground-item-8"}},
      {"a filter shows the matching stories under their headers",
       [](Live& l) {
         // Folded on purpose: while a filter is set the group still shows its matching story, and
         // its header reads Hide.
         l.folded = {"Flows"};
         // The spaces around the word and its lower case check that matching ignores both: "  top
         // " finds Top. The count then covers the matches only, 1 where it was 2.
         l.controls.filter = quarl::edit::TextEdit("  top ");
       },
       {{"playground-group-5", "", "Hide Flows", ""},
        {"playground-count-5", "1", "", ""},
        {"playground-item-8", "", "Top", ""}},
       {"playground-item-5", "playground-group-0"}},
      {"nothing matches",
       [](Live& l) { l.controls.filter = quarl::edit::TextEdit("zzz"); },
       {{"", "No matches", "", ""}},
       {"playground-item-5"}},
      {"a dark stage",
       [](Live& l) { l.dark = 1; },
       {{"playground-theme", "", "Dark appearance", "Dark appearance"}},
       {}},
  };
  for (const Case& c : cases) {
    // A new playground for each case, so a fold, filter or dark stage set by one case can't reach
    // the next.
    auto l = opened();
    c.change(*l);
    const std::vector<Item> all = items(sidebar_of(*l));
    for (const Item& want : c.present) {
      if (want.key.empty()) {
        EXPECT_TRUE(std::ranges::any_of(all, [&](const Item& i) { return i.text == want.text; }))
            << c.name << ": " << want.text;
        continue;
      }
      const Item* got = find(all, want.key);
      // A missing key ends the whole test here, because the pointer is read right below; the text,
      // label and help checks only record a failure and go on.
      ASSERT_NE(got, nullptr) << c.name << ": " << want.key;
      if (!want.text.empty()) EXPECT_EQ(got->text, want.text) << c.name << ": " << want.key;
      if (!want.label.empty()) EXPECT_EQ(got->label, want.label) << c.name << ": " << want.key;
      if (!want.help.empty()) EXPECT_EQ(got->help, want.help) << c.name << ": " << want.key;
    }
    for (const std::string& key : c.absent) EXPECT_EQ(find(all, key), nullptr) << c.name << key;
  }
  // The row texts: the leaf of each story and group.
  auto l = opened();
  // Held in a variable because element returns pointers into this tree.
  const El bar = sidebar_of(*l);
  EXPECT_EQ(first_text(*element(bar, "playground-item-0")), "Step 2 — Done!");
  EXPECT_EQ(first_text(*element(bar, "playground-group-5-2")), "Inner");
  EXPECT_EQ(first_text(*element(bar, "playground-back")), "Back");
  EXPECT_EQ(first_text(*element(bar, "playground-size")), "Window");
  // Sizes count from 1, since 0 stands for the window: 2 is the second preset, Tall. The tree has
  // to be built again to show it, as the one above was made with the old value.
  l->size = 2;
  EXPECT_EQ(first_text(*element(sidebar_of(*l), "playground-size")), "Tall");
  // Without stories: "No stories", and no size button without presets.
  auto none = Live::create({}, playground_fixture::spec({}), true);
  // This playground was never opened and has no entries, yet its sidebar can still be built. The
  // text differs from the one shown when a filter matches nothing.
  const std::vector<Item> empty = items(sidebar_of(*none));
  EXPECT_TRUE(std::ranges::any_of(empty, [](const Item& i) { return i.text == "No stories"; }));
  EXPECT_EQ(find(empty, "playground-size"), nullptr);
}

TEST(PlaygroundSidebarView, TheSizeMenuNamesEachPresetInItsShortestForm) {
  auto l = opened();
  const El bar = sidebar_of(*l);
  const El* size = element(bar, "playground-size");
  ASSERT_NE(size, nullptr);
  pg::Controls controls;
  quarl::states::States st(controls);
  Tx tx;
  // The press doesn't show a menu itself; it leaves a popup request in the transaction, which the
  // test takes out and reads.
  size->handlers()->on_press(st, tx);
  ASSERT_EQ(tx.popups.size(), 1u);
  std::optional<quarl::popup_menu::Request> menu = tx.popups[0].take();
  ASSERT_TRUE(menu);
  // The menu is anchored by the button's key, so renaming the key means changing both.
  EXPECT_EQ(std::get<quarl::popup_menu::PopupAnchor>(menu->anchor).key, "playground-size");
  std::vector<std::pair<std::string, std::string>> shown;
  // Only real items are collected; entries of other kinds are passed over.
  for (const auto& entry : menu->menu.entries)
    if (const auto* item = std::get_if<quarl::popup_menu::PopupItem>(&entry))
      shown.emplace_back(item->id, item->title);
  // 390.1 has no exact float: the nearest is about 390.100006. The title must show the shortest
  // digits that still name that float, and a whole 844 without a decimal point.
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"0", "Window"}, {"1", "Phone  390.5×844"}, {"2", "Tall  390.1×844"}}));
  EXPECT_EQ(menu->menu.selected, std::optional<std::string>("0"));
  Tx picked;
  (*menu->choice)(st, "2", picked);
  // The choice gets the item's id as a string, "2", and queues it as the preset number 2, on the
  // same scale as the playground's size.
  ASSERT_EQ(picked.playground.size(), 1u);
  EXPECT_EQ(std::get<rq::Size>(picked.playground[0]).preset, 2u);
}

// What a press of the element with the key queues, given the playground's own state.
std::vector<pg::Request> press(const El& root, std::string_view key) {
  const El* e = element(root, key);
  // A fatal assertion can't be used in a function that returns a value, so a missing key records a
  // failure and gives an empty list; the callers' size checks then stop the test before they index
  // it.
  EXPECT_NE(e, nullptr) << key;
  if (!e) return {};
  pg::Controls controls;
  App app;
  // The handlers look up their state in here, so the playground's controls are offered next to the
  // application.
  quarl::states::States st(app, controls);
  Tx tx;
  e->handlers()->on_press(st, tx);
  return tx.playground;
}

TEST(PlaygroundSidebarView, HandlersQueueTheirRequests) {
  auto l = opened();
  // Set before the sidebar is built, so that the button has something to turn off: its press must
  // ask for the opposite of the current value.
  l->reduce_motion = true;
  const El bar = sidebar_of(*l);
  const auto back = press(bar, "playground-back");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<rq::Close>(back[0]));
  const auto header = press(bar, "playground-group-5-1");
  // A header's press queues two requests in a fixed order, Header and then Fold. Both carry the
  // group's full path, not just the leaf name shown in the row.
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(std::get<rq::Header>(header[0]).group, "Flows/Deep");
  EXPECT_EQ(std::get<rq::Fold>(header[1]).group, "Flows/Deep");
  EXPECT_EQ(std::get<rq::Fold>(header[1]).how, 2);
  const auto story = press(bar, "playground-item-8");
  ASSERT_EQ(story.size(), 1u);
  EXPECT_EQ(std::get<rq::Select>(story[0]).entry, 8u);
  const auto motion = press(bar, "playground-reduce-motion");
  ASSERT_EQ(motion.size(), 1u);
  EXPECT_FALSE(std::get<rq::ReduceMotion>(motion[0]).on);
  const auto theme = press(bar, "playground-theme");
  ASSERT_EQ(theme.size(), 1u);
  EXPECT_TRUE(std::get<rq::Dark>(theme[0]).on);
  // The filter edits the playground's own field.
  const El* filter = element(bar, "playground-filter");
  ASSERT_TRUE(filter && filter->input());
  pg::Controls controls;
  quarl::states::States st(controls);
  // Compares addresses, not contents: typing has to change the controls held in the state, and a
  // copy with equal text would fail here.
  EXPECT_EQ(&filter->input()->on_edit(st), &controls.filter);
}

// The rows' space above and the list's height, laid out in a window.
TEST(PlaygroundSidebarView, RowSpacingAndTheListHeight) {
  // The inset only switches a strip of fixed height on: with 12 the rows below it move down by 28,
  // not by 12.
  for (const float inset : {0.0f, 12.0f}) {
    auto l = opened();
    // The window's state is the playground's own, as its handlers and filter field want.
    quarl::runtime::Runtime runtime = quarl::runtime::Runtime::with_text(
        pg::Controls{},
        [&](pg::Controls&, quarl::runtime::ViewContext&) { return sidebar_of(*l, inset); }, true,
        quarl::text::TextSystem{{}, {"Inter", "monospace"}}, 200, 600, 1);
    quarl::runtime::WindowState& rt = quarl::runtime::state_of(runtime);
    // Four frames of 0.25 s let a second pass before anything is measured.
    for (int k = 0; k < 4; ++k) quarl::runtime::frame(rt, 0.25);
    const auto rect = [&](std::string_view key) {
      // A key that isn't laid out throws here instead of giving the rectangle of some other node.
      return rt.layout.nodes[quarl::runtime::routing::node(rt.layout, rt.motion, key).value()].rect;
    };
    const auto above = [&](std::string_view key) {
      // Each row sits in an outer element whose key ends in -wrap, so the difference of the two
      // tops is the space above the row, wherever the list has placed it.
      return rect(key).y - rect(std::string(key) + "-wrap").y;
    };
    EXPECT_FLOAT_EQ(above("playground-group-0"), 2) << inset;    // the first row
    EXPECT_FLOAT_EQ(above("playground-group-1"), 10) << inset;   // a top-level header
    EXPECT_FLOAT_EQ(above("playground-group-5-1"), 4) << inset;  // a nested one
    EXPECT_FLOAT_EQ(rect("playground-group-0").h, 24) << inset;
    EXPECT_FLOAT_EQ(rect("playground-item-0").h, 28) << inset;
    // The list takes what the fixed parts leave: 600 - 76 - 32 = 492 without an inset, and 464
    // with one. A change to the height of any fixed part changes this sum.
    EXPECT_FLOAT_EQ(rect("playground-list").h, 600 - 76 - 32 - (inset > 0 ? 28 : 0)) << inset;
    EXPECT_FLOAT_EQ(rect("playground-back").y, (inset > 0 ? 28 : 0) + 7) << inset;
    // The controls end exactly at the window's bottom edge, with their top at 562, whatever the
    // inset.
    EXPECT_FLOAT_EQ(rect("playground-stage-controls").y + 38, 600) << inset;
  }
}

TEST(PlaygroundSidebarView, KeyCapsAndIconButtons) {
  const quarl::tok::Palette theme = quarl::tok::theme(false);
  quarl_test::ViewWindow caps([&] {
    return El()
        .child(pg::view::keycap(theme, "").key("empty"))
        .child(pg::view::keycap(theme, "K").key("k"))
        .child(pg::view::keycap(theme, "Space").key("space"));
  });
  const auto size = [&](std::string_view key) {
    const auto r = caps.rt.layout.nodes[caps.at(key)].rect;
    return std::pair<float, float>{r.w, r.h};
  };
  // 22 is the least width: an empty cap and a single letter both get it, and only a longer name
  // such as Space makes the cap wider.
  EXPECT_EQ(size("empty"), (std::pair<float, float>{22, 20}));
  EXPECT_EQ(size("k").first, 22);
  EXPECT_GT(size("space").first, 22);

  // The two flags are active and dark, in that order. An active button is filled with wash_1, or
  // with wash_2 when dark is set.
  El on = pg::view::icon_button(theme, "on", pg::view::GRID, "Grid", true, false, rq::Trigger{'g'});
  El off = pg::view::icon_button(theme, "off", pg::view::GRID, "", false, true, rq::Dark{true});
  El dark_on = pg::view::icon_button(theme, "d", pg::view::GRID, "Grid", true, true, rq::Carry{});
  // Active keeps its fill while hovered; inactive has none until hovered.
  EXPECT_EQ(on.paint().fill_color, theme.wash_1);
  EXPECT_EQ(on.paint().hover_color, theme.wash_1);
  EXPECT_EQ(dark_on.paint().fill_color, theme.wash_2);
  EXPECT_EQ(dark_on.paint().hover_color, theme.wash_2);
  EXPECT_EQ(off.paint().fill_color, quarl::color::Color{});
  EXPECT_EQ(off.paint().hover_color, theme.tint_1);
  EXPECT_EQ(on.paint().press_color, theme.tint_2);
  EXPECT_EQ(on.role(), "button");
  EXPECT_EQ(on.get_label(), std::optional<std::string>("Grid"));
  EXPECT_EQ(on.get_help(), std::optional<std::string>("Grid"));
  EXPECT_EQ(off.get_label(), std::optional<std::string>(""));
  // Without a name there must be no help text; a missing value and an empty one both pass.
  EXPECT_FALSE(off.get_help().has_value() && !off.get_help()->empty());
  pg::Controls controls;
  quarl::states::States st(controls);
  Tx tx;
  on.handlers()->on_press(st, tx);
  // Pressed twice to show that the handler queues a copy of its request and keeps its own: had it
  // been moved out, the second press could queue an emptied one.
  on.handlers()->on_press(st, tx);
  ASSERT_EQ(tx.playground.size(), 2u);
  EXPECT_EQ(std::get<rq::Trigger>(tx.playground[0]).key, 'g');
  EXPECT_EQ(std::get<rq::Trigger>(tx.playground[1]).key, 'g');
}

}  // namespace playground_sidebar_test
