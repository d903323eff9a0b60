// The story browser on a headless window: what attaches it, and the tree it shows: the columns'
// widths and edges, the closed bar, the stage's size and frame, the side column's controls and
// hints, the empty stage.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/keys.h"
#include "el/el.h"
#include "el/tx.h"
#include "playground/attach.h"
#include "playground/live.h"
#include "playground/playground.h"
#include "playground/view/browser.h"
#include "playground/view/keycaps.h"
#include "playground_base/request.h"
#include "playground_fixture.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/env_scope.h"
#include "quarl_test/headless.h"
#include "runtime/focus/focus.h"
#include "runtime/input/keys.h"
#include "runtime/input/playground_keys.h"
#include "runtime/runtime.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/window.h"
#include "shortcuts/parse.h"
#include "support/temp_dir.h"
#include "text/text_system.h"
#include "tooling/args/args.h"

namespace playground_browser_test {

namespace pg = quarl::playground;
namespace view = quarl::playground::view;
namespace drive = quarl_test::drive;
using playground_fixture::App;
using quarl::el::El;
using quarl::el::tx::Tx;
using quarl::runtime::ViewContext;
using Region = quarl::runtime::playground_host::Region;

// The value is written out in the node keyed "v", so a test can read from the tree which App state
// was drawn: 0 for a fresh one, 7 for one it has changed.
El app_view(App& app, const ViewContext&) {
  return El().key("app").child(quarl::el::text("value " + std::to_string(app.value)).key("v"));
}
using AppView = El (*)(App&, const ViewContext&);

// The scenes get a null set-up, so a staged story keeps the default App and nothing is written to
// the fixture's log. playground_fixture::spec is the variant whose set-ups record themselves.
pg::Spec<App> scenes_named(const std::vector<std::string>& names) {
  pg::Spec<App> s;
  s.make = [] { return App{}; };
  for (const std::string& n : names) s.scenes.push_back({n, nullptr});
  return s;
}

// A headless window of `width` x `height` with the browser attached as a headless run does,
// opened when `open`.
class Window {
 public:
  // Both arguments are taken by value and moved on, as a Playground holds parts that only move,
  // such as a page's unique_ptr. `view` serves as the runtime's own view and as the one the
  // browser stages.
  Window(pg::Playground<App> p, pg::Spec<App> spec, float width = 1000, float height = 700,
         bool open = true, AppView view = app_view)
      : runtime_(quarl::runtime::Runtime::with_text(
            App{}, view, true, quarl::text::TextSystem{{}, {"Inter", "monospace"}}, width, height,
            1)),
        rt_(drive::of(runtime_)) {
    // The open path passes the developer's option (an empty args::Playground) with interactive
    // false, the combination that WhoGetsTheBrowser expects to attach without a screen.
    if (open) {
      pg::attach<App>(runtime_, std::move(p), {std::move(spec), "browser-test", view},
                      quarl::tooling::args::Playground{}, std::nullopt, false);
    } else {
      // A headless start attaches only to open; a closed browser is put in as attach would.
      auto live = pg::live::Live<App>::create(std::move(p), std::move(spec), false);
      // attach is given the view in its spec argument; on this path nobody else sets it, so it is
      // put in before the browser is handed to the window.
      live->app_view = view;
      drive::playground(rt_, std::move(live));
    }
    // One frame is run before the constructor ends, so a test can query the tree straight away.
    frame();
  }

