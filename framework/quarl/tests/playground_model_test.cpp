// The story browser's model over a fixture application: scenes grouped three deep, variants,
// triggers, a side column, a plain page and a stateful one. Lookup, triggers, which state the
// handlers and keys get, the sidebar's rows and folds, and the stored column widths.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "el/el.h"
#include "erased_state/states.h"
#include "playground/controls.h"
#include "playground/live.h"
#include "playground/open.h"
#include "playground/playground.h"
#include "playground/tree.h"
#include "playground_base/widths.h"
#include "playground_fixture.h"
#include "quarl_test/env_scope.h"
#include "quarl_test/oracle.h"
#include "support/temp_dir.h"

namespace playground_model_test {

namespace pg = quarl::playground;
using pg::tree::Row;

using playground_fixture::App;
using playground_fixture::Counter;
using playground_fixture::fixture;
using playground_fixture::kCounterPage;
using playground_fixture::kPlainPage;
using playground_fixture::kScenes;
using playground_fixture::spec;

// Builds the model over the fixture's own scenes and pages. The playground is taken by value and
// moved in, so a test can alter its copy first.
std::unique_ptr<pg::live::Live<App>> live(pg::Playground<App> p = fixture()) {
  return pg::live::Live<App>::create(std::move(p), spec(), true);
}

// Unlike `order`, this includes the hidden scene, entry 7. Searching both lists shows which
// lookups depend on a scene being listed.
std::vector<std::size_t> all_entries(const pg::live::Live<App>& l) {
  std::vector<std::size_t> out;
  for (std::size_t e = 0; e < l.entries(); ++e) out.push_back(e);
  return out;
}

// Each pass runs over all candidates before the next, looser one starts. That is why "login" finds
// entry 4, an exact leaf, although entry 2 would match earlier if case were ignored.
TEST(PlaygroundLookup, PassesInOrderLeafFullAsciiCaseThenSlug) {
  const auto l = live();
  struct Case {
    // No value means that nothing is found. The two differ only for the hidden scene.
    std::string name;
    std::optional<std::size_t> listed, any;  // among `order`, among every entry
  };
  const std::vector<Case> cases = {
      {"Onboarding/Step 2 — Done!", 0, 0},
      {"Step 2 — Done!", 0, 0},
      {"onboarding/STEP 2 — done!", 0, 0},
      {"onboarding-step-2-done", 0, 0},
      {"ölfeld-ü", 1, 1},
      {"ÖLFELD Ü", 1, 1},    // ASCII letters fold, Ö and Ü match as they are
      {"ölfeld ü", {}, {}},  // no case folding outside ASCII
      {"Login", 2, 2},       // the first listed of A/Login and B/Login
      {"B/Login", 3, 3},
      {"b/login", 3, 3},
      {"login", 4, 4},  // an exact leaf beats an earlier case-insensitive one
      {"a-login", 2, 2},
      {"Secret", {}, 7},  // hidden: not listed, but still a scene
      {"Intro", kPlainPage, kPlainPage},
      {"counter", kCounterPage, kCounterPage},
      {"--", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(l->find_in(c.name, l->order), c.listed) << c.name;
    EXPECT_EQ(l->find_in(c.name, all_entries(*l)), c.any) << c.name;
  }
  // Among equal matches the candidates' own order decides, not the entry number: with 3 ahead of
  // 2, B/Login wins. With no candidates nothing is found.
  EXPECT_EQ(l->find_in("Login", {3, 2}), 3u);
  EXPECT_EQ(l->find_in("Login", {}), std::nullopt);
}

// A slug is lower-cased, each run of characters other than letters and numbers becomes one hyphen,
// and hyphens at either end go. So " — " gives a single hyphen, the closing "!" gives none, and
// "--" comes out empty.
TEST(PlaygroundLookup, SlugsAndTheFilterLowerCaseAsPythonDoes) {
  const std::vector<std::pair<std::string, std::string>> slugs = {
      {"Onboarding/Step 2 — Done!", "onboarding-step-2-done"},
      {"Ölfeld Ü", "ölfeld-ü"},
      {"  Hello  ", "hello"},
      {"--", ""},
      {"a -- b", "a-b"},
      {"Ⅻ ½ ٣", "ⅻ-½-٣"},  // letter, other and decimal numbers are kept
  };
  for (const auto& [text, slug] : slugs) EXPECT_EQ(pg::open::slug(text), slug) << text;

  const std::vector<std::string> words = {"İ", "ß", "ΣΑΣ", "ПРИВЕТ", "Ёлка"};
  std::string input;
  // None of the words contains a space, so Python's split gives back exactly one per line, in this
  // order.
  for (const std::string& w : words) input += w + "\n";
  const std::string lowered = quarl_test::python(
      "import sys\nfor w in sys.stdin.read().split():\n    print(w.lower())\n", input);
  std::istringstream lines(lowered);
  for (const std::string& w : words) {
    std::string lower;
    // Stops the test if Python printed fewer lines than there are words, rather than comparing
    // against an empty string.
    ASSERT_TRUE(std::getline(lines, lower)) << w;
    EXPECT_EQ(pg::open::slug(w), lower) << w;
    // Checked in both directions, because the story's name and the typed filter both have to be
    // folded.
    EXPECT_TRUE(pg::tree::matches("Group/" + w, lower)) << w;
    EXPECT_TRUE(pg::tree::matches("Group/" + lower, w)) << w;
  }
}

TEST(PlaygroundModel, ResolvesNamesWarnsOncePerUnknownItemAndListsInGroupOrder) {
  pg::Playground<App> p = fixture();
  const std::string odd = "No\"such\x01";
  // Four items name the same unknown scene: a trigger, a side column, a stage and a variant. Each
  // should be warned about and then dropped, leaving the fixture's own items in the checks below.
  p.triggers.push_back({odd, {"x", nullptr, 'x'}});
  p.sides.push_back({odd, {}});
  p.stages.push_back({odd, pg::stage::Stage::Scroll});
  p.variants.push_back({odd, "v", nullptr});
  p.group_order = {"Flows", "Missing", "Buttons"};
  // Has to start before the model is built, because the warnings are printed during `create`.
  testing::internal::CaptureStderr();
  const auto l = live(std::move(p));
  const std::string line =
      "quarl: the playground has a trigger, side column or stage for \"No\\\"such\\u{1}\", "
      "which isn't one of AppSpec::scenes\n";
  // One line for each item, not one for the name: the unknown variant gets the same wording as the
  // other three.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line + line + line);

  // Leaf, case-insensitive full name; the hidden scene keeps its trigger.
  std::vector<std::pair<std::size_t, char>> triggers;
  // Only the scene and the key are compared, since a trigger also holds a callback.
  for (const auto& [scene, t] : l->scene_triggers) triggers.emplace_back(scene, t.key);
  EXPECT_EQ(triggers, (std::vector<std::pair<std::size_t, char>>{{5, 'r'}, {5, 'g'}, {7, 'p'}}));
  ASSERT_EQ(l->sides.size(), 1u);
  EXPECT_EQ(l->sides[0].first, 6u);
  ASSERT_EQ(l->stages.size(), 1u);
  EXPECT_EQ(l->stages[0], (std::pair<std::size_t, pg::stage::Stage>{6, pg::stage::Stage::Fill}));
  EXPECT_EQ(l->variants_of(6), (std::vector<std::string_view>{"Pressed", "Disabled", "Focused"}));
  EXPECT_EQ(l->variant_names(kPlainPage), std::vector<std::string>{});

  // Flows first, then Buttons, then the rest as they first appear; the hidden scene is left out.
  EXPECT_EQ(l->order, (std::vector<std::size_t>{5, 8, 6, 0, 1, 2, 3, 4, kPlainPage, kCounterPage}));
  // The first story in the listed order, not entry 0.
  EXPECT_EQ(l->current, 5u);
  // One choice of variant for each of the eleven entries, hidden scene and pages included, all
  // starting at the first.
  EXPECT_EQ(l->picked, std::vector<std::size_t>(11, 0));
  // One slot for each page, so it is indexed by page and not by entry: the counter page's state is
  // at 1.
  EXPECT_EQ(l->page_states.size(), 2u);
  // A scene without a slash in its name falls under "Scenes", and a page under "Pages". Otherwise
  // the group is everything before the last slash.
  EXPECT_EQ(l->group(1), "Scenes");
  EXPECT_EQ(l->group(kCounterPage), "Pages");
  EXPECT_EQ(l->group(5), "Flows/Deep/Inner");
  EXPECT_TRUE(l->no_toggle_key);
}

// A scene's own 'r' trigger takes the place of the default: entry 5 shows "Restart" and no
// "Replay". The plain page has none, and the counter page offers its own triggers only once its
// state exists. An entry out of range, 99, still gets the default.
TEST(PlaygroundModel, TriggersOfTheCurrentStoryStartWithItsReplay) {
  auto l = live();
  using Pairs = std::vector<std::pair<char, std::string>>;
  struct Case {
    std::size_t current;
    bool page_state;
    Pairs want;
  };
  const std::vector<Case> cases = {
      {0, false, {{'r', "Replay"}}},
      {5, false, {{'r', "Restart"}, {'g', "Go"}}},
      {kPlainPage, false, {}},
      {kCounterPage, false, {{'r', "Replay"}}},
      {kCounterPage, true, {{'r', "Reset"}, {'x', "Bump"}}},
      {99, false, {{'r', "Replay"}}},
  };
  for (const Case& c : cases) {
    l->current = c.current;
    // Written in both cases, because the model is shared by the whole loop and a state left from
    // one case would change the next.
    l->page_states[1] = c.page_state ? std::make_unique<Counter>() : nullptr;
    EXPECT_EQ(l->triggers(), c.want) << c.current;
  }
}

// The default replay alone does not mark a row, so entry 0 is unmarked. The counter page is marked
// even before its state has been made.
TEST(PlaygroundModel, RowsMarkStoriesWithTriggersAndTheSizeButtonNamesThePreset) {
  pg::Playground<App> p = fixture();
  p.sizes = {{"Phone", {390, 844}}, {"Tablet", {820, 1180}}};
  auto l = live(std::move(p));
  const std::vector<std::pair<std::size_t, bool>> marked = {
      {5, true}, {7, true}, {0, false}, {kPlainPage, false}, {kCounterPage, true}, {99, false}};
  for (const auto& [entry, want] : marked) EXPECT_EQ(l->has_triggers(entry), want) << entry;
  // Size 0 is the window itself and preset n is `sizes[n - 1]`, so with two presets 3 is out of
  // range and falls back to "Window".
  const std::vector<std::pair<std::size_t, std::string_view>> labels = {
      {0, "Window"}, {1, "Phone"}, {2, "Tablet"}, {3, "Window"}};
  for (const auto& [size, want] : labels) {
    l->size = size;
    EXPECT_EQ(l->size_label(), want) << size;
  }
}

TEST(PlaygroundModel, WhichStateHandlersAndKeysWorkOn) {
  // For `key`, None means that there is no state to give the keys to at all.
  enum class Is { App, Staged, Page, None };
  // `states` is what handlers work on and `key` is what the application's keys work on. They part
  // on the counter page: its handlers can use the page's or the staged state, while the keys get
  // none.
  struct Case {
    bool open, staged;
    std::size_t current;
    bool slot;
    Is states, key;
    bool typing;  // with every state claiming typed text
  };
  // Closed, the application's state is used even if something is staged. Open, a staged state
  // comes before a page's own, and a stateful page that has no state yet falls back to the
  // application's.
  const std::vector<Case> cases = {
      {false, true, 0, false, Is::App, Is::App, false},
      {true, false, 0, false, Is::App, Is::App, true},
      {true, true, 0, false, Is::Staged, Is::Staged, true},
      {true, false, kPlainPage, false, Is::App, Is::App, true},
      {true, false, kCounterPage, false, Is::App, Is::None, false},
      {true, false, kCounterPage, true, Is::Page, Is::None, false},
      {true, true, kCounterPage, true, Is::Staged, Is::None, true},
  };
  for (const Case& c : cases) {
    auto l = live();
    // Both this state and the staged one claim typed text, so a false answer from `typing` can
    // only come from the choice of state.
    App app{.value = 1, .wants_text = true};
    l->is_open = c.open;
    l->current = c.current;
    if (c.staged) l->staged = std::make_unique<pg::stage::Staged<App>>(App{2, true, {}});
    if (c.slot) l->page_states[1] = std::make_unique<Counter>();
    // Tells the states apart by address, since a copy with equal values would otherwise pass for
    // the original. The flags are tested first because `staged` is null when nothing was staged.
    const auto is = [&](const quarl::states::States::Ref& ref) {
      if (ref.value == &app) return Is::App;
      if (c.staged && ref.value == &l->staged->state) return Is::Staged;
      if (c.slot && ref.value == l->page_states[1].get()) return Is::Page;
      return Is::None;
    };
    const quarl::states::States st = l->states(app);
    EXPECT_EQ(is(st.primary()), c.states) << c.open << c.staged << c.current << c.slot;
    ASSERT_TRUE(st.secondary());
    // The controls come second whichever state is first, so the browser's own handlers can reach
    // them in every case.
    EXPECT_EQ(st.secondary()->value, &l->controls);
    const std::optional<quarl::states::States> key = l->key_state(app);
    EXPECT_EQ(key ? is(key->primary()) : Is::None, c.key) << c.open << c.staged << c.current;
    EXPECT_EQ(l->typing(app), c.typing) << c.open << c.staged << c.current << c.slot;
  }
}

// The model remembers the last key it was given and starts with none, which is why a first call
// without a key reports no change.
TEST(PlaygroundModel, SeeFocusAnswersWhetherTheKeyChanged) {
  auto l = live();
  EXPECT_FALSE(l->see_focus(std::nullopt));
  EXPECT_TRUE(l->see_focus("a"));
  EXPECT_FALSE(l->see_focus("a"));
  EXPECT_TRUE(l->see_focus("b"));
  EXPECT_TRUE(l->see_focus(std::nullopt));
}

// Rows as text: "g:path@first/depth" for a header, "e:index/depth" for a story.
std::vector<std::string> shown(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) {
    // `first` is the index of the first story below the header, nested groups included: A and A/B
    // both show 0 when A/B/One is entry 0.
    if (const auto* g = std::get_if<Row::Group>(&r.row)) {
      out.push_back("g:" + std::string(g->path) + "@" + std::to_string(g->first) + "/" +
                    std::to_string(g->depth));
    } else {
      const auto& e = std::get<Row::Entry>(r.row);
      out.push_back("e:" + std::to_string(e.index) + "/" + std::to_string(e.depth));
    }
  }
  return out;
}

// There are no pages in these models unless the caller's playground adds them, so an entry's index
// is its position in `names`.
std::unique_ptr<pg::live::Live<App>> of_names(const std::vector<std::string>& names,
                                              pg::Playground<App> p = {}) {
  return pg::live::Live<App>::create(std::move(p), spec(names), false);
}

// Groups stand where their first story does and gather the later ones: A/B/Four is entry 4 but is
// shown right after A/B/One. A count takes in nested groups and ignores folds, so A is 3 even when
// folded. Under a filter it counts matches only.
TEST(PlaygroundSidebar, RowsUnderFoldsFilterAndGroupOrder) {
  const std::vector<std::string> names = {"A/B/One", "A/Two",    "Solo",
                                          "C/Three", "A/B/Four", "Buttons/Dark"};
  struct Case {
    std::vector<std::string> folded;
    std::string filter;
    std::vector<std::string> group_order;
    std::vector<std::string> rows;
    std::vector<std::pair<std::string, std::size_t>> counts;
  };
  // The filter is trimmed and case is ignored. All its words have to occur in the full name, in
  // any order: "dark BUTTON" finds Buttons/Dark, while "dark x" finds nothing.
  const std::vector<Case> cases = {
      {{},
       "",
       {},
       {"g:A@0/0", "g:A/B@0/1", "e:0/2", "e:4/2", "e:1/1", "g:Scenes@2/0", "e:2/1", "g:C@3/0",
        "e:3/1", "g:Buttons@5/0", "e:5/1"},
       {{"A", 3}, {"A/B", 2}, {"C", 1}}},
      {{"A"},
       "",
       {},
       {"g:A@0/0", "g:Scenes@2/0", "e:2/1", "g:C@3/0", "e:3/1", "g:Buttons@5/0", "e:5/1"},
       {{"A", 3}}},
      {{"A/B"},
       "",
       {},
       {"g:A@0/0", "g:A/B@0/1", "e:1/1", "g:Scenes@2/0", "e:2/1", "g:C@3/0", "e:3/1",
        "g:Buttons@5/0", "e:5/1"},
       {{"A/B", 2}}},
      // A filter opens every group and keeps only the headers above a match.
      {{"A", "A/B"}, "  four ", {}, {"g:A@0/0", "g:A/B@0/1", "e:4/2"}, {{"A", 1}, {"C", 0}}},
      {{}, "dark BUTTON", {}, {"g:Buttons@5/0", "e:5/1"}, {{"Buttons", 1}}},
      {{}, "dark x", {}, {}, {{"Buttons", 0}}},
      // Preferred groups first; a missing name orders nothing.
      {{"A"},
       "",
       {"Missing", "C", "Buttons"},
       {"g:C@3/0", "e:3/1", "g:Buttons@5/0", "e:5/1", "g:A@0/0", "g:Scenes@2/0", "e:2/1"},
       {{"A", 3}}},
  };
  for (const Case& c : cases) {
    pg::Playground<App> p;
    // Set before the model is built, which is when the stories are put in order. The folds and the
    // filter below are read again on each call to `rows`.
    p.group_order = c.group_order;
    auto l = of_names(names, std::move(p));
    l->folded = c.folded;
    l->controls.filter.text.assign(c.filter);
    EXPECT_EQ(shown(l->rows()), c.rows) << c.filter << " " << c.folded.size();
    for (const auto& [path, n] : c.counts) EXPECT_EQ(l->count(path), n) << path << " " << c.filter;
  }
  // The depth is added only for nested headers. It keeps keys apart where groups share their first
  // story: A and A/B, both starting at entry 0, give "playground-group-0" and
  // "playground-group-0-1".
  EXPECT_EQ(Row::header_key(4, 0), "playground-group-4");
  EXPECT_EQ(Row::header_key(4, 2), "playground-group-4-2");
  EXPECT_EQ(pg::tree::parent("A/B/C"), "A/B");
  EXPECT_EQ(pg::tree::parent("A"), std::nullopt);
}

TEST(PlaygroundSidebar, FirstMatchKeepsAMatchingStoryAndFirstShownSkipsHeaders) {
  auto l = of_names({"A/One", "B/Two dark", "B/Three dark"});
  struct Case {
    std::string filter;
    std::size_t current;
    bool header;
    // `match` is the story to move to, so it is empty both when nothing matches and when the
    // current story may stay. `first` looks only at the rows shown.
    std::optional<std::size_t> match, first;
  };
  const std::vector<Case> cases = {
      {"", 0, false, std::nullopt, 0},
      {"dark", 2, false, std::nullopt, 1},  // the current story matches: it stays
      {"dark", 0, false, 1, 1},
      {"dark", 2, true, 1, 1},  // a selected header: the first match
      {"nothing", 0, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    l->controls.filter.text.assign(c.filter);
    l->current = c.current;
    // With a header selected, the current story no longer counts as the selection, so a match is
    // given even though entry 2 would have matched.
    l->header = c.header ? std::optional<std::string>("B") : std::nullopt;
    EXPECT_EQ(l->first_match(), c.match) << c.filter << c.current;
    EXPECT_EQ(l->first_shown(), c.first) << c.filter << c.current;
  }
  l->controls.filter.text.assign("x");
  l->folded = {"A"};
  EXPECT_FALSE(l->is_folded("A"));  // a filter shows every group open
  // A filter of spaces alone counts as no filter, so the stored fold applies again.
  l->controls.filter.text.assign(" ");
  EXPECT_TRUE(l->is_folded("A"));
}

TEST(PlaygroundSidebar, FoldsAreSavedOncePerChangeAndLoadedOnce) {
  const std::vector<std::string> names = {"A/B/One", "A/Two", "C/Three"};
  // Declared before the models because their save callback writes to it by reference.
  std::vector<std::vector<std::string>> saves;
  const auto with_folds = [&](bool start_folded, std::optional<std::vector<std::string>> stored) {
    pg::Playground<App> p;
    p.start_folded = start_folded;
    // Left unset when nothing is stored, which is a different case from a stored empty list. The
    // list is copied into the callback, so it does not depend on the parameter's lifetime.
    if (stored) p.folds.load = [list = *stored] { return list; };
    p.folds.save = [&](std::vector<std::string> list) { saves.push_back(std::move(list)); };
    return of_names(names, std::move(p));
  };
  // Adds a path only if it is missing, so folding twice leaves the list as it was. That is what
  // the check for a skipped save needs.
  const auto fold = [](const std::string& path) {
    return [path](std::vector<std::string>& f) {
      if (std::ranges::find(f, path) == f.end()) f.push_back(path);
    };
  };
  const auto unfold = [](const std::string& path) {
    return [path](std::vector<std::string>& f) { std::erase(f, path); };
  };
  {
    auto l = with_folds(false, std::nullopt);
    l->refold(fold("A"));
    l->refold(fold("A"));  // no change: not saved
    l->refold(unfold("A"));
    // Three calls but two saves: the list with A, then the empty list once A is opened again.
    EXPECT_EQ(saves, (std::vector<std::vector<std::string>>{{"A"}, {}}));
  }
  saves.clear();
  {
    // Every group starts folded; the stored list names the open ones.
    auto l = with_folds(true, std::nullopt);
    EXPECT_EQ(l->folded, (std::vector<std::string>{"A", "A/B", "C"}));
    // The saved list has the opposite meaning here. Opening A takes it out of `folded` and saves
    // it as the one open group.
    l->refold(unfold("A"));
    EXPECT_EQ(saves, (std::vector<std::vector<std::string>>{{"A"}}));
  }
  saves.clear();
  {
    // Stored open groups are subtracted from the full set: C opens, and "Gone", which names no
    // group, is ignored.
    auto l = with_folds(true, std::vector<std::string>{"C", "Gone"});
    App app;
    EXPECT_FALSE(l->apply(app, 1));
    EXPECT_EQ(l->folded, (std::vector<std::string>{"A", "A/B"}));
    // Clearing the folds makes a second load visible: it would bring A and A/B back.
    l->folded.clear();
    l->apply(app, 2);  // loaded at the first run only
    EXPECT_TRUE(l->folded.empty());
  }
  {
    // When groups start open, the stored list names the folded ones and is used as it is.
    auto l = with_folds(false, std::vector<std::string>{"A/B"});
    App app;
    l->apply(app, 1);
    EXPECT_EQ(l->folded, std::vector<std::string>{"A/B"});
  }
  // Loading must not write back what it has just read. The list was last cleared before the two
  // loading blocks, so a save from either would show.
  EXPECT_TRUE(saves.empty());
}

// `current` stays 0 although there is no entry 0, so code that uses it has to cope with an index
// out of range, as `triggers` does here by giving the default.
TEST(PlaygroundSidebar, NoStoriesGiveNoRowsAndNoCurrent) {
  auto l = of_names({});
  EXPECT_TRUE(l->order.empty());
  EXPECT_EQ(l->current, 0u);
  EXPECT_TRUE(l->rows().empty());
  EXPECT_EQ(l->first_match(), std::nullopt);
  EXPECT_EQ(l->first_shown(), std::nullopt);
  EXPECT_EQ(l->triggers(), (std::vector<std::pair<char, std::string>>{{'r', "Replay"}}));
}

// The sidebar is kept within 150 to 520 and the side column within 180 to 560, rounded to whole
// points: 233.5 becomes 234 and 300.4 becomes 300. Zero, negative, infinite and NaN values leave a
// width as it was.
TEST(PlaygroundWidths, SetWidthsClampsRoundsAndIgnoresImpossibleValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float sidebar, side, want_sidebar, want_side;
  };
  const std::vector<Case> cases = {
      {700, 100, 520, 180}, {149.6f, 600, 150, 560}, {233.5f, 300.4f, 234, 300},
      {0, -1, 200, 264},    {inf, nan, 200, 264},    {-inf, 0, 200, 264},
  };
  for (const Case& c : cases) {
    // New controls for each case, so an ignored value shows as the default, 200 for the sidebar or
    // 264 for the side column.
    pg::Controls controls;
    controls.set_widths(c.sidebar, c.side);
    EXPECT_EQ(controls.sidebar_w, c.want_sidebar) << c.sidebar;
    EXPECT_EQ(controls.side_w, c.want_side) << c.side;
  }
}

// Points the preferences at a temporary folder for each test. Tests call `snap` after each step
// and compare all kept files once at the end, which needs a single run of Python.
class PlaygroundPrefs : public testing::Test {
 protected:
  void SetUp() override { env_.set("QUARL_PREFS_DIR", dir_.path().string()); }
  // "Demo" has to be the name passed to `Widths::prefs`, or the tests would look at a file that is
  // not written.
  std::filesystem::path file() const { return dir_.path() / "Demo" / "prefs.json"; }
  void write(const std::string& bytes) const {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes;
  }
  // The file as it is now, kept for `members`; "-" when there is none.
  void snap() {
    if (!std::filesystem::exists(file())) {
      snaps_.push_back("-");
      return;
    }
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    snaps_.push_back(bytes.str());
  }
  // Each kept file's members as python3's json reads them, one line each; "-" for no file.
  std::string members() const {
    std::string input;
    // A zero byte ends each file, the last one too, so the script drops the empty piece that
    // splitting leaves at the end.
    for (const std::string& s : snaps_) input += s + '\0';
    return quarl_test::python(
        "import json, sys\n"
        "for f in sys.stdin.read().split('\\0')[:-1]:\n"
        "    print('-' if f == '-' else sorted(json.loads(f).items()))\n",
        input);
  }
  // The widths a new playground shows after reading the file.
  std::pair<float, float> loaded() const {
    pg::Playground<App> p;
    p.widths = pg::widths::Widths::prefs("Demo");
    auto l = pg::live::Live<App>::create(std::move(p), spec({}), true);
    return {l->controls.sidebar_w, l->controls.side_w};
  }

