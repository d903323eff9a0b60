// The Settings window's view as the runtime receives it: the tab strip and its pages, the
// segmented control, the colour set of each appearance, the window's keys and the form widgets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/keys.h"
#include "glyphs/glyphs.h"
#include "quarl_test/drive.h"
#include "quarl_test/view_window.h"
#include "runtime/state/types.h"
#include "sandbox.h"
#include "settings/form.h"
#include "settings/theme.h"
#include "settings/view.h"
#include "settings_support.h"

namespace settings_view_test {
namespace {

namespace settings = oculet_mcp_gui::settings;
using gui_test::SettingsHeld;
using quarl::el::El;
using settings::Settings;
using settings::Tab;

// An element without a key reads as an empty string, which the tab strip's check below makes use
// of.
std::string key_of(const El& e) { return e.get_key().value_or(""); }

// The pointers lead into the given tree, so the caller has to keep the root in a variable for as
// long as it uses them.
std::vector<const El*> with_role(const El& root, std::string_view role) {
  return SettingsHeld::all(root, [role](const El& e) { return e.role() == role; });
}

TEST(SettingsView, EachTabPressedIsSelectedShowsItsPageAndClearsTheMessage) {
  SettingsHeld held;
  Settings& s = held.state();
  // The last one again: a press on the selected tab only clears the message.
  for (Tab tab :
       {Tab::ai_tools, Tab::apps, Tab::screenshots, Tab::about, Tab::general, Tab::general}) {
    const std::string name(settings::label(tab));
    SCOPED_TRACE(name);
    // Set again before each press, so an empty message afterwards is the work of that press.
    s.message = settings::Message{"Installed the skill", false};
    held.press("tab-" + name);
    EXPECT_EQ(s.tab, tab);
    EXPECT_EQ(s.message, std::nullopt);
    // Built after the press, because a view shows the state as it was when it was made.
    const El root = held.view();
    ASSERT_NE(SettingsHeld::find(root, "page-" + name), nullptr);
    // Finding the right page isn't enough: this also rules out a second page left in the tree
    // beside it.
    EXPECT_EQ(
        SettingsHeld::all(root, [](const El& e) { return key_of(e).starts_with("page-"); }).size(),
        1u);
    // The first heading in the tree is the page's title; sections inside the page may add their
    // own after it.
    const std::vector<const El*> headings = with_role(root, "heading");
    ASSERT_FALSE(headings.empty());
    EXPECT_EQ(SettingsHeld::text_of(*headings.front()), name);
    // The tab strip is the first tab list; the pages' segmented controls follow it.
    const std::vector<const El*> lists = with_role(root, "tablist");
    ASSERT_FALSE(lists.empty());
    // The strip has no key, while a segmented control has one starting with "seg-", so this
    // confirms that the first list is the strip.
    EXPECT_EQ(key_of(*lists.front()), "");
    const std::vector<const El*> tabs = with_role(*lists.front(), "tab");
    ASSERT_EQ(tabs.size(), 5u);
    // The tabs have to stand in the order of kTabs, and exactly the pressed one may be selected.
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      const std::string_view label = settings::label(settings::kTabs[i]);
      EXPECT_EQ(key_of(*tabs[i]), "tab-" + std::string(label));
      EXPECT_EQ(tabs[i]->get_label(), std::optional<std::string>(label));
      EXPECT_EQ(tabs[i]->extras().selected, settings::kTabs[i] == tab) << label;
    }
  }
}

// The order matters to the tests below, which take the first one or the first three: Codex is last
// so that three options leave it out.
const std::array<std::pair<settings::Client, std::string_view>, 4> kClients{{
    {settings::Client::claude_code, "Claude Code"},
    {settings::Client::claude_desktop, "Claude Desktop"},
    {settings::Client::cursor, "Cursor"},
    {settings::Client::codex, "Codex"},
}};

// Builds the control from the state as it is now. The function passed last is what a press runs,
// and it stores the pressed option in the state it is given.
El client_control(
    const Settings& s,
    std::span<const std::pair<settings::Client, std::string_view>> options = kClients) {
  return settings::segmented(settings::theme(false), "client", options, s.client,
                             [](Settings& state, settings::Client c) { state.client = c; });
}

TEST(SettingsSegmented, TheSelectionFollowsThePress) {
  SettingsHeld held;
  Settings& s = held.state();
  for (const auto& [value, label] : kClients) {
    SCOPED_TRACE(label);
    // Made before the press, so its selection is out of date afterwards; the check of the
    // selection builds a new one.
    const El control = client_control(s);
    EXPECT_EQ(key_of(control), "seg-client");
    EXPECT_EQ(control.role(), "tablist");
    const El* seg = SettingsHeld::find(control, "seg-client-" + std::string(label));
    ASSERT_NE(seg, nullptr);
    // The handler is called directly on a wrapper around s, so its change lands in the held state
    // without any window.
    quarl::states::States states(s);
    quarl::el::tx::Tx tx;
    seg->handlers()->on_press(states, tx);
    EXPECT_EQ(s.client, value);
    const El after = client_control(s);
    const std::vector<const El*> segs = with_role(after, "tab");
    ASSERT_EQ(segs.size(), 4u);
    for (const El* e : segs)
      EXPECT_EQ(e->extras().selected, key_of(*e) == "seg-client-" + std::string(label));
  }
  // A current value among no option selects none.
  s.client = settings::Client::codex;
  // The state says Codex but the options stop at Cursor. No segment may be selected in its place,
  // not even the first.
  const El none = client_control(s, std::span(kClients).first(3));
  for (const El* e : with_role(none, "tab")) EXPECT_FALSE(e->extras().selected) << key_of(*e);
}

TEST(SettingsSegmented, OneOptionFillsTheTrack) {
  SettingsHeld held;
  // Sizes exist only after layout, so the control is put in a window, inside a padded root, and
  // measured there.
  const quarl_test::ViewWindow w([&] {
    return El().key("root").padding(10).child(
        client_control(held.state(), std::span(kClients).first(1)));
  });
  const auto& track = quarl_test::drive::nodes(w.rt)[w.at("seg-client")].rect;
  const auto& only = quarl_test::drive::nodes(w.rt)[w.at("seg-client-Claude Code")].rect;
  EXPECT_EQ(track.w, 380);
  EXPECT_EQ(track.h, 26);
  // The lone segment takes the whole track but for 4 in each direction: 376 by 22 inside 380 by
  // 26.
  EXPECT_EQ(only.w, track.w - 4);
  EXPECT_EQ(only.h, track.h - 4);
}

TEST(SettingsTheme, EachAppearanceHasItsColours) {
  struct Case {
    bool dark;
    const char* window;
    const char* bar;
    const char* card;
    const char* track;
    const char* separator;
  };
  // The two rows complement each other. Light has one colour for window and bar, so mixing those
  // up shows only in the dark row; dark has one for track and separator, so that mix-up shows only
  // in the light row.
  const Case cases[] = {{false, "#f6f6f6ff", "#f6f6f6ff", "#ffffffff", "#efefefff", "#e3e3e3ff"},
                        {true, "#1e1e1eff", "#2a2a2aff", "#2b2b2bff", "#363636ff", "#363636ff"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dark);
    const settings::Theme t = settings::theme(c.dark);
    EXPECT_EQ(t.window.hex(), c.window);
    EXPECT_EQ(t.bar.hex(), c.bar);
    EXPECT_EQ(t.card.hex(), c.card);
    EXPECT_EQ(t.track.hex(), c.track);
    EXPECT_EQ(t.palette.separator.hex(), c.separator);
    EXPECT_EQ(t.palette.dark, c.dark);
    // The rest of the palette is the panel's.
    EXPECT_EQ(t.palette.accent, oculet_mcp_gui::palette(c.dark).accent);
    // The view paints its window in the appearance's colour, with no change of state.
    SettingsHeld held;
    // The appearance is an argument of the view and not part of the state, so switching it needs a
    // new view and no update.
    EXPECT_EQ(held.view(c.dark).paint().fill_color, t.window);
  }
}

TEST(SettingsKeys, CommandWClosesTheWindowAndEveryOtherKeyTravelsOn) {
  using quarl::edit::keys::Key;
  using quarl::edit::keys::KeyEvent;
  struct Case {
    const char* name;
    KeyEvent key;
    bool handled;
  };
  // A key event for typed text with its modifiers set one by one, so each row below spells out
  // exactly what is held down.
  const auto with = [](std::string_view text, bool cmd, bool ctrl, bool shift) {
    KeyEvent k{Key::typed(text)};
    k.cmd = cmd;
    k.ctrl = ctrl;
    k.shift = shift;
    return k;
  };
  std::vector<Case> cases;
  // Shift makes no difference to the shortcut, but the text has to be the single letter: "ww" with
  // Command held travels on like any other key.
  cases.push_back({"command w", with("w", true, false, false), true});
  cases.push_back({"command shift w", with("w", true, false, true), true});
  cases.push_back({"plain w", with("w", false, false, false), false});
  // Quarl's Control is the Super key here; Command is the Control key.
  cases.push_back({"control w", with("w", false, true, false), false});
  cases.push_back({"command ww", with("ww", true, false, false), false});
  cases.push_back({"command q", with("q", true, false, false), false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state and transaction for each key, so a close request from one row can't be taken for
    // the next one's.
    SettingsHeld held;
    quarl::el::tx::Tx tx;
    EXPECT_EQ(settings::keys(held.state(), c.key, tx), c.handled);
    // Closing is a window request in the transaction. A key that isn't handled must leave none
    // there, or the window would close while the key also travelled on.
    EXPECT_EQ(tx.window.has_value(), c.handled);
  }
}

TEST(SettingsForm, TheNoteShowsTheMessageRedForAnError) {
  const settings::Theme t = settings::theme(false);
  SettingsHeld held;
  Settings& s = held.state();
  // With no message there is no note at all, not an empty line.
  EXPECT_FALSE(settings::note(t, s));
  struct Case {
    const char* text;
    bool error;
  };
  // The last case has an empty text: it is the presence of a message that brings the note up, not
  // its length.
  for (const Case& c :
       {Case{"Installed the skill", false}, Case{"can't start the hub", true}, Case{"", true}}) {
    SCOPED_TRACE(c.text);
    s.message = settings::Message{c.text, c.error};
    const std::optional<El> line = settings::note(t, s);
    ASSERT_TRUE(line);
    EXPECT_EQ(SettingsHeld::text_of(*line), c.text);
    EXPECT_EQ((*line->text())->color, c.error ? t.palette.red : t.palette.tertiary);
    // The page shows it.
    ASSERT_NE(SettingsHeld::find(held.view(), "note"), nullptr);
  }
}

TEST(SettingsForm, SectionsPutHairlinesBetweenRows) {
  const settings::Theme t = settings::theme(false);
  // Makes n rows alike, since only their number matters to the card.
  const auto rows = [&](int n) {
    std::vector<El> out;
    for (int i = 0; i < n; ++i) out.push_back(settings::prose(t, "row"));
    return out;
  };
  // Without a title or a footer nothing is added in their place, so the card is the section's only
  // child.
  const El bare = settings::section(t, std::nullopt, rows(1), std::nullopt);
  ASSERT_EQ(bare.get_children().size(), 1u);  // the card alone
  EXPECT_EQ(bare.get_children()[0].get_children().size(), 1u);
  // A card with n rows has 2n - 1 children, because hairlines go only between rows: one row gives
  // 1 and three give 5. The title comes before the card and the caption after it.
  const El full = settings::section(t, "Hub", rows(3), settings::caption(t, "below"));
  ASSERT_EQ(full.get_children().size(), 3u);
  EXPECT_EQ(full.get_children()[0].role(), "heading");
  EXPECT_EQ(full.get_children()[1].get_children().size(), 5u);  // three rows, two hairlines
  EXPECT_EQ(SettingsHeld::text_of(full.get_children()[2]), "below");
}

// Each row's words in the palette's colour for them; a detail only when given.
TEST(SettingsForm, RowsShowTheirWordsInTheirColours) {
  const settings::Theme t = settings::theme(true);
  // Collects every text in the tree with its colour, in order. Comparing whole lists means that an
  // extra text, such as an empty detail, fails as surely as a wrong colour.
  const auto texts = [](const El& e) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const El* x : SettingsHeld::all(e, [](const El& y) { return y.text().has_value(); }))
      out.emplace_back(SettingsHeld::text_of(*x), (*x->text())->color.hex());
    return out;
  };
  using Words = std::vector<std::pair<std::string, std::string>>;
  const std::string secondary = t.palette.secondary.hex(), tertiary = t.palette.tertiary.hex();
  EXPECT_EQ(texts(settings::form_row(t, "Open at login", std::nullopt, El())),
            (Words{{"Open at login", secondary}}));
  EXPECT_EQ(texts(settings::form_row(t, "Keep the hub running", "Restarts it", El())),
            (Words{{"Keep the hub running", secondary}, {"Restarts it", tertiary}}));
  // The icon adds no text of its own, so the label is the only entry.
  const El icon_row = settings::label_row(t, oculet_mcp_gui::glyphs::CHECK, "Connected");
  EXPECT_EQ(texts(icon_row), (Words{{"Connected", secondary}}));
  EXPECT_EQ(texts(settings::prose(t, "About")), (Words{{"About", secondary}}));
  EXPECT_EQ(texts(settings::caption(t, "small")), (Words{{"small", tertiary}}));
}

