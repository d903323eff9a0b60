// The story browser's requests over the fixture application: what each does to the model, the
// story and variant asked by name with their error lines, and the keyboard's answers in the list
// and the side column.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/tx.h"
#include "playground/live.h"
#include "playground_base/request.h"
#include "playground_fixture.h"
#include "runtime/state/app_state.h"
#include "runtime/state/playground_host.h"

namespace playground_requests_test {

namespace pg = quarl::playground;
namespace rq = quarl::playground::request;
namespace host = quarl::runtime::playground_host;
using playground_fixture::App;
using playground_fixture::kCounterPage;
using playground_fixture::kPlainPage;
using playground_fixture::log;
using Live = pg::live::Live<App>;
using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::edit::keys::Named;

// What a request did, as the table compares it.
struct Seen {
  std::size_t current = 0;
  bool open = false;
  // When set, a group's header is what is selected in the list, while `current` still names the
  // story: asking for header "Flows/Deep" right after opening leaves `current` at 0 and the
  // onboarding scene staged.
  std::optional<std::string> header;
  // Goes up by one when the browser opens, selects, picks a variant or rebuilds, but not when it
  // closes. Toggle, Select, Variant, Toggle, Toggle therefore gives 1, 2, 3, 3, 4. A replay that
  // has nothing to rebuild leaves it alone.
  std::uint32_t generation = 0;
  std::vector<std::pair<std::size_t, std::size_t>> picked;  // the slots that are not 0
  // Unset when no scene is staged, as on a page or with no stories, which is a different result
  // from a staged scene with an empty list.
  std::optional<std::vector<std::string>> staged;           // the staged state's set-ups
  std::size_t steps = 0;                                    // queued on the staged story
  bool page = false;                                        // the counter page has its state
  // Stays at 2 until a Dark request arrives; Dark{true} makes it 1 and Dark{false} makes it 0.
  std::uint8_t dark = 2;
  std::size_t size = 0;
  bool reduce_motion = false;
  std::vector<std::string> folded;
  int saves = 0;
  std::vector<std::string> log;
  std::string filter;
};

// Copies the model into plain values, so that a row can spell out just what differs from the
// defaults. The log comes from the fixture's shared `log` and the save count from the caller, as
// the model holds neither. A new field of Seen has to be filled here and compared in one of the
// two functions below.
Seen seen(const Live& l, int saves) {
  Seen s;
  s.current = l.current;
  s.open = l.open();
  s.header = l.header;
  s.generation = l.generation;
  // `picked` has a slot for each entry. Keeping the slots that are not 0 lets a row write {{6, 2}}
  // for the third variant of entry 6 and nothing at all when every story is at its first variant.
  for (std::size_t e = 0; e < l.picked.size(); ++e)
    if (l.picked[e]) s.picked.emplace_back(e, l.picked[e]);
  if (l.staged) {
    s.staged = l.staged->state.ran;
    s.steps = l.staged->queue.size();
  }
  // `page_states` counts pages, not entries: the counter page is entry 10 in the list but slot 1
  // here. The size is tested first because a playground without stories may have no such slot.
  s.page = l.page_states.size() > 1 && l.page_states[1] != nullptr;
  s.dark = l.dark;
  s.size = l.size;
  s.reduce_motion = l.reduce_motion;
  s.folded = l.folded;
  s.saves = saves;
  s.log = log;
  s.filter = std::string(l.controls.filter.text.view());
  return s;
}

// Compares the selection and what is staged; expect_settings takes the remaining fields, so a row
// is fully checked only when both run. EXPECT rather than ASSERT lets one bad row report all its
// differences, and the name tells the rows apart.
void expect_seen(const Seen& want, const Seen& got, const std::string& name) {
  EXPECT_EQ(got.current, want.current) << name;
  EXPECT_EQ(got.open, want.open) << name;
  EXPECT_EQ(got.header, want.header) << name;
  EXPECT_EQ(got.generation, want.generation) << name;
  EXPECT_EQ(got.picked, want.picked) << name;
  EXPECT_EQ(got.staged, want.staged) << name;
  EXPECT_EQ(got.steps, want.steps) << name;
}

// The other half of expect_seen: the page's state, the stage settings, the folds with their save
// count, the log and the filter.
void expect_settings(const Seen& want, const Seen& got, const std::string& name) {
  EXPECT_EQ(got.page, want.page) << name;
  EXPECT_EQ(got.dark, want.dark) << name;
  EXPECT_EQ(got.size, want.size) << name;
  EXPECT_EQ(got.reduce_motion, want.reduce_motion) << name;
  EXPECT_EQ(got.folded, want.folded) << name;
  EXPECT_EQ(got.saves, want.saves) << name;
  EXPECT_EQ(got.log, want.log) << name;
  EXPECT_EQ(got.filter, want.filter) << name;
}

// A browser together with the counter its fold-saving callback raises. The counter is shared
// because the callback is moved into the browser, where the test can no longer reach it; both
// sides keep it alive, so neither can be left with a dangling pointer.
struct Made {
  std::unique_ptr<Live> live;
  std::shared_ptr<int> saves = std::make_shared<int>(0);
};

// Builds a closed browser over the fixture, or over an empty playground with no scene names.
// `carry` installs a carrier, which the table needs to tell a Carry request that copies state back
// from one that has nobody to call.
Made made(bool carry = false, bool empty = false) {
  pg::Playground<App> p = empty ? pg::Playground<App>{} : playground_fixture::fixture();
  if (carry)
    p.carry = [](App& staged, App& app) {
      // The entry in the log shows that the carrier ran, since the staged state looks the same
      // before and after it.
      log.emplace_back("carry");
      app.value = staged.value;
    };
  Made m;
  // Counts the calls and ignores the list of folds, which the rows check through `folded`. It has
  // to be set before `p` is moved into the browser below.
  p.folds.save = [saves = m.saves](const std::vector<std::string>&) { ++*saves; };
  m.live = Live::create(
      std::move(p),
      playground_fixture::spec(empty ? std::vector<std::string>{} : playground_fixture::kScenes),
      true);
  return m;
}

// What staging entry 0 leaves behind. The same lines serve for the staged state's own record and
// for the shared log, and a row may expect the first without the second: when `before` did the
// staging, the log has been cleared since.
const std::vector<std::string> kOnboarding = {"scene Onboarding/Step 2 — Done!"};
// Entry 6 at its first variant. Slot 0 is a real variant with its own set-up, which runs after the
// scene's, so even a story nobody picked a variant for shows two lines.
const std::vector<std::string> kDarkPressed = {"scene Buttons/Dark", "variant Pressed"};

// Each row brings a new browser into a state with `before`, applies `requests` as one batch and
// compares the whole model, so an unwanted side effect fails the row as surely as a missing one.
TEST(PlaygroundRequests, EachRequestOnTheModel) {
  struct Case {
    std::string name;
    // Applied in a batch of its own, whose log lines and saves are discarded; its effects on the
    // model, such as the generation, do count in `want`.
    std::vector<pg::Request> before;
    std::string filter;  // typed after `before`
    std::vector<pg::Request> requests;
    Seen want;
    bool carry = false;
    bool empty = false;
    // Lets a row start at the counter's edge: from 0xffffffff one selection adds 1 and the 32-bit
    // value becomes 0.
    std::uint32_t generation_before = 0;  // set after `before` when not 0
  };
  // The designated initialisers must follow the order of Seen's fields, and a field left out is
  // expected at its default. "toggle twice keeps no variant" relies on this: `picked` and `filter`
  // are not named, so they must have been emptied.
  const std::vector<Case> cases = {
      {"toggle opens at the current story",
       {},
       "",
       {rq::Toggle{}},
       Seen{.open = true, .generation = 1, .staged = kOnboarding, .log = kOnboarding}},
      {"toggle twice keeps no variant and no filter",
       {rq::Toggle{}, rq::Select{6}, rq::Variant{1}},
       "dark",
       {rq::Toggle{}, rq::Toggle{}},
       Seen{.current = 6,
            .open = true,
            .generation = 4,
            .staged = kDarkPressed,
            .log = kDarkPressed}},
      {"toggle twice rebuilds a stateful page",
       {rq::Toggle{}, rq::Select{10}, rq::Variant{1}},
       "",
       {rq::Toggle{}, rq::Toggle{}},
       Seen{.current = kCounterPage,
            .open = true,
            .generation = 4,
            .page = true,
            .log = {"page made 0", "page trigger r"}}},
      {"a selection past the end takes the last story",
       {rq::Toggle{}},
       "",
       {rq::Select{99}},
       Seen{.current = kCounterPage,
            .open = true,
            .generation = 2,
            .page = true,
            .log = {"page made 0", "page trigger r"}}},
      {"a selection with no stories stages nothing",
       {},
       "",
       {rq::Toggle{}, rq::Select{3}},
       Seen{.open = true, .generation = 2},
       false,
       true},
      {"replay builds the scene afresh with its variant",
       {rq::Toggle{}, rq::Select{6}, rq::Variant{2}},
       "",
       {rq::Replay{}},
       Seen{.current = 6,
            .open = true,
            .generation = 4,
            .picked = {{6, 2}},
            .staged = std::vector<std::string>{"scene Buttons/Dark", "variant Focused"},
            .log = {"scene Buttons/Dark", "variant Focused"}}},
      {"replay makes a stateful page anew",
       {rq::Toggle{}, rq::Select{10}},
       "",
       {rq::Replay{}},
       Seen{.current = kCounterPage,
            .open = true,
            .generation = 3,
            .page = true,
            .log = {"page made 0", "page trigger r"}}},
      {"replay of a plain page does nothing",
       {rq::Toggle{}, rq::Select{9}},
       "",
       {rq::Replay{}},
       Seen{.current = kPlainPage, .open = true, .generation = 2}},
      {"carry hands the staged state back",
       {rq::Toggle{}},
       "",
       {rq::Carry{}},
       Seen{.open = true, .generation = 1, .staged = kOnboarding, .log = {"carry"}},
       true},
      {"carry without a carrier does nothing",
       {rq::Toggle{}},
       "",
       {rq::Carry{}},
       Seen{.open = true, .generation = 1, .staged = kOnboarding}},
      {"a variant out of range is ignored",
       {rq::Toggle{}, rq::Select{6}},
       "",
       {rq::Variant{3}},
       Seen{.current = 6, .open = true, .generation = 2, .staged = kDarkPressed}},
      {"a header is selected",
       {rq::Toggle{}},
       "",
       {rq::Header{"Flows/Deep"}},
       Seen{.open = true, .header = "Flows/Deep", .generation = 1, .staged = kOnboarding}},
      {"a fold while filtering does nothing",
       {rq::Toggle{}},
       "login",
       {rq::Fold{"A", 1}},
       Seen{.open = true, .generation = 1, .staged = kOnboarding, .filter = "login"}},
      {"folding a folded group saves nothing",
       {rq::Toggle{}, rq::Fold{"A", 1}},
       "",
       {rq::Fold{"A", 1}},
       Seen{.open = true, .generation = 1, .staged = kOnboarding, .folded = {"A"}}},
      {"stage settings",
       {rq::Toggle{}},
       "",
       {rq::Dark{true}, rq::Size{2}, rq::ReduceMotion{true}, rq::Dark{false}},
       Seen{.open = true,
            .generation = 1,
            .staged = kOnboarding,
            .dark = 0,
            .size = 2,
            .reduce_motion = true}},
      {"the generation wraps",
       {rq::Toggle{}},
       "",
       {rq::Select{1}},
       Seen{.current = 1,
            .open = true,
            .generation = 0,
            .staged = std::vector<std::string>{"scene Ölfeld Ü"},
            .log = {"scene Ölfeld Ü"}},
       false,
       false,
       0xffffffffu},
      {"a story in folded groups selects the outermost folded header",
       {rq::Toggle{}, rq::Select{5}},
       "",
       {rq::Fold{"Flows/Deep/Inner", 1}, rq::Fold{"Flows", 1}},
       Seen{.current = 5,
            .open = true,
            .header = "Flows",
            .generation = 2,
            .staged = std::vector<std::string>{"scene Flows/Deep/Inner/Leaf"},
            .steps = 1,
            .folded = {"Flows/Deep/Inner", "Flows"},
            .saves = 2}},
      {"a header under a folded group moves out to it",
       {rq::Toggle{}, rq::Fold{"Flows", 1}},
       "",
       {rq::Header{"Flows/Deep/Inner"}},
       Seen{.open = true,
            .header = "Flows",
            .generation = 1,
            .staged = kOnboarding,
            .folded = {"Flows"}}},
  };
  for (const Case& c : cases) {
    Made m = made(c.carry, c.empty);
    App app;
    m.live->requests() = c.before;
    m.live->apply(app, 1);
    // Typed into the model directly and after `before`, because reopening the browser clears the
    // filter.
    m.live->controls.filter = quarl::edit::TextEdit(c.filter);
    // Must come after the first apply, whose own requests would otherwise move the number on.
    if (c.generation_before) m.live->generation = c.generation_before;
    // The log is shared by the whole test program and the first batch has just written to it.
    // Without clearing it and the save count, "folding a folded group saves nothing" would count
    // the save made by the first fold.
    log.clear();
    *m.saves = 0;
    m.live->requests() = c.requests;
    // The result tells that requests were taken, not that the model changed: it is true also for
    // the rows where a request does nothing.
    EXPECT_TRUE(m.live->apply(app, 2)) << c.name;
    EXPECT_TRUE(m.live->requests().empty()) << c.name;
    const Seen got = seen(*m.live, *m.saves);
    expect_seen(c.want, got, c.name);
    expect_settings(c.want, got, c.name);
  }
}

// A set-up may queue requests on the very browser that is staging it. They must stay for the next
// apply, or a set-up that queues on each run could keep a single apply going without end.
TEST(PlaygroundRequests, ARequestQueuedWhileApplyingWaitsForTheNext) {
  // Filled in once the browser exists. The set-up holds a reference to this pointer and not a copy
  // of its null value, and it does not run before the first apply below.
  Live* at = nullptr;
  pg::Playground<App> p = playground_fixture::fixture();
  // Entry 1 has no variant in the fixture, so this one becomes its first and runs as soon as the
  // story is selected, with no Variant request.
  p.variants.push_back(
      {"Ölfeld Ü", "Loud", [&at](App&) { at->requests().emplace_back(rq::Dark{true}); }});
  auto l = Live::create(std::move(p), playground_fixture::spec(), true);
  at = l.get();
  App app;
  l->requests() = {rq::Toggle{}, rq::Select{1}};
  EXPECT_TRUE(l->apply(app, 1));
  // The request is in the queue but has not been carried out, so the setting is still at its
  // starting value.
  EXPECT_EQ(l->dark, 2);
  ASSERT_EQ(l->requests().size(), 1u);
  EXPECT_TRUE(l->apply(app, 2));
  EXPECT_EQ(l->dark, 1);
  // With an empty queue apply reports false, which also shows that the second apply queued nothing
  // more.
  EXPECT_FALSE(l->apply(app, 3));
}

// Covers how open_at reads its two names. A variant may be a number counted from 1, so "2" and
// "+2" both give slot 1, or a name in any case. Signs alone, 0, numbers past the last variant and
// numbers too large for 64 bits are errors.
TEST(PlaygroundRequests, OpenAtNamesItsErrorsAndPicksVariants) {
  // The order is that of the list and not of the entry numbers: Flows/Top is entry 8 yet stands
  // before Buttons/Dark, entry 6. "Secret" is absent, and asking for it gives the same error as a
  // name that does not exist.
  const std::string kListed =
      "Onboarding/Step 2 — Done!, Ölfeld Ü, A/Login, B/Login, C/login, Flows/Deep/Inner/Leaf, "
      "Flows/Top, Buttons/Dark, Docs/Intro, Counter";
  const std::string kDark = "; it has: Pressed, Disabled, Focused";
  struct Case {
    std::optional<std::string> story, variant;
    std::optional<std::string> error;
    // Left at 0 in the rows with an error, which thereby check that a refused variant changes no
    // slot.
    std::size_t picked = 0;  // the slot of Buttons/Dark after success
  };
  const std::vector<Case> cases = {
      {"Dark", "2", {}, 1},
      {"Dark", "+2", {}, 1},
      {"Dark", "3", {}, 2},
      {"Dark", "disabled", {}, 1},
      {"buttons-dark", "Focused", {}, 2},
      {"Dark", "0", "no variant \"0\" of \"Buttons/Dark\"" + kDark},
      {"Dark", "+0", "no variant \"+0\" of \"Buttons/Dark\"" + kDark},
      {"Dark", "-1", "no variant \"-1\" of \"Buttons/Dark\"" + kDark},
      {"Dark", "+", "no variant \"+\" of \"Buttons/Dark\"" + kDark},
      {"Dark", "4", "no variant \"4\" of \"Buttons/Dark\"" + kDark},
      {"Dark", "99999999999999999999",
       "no variant \"99999999999999999999\" of \"Buttons/Dark\"" + kDark},
      {"Dark", "Loud\t", "no variant \"Loud\\t\" of \"Buttons/Dark\"" + kDark},
      {"A/Login", "1", "\"A/Login\" has no variants"},
      {"Nope", std::nullopt, "no story \"Nope\" in the playground; it has: " + kListed},
      {"Secret", std::nullopt, "no story \"Secret\" in the playground; it has: " + kListed},
      {"Counter", "two", {}, 0},
  };
  // A new browser for every row, as a slot picked by one row would otherwise still be set in the
  // next.
  for (const Case& c : cases) {
    Made m = made();
    const std::optional<std::string> error = m.live->open_at(c.story, c.variant);
    const std::string name = c.story.value_or("-") + " " + c.variant.value_or("-");
    EXPECT_EQ(error, c.error) << name;
    // Entry 6 is read whichever story the row names, so the "Counter" row shows that a variant
    // picked for one story does not touch another's slot.
    EXPECT_EQ(m.live->picked[6], c.picked) << name;
    EXPECT_FALSE(m.live->open()) << name;  // the opening after it selects
  }
  // A stateful page's variant drops its state, so the next selection builds it for the variant.
  Made m = made();
  App app;
  // Selecting the page first gives it a state. Without this the slot would be null from the start
  // and the last check would prove nothing.
  m.live->requests() = {rq::Toggle{}, rq::Select{kCounterPage}};
  m.live->apply(app, 1);
  EXPECT_EQ(m.live->open_at("Counter", "Two"), std::nullopt);
  EXPECT_EQ(m.live->picked[kCounterPage], 1u);
  EXPECT_EQ(m.live->page_states[1], nullptr);
}

// A name longer than any one process argument may be (a mebibyte, with line breaks, an escape
// and a NUL) still gives one line, every control byte escaped (variants are quoted alike).
// Compared whole, as gtest's diff of two such lines would take minutes.
TEST(PlaygroundRequests, AMebibyteNameIsRefusedOnOneEscapedLine) {
  // The length is given because the text ends in a NUL, at which a plain C string would stop: six
  // bytes go in, and their escaped form below has fourteen characters.
  const std::string chunk("a\nb\r\x1b\0", 6);
  const std::string quoted_chunk = "a\\nb\\r\\u{1b}\\0";
  std::string name, quoted;
  // Stops at the first whole chunk past the limit: 174763 rounds make 1048578 bytes, two more than
  // a mebibyte. Both strings grow together, so `quoted` stays the exact escaped form of `name`.
  while (name.size() < (std::size_t{1} << 20)) {
    name += chunk;
    quoted += quoted_chunk;
  }
  Made m = made();
  const std::optional<std::string> story = m.live->open_at(name, std::nullopt);
  // ASSERT, since the lines below read the optional.
  ASSERT_TRUE(story);
  EXPECT_EQ(story->find_first_of(std::string("\n\r\x1b\0", 4)), std::string::npos);
  EXPECT_TRUE(*story == "no story \"" + quoted +
                            "\" in the playground; it has: Onboarding/Step 2 — Done!, Ölfeld Ü, "
                            "A/Login, B/Login, C/login, Flows/Deep/Inner/Leaf, Flows/Top, "
                            "Buttons/Dark, Docs/Intro, Counter");
}

// Here the application has no return value to look at, so an error goes to stderr as one line and
// the browser opens all the same. An unknown variant still reaches the story; an unknown story
// leaves the current one.
TEST(PlaygroundRequests, AnOpenAtFromTheApplicationSaysWhatIsWrongAndOpensAnyway) {
  quarl::el::tx::Tx tx;
  tx.open_playground_at("Dark", "Loud");
  tx.open_playground_at("flows-top");
  // Ends the test if a request is missing, before the vector is indexed.
  ASSERT_EQ(tx.playground.size(), 2u);
  const auto* first = std::get_if<rq::OpenAt>(&tx.playground[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->story, "Dark");
  EXPECT_EQ(first->variant, std::optional<std::string>("Loud"));
  Made m = made();
  App app;
  m.live->requests() = tx.playground;
  log.clear();
  testing::internal::CaptureStderr();
  m.live->apply(app, 1);
  // The whole output is compared, so the second request, which is correct, must have printed
  // nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: Tx::open_playground_at: no variant \"Loud\" of \"Buttons/Dark\"; it has: "
            "Pressed, Disabled, Focused\n");
  EXPECT_TRUE(m.live->open());
  EXPECT_EQ(m.live->current, 8u);  // the second opened the listed story it names
  EXPECT_EQ(log,
            (std::vector<std::string>{"scene Buttons/Dark", "variant Pressed", "scene Flows/Top"}));
  // A name no listed story answers to opens at the current story.
  Made other = made();
  other.live->requests() = {rq::OpenAt{"Secret", std::nullopt}};
  testing::internal::CaptureStderr();
  other.live->apply(app, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no story \"Secret\""), std::string::npos);
  EXPECT_TRUE(other.live->open());
  // Entry 0 is where a new browser starts; the failed name did not move it.
  EXPECT_EQ(other.live->current, 0u);
}

