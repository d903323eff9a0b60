// The window host's requests on the fake layer: each row a sequence of requests from the
// application's handle or the runtime, and the platform calls and host flags they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "file_dialog/pending.h"
#include "platform/accent.h"
#include "platform/reopen.h"
#include "popup_menu/popup_menu.h"
#include "popup_menu/presenter.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/native.h"
#include "quarl_test/window/fake_window_layer.h"
#include "runtime/input/routing.h"
#include "runtime/state/action.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/window.h"
#include "text/atlas.h"
#include "text/text_system.h"
#include "window/declared.h"
#include "window/host.h"

namespace window_host_requests_test {

using namespace quarl;
using window::Host;
namespace drive = quarl_test::drive;

// State of the application under test. The close hook in memo_app counts its runs in closes, so a
// row can tell a hook that ran once from one that was run again by its own request.
struct Memo {
  int closes = 0;
  int updates = 0;
};

// Builds the application with an empty view, so nothing on screen reacts to the requests. Flags
// and options are the variables of a test; the close hook is the same for all of them.
app::App<Memo> memo_app(app::WindowFlags flags = {}, windows::WindowOptions options = {}) {
  app::Definition<Memo> def;
  def.name = "Memo";
  def.size = {400, 300};
  def.init = [] { return Memo{}; };
  def.view = [](Memo&, const runtime::ViewContext&) { return el::El(); };
  return app::App<Memo>::make(std::move(def))
      .flags(flags)
      .options(options)
      .on_close([](Memo& m, el::tx::Tx& tx) {
        // Counted before the hook asks again: a second run caused by that request would show as 2
        // where the rows expect 1.
        ++m.closes;
        // A close hook that asks again.
        tx.close_window();
      });
}

// Hosts started from their specs on a fake layer without the kit, with one 1280 x 800 screen.
struct RequestsFixture : ::testing::Test {
  quarl_test::NativeScope native;
  quarl_test::FakeWindowLayer layer;
  std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays;
  // Initialised from layer and overlays, so it has to stay declared below them; members are
  // initialised in declaration order.
  window::StartContext context{
      layer.proxy(), std::make_shared<std::weak_ptr<render::Gpu>>(), overlays, 0, false, true};

  RequestsFixture() {
    layer.kit_views = false;
    // The id 1 is the one primary names and the one the placement test asks for with
    // screen::Id{1}. The 1280 and 800 return in that test's expected positions, so changing the
    // screen changes them too.
    layer.monitor_list = {windows::Monitor{1, "main", {0, 0}, {1280, 800}, 1}};
    layer.primary = 1;
  }