// The mark replaces the button for 1.5 s after its copy, and only under the block copied.
TEST(SettingsForm, ACodeBlockShowsCopiedForItsTimeOnly) {
  SettingsHeld held;
  Settings& s = held.state();
  auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
  // The block's clock reads this variable by reference, so adding to now moves time on without
  // waiting.
  s.machine.env.now = [&now] { return now; };
  const settings::Theme t = settings::theme(false);
  // Builds the block again at each call, as the mark depends on the time when the view is made. A
  // missing Copy button is taken to mean that the mark stands in its place.
  const auto shows = [&](std::string_view key) {
    const El block = settings::code(t, s, key, "oculet-mcp");
    return SettingsHeld::find(block, "button-Copy") ? "Copy" : "Copied";
  };
  s.copied = settings::Copied{"a", now};
  // The times walk up to the limit: 1400 ms and then 1499 ms after the copy still show the mark,
  // and at exactly 1500 ms the button is back.
  now += std::chrono::milliseconds(1400);
  EXPECT_STREQ(shows("a"), "Copied");
  // The same moment under another key: the copy belongs to block "a", so "b" keeps its button.
  EXPECT_STREQ(shows("b"), "Copy");
  now += std::chrono::milliseconds(99);
  EXPECT_STREQ(shows("a"), "Copied");
  now += std::chrono::milliseconds(1);
  EXPECT_STREQ(shows("a"), "Copy");
}