// The outcome as a line.
std::string said(const host::Nav& nav) {
  // One overload for each outcome and no catch-all, so a new kind of outcome that fits none of
  // them stops the build here instead of passing unnamed.
  struct Say {
    std::string operator()(const host::nav::Nothing&) const { return "nothing"; }
    std::string operator()(const host::nav::Swallow&) const { return "swallow"; }
    std::string operator()(const host::nav::FocusSide&) const { return "side"; }
    std::string operator()(const host::nav::FocusStage&) const { return "stage"; }
    std::string operator()(const host::nav::FocusFilter&) const { return "filter"; }
    std::string operator()(const host::nav::ToList&) const { return "list"; }
    std::string operator()(const host::nav::Step& s) const {
      return "step " + std::to_string(s.by);
    }
    // An Ask carries a request for the browser to apply later; only its kind and argument are put
    // into words. Kinds without wording share one text, which no row expects, so a row that gets
    // one fails.
    std::string operator()(const host::nav::Ask& a) const {
      if (const auto* s = std::get_if<rq::Select>(&a.request))
        return "select " + std::to_string(s->entry);
      if (const auto* h = std::get_if<rq::Header>(&a.request)) return "header " + h->group;
      if (const auto* v = std::get_if<rq::Variant>(&a.request))
        return "variant " + std::to_string(v->index);
      if (const auto* t = std::get_if<rq::Trigger>(&a.request))
        return std::string("trigger ") + t->key;
      // The last number is 1 to fold, 0 to unfold and 2 to switch: Left on an open header gives 1,
      // Right on a folded one 0 and Enter 2.
      if (const auto* f = std::get_if<rq::Fold>(&a.request))
        return "fold " + f->group + " " + std::to_string(f->how);
      if (std::holds_alternative<rq::Replay>(a.request)) return "replay";
      return "another request";
    }
  };
  return std::visit(Say{}, nav);
}