  // The cast is unchecked and holds because both constructor paths put in a Live made for App. A
  // browser for another state type would make it undefined behaviour.
  pg::live::Live<App>& live() {
    return static_cast<pg::live::Live<App>&>(*drive::playground(rt_).browser);
  }
  // Tests change the browser and the states directly, which goes past the usual event handling, so
  // the window is marked dirty by hand before the frame is run.
  void frame() {
    rt_.dirty = true;
    quarl::runtime::frame(rt_, 1.0 / 60);
  }
  // The request is only queued here; the frame that follows carries it out and rebuilds the tree,
  // so the effect can be read once this returns.
  void ask(pg::Request request) {
    live().requests().push_back(std::move(request));
    frame();
  }
  // The node whose key path is `key` or ends in "/key".
  const quarl::runtime::types::Node* find(std::string_view key) const {
    // The first match in tree order wins. The pointer goes into the window's node list, so look
    // the node up again after a frame instead of keeping it.
    for (const auto& n : drive::nodes(rt_)) {
      const std::string_view p = n.path.view();
      // The slash test keeps a key from matching the tail of a longer one: "app" matches
      // "playground/app", where index 14 - 3 - 1 = 10 holds the slash, but not "playground/myapp".
      // The strict size comparison comes first, so that the unsigned subtraction cannot wrap.
      if (p == key ||
          (p.size() > key.size() && p.ends_with(key) && p[p.size() - key.size() - 1] == '/'))
        return &n;
    }
    return nullptr;
  }
  // The x and width of the node, or -1s.
  std::pair<float, float> span(std::string_view key) const {
    const auto* n = find(key);
    return n ? std::pair(n->rect.x, n->rect.w) : std::pair(-1.0f, -1.0f);
  }
  std::string text(std::string_view key) const {
    const auto* n = find(key);
    return n && n->text ? std::string((**n->text).content.view()) : std::string("<none>");
  }
  // The texts of the node's subtree, in tree order.
  std::vector<std::string> texts_under(std::string_view key) const {
    const auto* root = find(key);
    std::vector<std::string> out;
    if (!root) return out;
    // The trailing slash limits the result to descendants: the node's own text is left out, and so
    // is a sibling whose key merely begins with the same letters.
    const std::string prefix = std::string(root->path.view()) + "/";
    for (const auto& n : drive::nodes(rt_))
      if (n.path.view().starts_with(prefix) && n.text) out.emplace_back((**n.text).content.view());
    return out;
  }
  // Only the last segment of a path is compared, so the children inside a matching node are not
  // counted with it. The prefix "playground-variant-" also passes over the container
  // "playground-variants", which has an s where the prefix has its hyphen.
  std::size_t count_prefix(std::string_view key_prefix) const {
    std::size_t count = 0;
    for (const auto& n : drive::nodes(rt_)) {
      const std::string_view p = n.path.view();
      const std::size_t slash = p.rfind('/');
      if (p.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with(key_prefix))
        ++count;
    }
    return count;
  }
  quarl::runtime::WindowState& rt() { return rt_; }