  quarl_test::EnvScope env_;
  oculet_test::TempDir dir_;
  std::vector<std::string> snaps_;
};

// A width at its default is left out of the file, and one saved earlier is removed. 200.3 rounds
// to the default 200, so the third save leaves an empty object.
TEST_F(PlaygroundPrefs, SavesOnlyWidthsAwayFromTheirDefaults) {
  const pg::widths::Widths widths = pg::widths::Widths::prefs("Demo");
  (*widths.save)(201, 264);
  snap();
  (*widths.save)(300, 180);
  snap();
  EXPECT_EQ(loaded(), (std::pair<float, float>{300, 180}));
  (*widths.save)(200.3f, 264);
  snap();
  EXPECT_EQ(loaded(), (std::pair<float, float>{200, 264}));
  // The members are sorted by name, which puts "side_w" ahead of "sidebar_w" because an underscore
  // sorts before a letter.
  EXPECT_EQ(members(),
            "[('playground_sidebar_w', 201.0)]\n"
            "[('playground_side_w', 180.0), ('playground_sidebar_w', 300.0)]\n"
            "[]\n");
}

TEST_F(PlaygroundPrefs, StoredValuesAreClampedOrFallBackToTheDefaults) {
  // Each width is judged alone: a number out of range is clamped, and a wrong type, a negative
  // value or a missing member gives that width's default. 1e39 is too large for a float and also
  // gives the default.
  const std::vector<std::pair<std::string, std::pair<float, float>>> cases = {
      {R"({"playground_sidebar_w": 700, "playground_side_w": 100})", {520, 180}},
      {R"({"playground_sidebar_w": "200", "playground_side_w": null})", {200, 264}},
      {R"({"playground_sidebar_w": 1e39, "playground_side_w": -5})", {200, 264}},
      {R"({"playground_sidebar_w": 233.5})", {234, 264}},
      {"not json", {200, 264}},
  };
  for (const auto& [bytes, want] : cases) {
    write(bytes);
    EXPECT_EQ(loaded(), want) << bytes;
  }
}

TEST_F(PlaygroundPrefs, EdgeDragsAndDoublePressesSaveAtTheirEnd) {
  using pg::controls::Edge;
  using pg::controls::Phase;
  pg::Controls controls;
  controls.store = pg::widths::Widths::prefs("Demo").save;
  const float total = 1000;
  // Carried from call to call by `drag_edge`, so the same variable must be passed from the press
  // to the release.
  float start = 0;
  // Plays one whole drag: press, moves, release. Offsets count from the press, so {10, 40} means
  // 40 in the end and not 50. `moves` must not be empty, because the release repeats its last
  // offset.
  const auto drag = [&](Edge edge, std::vector<float> moves, bool cancelled) {
    pg::controls::drag_edge(controls, edge, Phase::Down, 0, false, total, start);
    for (const float offset : moves)
      pg::controls::drag_edge(controls, edge, Phase::Move, offset, false, total, start);
    pg::controls::drag_edge(controls, edge, Phase::Up, moves.back(), cancelled, total, start);
  };
  drag(Edge::Sidebar, {10, 40}, true);
  // A cancelled drag puts back the width from before the press, although the moves had already
  // changed it.
  EXPECT_EQ(controls.sidebar_w, 200);
  snap();  // cancelled: nothing written
  drag(Edge::Sidebar, {10, 40.4f}, false);
  // 200 + 40.4 is 240.4, rounded to 240.
  EXPECT_EQ(controls.sidebar_w, 240);
  snap();
  drag(Edge::Side, {-30}, false);
  // The side column grows as its edge moves left: 264 + 30 = 294.
  EXPECT_EQ(controls.side_w, 294);
  // The stage keeps 200 points: 1000 - 294 - 200 - 2 = 504 for the sidebar at most.
  drag(Edge::Sidebar, {1000}, false);
  EXPECT_EQ(controls.sidebar_w, 504);
  drag(Edge::Side, {-1000}, false);
  EXPECT_EQ(controls.side_w, 294);  // 1000 - 504 - 200 - 2
  drag(Edge::Side, {1000}, false);
  // 294 - 1000 is far below the minimum, so the column stops at 180.
  EXPECT_EQ(controls.side_w, 180);
  // Resetting one edge saves at once and keeps the other's width, so the next file still holds the
  // 180.
  pg::controls::reset_edge(controls, Edge::Sidebar);
  EXPECT_EQ(controls.sidebar_w, 200);
  snap();
  pg::controls::reset_edge(controls, Edge::Side);
  snap();
  EXPECT_EQ(members(),
            "-\n"
            "[('playground_sidebar_w', 240.0)]\n"
            "[('playground_side_w', 180.0)]\n"
            "[]\n");
}

TEST_F(PlaygroundPrefs, AFailedWriteChangesNothingShown) {
  // A folder that cannot be made: its parent is a file.
  write("{}");
  // Set before the store is made below. `file()` does not read the variable, so `snap` still looks
  // at the original file.
  env_.set("QUARL_PREFS_DIR", (file() / "under").string());
  pg::Controls controls;
  controls.store = pg::widths::Widths::prefs("Demo").save;
  float start = 0;
  pg::controls::drag_edge(controls, pg::controls::Edge::Sidebar, pg::controls::Phase::Down, 0,
                          false, 1000, start);
  pg::controls::drag_edge(controls, pg::controls::Edge::Sidebar, pg::controls::Phase::Move, 60,
                          false, 1000, start);
  pg::controls::drag_edge(controls, pg::controls::Edge::Sidebar, pg::controls::Phase::Up, 60, false,
                          1000, start);
  // 200 + 60: the dragged width stays on screen although it could not be stored.
  EXPECT_EQ(controls.sidebar_w, 260);
  // The file that blocks the folder still holds its empty object, so the failed save did not
  // replace it.
  snap();
  EXPECT_EQ(members(), "[]\n");
}

TEST(PlaygroundSizeMenu, ItemsAndPicks) {
  // Two presets with the same name and nearly the same size: the ids are positions, with 0 for the
  // window, so they stay distinct. Sizes are written without needless decimals.
  const auto items = pg::controls::size_items({{"Phone", {390.5f, 844}}, {"Phone", {390.1f, 844}}});
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{
                       {"0", "Window"}, {"1", "Phone  390.5×844"}, {"2", "Phone  390.1×844"}}));
  struct Case {
    std::optional<std::string_view> id;
    std::optional<std::size_t> size;
  };
  // The whole text has to be a number that fits: a leading plus is accepted, while trailing
  // letters, a minus, a lone sign and an overflowing number give no request. No id at all means
  // the menu was dismissed.
  const std::vector<Case> cases = {
      {"0", 0},           {"2", 2}, {"+2", 2}, {"2x", {}},
      {"-1", {}},         {"", {}}, {"+", {}}, {"99999999999999999999", {}},
      {std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const std::optional<pg::Request> r = pg::controls::size_pick(c.id);
    // Ends the test on a mismatch, so the line below can read both optionals without a further
    // check.
    ASSERT_EQ(r.has_value(), c.size.has_value()) << c.id.value_or("(dismissed)");
    if (r) EXPECT_EQ(std::get<pg::request::Size>(*r).preset, *c.size);
  }
}

}  // namespace playground_model_test