// Turns a spelling such as "shift+Tab" into an event. Modifiers are taken off the front, in any
// order, until none matches; the rest is a named key if it is in the table, with the same
// capitals, and typed text otherwise.
KeyEvent key(std::string_view spec) {
  KeyEvent e;
  for (;;) {
    if (spec.starts_with("shift+")) {
      e.shift = true;
    } else if (spec.starts_with("cmd+")) {
      e.cmd = true;
    } else if (spec.starts_with("ctrl+")) {
      e.ctrl = true;
    } else if (spec.starts_with("alt+")) {
      e.alt = true;
    } else {
      break;
    }
    // The prefix just matched holds a plus sign, so the search cannot fail: "cmd+Down" finds it at
    // 3 and drops four characters.
    spec.remove_prefix(spec.find('+') + 1);
  }
  const std::pair<std::string_view, Named> names[] = {
      {"Left", Named::Left}, {"Right", Named::Right}, {"Up", Named::Up},
      {"Down", Named::Down}, {"Enter", Named::Enter}, {"Escape", Named::Escape},
      {"Tab", Named::Tab},
  };
  for (const auto& [text, named] : names)
    if (spec == text) {
      e.key = Key::named(named);
      return e;
    }
  // The shift flag is not set for a capital, so "R" arrives as typed text alone and still has to
  // reach the replay.
  e.key = Key::typed(spec);
  return e;
}