TEST(SettingsForm, WithNoXServerTheCopyFailsRedAndTheButtonStays) {
  const char* display = std::getenv("DISPLAY");
  // The value is copied into a string before the variable is unset, because the pointer from
  // getenv need not stay valid after that.
  const std::optional<std::string> kept =
      display ? std::optional<std::string>(display) : std::nullopt;
  ::unsetenv("DISPLAY");
  SettingsHeld held;
  Settings& s = held.state();
  const settings::Theme t = settings::theme(false);
  const El block = settings::code(t, s, "snippet", "oculet-mcp");
  const El* copy = SettingsHeld::find(block, "button-Copy");
  ASSERT_NE(copy, nullptr);
  // Presses the button through its handler, which is where the copy is tried and its failure
  // turned into the message.
  quarl::states::States states(s);
  quarl::el::tx::Tx tx;
  copy->handlers()->on_press(states, tx);
  EXPECT_EQ(s.message,
            (settings::Message{"can't copy: there's no X server to hold the clipboard", true}));
  // A failed copy leaves no mark, and so asks for no wake either: there is nothing to take down
  // 1.5 s later.
  EXPECT_FALSE(s.copied);
  EXPECT_TRUE(tx.wakes.empty());
  EXPECT_NE(SettingsHeld::find(settings::code(t, s, "snippet", "oculet-mcp"), "button-Copy"),
            nullptr);
  // Put back for the tests that follow in this process; if it wasn't set before, it stays unset.
  if (kept) ::setenv("DISPLAY", kept->c_str(), 1);
}

}  // namespace
}  // namespace settings_view_test