  // Starts a host from its spec and resumes it on the fixture's layer at once. An ordinary
  // application therefore has its window on return, while one with open_at_start off has none
  // until a request creates it. RequestTable doesn't use it, because each row there needs a layer
  // of its own.
  std::unique_ptr<Host> start(app::App<Memo> app, tooling::args::Args args = {}) {
    auto spec = windows::WindowSpec<Memo>::from_app("main", std::move(app));
    std::unique_ptr<window::AnyHost> any =
        window::start<Memo>(std::move(spec), std::nullopt, true, std::move(args), context);
    // The start hands back the general host type. Ownership moves to a pointer of the concrete
    // type, whose members the tests read directly.
    std::unique_ptr<Host> host(dynamic_cast<Host*>(any.release()));
    host->resumed(layer);
    return host;
  }
};

Memo& memo(Host& h) { return drive::app<Memo>(drive::of(*h.runtime)); }
// A handle on the host's own shared state, as application code would hold it. What is asked
// through it waits there until the host drains.
app::AppHandle<Memo> handle_of(Host& h) { return app::AppHandle<Memo>(h.shared); }
// The newest window, or null when none was created. A host that makes its window again adds an
// entry to the list, so the last one is the current one.
quarl_test::FakeWindow* window_of(quarl_test::FakeWindowLayer& layer) {
  return layer.windows.empty() ? nullptr : layer.windows.back().get();
}

// The all-released observations queued on the runtime.
std::size_t releases(const runtime::WindowState& rt) {
  using runtime::physical_dispatch::Observation;
  // The begin and end iterators come from two calls, which holds only while queued_actions returns
  // a reference to one and the same queue.
  return std::size_t(std::count_if(
      drive::queued_actions(rt).begin(), drive::queued_actions(rt).end(), [](const auto& queued) {
        const auto* p = std::get_if<runtime::action::kind::Physical>(&queued.action);
        // A reset that carries a fallback is left out of the count: the release a hide queues
        // stands for no single key.
        return p && p->observation.kind() == Observation::kReset && !p->fallback;
      }));
}

// Each row starts a host of its own on a layer of its own, so the log, the window list and the
// focus counts begin at zero. The act makes the requests and drives the host, the check reads what
// is left. An ASSERT that fails inside an act returns from that lambda alone, so the row's check
// still runs.
TEST_F(RequestsFixture, RequestTable) {
  struct Row {
    const char* name;
    app::WindowFlags flags;
    windows::WindowOptions options;
    std::function<void(Host&, quarl_test::FakeWindowLayer&)> act;
    std::function<void(Host&, quarl_test::FakeWindowLayer&)> check;
  };
  // Sets the quit flag in the shared requests. Nothing happens until the host drains, which lets a
  // row put other requests beside it first.
  const auto quit = [](Host& h) { handle_of(h).request([](app::Requests& r) { r.quit = true; }); };
  const Row rows[] = {
      {"a shared quit cancels menus and dialogs, exits and drops what came with it",
       {},
       {},
       [&](Host& h, auto& l) {
         // A dialog the runtime believes is showing. The quit has to clear it on both sides, in
         // the host's presenter and in the runtime, and the check looks at each.
         drive::showing_file_dialog(drive::of(*h.runtime), file_dialog::Pending{{}, 7});
         auto handle = handle_of(h);
         handle.hide();
         handle.focus();
         // Hide, focus and placement wait in the same shared requests as the quit, so one drain
         // sees them all together and has to let the quit win.
         handle.place(
             windows::PlaceRequest::make(windows::screen::Main{}, windows::anchor::TopCentre{}));
         quit(h);
         h.drain(l, true);
       },
       [](Host& h, auto& l) {
         // Compares the whole log, so any other logged platform call beside the exit fails the
         // row.
         EXPECT_EQ(l.log, (std::vector<std::string>{"exit"}));
         // No menu was open in this row: the count is of cancellations, not of menus closed.
         EXPECT_EQ(h.popups.cancels(), 1u);
         EXPECT_FALSE(h.file_dialogs.running());
         EXPECT_FALSE(drive::file_dialog(drive::of(*h.runtime)));
         EXPECT_TRUE(h.visible());  // the Hide was dropped
         EXPECT_FALSE(h.placing);
         EXPECT_EQ(window_of(l)->focused, 1);  // only the opening's
       }},
      {"a quit latched by a handler ends the loop the same way",
       {},
       {},
       [](Host& h, auto& l) {
         // Latched on the runtime instead of in the handle's shared requests, so the drain has to
         // look in both places for a quit.
         drive::window_request(drive::of(*h.runtime), el::tx::WindowRequest::Stronger);
         h.drain(l, true);
       },
       [](Host& h, auto& l) {
         EXPECT_EQ(l.log, (std::vector<std::string>{"exit"}));
         EXPECT_EQ(h.popups.cancels(), 1u);
         // The quit asks the loop to exit; it does not by itself mark the host finished.
         EXPECT_FALSE(h.finished());
       }},
      {"minimize for a visible bordered window with the button",
       {},
       {},
       [](Host& h, auto& l) {
         handle_of(h).request([](app::Requests& r) { r.minimize = true; });
         h.drain(l, true);
       },
       [](Host&, auto& l) { EXPECT_TRUE(window_of(l)->minimized); }},
      {"no minimize for a borderless window",
       {},
       {.borderless = true},
       [](Host& h, auto& l) {
         drive::ask_minimize(drive::of(*h.runtime));
         // The request is latched on the runtime already, so the rows that use ask_minimize alone
         // call shell directly. Rows that go through the handle call drain, which takes the shared
         // requests first.
         h.shell(l);
       },
       [](Host& h, auto& l) {
         EXPECT_FALSE(window_of(l)->minimized);
         // The refused request is used up. Left latched, it could minimize the window at some
         // later pass.
         EXPECT_FALSE(drive::minimize_asked(drive::of(*h.runtime)));
       }},
      {"no minimize without the minimize button",
       {},
       {},
       [](Host& h, auto& l) {
         // Switched off on the platform window after its creation, with the options unchanged, so
         // the refusal has to come from asking the window itself.
         window_of(l)->attributes.minimize_button = false;
         drive::ask_minimize(drive::of(*h.runtime));
         h.shell(l);
       },
       [](Host&, auto& l) { EXPECT_FALSE(window_of(l)->minimized); }},
      {"no minimize for a launcher",
       {.launcher = true},
       {},
       [](Host& h, auto& l) {
         // Revealed.
         h.win->visible = true;
         // Host flag and platform window are both set to visible. Otherwise the launcher, which is
         // created hidden, would be refused by the rule for hidden windows and the row would prove
         // nothing about launchers.
         window_of(l)->set_visible(true);
         drive::ask_minimize(drive::of(*h.runtime));
         h.shell(l);
       },
       [](Host&, auto& l) { EXPECT_FALSE(window_of(l)->minimized); }},
      {"no minimize for a hidden window",
       {},
       {},
       [](Host& h, auto& l) {
         h.hide();
         drive::ask_minimize(drive::of(*h.runtime));
         h.shell(l);
       },
       [](Host&, auto& l) { EXPECT_FALSE(window_of(l)->minimized); }},
      {"a minimize latched with an Open waits out the hidden step and applies once shown",
       {},
       {},
       [](Host& h, auto& l) {
         // Unlike the borderless case, a minimize that meets a hidden window must stay latched
         // here: the Open in the same drain shows the window, and the minimize then applies to it.
         h.hide();
         drive::ask_minimize(drive::of(*h.runtime));
         handle_of(h).open();
         h.drain(l, true);
       },
       [](Host& h, auto& l) {
         EXPECT_TRUE(h.visible());
         EXPECT_TRUE(window_of(l)->minimized);
       }},
      {"Show of a window never created creates it without activation",
       {.open_at_start = false},
       {},
       [](Host& h, auto& l) {
         EXPECT_TRUE(l.windows.empty());
         handle_of(h).show();
         h.drain(l, true);
       },
       [](Host& h, auto& l) {
         ASSERT_EQ(l.windows.size(), 1u);
         // Show leaves the focus where it was. Compare the count of 2 that an Open gives a window
         // it has to create.
         EXPECT_EQ(window_of(l)->focused, 0);
         EXPECT_TRUE(window_of(l)->is_visible());
         EXPECT_TRUE(h.visible());
         EXPECT_TRUE(h.shared->window_visible.load());
       }},
      {"Open activates a window never created and focuses it once resumed",
       {.open_at_start = false},
       {},
       [](Host& h, auto& l) {
         handle_of(h).open();
         h.drain(l, true);
       },
       [](Host& h, auto& l) {
         ASSERT_EQ(l.windows.size(), 1u);
         EXPECT_EQ(window_of(l)->focused, 2);  // activated, then focused
         EXPECT_TRUE(h.visible());
       }},
      {"a quiet first Open does not activate; the next Open does",
       {.open_at_start = false, .quiet_first_open = true},
       {},
       [](Host& h, auto& l) {
         handle_of(h).open();
         h.drain(l, true);
         ASSERT_EQ(l.windows.size(), 1u);
         EXPECT_EQ(window_of(l)->focused, 0);
         EXPECT_TRUE(h.visible());
         h.hide();
         // The window exists by now, merely hidden, so this Open reuses it. The quiet first Open
         // added 0 to the focus count and this one adds 1, which makes the 1 checked below.
         handle_of(h).open();
         h.drain(l, true);
       },
       [](Host& h, auto& l) {
         EXPECT_EQ(l.windows.size(), 1u);
         EXPECT_EQ(window_of(l)->focused, 1);
         EXPECT_TRUE(h.visible());
       }},
      {"a launcher keeps drawing while hidden",
       {.launcher = true},
       {},
       [](Host& h, auto& l) {
         h.show(l);
         // Cleared after the show, so the single redraw counted afterwards is the one the hide
         // asks for.
         window_of(l)->redraws = 0;
         h.hide();
       },
       [](Host& h, auto& l) {
         EXPECT_FALSE(h.visible());
         EXPECT_TRUE(h.win);
         EXPECT_EQ(window_of(l)->redraws, 1);
       }},
      {"a close whose hook asks again ends within the eight passes",
       {.hide_on_close = true},
       {},
       [](Host& h, auto& l) {
         drive::window_request(drive::of(*h.runtime), el::tx::WindowRequest::Close);
         h.shell(l);
       },
       [](Host& h, auto& l) {
         // The hook's own request is consumed without running the hook again: the count stays at 1
         // and nothing is left latched. As hide_on_close is set, the window hides and neither the
         // host nor the loop ends.
         EXPECT_EQ(memo(h).closes, 1);
         EXPECT_FALSE(drive::window_request(drive::of(*h.runtime)));
         EXPECT_FALSE(h.visible());
         EXPECT_FALSE(h.finished());
         EXPECT_TRUE(l.log.empty());
       }},
      {"a Close of a window released on hide runs the hook once and finishes it",
       {.release_on_hide = true},
       {},
       [](Host& h, auto& l) {
         h.hide();
         // The hide has dropped the platform window, so the Close that follows has to run the hook
         // and finish the host with no window to act on.
         ASSERT_FALSE(h.win);
         handle_of(h).request([](app::Requests& r) { r.window = app::window_request::Close{}; });
         h.drain(l, true);
         // A second close after the drained one. The count of 1 in the check shows that the hook
         // is not run again.
         h.close(l);
       },
       [](Host& h, auto&) {
         EXPECT_EQ(memo(h).closes, 1);
         EXPECT_TRUE(h.finished());
         EXPECT_FALSE(h.shared->window_visible.load());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared before the host, so the host is destroyed while its layer still exists.
    quarl_test::FakeWindowLayer fresh;
    fresh.kit_views = false;
    fresh.monitor_list = layer.monitor_list;
    fresh.primary = layer.primary;
    // The context is shared by the rows, so its proxy has to point at this row's layer before the
    // start receives the context.
    context.proxy = fresh.proxy();
    auto spec = windows::WindowSpec<Memo>::from_app("main", memo_app(row.flags, row.options));
    std::unique_ptr<window::AnyHost> any =
        window::start<Memo>(std::move(spec), std::nullopt, true, {}, context);
    std::unique_ptr<Host> host(dynamic_cast<Host*>(any.release()));
    host->resumed(fresh);
    row.act(*host, fresh);
    row.check(*host, fresh);
  }
}

TEST_F(RequestsFixture, ShowRefreshesTheAccentAndScrollBarsTheArgumentsWin) {
  auto host = start(memo_app({.open_at_start = false}),
                    tooling::args::Args::parse_from({"--scroll-bars", "always"}));
  runtime::WindowState& rt = drive::of(*host->runtime);
  const platform::accent::SystemAccent accent = platform::accent::system_accent();
  // Sixteen floats in the order the runtime keeps them: accent light, accent dark, focus light,
  // focus dark, four components each. A failure at i = 9 therefore means the second component of
  // focus_light (8 + 1).
  std::array<float, 16> read{};
  std::copy_n(accent.accent_light.begin(), 4, read.begin());
  std::copy_n(accent.accent_dark.begin(), 4, read.begin() + 4);
  std::copy_n(accent.focus_light.begin(), 4, read.begin() + 8);
  std::copy_n(accent.focus_dark.begin(), 4, read.begin() + 12);

  // Each component on its own, a NaN counting as different from itself.
  for (std::size_t i = 0; i < 16; ++i) {
    std::array<float, 16> changed = read;
    changed[i] = std::numeric_limits<float>::quiet_NaN();
    drive::settings(rt, {.accent = changed});
    // In the first turn there is no window yet and the show creates it; later turns show the same
    // window again. Both ways have to read the accent anew.
    host->hide();
    host->show(layer);
    EXPECT_EQ(drive::accent(rt), read) << i;
  }
  // The runtime is told that the scroll bars are automatic, against the argument given at the
  // start. The next show has to put the argument's choice back.
  drive::settings(rt, {.scroll_bars_automatic = true});
  host->hide();
  host->show(layer);
  EXPECT_FALSE(drive::scroll_bars(rt).automatic);
}

TEST_F(RequestsFixture, AHideStampsOnlyAVisibleWindowAndReleasesTheKeysOncePerHide) {
  auto host = start(memo_app());
  runtime::WindowState& rt = drive::of(*host->runtime);
  // Clears what the start and the resume queued, so the counts of releases below belong to the
  // hides.
  drive::drop_actions(rt);
  drive::modifiers_down(rt, {1, 0, 1, 0, 1});
  host->hide();
  const std::optional<std::uint64_t> stamp = host->last_active;
  ASSERT_TRUE(stamp);
  // The stamp is the value of the process-wide count of hides after this one, so comparing two
  // stamps tells which window was hidden later.
  EXPECT_EQ(*stamp, platform::reopen::HIDES.load());
  EXPECT_EQ(releases(rt), 1u);
  EXPECT_EQ(drive::modifiers(rt), (std::array<std::uint8_t, 5>{}));
  EXPECT_TRUE(drive::keys_released(rt));

  // Hidden already: no new stamp, and the keys were released.
  host->hide();
  EXPECT_EQ(host->last_active, stamp);
  EXPECT_EQ(releases(rt), 1u);

  // Focus given back, then a second hide releases them again.
  host->show(layer);
  // Gaining focus clears the mark that the keys were released. Without it the second hide would
  // find them released already and queue nothing.
  quarl::runtime::window_focus(rt, true);
  EXPECT_FALSE(drive::keys_released(rt));
  host->hide();
  EXPECT_GT(*host->last_active, *stamp);
  EXPECT_EQ(releases(rt), 2u);
}

TEST_F(RequestsFixture, APlacementReturnsOnEveryShowUntilAPositionReplacesIt) {
  auto host = start(memo_app({.open_at_start = false}));
  auto handle = handle_of(*host);
  // Taken while the window is absent: applied at its creation.
  handle.place(windows::PlaceRequest::make(windows::screen::Main{}, windows::anchor::TopCentre{}));
  host->drain(layer, true);
  // With no window to move, the placement is kept on the host until the creation.
  EXPECT_TRUE(host->placing);
  EXPECT_TRUE(layer.windows.empty());
  handle.show();
  host->drain(layer, true);
  quarl_test::FakeWindow* w = window_of(layer);
  ASSERT_TRUE(w);
  // Centred at the top by the content's size.
  const std::array<float, 2> content = drive::viewport(drive::of(*host->runtime));
  // With a content width of 400 this is (1280 - 400) / 2 = 440, so the window sits at {440, 0}.
  const std::array<std::int32_t, 2> top{std::int32_t((1280 - content[0]) / 2), 0};
  EXPECT_EQ(w->position, top);
  EXPECT_EQ(drive::window_origin(drive::of(*host->runtime)),
            (std::array<float, 2>{float(top[0]), 0}));

  // Moved by someone else: the next Show and Open place it again.
  w->position = std::array<std::int32_t, 2>{5, 6};
  // The position was overwritten on the fake window without telling the host, so a return to the
  // top can come only from the show applying the kept placement.
  host->hide();
  host->show(layer);
  EXPECT_EQ(w->position, top);
  w->position = std::array<std::int32_t, 2>{5, 6};
  host->hide();
  host->open(layer);
  EXPECT_EQ(w->position, top);

  // An edge anchor at the bottom right, margins in points.
  handle.place(windows::PlaceRequest::make(
      windows::screen::Id{1},
      windows::anchor::Edge{windows::HAlign::End, windows::VSide::Bottom, 10, 20}));
  host->drain(layer, true);
  // With content of 400 by 300 the position is 1280 - 400 - 10 = 870 across and 800 - 300 - 20 =
  // 480 down.
  EXPECT_EQ(w->position, (std::array<std::int32_t, 2>{std::int32_t(1280 - content[0] - 10),
                                                      std::int32_t(800 - content[1] - 20)}));

  // A position forgets the placement.
  handle.request([](app::Requests& r) { r.position = std::array<std::int32_t, 2>{30, 40}; });
  host->drain(layer, true);
  EXPECT_FALSE(host->placing);
  EXPECT_EQ(w->position, (std::array<std::int32_t, 2>{30, 40}));
  // The position goes into the host's options as well, in place of the placement it ended.
  EXPECT_EQ(host->options.window.position, (std::array<std::int32_t, 2>{30, 40}));
  host->hide();
  host->show(layer);
  EXPECT_EQ(w->position, (std::array<std::int32_t, 2>{30, 40}));
  EXPECT_EQ(drive::window_origin(drive::of(*host->runtime)), (std::array<float, 2>{30, 40}));
}

TEST_F(RequestsFixture, ReleasedOnHideTheWindowAndItsGpuGoAndShowMakesThemAgain) {
  auto host = start(memo_app({.release_on_hide = true}));
  text::atlas::Atlas& atlas = drive::text_system(drive::of(*host->runtime))->glyph_atlas();
  // A planted signature and cleared dirty rows give the hide something to change. The atlas
  // belongs to the runtime's text system and outlives the released renderer, so its record of what
  // was uploaded has to be undone.
  atlas.cache_signatures[1] = 2;
  ASSERT_FALSE(atlas.pages().empty());
  for (text::atlas::Page& page : atlas.pages()) page.dirty.reset();
  host->hide();
  // The next renderer uploads every row and holds no cached layer.
  for (const text::atlas::Page& page : atlas.pages())
    EXPECT_EQ(page.dirty, (text::atlas::Rows{0, text::atlas::kPageSize}));
  EXPECT_FALSE(host->win);
  EXPECT_FALSE(host->gpu);
  EXPECT_EQ(host->handle.native()->window_number.load(), 0u);
  // The first lock opens the shared slot, the second asks the weak pointer in it for the window.
  // An empty result shows that nothing else keeps the released window alive.
  EXPECT_FALSE(host->handle.native()->platform_window.lock()->lock());
  EXPECT_TRUE(atlas.cache_signatures.empty());
  host->show(layer);
  ASSERT_TRUE(host->win);
  // The fake layer keeps the released window in its list, so the one made by the show is the
  // second.
  EXPECT_EQ(layer.windows.size(), 2u);
  EXPECT_TRUE(host->visible());
  EXPECT_TRUE(host->handle.native()->platform_window.lock()->lock());
}

// A menu a handler asks for shows over the visible window through the tracker; its pick reaches
// the callback at the next drain, and once its frame ran no work is left waiting. Without a tracker
// that can show it, it is answered as dismissed at once.
TEST_F(RequestsFixture, APopUpMenuShowsAndItsAnswerReleasesTheRequest) {
  auto host = start(memo_app());
  auto tracker = std::make_unique<popup_menu::ScriptedTracker>();
  // Taken before the tracker moves into the host, so the test can still script its answers and
  // count what it showed.
  popup_menu::ScriptedTracker& scripted = *tracker;
  int wakes = 0;
  host->popup_tracker = std::move(tracker);
  host->popups.attach([&wakes] { ++wakes; }, host->popup_tracker.get());
  std::vector<std::string> answers;
  // Queues a menu with the single item x on the runtime. The callback records the picked id, or a
  // dash when the menu was dismissed without one.
  const auto ask = [&] {
    popup_menu::PopupMenu menu;
    menu.entries.emplace_back(popup_menu::PopupItem("x", "X"));
    drive::ask_popup(
        drive::of(*host->runtime),
        popup_menu::Request{std::move(menu), popup_menu::Point{5, 5},
                            std::make_unique<popup_menu::Choice>(
                                [&answers](states::States&, const std::optional<std::string>& id,
                                           el::tx::Tx&) { answers.push_back(id.value_or("-")); }),
                            nullptr});
  };
  ask();
  scripted.answers.push_back("x");
  host->drain(layer, true);
  EXPECT_EQ(scripted.shown.size(), 1u);
  // The pick does not reach the callback inside the drain that showed the menu. It is posted with
  // one wake, and the next drain delivers it.
  EXPECT_EQ(wakes, 1);
  host->drain(layer, true);
  EXPECT_EQ(answers, std::vector<std::string>{"x"});
  EXPECT_TRUE(drive::requests(drive::of(*host->runtime)).popup_requests.empty());
  EXPECT_FALSE(drive::requests(drive::of(*host->runtime)).popup_open);
  // The frame the answer asked for leaves nothing waiting.
  host->runtime->frame(0);
  EXPECT_FALSE(host->runtime->work().pending);

  // Without a tracker the menu is dismissed within the drain.
  host->popup_tracker.reset();
  // Attached again with null, so the popups no longer point at the tracker that was just
  // destroyed.
  host->popups.attach([&wakes] { ++wakes; }, nullptr);
  ask();
  host->drain(layer, true);
  EXPECT_EQ(answers, (std::vector<std::string>{"x", "-"}));
  EXPECT_FALSE(drive::requests(drive::of(*host->runtime)).popup_open);
  // A menu that could not be shown counts as dismissed, not as cancelled.
  EXPECT_EQ(host->popups.cancels(), 0u);
}

}  // namespace window_host_requests_test