// Asks what a key would do without applying the answer, so each row tests the decision alone. Up
// and Down walk over headers and stories and wrap at the ends, except under a filter, where Up
// from the first row goes to the filter field.
TEST(PlaygroundNav, KeysInTheListAndTheSideColumn) {
  struct Case {
    // 0 is the list, 1 the stage and 2 the side column. A number outside these is handled as the
    // list, as the row with 7 shows.
    std::uint8_t region;
    std::string key;
    std::size_t current;
    std::optional<std::string> header;
    std::vector<std::string> folded;
    std::string filter;
    std::string want;
  };
  const std::vector<Case> cases = {
      // The side column: variants by number, triggers by key, the list and the steps.
      {2, "1", 6, {}, {}, "", "variant 0"},
      {2, "2", 6, {}, {}, "", "variant 1"},
      {2, "3", 6, {}, {}, "", "variant 2"},
      {2, "4", 6, {}, {}, "", "nothing"},
      {2, " ", 6, {}, {}, "", "nothing"},
      {2, "r", 6, {}, {}, "", "replay"},
      {2, "g", 5, {}, {}, "", "trigger g"},
      {2, "x", 5, {}, {}, "", "nothing"},
      {2, "Left", 6, {}, {}, "", "list"},
      {2, "Escape", 6, {}, {}, "", "list"},
      {2, "shift+Tab", 6, {}, {}, "", "list"},
      {2, "Up", 6, {}, {}, "", "step -1"},
      {2, "Down", 6, {}, {}, "", "step 1"},
      {2, "cmd+Down", 6, {}, {}, "", "nothing"},
      {2, "Enter", 6, {}, {}, "", "nothing"},
      // The stage, Control and Option leave keys alone.
      {1, "Down", 6, {}, {}, "", "nothing"},
      {0, "ctrl+Down", 6, {}, {}, "", "nothing"},
      {0, "alt+r", 6, {}, {}, "", "nothing"},
      // Triggers first, then the filter and the columns.
      {0, "R", 6, {}, {}, "", "replay"},
      {0, "R", kPlainPage, {}, {}, "", "nothing"},
      {0, "g", 5, {}, {}, "", "trigger g"},
      {0, "/", 6, {}, {}, "", "filter"},
      {0, "Tab", 6, {}, {}, "", "side"},
      {0, "shift+Tab", 6, {}, {}, "", "stage"},
      // Up and Down, and their Command forms.
      {0, "Up", 0, {}, {}, "", "header Onboarding"},
      {0, "Up", 2, {}, {}, "login", "filter"},
      {0, "Up", 3, {}, {}, "login", "header B"},
      {0, "Up", 0, "Onboarding", {}, "", "select 10"},
      {0, "Down", kCounterPage, {}, {}, "", "header Onboarding"},
      {0, "Down", 0, {}, {}, "", "header Scenes"},
      {0, "cmd+Up", 6, {}, {}, "", "select 0"},
      {0, "cmd+Down", 6, {}, {}, "", "select 10"},
      {0, "cmd+Left", 6, {}, {}, "", "nothing"},
      // j and k step through the stories only, wrapping.
      {0, "j", 0, {}, {}, "", "select 1"},
      {0, "j", kCounterPage, {}, {}, "", "select 0"},
      {0, "k", 0, {}, {}, "", "select 10"},
      {0, "k", 0, "Scenes", {}, "", "select 0"},
      {0, "j", 2, {}, {}, "login", "select 3"},
      // Left and Right through Flows/Deep/Inner.
      {0, "Left", 5, {}, {}, "", "header Flows/Deep/Inner"},
      {0, "Left", 5, "Flows/Deep/Inner", {}, "", "fold Flows/Deep/Inner 1"},
      {0, "Left", 5, "Flows/Deep/Inner", {"Flows/Deep/Inner"}, "", "header Flows/Deep"},
      {0, "Left", 5, "Flows", {"Flows"}, "", "swallow"},
      {0, "Left", 5, "Flows/Deep", {}, "a", "header Flows"},
      {0, "Right", 5, "Flows/Deep/Inner", {"Flows/Deep/Inner"}, "", "fold Flows/Deep/Inner 0"},
      {0, "Right", 5, "Flows/Deep/Inner", {}, "", "select 5"},
      {0, "Right", 5, "Flows/Deep", {}, "", "header Flows/Deep/Inner"},
      {0, "Right", 5, "Flows", {}, "", "header Flows/Deep"},
      {0, "Right", 5, "Onboarding", {}, "", "select 0"},
      {0, "Right", 5, {}, {}, "", "side"},
      {0, "shift+Right", 5, {}, {}, "", "swallow"},
      {0, "shift+Right", 5, "Flows/Deep", {}, "", "swallow"},
      // Enter folds a header; arrows and Enter are swallowed when they do nothing.
      {0, "Enter", 5, "Flows", {}, "", "fold Flows 2"},
      {0, "Enter", 5, {}, {}, "", "swallow"},
      {0, "Down", 5, {}, {}, "nothing matches this", "swallow"},
      {0, "x", 5, {}, {}, "", "nothing"},
      {7, "Tab", 5, {}, {}, "", "side"},
  };
  for (const Case& c : cases) {
    Made m = made();
    App app;
    m.live->requests() = {rq::Toggle{}, rq::Select{c.current}};
    m.live->apply(app, 1);
    // Header, folds and filter are written into the model instead of being requested. A Fold
    // request could move the selection out to the folded group, and a Header request under a
    // folded group would end on another header than the row names.
    m.live->header = c.header;
    m.live->folded = c.folded;
    m.live->controls.filter = quarl::edit::TextEdit(c.filter);
    const std::string name = std::to_string(c.region) + " " + c.key + " at " +
                             std::to_string(c.current) + " " + c.header.value_or("") + " " +
                             c.filter;
    EXPECT_EQ(said(m.live->nav(key(c.key), c.region)), c.want) << name;
  }
  // Closed, nothing is the list's.
  Made closed = made();
  // The same key in an open list would be a header or a selection.
  EXPECT_EQ(said(closed.live->nav(key("Down"), 0)), "nothing");
  // The runtime's question reads the region the model holds.
  Made m = made();
  App app;
  m.live->requests() = {rq::Toggle{}, rq::Select{6}};
  m.live->apply(app, 1);
  m.live->region = host::Region::Side;
  // Goes through the runtime's interface, whose `nav` takes no region. Key "2" must therefore come
  // out as slot 1 through the region set just above.
  host::Playground& asked = *m.live;
  EXPECT_EQ(said(asked.nav(key("2"), false, {})), "variant 1");
}