 private:
  // Must stay declared above rt_: members are initialised in declaration order, and rt_ is a
  // reference obtained from this runtime.
  quarl::runtime::Runtime runtime_;
  quarl::runtime::WindowState& rt_;
};

TEST(PlaygroundBrowser, ColumnsAndEdgesFollowTheWindowWidth) {
  struct Case {
    float width;
    float sidebar, side, stage;
  };
  // The three columns and two lines of one pixel fill the window exactly: 200 + 1 + 534 + 1 + 264
  // = 1000, and 150 + 1 + 168 + 1 + 180 = 500. Change one width in a case and the stage must
  // change with it.
  for (const Case c : {Case{1000, 200, 264, 534}, Case{500, 150, 180, 168}}) {
    Window w(playground_fixture::fixture(), playground_fixture::spec(), c.width);
    ASSERT_TRUE(w.find("playground")) << c.width;
    EXPECT_EQ(w.span("playground-side"), std::pair(c.width - c.side, c.side)) << c.width;
    // This column is addressed by its place among the browser's children, so putting a child in
    // front of it would break the lookup. It starts one pixel after the sidebar, past the line
    // between them.
    EXPECT_EQ(w.span("playground/#2"), std::pair(c.sidebar + 1, c.stage)) << c.width;
    EXPECT_EQ(w.span("playground-sidebar-edge").first, c.sidebar - 3) << c.width;
    // Both drag edges start three pixels before their line. At width 1000 the side column starts
    // at 736 and its line at 735, which puts the edge at 732; the sidebar's line is at 200 and its
    // edge at 197.
    EXPECT_EQ(w.span("playground-side-edge").first, c.width - c.side - 4) << c.width;
  }
  Window w(playground_fixture::fixture(), playground_fixture::spec());
  EXPECT_EQ(w.span("playground-sidebar-edge").first, 197);
  EXPECT_EQ(w.span("playground-side-edge").first, 732);
}

TEST(PlaygroundBrowser, StatusOfTheClosedBar) {
  const auto parsed = quarl::shortcuts::parse::Shortcut::from_str("ctrl+shift+k");
  ASSERT_TRUE(parsed);
  const std::optional<quarl::shortcuts::parse::Shortcut> key = *parsed;
  const std::string caps = view::keycaps(*key);
  // The separator appears only between two parts: without a key the count stands alone, with no
  // stories the keycaps stand alone, and with neither the text is empty. A count of one takes the
  // singular.
  EXPECT_EQ(view::status_text(12, key), "12 stories · " + caps);
  EXPECT_EQ(view::status_text(1, std::nullopt), "1 story");
  EXPECT_EQ(view::status_text(0, key), caps);
  EXPECT_EQ(view::status_text(0, std::nullopt), "");

  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("Story " + std::to_string(i));
  pg::Playground<App> p;
  p.bar = true;
  p.toggle_key = key;
  Window w(std::move(p), scenes_named(names), 1000, 700, false);
  ASSERT_TRUE(w.find("playground-closed"));
  // The closed bar takes 26 of the window's 700 pixels and the application is laid out in the
  // other 674.
  EXPECT_EQ(w.find("app")->rect.h, 674);
  // The application's own text comes first in this list because its view sits inside the closed
  // browser's node, ahead of the bar.
  EXPECT_EQ(w.texts_under("playground-closed"),
            (std::vector<std::string>{"value 0", "Playground", "12 stories · " + caps}));
  ASSERT_TRUE(w.find("playground-open"));

  // Without the bar the application's view is the root, untouched.
  Window plain(pg::Playground<App>{}, scenes_named(names), 1000, 700, false);
  EXPECT_FALSE(plain.find("playground-closed"));
  // find would also accept "something/app", so the whole path is compared to show that no node was
  // wrapped around the view.
  EXPECT_EQ(plain.find("app")->path.view(), "app");
}

TEST(PlaygroundBrowser, HintsOfEachRegion) {
  // The no-break spaces tie a key to its word and to the dot after it, leaving an ordinary space
  // after the dot as the only place where a line may wrap. With false as the second argument the
  // Tab part is dropped.
  EXPECT_EQ(view::hint(Region::List, true, 0),
            "↑↓\u00a0stories\u00a0· ←→\u00a0groups\u00a0· /\u00a0filter\u00a0· "
            "Tab\u00a0controls\u00a0· Esc\u00a0back");
  EXPECT_EQ(view::hint(Region::List, false, 0),
            "↑↓\u00a0stories\u00a0· ←→\u00a0groups\u00a0· /\u00a0filter\u00a0· Esc\u00a0back");
  EXPECT_EQ(view::hint(Region::Stage, true, 3), "Keys go to the story\u00a0· Esc\u00a0stories");
  // The count picks the wording of the digit keys: none for 0, a single 1, a range up to the
  // count, and a range that stops at 9 when there are 12 variants, since one digit cannot name a
  // tenth.
  const std::vector<std::pair<std::size_t, std::string>> side = {
      {0, "↑↓\u00a0controls\u00a0· Esc\u00a0stories"},
      {1, "↑↓\u00a0controls\u00a0· 1\u00a0variant\u00a0· Esc\u00a0stories"},
      {3, "↑↓\u00a0controls\u00a0· 1–3\u00a0variants\u00a0· Esc\u00a0stories"},
      {12, "↑↓\u00a0controls\u00a0· 1–9\u00a0variants\u00a0· Esc\u00a0stories"}};
  for (const auto& [n, text] : side) EXPECT_EQ(view::hint(Region::Side, true, n), text) << n;
}

TEST(PlaygroundBrowser, StageSizeAndFrame) {
  using pg::stage::Stage;
  using F = view::Frame;
  const std::pair<float, float> phone{390, 844}, fixed{320, 200};
  struct Case {
    Stage kind;
    std::optional<std::pair<float, float>> fixed, preset;
    float w, h;
    F frame;
  };
  // For a framed scene its own fixed size wins over the chosen preset, and without either it gets
  // the whole room. The frame tells the cases apart: a dash for the scene's size, an outline for a
  // preset, none for the full room. A fill scene ignores both sizes.
  const std::vector<Case> cases = {
      {Stage::Framed, std::nullopt, std::nullopt, 534, 700, F::None},
      {Stage::Framed, std::nullopt, phone, 390, 844, F::Outline},
      {Stage::Framed, fixed, phone, 320, 200, F::Dash},
      {Stage::Scroll, std::nullopt, phone, 390, 844, F::Outline},
      {Stage::Fill, fixed, phone, 534, 700, F::None},
  };
  for (const Case& c : cases) {
    const view::StageBox box = view::stage_box(c.kind, c.fixed, c.preset, 534, 700);
    EXPECT_EQ(box.w, c.w);
    EXPECT_EQ(box.h, c.h);
    EXPECT_EQ(box.frame, c.frame);
  }

  // A preset chosen for a framed scene, then the window again; a fill scene ignores it.
  pg::Playground<App> p;
  p.sizes.push_back({"Phone", phone});
  p.stages.push_back({"Filled", Stage::Fill});
  p.stages.push_back({"Scrolled", Stage::Scroll});
  p.sizes.push_back({"Narrow", {400, 300}});
  Window w(std::move(p), scenes_named({"Framed", "Filled", "Scrolled"}));
  // A size request leaves this key as it is, while selecting another scene gives the stage a new
  // one, "playground-stage-2" below. A lookup by the old key is therefore good only until the
  // Select.
  const std::string stage = "playground-stage-1";
  EXPECT_EQ(w.span(stage), std::pair(201.0f, 534.0f));
  // Size{1} reaches Phone, the first size pushed above, and Size{2} reaches Narrow, the second.
  w.ask(pg::request::Size{1});
  EXPECT_EQ(w.find(stage)->rect.w, 390);
  EXPECT_EQ(w.find(stage)->rect.h, 844);
  // A stage narrower than its column is centred in it: the 144 pixels left over are halved, so it
  // starts at 201 + 72 = 273.
  EXPECT_EQ(w.find(stage)->rect.x, 201 + (534 - 390) / 2.0f);
  w.ask(pg::request::Select{1});
  // Phone is still the chosen size at this point, so the full width of 534 shows that the fill
  // scene disregards it and not that it was reset.
  EXPECT_EQ(w.span("playground-stage-2"), std::pair(201.0f, 534.0f));
  // A scrolling stage 400 wide lays its story out 352 wide inside a margin of 24.
  w.ask(pg::request::Size{2});
  w.ask(pg::request::Select{2});
  ASSERT_TRUE(w.find("playground-margin"));
  EXPECT_EQ(w.find("playground-margin")->rect.w, 400);
  EXPECT_EQ(w.find("app")->rect.w, 352);
  EXPECT_EQ(w.find("app")->rect.x, w.find("playground-margin")->rect.x + 24);
}

TEST(PlaygroundBrowser, SideColumnTitleVariantsTriggersAndRing) {
  pg::Playground<App> p;
  for (int i = 0; i < 12; ++i)
    p.variants.push_back({"Buttons/Primary/Large", "V" + std::to_string(i), nullptr});
  p.triggers.push_back({"Buttons/Primary/Large", {"Jump", nullptr, ' '}});
  Window w(std::move(p), scenes_named({"Buttons/Primary/Large", "Empty"}));
  EXPECT_EQ(w.texts_under("playground-title"),
            (std::vector<std::string>{"Buttons › Primary", "Large"}));
  // Twelve variants are registered but only nine get a control, numbered 0 to 8 in their keys, in
  // line with the digits 1 to 9 that pick them.
  EXPECT_EQ(w.count_prefix("playground-variant-"), 9u);
  ASSERT_TRUE(w.find("playground-variant-8"));
  EXPECT_FALSE(w.find("playground-variant-9"));
  // Replay was not registered by this test: the browser adds it beside the story's own triggers.
  // The space trigger keeps the raw character in its node key and shows the word Space as its cap.
  EXPECT_EQ(w.texts_under("playground-trigger-r"), (std::vector<std::string>{"R", "Replay"}));
  EXPECT_EQ(w.texts_under("playground-trigger- "), (std::vector<std::string>{"Space", "Jump"}));
  EXPECT_FALSE(w.find("playground-stage-ring"));

  // The region is set directly, without a key or a focus change, so the frame alone has to bring
  // the hint and the ring into line with it.
  w.live().region = Region::Side;
  w.frame();
  EXPECT_EQ(w.text("playground-hint"),
            "↑↓\u00a0controls\u00a0· 1–9\u00a0variants\u00a0· Esc\u00a0stories");
  w.live().region = Region::Stage;
  w.frame();
  ASSERT_TRUE(w.find("playground-stage-ring"));
  EXPECT_EQ(w.find("playground-stage-ring")->rect.w, 534);
  EXPECT_EQ(w.text("playground-hint"), "Keys go to the story\u00a0· Esc\u00a0stories");

  w.ask(pg::request::Select{1});
  // A name without a slash has no group to show, so the upper line falls back to the kind of
  // story: Scenes here, and Pages when the second argument of title_lines is false.
  EXPECT_EQ(w.texts_under("playground-title"), (std::vector<std::string>{"Scenes", "Empty"}));
  using Lines = std::pair<std::string, std::string>;
  EXPECT_EQ(view::title_lines("Intro", false), Lines("Pages", "Intro"));
}

TEST(PlaygroundBrowser, NothingToShowSaysHowToAddStories) {
  Window w(pg::Playground<App>{}, scenes_named({}));
  // The stage node exists even with no story at all and carries the message, while the side column
  // shows no title.
  EXPECT_EQ(
      w.texts_under("playground-stage-1"),
      (std::vector<std::string>{"Add scenes to AppSpec::scenes, or stories to the playground"}));
  EXPECT_FALSE(w.find("playground-title"));
}

TEST(PlaygroundBrowser, AStagedStoryIsDrawnFromItsOwnState) {
  pg::Playground<App> p;
  Window w(std::move(p), playground_fixture::spec({"Seven"}));
  // The staged story has a state apart from the application's. Writing 7 into the first must show
  // on the stage and leave the runtime's own App at 0.
  w.live().staged->state.value = 7;
  w.frame();
  EXPECT_EQ(w.text("v"), "value 7");
  EXPECT_EQ(w.rt().state.as<App>().value, 0);
}

using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::edit::keys::Named;

KeyEvent key_named(Named n, bool shift = false, bool cmd = false) {
  KeyEvent e{Key::named(n)};
  e.shift = shift;
  e.cmd = cmd;
  return e;
}
KeyEvent key_typed(std::string_view t, bool ctrl = false) {
  KeyEvent e{Key::typed(t)};
  e.ctrl = ctrl;
  return e;
}

// One key through a real browser: the region and focus it meets, and what it leaves.
struct KeyCase {
  std::string name;
  Region region;
  // Full path of the focused node, or nullopt when nothing holds the focus.
  std::optional<std::string> focus;
  KeyEvent key;
  // True for a key that is being held down and repeats, false for its first press.
  bool repeat;
  // What route_key has to return: whether the key was consumed.
  bool used;
  // Indices of the alternatives in pg::Request, in the order they were sent; an empty list means
  // that the key asked for nothing.
  std::vector<std::size_t> requests;
  std::optional<std::string> focus_after;
  Region region_after;
};

// What else a case meets: a focus that hovering moved, the filter's text.
struct Meets {
  bool hovered;
  std::string filter_text;
};

// Routes each case's key on `w`, with what `meets` names for it; `check` looks at what else it
// did.
void route_cases(Window& w, const std::vector<KeyCase>& cases,
                 const std::map<std::string, Meets>& meets = {},
                 const std::function<void(const KeyCase&)>& check = nullptr) {
  // Region, focus, hover look and filter text are set anew for each case, so a case does not
  // depend on what the one before it left behind.
  for (const KeyCase& c : cases) {
    const auto met = meets.find(c.name);
    const Meets m = met == meets.end() ? Meets{false, ""} : met->second;
    // Changed ahead of the frame, so that the tree the key meets is already built from this filter
    // text.
    w.live().controls.filter.replace_text(m.filter_text);
    w.frame();
    quarl::runtime::set_focus(w.rt(), c.focus, true);
    drive::focus_look(w.rt(), {.follows_hover = m.hovered});
    w.live().see_focus(c.focus);
    // Set after the two focus calls, so that a region they may have chosen is overwritten by the
    // one the case names.
    w.live().region = c.region;
    // Requests are collected here, compared and then dropped. They never reach the browser's
    // queue, so a case that selects or closes leaves the story and the browser as they were for
    // the next one.
    Tx tx;
    EXPECT_EQ(quarl::runtime::route_key(w.rt(), c.key, c.repeat, tx), c.used) << c.name;
    std::vector<std::size_t> kinds;
    // Only the kind of a request is compared, not its payload: a case that selects shows that a
    // selection was asked for, not which story it named.
    for (const auto& r : tx.playground) kinds.push_back(r.index());
    EXPECT_EQ(kinds, c.requests) << c.name;
    EXPECT_EQ(drive::focus(w.rt()), c.focus_after) << c.name;
    EXPECT_EQ(w.live().region, c.region_after) << c.name;
    if (check) check(c);
    // The loop sets this again for each case, so the reset counts after the last one, when the
    // caller goes on using the same window.
    drive::focus_look(w.rt(), {.follows_hover = false});
  }
}

// Keys routed through a real browser over the runtime's own tree: (region, focus, key, repeat) ->
// (used, requests, focus, region).
TEST(PlaygroundBrowserKeys, RoutingTable) {
  namespace rq = pg::request;
  const auto named = [](Named n) { return key_named(n); };
  const auto typed = [](std::string_view t) { return key_typed(t); };
  // Written out from the root, because focus is compared as a whole path and not by its ending as
  // find does. Moving one of these nodes in the browser's tree means updating the path.
  const std::string variants = "playground/playground-side/playground-variants/";
  const std::string filter = "playground/#0/#1/#0/playground-filter";
  using Case = KeyCase;
  // Taken from a value of the type instead of a written number, so reordering the alternatives of
  // pg::Request does not upset the table.
  const std::size_t select = pg::Request(rq::Select{}).index();
  const std::size_t replay = pg::Request(rq::Replay{}).index();
  const std::size_t variant = pg::Request(rq::Variant{}).index();
  const std::size_t close = pg::Request(rq::Close{}).index();
  // A key can be used without asking for anything: a held r is consumed so that it does not replay
  // over and over, whereas 2 in the list is left unused because digits pick only in the side
  // column. Escape goes back one step at a time: side or stage to the list, then the list closes
  // the browser. The filter belongs to the List region.
  const std::vector<Case> cases = {
      {"j selects",
       Region::List,
       std::nullopt,
       typed("j"),
       false,
       true,
       {select},
       std::nullopt,
       Region::List},
      {"r replays",
       Region::List,
       std::nullopt,
       typed("r"),
       false,
       true,
       {replay},
       std::nullopt,
       Region::List},
      {"a held r does not",
       Region::List,
       std::nullopt,
       typed("r"),
       true,
       true,
       {},
       std::nullopt,
       Region::List},
      {"2 picks in the side",
       Region::Side,
       variants + "playground-variant-0",
       typed("2"),
       false,
       true,
       {variant},
       variants + "playground-variant-0",
       Region::Side},
      {"2 in the list is no pick",
       Region::List,
       std::nullopt,
       typed("2"),
       false,
       false,
       {},
       std::nullopt,
       Region::List},
      {"Tab to the side",
       Region::List,
       std::nullopt,
       named(Named::Tab),
       false,
       true,
       {},
       variants + "playground-variant-0",
       Region::Side},
      {"Down in the side",
       Region::Side,
       variants + "playground-variant-0",
       named(Named::Down),
       false,
       true,
       {},
       variants + "playground-variant-1",
       Region::Side},
      {"Esc from the side",
       Region::Side,
       variants + "playground-variant-1",
       named(Named::Escape),
       false,
       true,
       {},
       std::nullopt,
       Region::List},
      {"/ to the filter",
       Region::List,
       std::nullopt,
       typed("/"),
       false,
       true,
       {},
       filter,
       Region::List},
      {"Down from the filter",
       Region::List,
       filter,
       named(Named::Down),
       false,
       true,
       {select},
       std::nullopt,
       Region::List},
      {"Esc from the stage",
       Region::Stage,
       std::nullopt,
       named(Named::Escape),
       false,
       true,
       {},
       std::nullopt,
       Region::List},
      {"Esc from the list",
       Region::List,
       std::nullopt,
       named(Named::Escape),
       false,
       true,
       {close},
       std::nullopt,
       Region::List},
  };
  pg::Playground<App> p;
  // The variants belong to Pick, the first scene and so the one on stage; they give the digit 2
  // and the Down key something to act on.
  for (const char* v : {"One", "Two", "Three"}) p.variants.push_back({"Pick", v, nullptr});
  Window w(std::move(p), scenes_named({"Pick", "Zed"}));
  route_cases(w, cases);
}

// More keys through a real browser, on a story with a button, an interactive side panel (its slot
// is the first side target) and a trigger 't': held triggers, Shift-Tab, swallowed and Command
// keys, keys at the story's focused button, the slot's keys, a focus that hovering moved, the
// filter's keys; then a key for the stage while a side target holds the focus.
TEST(PlaygroundBrowserKeys, SlotsTriggersHoverAndTheFilter) {
  namespace rq = pg::request;
  // Declared before the window because the panel's key handler keeps a reference to it.
  int presses = 0;  // what the slot's panel took
  pg::Playground<App> p;
  for (const char* v : {"One", "Two", "Three"}) p.variants.push_back({"Pick", v, nullptr});
  // The trigger's function does nothing: route_cases only looks at the request that its key sends.
  p.triggers.emplace_back(
      "Pick", pg::stage::Trigger<App>{
                  "Tick",
                  std::make_shared<const std::function<void(App&, pg::stage::Play<App>&)>>(
                      [](App&, pg::stage::Play<App>&) {}),
                  't'});
  pg::Side<App>::Interactive panel;
  panel.view = [](App&, bool, quarl::runtime::cx::Block&) {
    return El().key("panel").size(100, 20);
  };
  // Returning false passes the key on to the browser. That is how 2 still picks a variant while
  // the slot is focused; only + is kept by the panel and counted.
  panel.key = [&presses](App&, const KeyEvent& e, Tx&) {
    if (e.key.text.view() != "+") return false;
    ++presses;
    return true;
  };
  p.sides.push_back({"Pick", pg::Side<App>{std::move(panel)}});
  Window w(std::move(p), scenes_named({"Pick", "Zed"}), 1000, 700, true,
           [](App&, const ViewContext&) {
             return El().key("app").child(El().key("btn").size(40, 20).focusable(true));
           });
  const quarl::runtime::types::Node* btn = w.find("btn");
  ASSERT_NE(btn, nullptr);
  // The path is copied out, since the node pointer is not to be relied on once route_cases runs
  // further frames.
  const std::string button(btn->path.view());
  const std::string side = "playground/playground-side/";
  const std::string slot = side + "playground-slot-0";
  const std::string variant = side + "playground-variants/playground-variant-";
  const std::string filter = "playground/#0/#1/#0/playground-filter";
  using Case = KeyCase;
  const std::size_t select = pg::Request(rq::Select{}).index();
  const std::size_t variant_kind = pg::Request(rq::Variant{}).index();
  const std::size_t trigger = pg::Request(rq::Trigger{}).index();
  const std::optional<std::string> none;
  // Pairs of cases differ in one condition. Down from variant 1 steps to variant 2, but starts at
  // the slot when hovering had moved the focus there. Escape in the filter first empties it and
  // keeps the focus, and lets go only when it is already empty. With Shift held it lets go
  // although the filter has text.
  const std::vector<Case> cases = {
      {"t fires", Region::List, none, key_typed("t"), false, true, {trigger}, none, Region::List},
      {"a held t does not", Region::List, none, key_typed("t"), true, true, {}, none, Region::List},
      {"Shift-Tab to the stage",
       Region::List,
       none,
       key_named(Named::Tab, true),
       false,
       true,
       {},
       none,
       Region::Stage},
      {"Enter on a story is swallowed",
       Region::List,
       none,
       key_named(Named::Enter),
       false,
       true,
       {},
       none,
       Region::List},
      {"Command-Down selects the last",
       Region::List,
       none,
       key_named(Named::Down, false, true),
       false,
       true,
       {select},
       none,
       Region::List},
      {"Control-j is not the list's",
       Region::List,
       none,
       key_typed("j", true),
       false,
       false,
       {},
       none,
       Region::List},
      {"j on the stage is the story's",
       Region::Stage,
       none,
       key_typed("j"),
       false,
       false,
       {},
       none,
       Region::Stage},
      {"j with a story's button focused is the story's",
       Region::Stage,
       button,
       key_typed("j"),
       false,
       false,
       {},
       button,
       Region::Stage},
      {"Escape from a story's button gives the list the keyboard",
       Region::Stage,
       button,
       key_named(Named::Escape),
       false,
       true,
       {},
       none,
       Region::List},
      {"Tab to the slot",
       Region::List,
       none,
       key_named(Named::Tab),
       false,
       true,
       {},
       slot,
       Region::Side},
      {"the slot's panel takes +",
       Region::Side,
       slot,
       key_typed("+"),
       false,
       true,
       {},
       slot,
       Region::Side},
      {"a key the panel declines picks",
       Region::Side,
       slot,
       key_typed("2"),
       false,
       true,
       {variant_kind},
       slot,
       Region::Side},
      {"a Left the panel declines is taken",
       Region::Side,
       slot,
       key_named(Named::Left),
       false,
       true,
       {},
       slot,
       Region::Side},
      {"Tab from the slot to the list",
       Region::Side,
       slot,
       key_named(Named::Tab),
       false,
       true,
       {},
       none,
       Region::List},
      {"Down from a hovered target starts at the first",
       Region::Side,
       variant + "1",
       key_named(Named::Down),
       false,
       true,
       {},
       slot,
       Region::Side},
      {"Down from a target steps",
       Region::Side,
       variant + "1",
       key_named(Named::Down),
       false,
       true,
       {},
       variant + "2",
       Region::Side},
      {"Escape empties the filter",
       Region::List,
       filter,
       key_named(Named::Escape),
       false,
       true,
       {},
       filter,
       Region::List},
      {"Escape leaves an empty filter",
       Region::List,
       filter,
       key_named(Named::Escape),
       false,
       true,
       {},
       none,
       Region::List},
      {"Enter takes the first match",
       Region::List,
       filter,
       key_named(Named::Enter),
       false,
       true,
       {select},
       none,
       Region::List},
      {"Shift-Escape goes on to the filter field, which lets go",
       Region::List,
       filter,
       key_named(Named::Escape, true),
       false,
       true,
       {},
       none,
       Region::List},
  };

  int before = 0;
  // Entries are matched to cases by name, so renaming a case means renaming it here too; otherwise
  // it silently runs with no hover and an empty filter. The text "ze" is there to match the scene
  // Zed.
  const std::map<std::string, Meets> meets = {
      {"Down from a hovered target starts at the first", {true, ""}},
      {"Escape empties the filter", {false, "ze"}},
      {"Enter takes the first match", {false, "ze"}},
      {"Shift-Escape goes on to the filter field, which lets go", {false, "ze"}},
  };
  route_cases(w, cases, meets, [&](const Case& c) {
    // The counter runs on over all cases, so the difference since the last case is checked. The
    // panel must take + once, and must not count keys it declines, such as 2 and Left.
    EXPECT_EQ(presses - before, c.name == "the slot's panel takes +" ? 1 : 0) << c.name;
    before = presses;
  });

  // A key for the stage while a side target is focused reaches the story's own state; the target
  // gets its focus back and the side column keeps the keyboard.
  std::vector<int> heard;
  drive::on_key(w.rt(),
                quarl::el::Closure<bool(quarl::states::States&, const KeyEvent&, Tx&)>::make(
                    [&heard](quarl::states::States& st, const KeyEvent&, Tx&) {
                      // The value shows whose state the handler was given: 7 is the staged
                      // story's, set below, while the application's own is still 0.
                      heard.push_back(quarl::states::downcast<App>(st).value);
                      return true;
                    }));
  w.live().staged->state.value = 7;
  // The last case left "ze" in the filter; it is cleared so the tree is built with an empty filter
  // before the side target is focused.
  w.live().controls.filter.replace_text("");
  w.frame();
  quarl::runtime::set_focus(w.rt(), variant + "0", true);
  w.live().see_focus(variant + "0");
  w.live().region = Region::Side;
  Tx tx;
  EXPECT_TRUE(quarl::runtime::route_stage_key(w.rt(), key_typed("q"), tx));
  EXPECT_EQ(heard, std::vector<int>{7});
  EXPECT_EQ(drive::focus(w.rt()), variant + "0");
  EXPECT_EQ(w.live().region, Region::Side);
  // Syncing again must not move the region, which shows that the focus really went back to the
  // side target and that the region was not just left over.
  quarl::runtime::sync_region(w.rt());
  EXPECT_EQ(w.live().region, Region::Side);
}

// Which starts attach: the registration's flag, the developer's option, on screen or headless,
// and QUARL_PLAYGROUND; only a start on screen keeps its widths in the preference file.
TEST(PlaygroundAttach, WhoGetsTheBrowser) {
  quarl_test::EnvScope env;
  oculet_test::TempDir dir;
  // Set before the first attach, because the interactive cases get a preference store and must not
  // touch the real preference directory.
  env.set("QUARL_PREFS_DIR", dir.path().string());
  struct Case {
    bool registered, on;
    std::optional<std::string> env;
    bool asked, interactive;
    bool attached;
  };
  // The rows follow one rule: the playground must be registered and on, and then either the option
  // was given or the start is on screen with the variable not equal to "0". The option therefore
  // overrides "0" and also opens a headless run, while "1" alone does not open one.
  const std::vector<Case> cases = {
      {false, true, std::nullopt, true, true, false},
      {true, false, std::nullopt, true, true, false},
      {true, true, std::nullopt, false, true, true},
      {true, true, std::nullopt, false, false, false},
      {true, true, std::nullopt, true, false, true},
      {true, true, "0", false, true, false},
      {true, true, "0", true, true, true},
      {true, true, "0", true, false, true},
      {true, true, "", false, true, true},
      {true, true, "00", false, true, true},
      {true, true, "1", false, true, true},
      {true, true, "1", false, false, false},
      {true, true, "1", true, false, true},
      {true, true, "", true, false, true},
  };
  for (const Case& c : cases) {
    // Spells out the row for failure messages: registered, on, the variable or a hyphen when
    // unset, asked, interactive. An unasked start on screen with "0" reads 11001.
    const std::string name = std::to_string(c.registered) + std::to_string(c.on) +
                             c.env.value_or("-") + std::to_string(c.asked) +
                             std::to_string(c.interactive);
    env.set("QUARL_PLAYGROUND", c.env);
    // Only the exact text "0" hides the browser; an unset variable, an empty one and "00" do not.
    EXPECT_EQ(pg::hidden_by_env(), c.env == "0") << name;
    auto runtime = quarl::runtime::Runtime::with_text(
        App{}, app_view, true, quarl::text::TextSystem{{}, {"Inter", "monospace"}}, 400, 300, 1);
    std::optional<pg::Playground<App>> p;
    if (c.registered) {
      p.emplace();
      p->on = c.on;
    }
    std::optional<quarl::tooling::args::Playground> asked;
    if (c.asked) asked.emplace();
    pg::attach<App>(runtime, std::move(p), {scenes_named({"One"}), "Attach", app_view}, asked,
                    std::nullopt, c.interactive);
    const auto& browser = drive::playground(drive::of(runtime)).browser;
    ASSERT_EQ(browser != nullptr, c.attached) << name;
    // For the rows that expect no browser the check above has passed with a null pointer, so the
    // rest, which looks inside it, is skipped.
    if (!browser) continue;
    auto& live = static_cast<pg::live::Live<App>&>(*browser);
    EXPECT_EQ(live.controls.store != nullptr, c.interactive) << name;
    EXPECT_FALSE(live.no_toggle_key) << name;
    // The option leaves one request in the queue. It can still be counted because no frame has
    // been run on this runtime since attach.
    EXPECT_EQ(live.requests().size(), c.asked ? 1u : 0u) << name;
  }
}

}  // namespace playground_browser_test