// The panel's handler hears the key first and its answer decides, except for Left, which is
// reported as taken whatever the handler says.
TEST(PlaygroundNav, SideKeysGoToTheSidePanelAndLeftIsAlwaysTaken) {
  pg::Playground<App> p = playground_fixture::fixture();
  std::vector<std::string> heard;
  // The handler accepts "a" alone and records every key it is given, so the checks can tell a key
  // it refused from one that never reached it. `heard` is declared before the browser and so
  // outlives the handler that refers to it.
  p.sides.push_back(
      {"Flows/Top", pg::Side<App>{pg::Side<App>::Interactive{
                        nullptr, [&heard](App&, const KeyEvent& e, quarl::el::tx::Tx&) {
                          heard.emplace_back(e.key.text.view());
                          return e.key.text.view() == "a";
                        }}}});
  auto l = Live::create(std::move(p), playground_fixture::spec(), true);
  App app;
  quarl::el::tx::Tx tx;
  // The later list of heard keys starts with "a", which shows that this one did not reach the
  // handler.
  EXPECT_FALSE(l->side_key(key("Left"), tx));  // closed
  l->requests() = {rq::Toggle{}, rq::Select{8}};
  l->apply(app, 1);
  EXPECT_TRUE(l->side_key(key("a"), tx));
  EXPECT_FALSE(l->side_key(key("b"), tx));
  // The handler answers false to Left, yet the key counts as taken.
  EXPECT_TRUE(l->side_key(key("Left"), tx));
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "Left"}));
  // A scene without an interactive side column takes only Left.
  l->requests() = {rq::Select{6}};
  l->apply(app, 2);
  EXPECT_FALSE(l->side_key(key("a"), tx));
  EXPECT_TRUE(l->side_key(key("Left"), tx));
  // Still the three keys from before: the panel belongs to Flows/Top, so keys pressed at another
  // story do not reach it.
  EXPECT_EQ(heard.size(), 3u);
}

}  // namespace playground_requests_test
