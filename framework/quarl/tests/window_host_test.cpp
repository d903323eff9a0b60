/*
 * Drives the window host from its start to the application's quit on a fake window layer, and
 * reads the outcome from the runtime, the host's fields and the fake windows. Most tests start a
 * host from a spec and then make the calls of an event loop by hand: resumed first, then window
 * events, new_events and about_to_wait, and at the end close or terminate. A second fixture puts
 * the loop turns on a clock the test sets, so deadlines can be compared exactly. The last tests
 * run the real event loop over a scripted layer. Headless runner, menu bar and font choice are
 * process-wide, so the tests that set them put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "file_dialog/presenter.h"
#include "frame/encoded.h"
#include "input/fn_key.h"
#include "native_menu/standard.h"
#include "open_url/incoming.h"
#include "platform/appkit/objc.h"
#include "platform/display_link.h"
#include "platform/ready_signal.h"
#include "quarl_base/rc.h"
#include "quarl_test/display_link.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/native.h"
#include "quarl_test/playground.h"
#include "quarl_test/window/fake_window_layer.h"
#include "quarl_test/window/recording_host.h"
#include "runtime/focus/transaction.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/action.h"
#include "runtime/state/memo.h"
#include "runtime/state/window.h"
#include "text/families.h"
#include "text/platform/font.h"
#include "text/text_system.h"
#include "tokens/font.h"
#include "video/video.h"
#include "window/declared.h"
#include "window/event_loop.h"
#include "window/host.h"

namespace {

namespace drive = quarl_test::drive;

using namespace quarl;
using window::Host;

// State of the application under test. Hooks and updates append to log, so a test can check how
// often they ran and in which order.
struct Notes {
  std::vector<std::string> log;
};

// A minimal application of 400 by 300 with an empty view. Tests add the flags and hooks they need
// before starting it.
app::App<Notes> notes_app(std::string name = "Notes") {
  app::Definition<Notes> def;
  def.name = std::move(name);
  def.size = {400, 300};
  def.init = [] { return Notes{}; };
  def.view = [](Notes&, const runtime::ViewContext&) { return el::El(); };
  return app::App<Notes>::make(std::move(def));
}

tooling::args::Args parse(std::vector<std::string> list) {
  return tooling::args::Args::parse_from(list);
}

Notes& notes(Host& host) { return drive::app<Notes>(drive::of(*host.runtime)); }

// Starts hosts straight from their specs on the fake layer, which also serves as the active loop.
struct HostTest : ::testing::Test {
  quarl_test::NativeScope native;
  quarl_test::FakeWindowLayer layer;
  std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays;
  // Built from layer and overlays, so it has to stay declared after them.
  window::StartContext context{
      layer.proxy(), std::make_shared<std::weak_ptr<render::Gpu>>(), overlays, 0, false, true};

  // Starts a host without resuming it: the runtime exists and can be inspected, but there is no
  // platform window yet. Tests use this stage for what has to be in place before the loop runs.
  std::unique_ptr<Host> start(app::App<Notes> app, tooling::args::Args args = {},
                              bool keeps_loop = true) {
    auto spec = windows::WindowSpec<Notes>::from_app("main", std::move(app));
    std::unique_ptr<window::AnyHost> any =
        window::start<Notes>(std::move(spec), std::nullopt, keeps_loop, std::move(args), context);
    // When the start gives no host, the cast of a null pointer yields null again, so callers can
    // assert on the result.
    return std::unique_ptr<Host>(dynamic_cast<Host*>(any.release()));
  }
  // Start followed by the first resume, which is what creates the window.
  std::unique_ptr<Host> resumed(app::App<Notes> app) {
    auto host = start(std::move(app));
    host->resumed(layer);
    return host;
  }
};

TEST_F(HostTest, AHeadlessWindowIsHandedToTheToolingAndReleasesWhatItWasGiven) {
  std::vector<tooling::headless::Configured> handed;
  tooling::headless::set_runner([&](tooling::headless::Configured c) { handed.push_back(c); });
  // The expected size is the 800 by 600 of the window options divided by the scale: 800 by 600 at
  // 1, and 200 by 150 at 4. With no scale given the result is 400 by 300, which is a scale of 2.
  const struct {
    std::vector<std::string> args;
    std::array<float, 2> size;
  } cases[] = {{{"--snap", "a.png"}, {400, 300}},
               {{"--tree", "t.json", "--scale", "1"}, {800, 600}},
               {{"--trace", "t", "--scale", "4"}, {200, 150}}};
  for (const auto& c : cases) {
    window::handle::WindowHandle given("main");
    // A weak reference and the proxy's use count watch what the start was given. A headless start
    // makes no host, so afterwards the handle must be gone and no extra reference to the proxy may
    // remain.
    const std::weak_ptr<window::handle::NativeWindow> native_window = given.native();
    const long proxies = context.proxy.use_count();
    auto spec = windows::WindowSpec<Notes>::from_app("main", notes_app());
    spec.options.size = std::array<std::uint32_t, 2>{800, 600};
    spec.options.transparent = true;
    EXPECT_FALSE(
        window::start<Notes>(std::move(spec), std::move(given), true, parse(c.args), context));
    EXPECT_TRUE(native_window.expired()) << c.args[0];
    EXPECT_EQ(context.proxy.use_count(), proxies);
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ(handed.back().key, "main");
    // The state type is checked before the static_cast below, which would be undefined behaviour
    // for another type.
    ASSERT_TRUE(*handed.back().state == typeid(Notes));
    auto& app = *static_cast<app::App<Notes>*>(handed.back().app.get());
    EXPECT_EQ(app.definition().size, c.size) << c.args[0];
    // The divided size goes into the definition alone; the window options keep the size as it was
    // asked for.
    EXPECT_EQ(app.window_options().size, (std::array<std::uint32_t, 2>{800, 600}));
    EXPECT_TRUE(handed.back().transparent);
  }
  // A desktop run's spec goes the same way at the scale it is given.
  auto aux = windows::WindowSpec<Notes>::from_app("aux", notes_app());
  aux.options.size = std::array<std::uint32_t, 2>{1600, 1200};
  // Here the scale is passed in directly, with no arguments: 1600 / 4 = 400 and 1200 / 4 = 300.
  windows::erase(std::move(aux))->headless({}, 4);
  EXPECT_EQ(handed.back().key, "aux");
  EXPECT_EQ(static_cast<app::App<Notes>*>(handed.back().app.get())->definition().size,
            (std::array<float, 2>{400, 300}));
  // The runner is process-wide and captures the local vector by reference, so it has to be removed
  // before the test returns.
  tooling::headless::set_runner({});
  EXPECT_TRUE(layer.windows.empty());
}

TEST_F(HostTest, TheDefinitionsFontsAndFamiliesReachTheRuntimeOnScreenAndHeadless) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const std::vector<std::uint8_t> sans((std::istreambuf_iterator<char>(in)), {});
  // The font is read from the system's DejaVu package. This assertion separates a missing font
  // file from a failure in the code under test.
  ASSERT_FALSE(sans.empty());
  auto fonted = [&sans] {
    app::App<Notes> app = notes_app("Fonted");
    app.definition().fonts = {sans};
    app.definition().families = {"DejaVu Sans", "DejaVu Sans Mono"};
    return app;
  };
  // The same checks serve both ways of building a runtime, so the on-screen and the headless path
  // cannot drift apart in how they treat fonts.
  auto check = [&sans](runtime::WindowState& rt) {
    EXPECT_EQ(drive::title(rt), "Fonted");
    EXPECT_EQ(drive::text_system(rt)->applied(),
              (text::families::Pair{"DejaVu Sans", "DejaVu Sans Mono"}));
    // The list replaces the built-in faces, and the text family is the block given.
    EXPECT_FALSE(drive::text_system(rt)->collection().family("Inter"));
    const auto font = drive::text_system(rt)->primary_font(tok::Family{}, false, 400);
    ASSERT_TRUE(font);
    EXPECT_EQ(text::platform::face_info(*font)->family, "DejaVu Sans");
    // Family name and byte count together tie the resolved face to the block that was handed in.
    EXPECT_EQ(font->data.bytes().size(), sans.size());
  };
  {
    SCOPED_TRACE("on screen");
    // The host is never resumed, so the fonts have to be in place after the start alone. The
    // temporary host lives to the end of the full expression, which covers the whole check.
    check(drive::of(*start(fonted())->runtime));
  }
  SCOPED_TRACE("headless");
  std::vector<tooling::headless::Configured> handed;
  tooling::headless::set_runner([&](tooling::headless::Configured c) { handed.push_back(c); });
  window::handle::WindowHandle given("main");
  auto spec = windows::WindowSpec<Notes>::from_app("main", fonted());
  EXPECT_FALSE(window::start<Notes>(std::move(spec), std::move(given), true,
                                    parse({"--snap", "a.png"}), context));
  tooling::headless::set_runner({});
  ASSERT_EQ(handed.size(), 1u);
  // The handed configuration carries its own builder, and the runtime is made here, at the size
  // and scale of this call.
  check(drive::of(*handed[0].window->build(handed[0].args, {100, 50}, 2).runtime));
}

TEST_F(HostTest, OnlyATracedNativeWindowKeepsAPresentLog) {
  // A log is kept when the run is both traced and native. In the second case the window is not the
  // selected one: its trace and frame arguments are dropped, so it runs as an ordinary window.
  const struct {
    std::vector<std::string> args;
    bool selected;
    bool log;
  } cases[] = {{{"--trace", "t", "--native"}, true, true},
               {{"--trace", "t", "--native", "--frames", "3"}, false, false},
               {{"--native"}, true, false},
               {{}, true, false}};
  for (const auto& c : cases) {
    // Set on the fixture's shared context, so it has to be assigned again before each start.
    context.selected = c.selected;
    auto host = start(notes_app(), parse(c.args));
    ASSERT_TRUE(host);
    EXPECT_EQ(bool(host->present_log), c.log) << testing::PrintToString(c.args);
    EXPECT_EQ(bool(host->args.trace), c.log);
    if (!c.selected) {
      EXPECT_FALSE(host->args.frames);
    }
  }
}

TEST_F(HostTest, StartReadsThemeFlagsHooksAndSystemSettings) {
  // Set before the start, because the host reads the system's settings while it builds the
  // runtime.
  native->reduce = true;
  native->keyboard = true;
  auto app = notes_app("Journal")
                 .flags({.panel = true, .hide_on_close = true, .quiet_first_open = true})
                 .on_close([](Notes& n, el::tx::Tx&) { n.log.push_back("close"); });
  auto host = start(std::move(app), parse({"--theme", "light"}), false);
  ASSERT_TRUE(host);
  EXPECT_FALSE(drive::dark(drive::of(*host->runtime)));
  EXPECT_TRUE(drive::reduced_motion(drive::of(*host->runtime)));
  EXPECT_TRUE(drive::full_keyboard_access(drive::of(*host->runtime)));
  EXPECT_EQ(host->key(), "main");
  EXPECT_FALSE(host->keeps_loop());
  EXPECT_TRUE(host->panel);
  EXPECT_TRUE(host->hide_on_close);
  EXPECT_TRUE(host->quiet_first_open);
  EXPECT_TRUE(host->on_close);
  EXPECT_FALSE(host->on_reopen);
  EXPECT_EQ(host->options.title, "Journal");
  // A started host is neither built nor resumed; those flags change with the first resume.
  EXPECT_FALSE(host->finished() || host->built || host->resumed_);
  EXPECT_FALSE(drive::live_wake(drive::of(*host->runtime))->is_visible());
  EXPECT_TRUE(drive::frame_clock_start(drive::of(*host->runtime)));
  EXPECT_TRUE(host->clipboard.connected());
  EXPECT_TRUE(host->shortcuts.attached());
  EXPECT_TRUE(host->file_dialogs.connected());
  // Runtime and host have to share one set of surface statistics. With two, the counts made on one
  // side would be missing on the other.
  EXPECT_EQ(drive::surface_stats(drive::of(*host->runtime)), host->surface_meter.stats());
  EXPECT_EQ(host->surface_meter.stats()->stats.label, "main");
  auto second = start(notes_app(), parse({"--theme", "Light"}));
  // The theme name is matched exactly: Light with a capital is not light, and the window comes out
  // dark.
  EXPECT_TRUE(drive::dark(drive::of(*second->runtime)));
  // The setting is read again when it may have changed.
  native->keyboard = false;
  // Marked undrawn work is cleared first, so the dirty flag checked below can come only from the
  // changed setting.
  drive::mark_dirty(drive::of(*second->runtime), false);
  second->refresh_system_settings();
  EXPECT_FALSE(drive::full_keyboard_access(drive::of(*second->runtime)));
  EXPECT_TRUE(drive::dirty(drive::of(*second->runtime)));
}

// An on-screen start switches playback on, listens for URLs for an application with a URL
// handler, and hands the application's report sink and present hook to the frame reports.
TEST_F(HostTest, StartListensForUrlsAndTakesTheReportSinkAndPresentHook) {
  namespace in = open_url::incoming;
  // Declared before the application, whose sink and hook capture them by reference, so they
  // outlive the host.
  std::vector<std::string> reports;
  int presents = 0;
  auto app =
      notes_app()
          .on_url([](Notes& n, const std::string& url, el::tx::Tx&) { n.log.push_back(url); })
          .frame_reports([&](const frame::encoded::FrameEncoded& f) {
            reports.push_back(*f.window + " " + std::to_string(f.outcome));
          })
          .on_present([&](runtime::Runtime&) { ++presents; });
  auto host = start(std::move(app));
  ASSERT_TRUE(host);
  EXPECT_TRUE(video::playback_enabled());
  ASSERT_TRUE(host->url_listening);
  // The URL arrives between the start and the resume. It has to be held and then handed to the
  // application, not lost because no window exists yet.
  in::Inbox::receive("notes://a");
  host->resumed(layer);
  EXPECT_EQ(notes(*host).log, std::vector<std::string>{"notes://a"});

  ASSERT_TRUE(host->frame_reports.enabled());
  host->frame_reports.skipped();
  // The sink writes the window's key and the outcome's number, so a skipped frame appears as
  // outcome 2 of the window main.
  EXPECT_EQ(reports, std::vector<std::string>{"main 2"});
  ASSERT_TRUE(host->frame_reports.on_present);
  host->frame_reports.on_present(*host->runtime);
  EXPECT_EQ(presents, 1);

  // Without a handler nothing listens; without a sink the reports stay off.
  auto plain = start(notes_app());
  EXPECT_FALSE(plain->url_listening);
  EXPECT_FALSE(plain->frame_reports.enabled());
  EXPECT_FALSE(plain->frame_reports.on_present);
  // The listening host is destroyed first, which leaves nobody to take the second URL.
  host.reset();
  in::Inbox::receive("notes://b");  // nobody listens: dropped
  in::settle();
}

// The scene the arguments name sets up the state the window's runtime starts with.
TEST_F(HostTest, TheNamedSceneSetsUpTheStartingState) {
  auto app = notes_app().scenes({{"empty", {}}, {"full", [](Notes& n) { n.log = {"a", "b"}; }}});
  auto host = start(std::move(app), parse({"--scene", "full"}));
  ASSERT_TRUE(host);
  // The host was not resumed, so the scene has to be applied during the start, before any frame
  // could see the plain state.
  EXPECT_EQ(notes(*host).log, (std::vector<std::string>{"a", "b"}));
}

// No window layer here gives the application a menu bar: the standard items come only when the
// application asks for them, at the first start that does, and once.
TEST_F(HostTest, StartInstallsTheStandardMenuItemsWhenTheApplicationAsks) {
  namespace dm = native_menu::default_macos;
  // What is installed is a process-wide record. It is cleared here so an earlier test cannot
  // decide the result, and again at the end for the tests that follow.
  dm::installed() = {};
  dm::application().main_menu.reset();
  auto plain = start(notes_app());
  EXPECT_FALSE(dm::application().main_menu);
  auto asking = start(notes_app().flags({.standard_menus = true}));
  auto again = start(notes_app().flags({.standard_menus = true}));
  ASSERT_TRUE(dm::application().main_menu);
  std::vector<std::string> bar;
  // Writes each top-level entry as its title and the number of items in its submenu. Two starts
  // asked for the menus, and a second installation would show as extra entries or larger counts.
  for (const auto& top : dm::application().main_menu->items)
    bar.push_back(top->title + " " + std::to_string(top->submenu->items.size()));
  EXPECT_EQ(bar, (std::vector<std::string>{" 0", "Edit 7", "Window 2"}));
  dm::installed() = {};
  dm::application().main_menu.reset();
}

// The playground at launch opens at its content's height within the window's limits (420 x 400
// when the application sets none).
TEST_F(HostTest, ThePlaygroundAtLaunchFollowsItsContentHeight) {
  // One launch: the height of the content, the largest window size if the application sets one,
  // and the viewport expected.
  struct Case {
    float content;
    std::optional<std::array<float, 2>> max;
    std::array<float, 2> viewport;
  };
  // The height is the content's, kept between the lower limit of 400 and the maximum: 250 is
  // raised to 400, 700 stays without a maximum, and 700 is cut to 600 when the maximum is 600. The
  // width is 420 in all three.
  const Case cases[] = {
      {250, std::nullopt, {420, 400}},
      {700, std::nullopt, {420, 700}},
      {700, std::array<float, 2>{900, 600}, {420, 600}},
  };
  for (const Case& c : cases) {
    // Static, so the view can read it without capturing anything. It is assigned again for each
    // case.
    static float content = 0;
    content = c.content;
    app::Definition<Notes> def;
    def.name = "Stories";
    def.size = {400, 300};
    def.init = [] { return Notes{}; };
    def.view = [](Notes&, const runtime::ViewContext&) {
      return el::El().child(el::El().size(120, content));
    };
    auto app = app::App<Notes>::make(std::move(def))
                   .playground([](runtime::Runtime& rt, const tooling::args::Args&, bool) {
                     // The playground is already open when it is installed, which is what makes
                     // the start size the window by its content.
                     auto open = std::make_unique<quarl_test::ScriptedPlayground>();
                     open->is_open = true;
                     drive::playground(drive::of(rt), std::move(open));
                   });
    windows::WindowOptions options;
    options.max_size = c.max;
    auto spec = windows::WindowSpec<Notes>::from_app("main", std::move(app));
    spec.options = options;
    std::unique_ptr<window::AnyHost> any =
        window::start<Notes>(std::move(spec), std::nullopt, true, {}, context);
    auto* host = dynamic_cast<Host*>(any.get());
    ASSERT_TRUE(host);
    // Read before any resume: the size is settled at the start, so the window can be created with
    // it.
    EXPECT_EQ(drive::viewport(drive::of(*host->runtime)), c.viewport) << c.content;
  }
}

TEST_F(HostTest, ResumeAppliesTheEarlyUpdatesOnceAndOpensTheWindow) {
  auto app = notes_app();
  auto handle = app.handle();
  auto host = start(std::move(app));
  // Both updates are queued before the resume, when the application's state has no window yet. The
  // log shows that they are applied in the order they were made.
  handle.update([](Notes& n, el::tx::Tx&) { n.log.push_back("first"); });
  handle.update([](Notes& n, el::tx::Tx&) { n.log.push_back("second"); });
  host->resumed(layer);
  // The loop may resume a host more than once. The second call must neither repeat the updates nor
  // create another window.
  host->resumed(layer);
  EXPECT_EQ(notes(*host).log, (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(layer.windows.size(), 1u);
  EXPECT_TRUE(layer.windows[0]->is_visible());
  EXPECT_TRUE(host->owns(layer.windows[0]->id()));
  EXPECT_TRUE(host->built);
  // The handle the application took before the start sees the window too, because host and handle
  // share one state.
  EXPECT_TRUE(handle.shared()->window_visible.load());
}

TEST_F(HostTest, ALauncherIsCreatedHiddenAtResume) {
  auto host = resumed(notes_app().flags({.launcher = true}));
  ASSERT_EQ(layer.windows.size(), 1u);
  EXPECT_FALSE(layer.windows[0]->is_visible());
  EXPECT_FALSE(host->visible());
  EXPECT_FALSE(host->shared->window_visible.load());
}

// The hook's answer is passed back unchanged, and false leaves the reopening to the caller. An
// application without a hook answers false and gets no update queued.
TEST_F(HostTest, ReopenHookAsksTheApplicationOnlyWhenItCan) {
  auto plain = resumed(notes_app());
  EXPECT_FALSE(plain->reopen_hook(layer, true));
  EXPECT_TRUE(plain->shared->requests.lock()->updates.empty());

  auto asked = start(notes_app().on_reopen([](Notes& n, bool visible) {
    n.log.push_back(visible ? "visible" : "hidden");
    return !visible;
  }));
  // Before the resume the hook is not run at all; the log below has no entry for this call.
  EXPECT_FALSE(asked->reopen_hook(layer, false));  // not resumed yet
  asked->resumed(layer);
  EXPECT_TRUE(asked->reopen_hook(layer, false));
  EXPECT_FALSE(asked->reopen_hook(layer, true));
  EXPECT_EQ(notes(*asked).log, (std::vector<std::string>{"hidden", "visible"}));
}

TEST_F(HostTest, ReopenCandidateFollowsTheWindow) {
  auto host = resumed(notes_app());
  const auto candidate = [&] { return host->reopen_candidate(); };
  // The first field is the stamp of the last hide, empty while the window has never been hidden.
  EXPECT_EQ(candidate(), (platform::reopen::Candidate{std::nullopt, true, true, false, true}));

  layer.windows[0]->minimized = true;
  // A minimized window stops counting as shown without being hidden: two fields flip and the stamp
  // stays empty.
  EXPECT_EQ(candidate(), (platform::reopen::Candidate{std::nullopt, true, false, true, true}));
  layer.windows[0]->minimized = false;

  // The count of hides is process-wide, so the test compares against its value before the hide and
  // not against a fixed number.
  const std::uint64_t before = platform::reopen::HIDES.load();
  host->hide();
  EXPECT_EQ(candidate(), (platform::reopen::Candidate{before + 1, true, false, false, true}));
  // A hide of a hidden window takes no new stamp.
  host->hide();
  EXPECT_EQ(host->last_active, before + 1);

  auto panel = resumed(notes_app().flags({.panel = true}));
  // A panel is shown but is not a regular window, which sets it apart from the windows a reopening
  // can pick from.
  EXPECT_FALSE(panel->reopen_candidate().regular);
  EXPECT_TRUE(panel->reopen_candidate().shown);
}

// A panel window shows and hides as its panel, which took the window's content view; without a
// panel form the window is not created.
TEST_F(HostTest, APanelWindowShowsThroughItsPanel) {
  auto host = resumed(notes_app().flags({.panel = true}));
  ASSERT_TRUE(host->win && host->win->panel);
  // Holds the panel itself, so the test can ask it for its state after the host has hidden it.
  const platform::appkit::Id panel = host->win->panel->panel;
  using platform::appkit::as_bool;
  using platform::appkit::as_int;
  using platform::appkit::send;
  EXPECT_EQ(send(panel, "contentView"), platform::appkit::Value(layer.windows[0]->view));
  EXPECT_EQ(as_int(send(panel, "level")), 3);
  EXPECT_EQ(as_int(send(panel, "collectionBehavior")), 0x40151);
  EXPECT_TRUE(as_bool(send(panel, "isVisible")));
  EXPECT_TRUE(as_bool(send(panel, "isKeyWindow")));  // opened with focus: it can become key
  EXPECT_FALSE(layer.windows[0]->is_visible());      // the layer's window stays empty and hidden
  host->hide();
  EXPECT_FALSE(as_bool(send(panel, "isVisible")));
  EXPECT_FALSE(host->shared->window_visible.load());

  // Without a kit view the panel cannot be built. Standard error is captured around the resume,
  // where the failure is reported.
  layer.kit_views = false;
  testing::internal::CaptureStderr();
  auto failed = resumed(notes_app().flags({.panel = true}));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(failed->win);
  // The error is kept in the shared state as well, so the application can read it from its handle;
  // the printed line adds the window's key.
  EXPECT_EQ(*failed->shared->window_error.lock(), "could not create nonactivating panel");
  EXPECT_NE(
      err.find("quarl: could not create the window main: could not create nonactivating panel\n"),
      std::string::npos);
}

// The window's cursor goes to its layer's sink; a picture is set again while the window shows,
// and hiding puts the arrow back.
TEST_F(HostTest, TheWindowCursorFollowsItsPictureUntilTheWindowHides) {
  auto host = resumed(notes_app());
  ASSERT_EQ(layer.windows.size(), 1u);
  ASSERT_TRUE(host->win && host->win->os_cursor);
  quarl_test::FakeCursorSink& sink = *layer.windows[0]->cursors;
  // Readiness signalled, as after the first frame.
  host->win->first_frame.signalled = true;
  // With readiness signalled the first frame asks for no wake, so a deadline seen after the cursor
  // is applied comes from the cursor.
  EXPECT_EQ(host->wake_deadline(), std::nullopt);
  const cursor::CursorImage picture{
      Rc<const std::vector<std::uint8_t>>::make(std::vector<std::uint8_t>{1}), 0, 0};
  host->win->os_cursor->apply(cursor::Cursor::picture(picture), true);
  // This deadline follows the real clock. Time read before and after the call brackets it, which
  // keeps the check independent of how fast the test runs.
  const auto before = std::chrono::steady_clock::now();
  const std::optional<window::layer::Instant> at = host->wake_deadline();
  ASSERT_TRUE(at);
  EXPECT_GE(*at, before + std::chrono::milliseconds(50));
  EXPECT_LE(*at, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));

  sink.calls.clear();
  // A turn that starts for another reason leaves the cursor alone. Reaching the resume time is
  // what sets the picture again; the test does not wait the 50 ms, as the cause decides.
  host->new_events(layer, window::layer::StartCause::WaitCancelled);
  EXPECT_TRUE(sink.calls.empty());
  host->new_events(layer, window::layer::StartCause::ResumeTimeReached);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"reassert"});

  sink.calls.clear();
  host->hide();
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"window 0", "kind 0"}));
  // Hidden, the window has no picture to keep up, so the cursor must not go on waking the loop.
  EXPECT_EQ(host->wake_deadline(), std::nullopt);
}

// The runtime's queued actions as (kind index, physical code or 0, key text).
std::vector<std::string> queued(const runtime::WindowState& rt) {
  // Turns the queue into text that can be compared. A press of the key a with code 19 reads "1
  // kind 0 code 19 key a": action index, observation kind, code, key text. An action that is not
  // physical is just its index.
  std::vector<std::string> out;
  for (const auto& q : drive::queued_actions(rt)) {
    std::string line = std::to_string(q.action.index());
    if (const auto* p = std::get_if<runtime::action::kind::Physical>(&q.action)) {
      line += " kind " + std::to_string(p->observation.kind()) + " code " +
              std::to_string(p->observation.code().value_or(0));
      // A fallback without an event, as in a bare modifier change, adds no key text.
      if (p->fallback && p->fallback->event)
        line += " key " + std::string(p->fallback->event->key.text.view());
    }
    out.push_back(line);
  }
  return out;
}

TEST_F(HostTest, KeysModifiersAndCompositionsReachTheRuntime) {
  using window::layer::WindowEvent;
  namespace modifier = window::layer::modifier;
  auto host = resumed(notes_app());
  ASSERT_TRUE(host->win);
  runtime::WindowState& rt = drive::of(*host->runtime);
  // The resume may have queued actions of its own; they are removed so the expected list holds
  // only the three events sent below.
  drive::drop_actions(rt);
  const int redraws = layer.windows[0]->redraws;

  WindowEvent mods;
  mods.kind = WindowEvent::Kind::ModifiersChanged;
  mods.modifiers = modifier::kCommand;
  host->window_event(layer, 1, mods);
  EXPECT_EQ(host->modifiers, modifier::kCommand);
  // The runtime keeps modifiers as five separate flags. Command sets the second and the last.
  EXPECT_EQ(drive::modifiers(rt), (std::array<std::uint8_t, 5>{0, 1, 0, 0, 1}));

  WindowEvent press;
  press.kind = WindowEvent::Kind::KeyboardInput;
  press.key.emplace();
  // The logical key is A and the base key a. The expected queue shows the base one, so the two
  // have to differ here for the test to tell them apart.
  press.key->logical = window::layer::LogicalKey::of_text("A");
  press.key->base = window::layer::LogicalKey::of_text("a");
  press.key->physical = 19;
  press.key->pressed = true;
  host->window_event(layer, 1, press);

  WindowEvent commit;
  commit.kind = WindowEvent::Kind::Ime;
  commit.ime = edit::ime::Commit{SecretString("日本")};
  host->window_event(layer, 1, commit);

  // A frame is due after the resume: the modifiers queue too, keeping their place.
  EXPECT_EQ(queued(rt),
            (std::vector<std::string>{"1 kind 2 code 0", "1 kind 0 code 19 key a", "30"}));
  // Each of the three events asks for one redraw.
  EXPECT_EQ(layer.windows[0]->redraws, redraws + 3);

  // Focus lost: any composition ends, composition is switched off.
  WindowEvent blur;
  blur.kind = WindowEvent::Kind::Focused;
  blur.flag = false;
  host->window_event(layer, 1, blur);
  // Losing focus marks the composition state for resynchronising and withdraws permission to
  // compose, so a half-finished composition cannot carry on in an unfocused window.
  EXPECT_TRUE(host->ime.resync);
  EXPECT_FALSE(host->ime.allowed);
  // Off at creation, the first frame's reset (off, then off again: nothing composes), and off
  // again now.
  EXPECT_EQ(layer.windows[0]->ime_switches, (std::vector<bool>{false, false, false, false}));
}

// Window, Close and Minimize chosen while nothing in the window takes Command-W or Command-M: the
// key press they send falls back to closing or minimising the window.
TEST_F(HostTest, CloseAndMinimizeFallBackToTheWindowWhenNothingTakesTheirKey) {
  using window::layer::WindowEvent;
  struct Case {
    const char* selector;
    bool closes;
  };
  // One path is tried with two menu commands. The expectations below are opposites, so a command
  // that did the other one's work fails.
  for (const Case c : {Case{"performClose:", true}, Case{"performMiniaturize:", false}}) {
    SCOPED_TRACE(c.selector);
    auto host = resumed(notes_app());
    ASSERT_TRUE(host->win);
    // The layer keeps the windows of both cases, so the id is taken from the newest one.
    const window::layer::WindowId id = layer.windows.back()->id();
    // The events below carry no modifiers of their own; the host combines a key with the modifiers
    // it last heard of.
    host->modifiers = window::layer::modifier::kCommand;
    const auto send = [&](const native_menu::standard::KeyPress& k, bool pressed) {
      WindowEvent e;
      e.kind = WindowEvent::Kind::KeyboardInput;
      e.key.emplace();
      e.key->logical = window::layer::LogicalKey::of_text(k.text);
      e.key->base = window::layer::LogicalKey::of_text(k.text);
      e.key->physical = 26;
      e.key->pressed = pressed;
      host->window_event(layer, id, e);
    };
    // Stands in for the view the menu command sends its key press to. Press and release go back
    // into the host as ordinary window events, so the command takes the same way as a typed key.
    native_menu::standard_macos::View view;
    view.key_down = [&](const native_menu::standard::KeyPress& k, std::uint16_t) { send(k, true); };
    view.key_up = [&](const native_menu::standard::KeyPress& k, std::uint16_t) { send(k, false); };
    native_menu::standard_macos::action(view, c.selector, std::nullopt);
    // The key press is only queued so far. This runs the runtime without drawing, and the fallback
    // follows once nothing in the frame has taken the key.
    host->run_undrawn(layer);
    EXPECT_EQ(host->finished(), c.closes);
    EXPECT_EQ(host->shared->window_visible.load(), !c.closes);
    EXPECT_EQ(layer.windows.back()->minimized, !c.closes);
  }
}

TEST_F(HostTest, FnTransitionsBecomePhysicalKeysWithOneRedraw) {
  auto host = resumed(notes_app());
  ASSERT_TRUE(host->win);
  ASSERT_TRUE(host->fn_keys);
  // Flags-changed events through the kit's local monitors: the Fn key's of this window count.
  namespace appkit = platform::appkit;
  // The monitors see the events of the whole application, so an event counts when its window is
  // the one that holds this host's view.
  const appkit::Id own = appkit::as_id(appkit::send(layer.windows[0]->kit_view(), "window"));
  const appkit::Id other = appkit::make(appkit::class_named("NSWindow"));
  const auto flags_changed = [](std::int64_t code, std::int64_t flags, const appkit::Id& window) {
    appkit::Id e = appkit::make(appkit::class_named("NSEvent"));
    e->put("type", std::int64_t(12));
    e->put("keyCode", code);
    e->put("modifierFlags", flags);
    e->put("window", window);
    // The monitor watches and must not swallow: it has to return the same event, or the rest of
    // the application would not receive it.
    EXPECT_EQ(appkit::dispatch_event(e, true), e);  // always passed on
  };
  constexpr std::int64_t fn = std::int64_t(1) << 23;
  // Of the five events, the second belongs to another window and the third is for another key. The
  // remaining three are down, down and up, which gives the kinds 0, 0, 1 expected below.
  flags_changed(63, fn, own);
  flags_changed(63, fn, other);          // another window's
  flags_changed(56, fn | 1 << 17, own);  // Shift while Fn is down
  flags_changed(63, fn, own);
  flags_changed(63, 0, own);
  // The transitions are still waiting with the Fn monitor, not in the runtime's queue, so dropping
  // the actions here does not lose them.
  drive::drop_actions(drive::of(*host->runtime));
  const int redraws = layer.windows[0]->redraws;
  EXPECT_FALSE(host->about_to_wait(layer));
  EXPECT_EQ(
      queued(drive::of(*host->runtime)),
      (std::vector<std::string>{"1 kind 0 code 115", "1 kind 0 code 115", "1 kind 1 code 115"}));
  // Three transitions are taken in one turn and share a single redraw.
  EXPECT_EQ(layer.windows[0]->redraws, redraws + 1);
  // Nothing new has arrived since, so taking the transitions again adds nothing to the three
  // queued.
  host->fn_key();
  EXPECT_EQ(drive::queued_actions(drive::of(*host->runtime)).size(), 3u);
}

// ---- Loop turns on an injected clock ----

struct TurnTest : HostTest {
  window::layer::Instant t0 = std::chrono::steady_clock::time_point(std::chrono::hours(100));
  // Starts from t0, so it must stay declared after it. The host follows both and is therefore
  // destroyed before the clock it reads.
  window::layer::Instant now = t0;
  std::unique_ptr<Host> host;
  void SetUp() override {
    host = resumed(notes_app());
    ASSERT_TRUE(host->win);
    host->turn_clock = [this] { return now; };
    // Clears the first frame's deadlines and what the resume queued, so a test begins with no wake
    // pending.
    host->win->first_frame = {};
    drive::drop_actions(drive::of(*host->runtime));
  }
  int redraws() const { return layer.windows[0]->redraws; }
};

// Follows the wake deadline as a loop would: sets the clock to it, starts a turn, and repeats
// until the host gives up polling. Readiness has a time of its own at three seconds, past the
// two-second limit, so the two can be observed apart.
TEST_F(TurnTest, ALauncherPollsItsFirstFrameForTwoSecondsThenReportsIt) {
  using namespace std::chrono_literals;
  host->launcher = true;
  host->hide();
  ASSERT_TRUE(host->win);
  window::win::FirstFrame& first = host->win->first_frame;
  first.prepare(now);
  first.ready_by = t0 + 3s;
  int polls = 0;
  while (first.prepared_at) {
    // The poll is the earliest thing to wait for, since readiness is due only at three seconds.
    EXPECT_EQ(host->wake_deadline(), *first.prepared_at);
    now = *first.prepared_at;
    const int before = redraws();
    host->new_events(layer, window::layer::StartCause::ResumeTimeReached);
    if (first.prepared_at) {
      EXPECT_EQ(*first.prepared_at, now + 16ms);
      EXPECT_EQ(redraws(), before + 1);
      ++polls;
    }
  }
  // A poll each 16 ms for two seconds: 125 * 16 = 2000.
  EXPECT_EQ(polls, 125);
  EXPECT_EQ(*host->shared->window_error.lock(),
            "launcher first frame was not ready within two seconds");
  EXPECT_FALSE(host->visible());

  // Readiness is still signalled at its time, once.
  int ready = 0;
  host->on_ready = [&](window::handle::WindowHandle&) { ++ready; };
  EXPECT_EQ(host->wake_deadline(), t0 + 3s);
  // The clock still stands where polling ended, short of the three seconds, so giving up on the
  // first frame must not signal readiness early.
  host->about_to_wait(layer);
  EXPECT_EQ(ready, 0);
  now = t0 + 3s;
  host->about_to_wait(layer);
  // The second call at the same instant shows that the signal is given once.
  host->about_to_wait(layer);
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(first.signalled);
  EXPECT_EQ(host->wake_deadline(), std::nullopt);
}

// The ready file is written once per process: the test runs in a process of its own.
TEST_F(TurnTest, ACompleteFirstFrameRunsOnReadyAndWritesTheReadyFileOnce) {
  namespace fs = std::filesystem;
  // This style executes the test binary anew for the child, so the once-per-process ready file
  // does not depend on what ran earlier in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path dir = fs::temp_directory_path() / ("quarl-ready-" + std::to_string(::getpid()));
  // The child can report only through its exit status, so the conditions are folded into one
  // result. After two turns the callback has run once, the window is revealed, the earlier error
  // is gone, and the directory holds exactly one file.
  EXPECT_EXIT(
      {
        ::setenv("QUARL_READY_DIR", dir.c_str(), 1);
        int ready = 0;
        host->on_ready = [&](window::handle::WindowHandle&) { ++ready; };
        *host->shared->window_error.lock() = "earlier";
        host->win->first_frame.complete = true;
        host->about_to_wait(layer);
        host->about_to_wait(layer);
        const auto written = platform::ready_signal::written();
        const bool ok = ready == 1 && host->win->first_frame.revealed &&
                        !*host->shared->window_error.lock() && written && fs::exists(*written) &&
                        std::distance(fs::directory_iterator(dir), fs::directory_iterator()) == 1;
        platform::ready_signal::clear();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove_all(dir);
}

TEST_F(TurnTest, AHiddenWindowRefusesFileDialogsUnlessARevealIsPending) {
  host->hide();
  drive::showing_file_dialog(drive::of(*host->runtime), file_dialog::Pending{{}, 7});
  std::optional<std::string> answer;
  // Waits under the same id 7 as the dialog shown above; the answer finds its callback by that id.
  // Only an error fills answer here, a cancellation would leave it empty.
  drive::await_file_dialog(drive::of(*host->runtime), 7,
                           [&](states::States&, file_dialog::Result r, el::tx::Tx&) {
                             if (!r) answer = r.error().message;
                           });
  // A requested reveal means the window is about to appear, so the dialog is left waiting through
  // this turn instead of being refused.
  host->win->first_frame.reveal_requested = true;
  host->about_to_wait(layer);
  EXPECT_TRUE(drive::file_dialog(drive::of(*host->runtime)));

  host->win->first_frame.reveal_requested = false;
  host->about_to_wait(layer);
  EXPECT_FALSE(drive::file_dialog(drive::of(*host->runtime)));
  // The refusal is an answer the hidden window runs a frame for: the application hears it.
  EXPECT_EQ(answer,
            std::optional<std::string>("cannot open a file dialog while the window is hidden"));
}

TEST_F(TurnTest, HidingAWindowCancelsItsDialogAtOnce) {
  drive::showing_file_dialog(drive::of(*host->runtime), file_dialog::Pending{{}, 9});
  std::optional<bool> cancelled;
  drive::await_file_dialog(drive::of(*host->runtime), 9,
                           [&](states::States&, file_dialog::Result r, el::tx::Tx&) {
                             // A cancellation is a successful result that holds no selection. That
                             // sets it apart from the refusal of a hidden window, which arrives as
                             // an error.
                             cancelled = r.has_value() && !r->has_value();
                           });
  host->hide();
  // No loop turn has run in between: the answer reaches the application inside the hide itself.
  EXPECT_EQ(cancelled, std::optional<bool>(true));
  EXPECT_FALSE(drive::file_dialog(drive::of(*host->runtime)));
}

// Makes an action whose alternative is chosen by a number known only at run time. The fold
// compares kind with each index and emplaces the one that matches, so kind 26 runs emplace<26> and
// nothing else. Each alternative has to be default constructible, and a kind beyond the last would
// leave the action at alternative 0.
template <std::size_t... I>
runtime::action::Action action_of_kind(std::size_t kind, std::index_sequence<I...>) {
  runtime::action::Action out;
  ((kind == I ? (out.template emplace<I>(), 0) : 0), ...);
  return out;
}

TEST_F(TurnTest, OnlyTheHiddenKindsRunAFrameWhileHidden) {
  host->hide();
  constexpr auto all = std::make_index_sequence<std::variant_size_v<runtime::action::Action>>();
  // The kinds a hidden window has to answer without being drawn. An action kind that must work
  // while hidden belongs in this set and in the list looped over below.
  const std::set<std::size_t> hidden_kinds = {0, 1, 25, 26, 27, 33};
  for (const std::size_t kind : {0, 1, 6, 7, 25, 26, 27, 28, 30, 32, 33}) {
    drive::drop_actions(drive::of(*host->runtime));
    drive::queue_action(drive::of(*host->runtime), action_of_kind(kind, all));
    host->about_to_wait(layer);
    // An empty queue means that a frame ran and took the action. Six of the eleven kinds tried
    // have to be taken; 6, 7, 28, 30 and 32 have to stay queued.
    EXPECT_EQ(drive::queued_actions(drive::of(*host->runtime)).empty(),
              hidden_kinds.count(kind) == 1)
        << "kind " << kind;
  }
  // A shown window leaves them to its next frame.
  host->show(layer);
  drive::drop_actions(drive::of(*host->runtime));
  // Kind 26 would be taken if the window were hidden, so finding it still queued shows that the
  // shown window waits for its next drawn frame.
  drive::queue_action(drive::of(*host->runtime), action_of_kind(26, all));
  host->about_to_wait(layer);
  EXPECT_EQ(drive::queued_actions(drive::of(*host->runtime)).size(), 1u);
}

// Turns each source of a wake on by itself, with the window shown and hidden, then several
// together. Since each is checked to leave no deadline once it is off, a source that lingers is
// caught where it happens.
TEST_F(TurnTest, TheWakeDeadlineIsTheEarliestOfItsSources) {
  using namespace std::chrono_literals;
  window::Win& w = *host->win;
  runtime::WindowState& rt = drive::of(*host->runtime);
  EXPECT_EQ(host->wake_deadline(), std::nullopt);
  const cursor::CursorImage picture{
      Rc<const std::vector<std::uint8_t>>::make(std::vector<std::uint8_t>{1}), 0, 0};
  // Whether a source counts in both states of the window, or only while it is shown or hidden.
  enum Counts { Always, Shown, Hidden };
  struct Source {
    const char* name;
    std::function<void(bool on)> set;
    Counts counts;
    // Empty for the cursor, whose deadline runs on the real clock and cannot be given relative to
    // t0.
    std::optional<window::layer::Instant> want;  // none: some instant
  };
  const auto at = [](window::layer::Instant t, bool on) {
    return on ? std::optional(t) : std::nullopt;
  };
  const std::vector<Source> sources = {
      {"timers",
       [&](bool on) {
         // The deadline is the clock's start plus the due time: t0 and 0.5 s give t0 + 500 ms.
         // Turning the source off removes the start, and a due timer without a start gives no
         // deadline.
         drive::start_frame_clock(rt, at(t0, on));
         drive::timer_frame_due(rt, 0.5);
       },
       Always, t0 + 500ms},
      {"first frame", [&](bool on) { w.first_frame.prepared_at = at(t0 + 40ms, on); }, Always,
       t0 + 40ms},
      {"ready", [&](bool on) { w.first_frame.ready_by = at(t0 + 900ms, on); }, Always, t0 + 900ms},
      {"retry", [&](bool on) { w.retry_at = at(t0 + 300ms, on); }, Always, t0 + 300ms},
      {"hidden pace",
       [&](bool on) {
         // A hidden frame that is due waits 250 ms from the last one. The time of the last alone
         // asks for nothing.
         w.hidden_pace.last = t0;
         w.hidden_pace.due = on;
       },
       Hidden, t0 + 250ms},
      {"drop hover", [&](bool on) { host->drop_hovering = on; }, Shown, t0 + 16ms},
      {"cursor",
       [&](bool on) {
         w.os_cursor->apply(on ? cursor::Cursor::picture(picture) : cursor::Cursor(), true);
       },
       Shown, std::nullopt},
  };
  for (const Source& s : sources) {
    for (const bool shown : {true, false}) {
      w.visible = shown;
      s.set(true);
      const auto deadline = host->wake_deadline();
      const std::string where = std::string(s.name) + (shown ? " shown" : " hidden");
      // True when the source belongs to the other state only. It is switched on all the same and
      // must not give a deadline.
      if (s.counts == (shown ? Hidden : Shown)) {
        EXPECT_EQ(deadline, std::nullopt) << where;
      } else if (s.want) {
        EXPECT_EQ(deadline, s.want) << where;
      } else {
        EXPECT_TRUE(deadline) << where;
      }
      s.set(false);
      EXPECT_EQ(host->wake_deadline(), std::nullopt) << where << " off";
    }
  }
  // All at once, shown: the drop pointer's pace comes first; hidden: the first frame's poll.
  for (const Source& s : sources)
    if (std::string(s.name) != "cursor") s.set(true);
  w.visible = true;
  // Shown, the candidates are 16, 40, 300, 500 and 900 ms; the hidden pace does not count. The
  // cursor was left out because its time is not on this clock.
  EXPECT_EQ(host->wake_deadline(), t0 + 16ms);
  w.visible = false;
  // Hidden, the drop pointer's 16 ms falls away and the hidden pace's 250 ms joins, so the 40 ms
  // of the first frame is the earliest.
  EXPECT_EQ(host->wake_deadline(), t0 + 40ms);
}

TEST_F(TurnTest, ARetryUncoversAndRedrawsOnlyAShownWindow) {
  using namespace std::chrono_literals;
  for (const bool shown : {true, false}) {
    host->win->visible = shown;
    host->win->covered = true;
    // Due at the current instant, so the turn takes it even though it starts for another reason
    // than reaching its deadline.
    host->win->retry_at = now;
    const int before = redraws();
    host->new_events(layer, window::layer::StartCause::WaitCancelled);
    EXPECT_FALSE(host->win->retry_at);
    EXPECT_FALSE(host->win->covered);
    // The retry clears the cover in both states, but a hidden window has nothing to draw and gets
    // no redraw.
    EXPECT_EQ(redraws(), before + (shown ? 1 : 0));
  }
}

TEST_F(TurnTest, TheMeterCountsEveryTurnAndTheWakes) {
  using Cause = window::layer::StartCause;
  for (const Cause cause :
       {Cause::Init, Cause::WaitCancelled, Cause::Poll, Cause::ResumeTimeReached})
    host->new_events(layer, cause);
  const auto& stats = host->surface_meter.stats();
  // The statistics are guarded by their own mutex, so it has to be held while the totals are read.
  std::lock_guard lock(stats->mutex);
  // The fixture makes no call to new_events itself, so the four causes sent here are the whole
  // count. Two of them also count as wakes.
  EXPECT_EQ(stats->stats.totals[quarl::frame::surface_stats::loop_turns], 4u);
  EXPECT_EQ(stats->stats.totals[quarl::frame::surface_stats::wakes], 2u);
}

// The runtime's clock runs on the wall since `clock_start`; the turn's clock is put far past the
// timer, so the timer is due however slowly the test runs.
TEST_F(TurnTest, DueTimersOfASettledWindowDrawOnlyWhenTheyChangeSomething) {
  using namespace std::chrono_literals;
  struct Row {
    const char* name;
    std::function<void(Host&)> setup;
    bool changes;
    int polls;
    int redraws;
  };
  // The middle column says whether the poll reports a change. It matters for the settled, visible
  // window in the first two rows; covered and hidden windows poll with a change reported and still
  // draw nothing.
  const std::vector<Row> rows = {
      {"a timer that changes nothing runs without a frame", [](Host&) {}, false, 1, 0},
      {"a timer that changes the state draws", [](Host&) {}, true, 1, 1},
      {"a window not settled draws without polling", [](Host& h) { h.settled = false; }, false, 0,
       1},
      {"a covered window runs its timers undrawn", [](Host& h) { h.win->covered = true; }, true, 1,
       0},
      {"a hidden window runs its timers undrawn", [](Host& h) { h.win->visible = false; }, true, 1,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    runtime::WindowState& rt = drive::of(*host->runtime);
    // Runs one frame and clears the dirty flag, so a redraw counted later cannot come from work
    // left over by the start or by the row before.
    quarl::runtime::frame_split(rt, 0, 0);
    drive::mark_dirty(rt, false);
    drive::start_frame_clock(rt, std::chrono::steady_clock::now() - 100s);
    drive::set_clock(rt, 0);
    drive::timer_stepped(rt, 0);
    // The wake is set for 50 s on a clock that started 100 s ago, so it is already due on the
    // runtime's own clock as well.
    quarl::runtime::schedule_wakes_from(drive::of(rt).requests(), {el::tx::Duration::from(50s)},
                                        0.0);
    int polls = 0;
    // The poll's return value tells the host whether the state changed, and so whether a frame is
    // worth drawing.
    drive::on_poll(rt, [&polls, &row](runtime::AppState&, el::tx::Tx&, double) {
      ++polls;
      return row.changes;
    });
    // The rows share one host, so each condition for a settled, shown window is set again. The
    // row's setup runs after this and breaks the one it is about.
    host->settled = true;
    host->win->visible = true;
    host->win->covered = false;
    host->win->presume_shown = 0;
    host->win->woken = false;
    host->win->presented.emplace();
    row.setup(*host);
    // 200 s after the start is well past the timer at 50 s.
    now = *drive::frame_clock_start(rt) + 200s;
    ASSERT_TRUE(host->wake_deadline());
    const int before = redraws();
    host->new_events(layer, window::layer::StartCause::ResumeTimeReached);
    EXPECT_EQ(polls, row.polls);
    EXPECT_EQ(redraws() - before, row.redraws);
    // The window is marked woken exactly when a redraw was asked for.
    EXPECT_EQ(host->win->woken, row.redraws == 1);
    // A poll takes the due timer; without one the frame asked for does.
    EXPECT_EQ(drive::next_wake(rt).has_value(), row.polls == 0);
    // The row that does not poll leaves its timer standing; it is dropped so the next row does not
    // inherit it.
    drive::drop_wakes_through(rt, 100);
    drive::no_poll(rt);
  }
}

TEST_F(TurnTest, ARunningDisplayLinkStandsForTheTimers) {
  using namespace std::chrono_literals;
  // Replaces the display driver for this test, so the link can be created and started without a
  // real display.
  quarl_test::DisplayDriverScope scope;
  runtime::WindowState& rt = drive::of(*host->runtime);
  drive::start_frame_clock(rt, t0);
  drive::set_clock(rt, 0);
  quarl::runtime::schedule_wakes_from(drive::of(rt).requests(), {el::tx::Duration::from(1s)}, 0.0);
  EXPECT_EQ(host->wake_deadline(), t0 + 1s);
  // The window is put on the display the link is created for, so the link counts as pacing this
  // window.
  layer.windows[0]->monitor = 2;
  host->win->display_link = platform::display_link::DisplayLink::create(2, [] {});
  ASSERT_TRUE(host->win->display_link);
  ASSERT_TRUE(host->win->display_link->start());
  // The running link's ticks drive the timers now, and a deadline beside them would wake the loop
  // twice for the same timer.
  EXPECT_EQ(host->wake_deadline(), std::nullopt);
  host->win->stop_pacing();
  // With the link stopped the timer's own deadline has to come back, or the timer would never be
  // run.
  EXPECT_EQ(host->wake_deadline(), t0 + 1s);
}

TEST_F(TurnTest, AFontChangeClearsTheMemoAndRelayouts) {
  runtime::WindowState& rt = drive::of(*host->runtime);
  ASSERT_TRUE(drive::text_system(rt));
  // The chosen families are process-wide: cleared here for a known start and at the end for the
  // tests that follow.
  text::families::chosen() = {};
  quarl::runtime::frame_split(rt, 0, 0);
  drive::mark_dirty(rt, false);
  drive::ask_relayout(rt, false);
  // Plants an entry in the memo, so finding it empty afterwards shows that the change of font
  // cleared it.
  drive::memo_flattened(rt, 1);
  // A turn with the choice unchanged. The window has to stay clean, which shows that the work
  // checked below comes from the new choice.
  host->about_to_wait(layer);
  EXPECT_FALSE(drive::dirty(rt));
  text::families::choose_families("DejaVu Serif", "DejaVu Sans Mono");
  const int before = redraws();
  host->about_to_wait(layer);
  // Flattened text was measured with the old faces, so it has to be dropped together with the
  // layout that used it.
  EXPECT_TRUE(drive::layout(rt).memo.flattened.empty());
  EXPECT_TRUE(drive::dirty(rt));
  EXPECT_TRUE(drive::needs_relayout(rt));
  EXPECT_EQ(redraws(), before + 1);
  EXPECT_EQ(drive::text_system(rt)->applied(),
            (text::families::Pair{"DejaVu Serif", "DejaVu Sans Mono"}));
  text::families::chosen() = {};
}

TEST_F(HostTest, OnlyTheFirstWindowOfAResizableHostStartsMaximized) {
  struct Row {
    const char* name;
    bool start_maximized;
    bool resizable;
    bool maximized;
  };
  for (const Row& row : {Row{"asked for", true, true, true}, Row{"not asked", false, true, false},
                         Row{"not resizable", true, false, false}}) {
    SCOPED_TRACE(row.name);
    // The layer is shared by the rows; with the list emptied, index 0 is the first window of this
    // row's host and index 1 the one made again.
    layer.windows.clear();
    app::App<Notes> app =
        notes_app().flags({.release_on_hide = true, .start_maximized = row.start_maximized});
    app.window_options().resizable = row.resizable;
    auto host = resumed(std::move(app));
    ASSERT_EQ(layer.windows.size(), 1u);
    EXPECT_EQ(layer.windows[0]->is_maximized(), row.maximized);
    // Released on hide, the window is made again when shown: not maximized again.
    host->hide();
    // The window released by the hide is made anew here. Starting maximized applies to the first
    // creation alone, so a window brought back does not jump to full size.
    host->show(layer);
    ASSERT_EQ(layer.windows.size(), 2u);
    EXPECT_FALSE(layer.windows[1]->is_maximized());
  }
}

TEST_F(HostTest, ReopenShowsAHiddenWindowAgainUntilTheHostIsFinished) {
  auto host = resumed(notes_app());
  host->hide();
  EXPECT_FALSE(host->shared->window_visible.load());
  const int focused = layer.windows[0]->focused;
  // What the handlers latched meanwhile is carried out before the window comes forward.
  drive::title(drive::of(*host->runtime), "Notes 2");
  // The title is changed and marked while the window is hidden, so it waits on the runtime. The
  // reopen has to carry it out, or the window would come forward under its old title.
  drive::title_changed(drive::of(*host->runtime));
  host->reopen(layer);
  EXPECT_EQ(layer.windows[0]->title(), "Notes 2");
  EXPECT_TRUE(host->visible());
  EXPECT_TRUE(host->shared->window_visible.load());
  EXPECT_GT(layer.windows[0]->focused, focused);
  host->terminate();
  // A finished host must not bring its window back, and it stops being a regular candidate for
  // reopening.
  host->reopen(layer);
  EXPECT_FALSE(host->shared->window_visible.load());
  EXPECT_FALSE(host->reopen_candidate().regular);
}

// The hook is where an application saves its state, so it has to run once on each way out: not
// twice for two terminations, not again at quit after a close that hid the window, and not at all
// for a host that was never resumed.
TEST_F(HostTest, TerminateRunsTheCloseHookOnceForEveryResumedWindowNotClosedByHiding) {
  const auto closing = [] {
    return notes_app().on_close([](Notes& n, el::tx::Tx&) { n.log.push_back("close"); });
  };
  const auto closes = [](Host& h) {
    return std::count(notes(h).log.begin(), notes(h).log.end(), "close");
  };

  auto twice = resumed(closing());
  twice->terminate();
  twice->terminate();
  EXPECT_EQ(closes(*twice), 1);
  EXPECT_TRUE(twice->finished());

  // Closed by hiding: its hook ran then, not again at quit.
  auto hidden = resumed(closing().flags({.hide_on_close = true}));
  // The hook runs at this close although the host lives on. The terminate that follows finds it
  // done already.
  hidden->close(layer);
  EXPECT_EQ(closes(*hidden), 1);
  EXPECT_FALSE(hidden->finished());
  hidden->terminate();
  EXPECT_EQ(closes(*hidden), 1);

  // Released on hide: no platform window is left, and the state is still saved at quit.
  auto released = resumed(closing().flags({.release_on_hide = true}));
  released->hide();
  // A missing platform window does not mean that the host was closed. Quit has to go by the hook's
  // own record, or the state would be lost.
  EXPECT_FALSE(released->win);
  EXPECT_EQ(released->handle.native()->window_number.load(), 0u);
  released->terminate();
  EXPECT_EQ(closes(*released), 1);

  // Started but never resumed: the application has not run, so there is nothing for the hook to
  // save.
  auto never = start(closing());
  never->terminate();
  EXPECT_EQ(closes(*never), 0);
}

TEST_F(HostTest, CancelMenusStopsTheDialogsAndDroppingTheHostTurnsSecureInputOff) {
  auto host = resumed(notes_app());
  int dialogs_stopped = 0;
  // Registers a running dialog with a callback that counts its stop, so the cancellation can be
  // seen from outside.
  host->file_dialogs.run(1, file_dialog::Running::started([&] { ++dialogs_stopped; }).first);
  host->cancel_menus();
  EXPECT_EQ(host->popups.cancels(), 1u);
  EXPECT_EQ(dialogs_stopped, 1);
  EXPECT_FALSE(host->file_dialogs.running());
  // The count of secure input is process-wide, so the test compares with its value before and not
  // with zero.
  const int before = input::secure_input::ENABLED.load();
  host->secure_input.set(true);
  EXPECT_EQ(input::secure_input::ENABLED.load(), before + 1);
  // The host is destroyed while it still has secure input on. Its destruction has to give the
  // count back, or the setting would outlive the window.
  host.reset();
  EXPECT_EQ(input::secure_input::ENABLED.load(), before);
}

// The whole way: the event loop starts the application's window, a close request ends it.
TEST(HostLoop, TheLoopRunsAnApplicationUntilItsWindowCloses) {
  quarl_test::NativeScope native;
  quarl_test::FakeWindowLayer layer;
  auto closed = std::make_shared<int>(0);
  // Static, so the factory and the close hook can reach the counter without capturing it.
  static std::shared_ptr<int> count;
  count = closed;
  // A script step runs while the loop is turning, with the window already made. It posts the close
  // as an event, so the loop delivers it the way it delivers any other.
  layer.script.push_back([](quarl_test::FakeWindowLayer& l, auto&) {
    ASSERT_EQ(l.windows.size(), 1u);
    window::layer::WindowEvent close;
    close.kind = window::layer::WindowEvent::Kind::CloseRequested;
    l.push_window_event(l.windows[0]->id(), close);
  });
  auto factory = [](std::vector<windows::Display>) {
    std::vector<windows::AnyWindowSpec> out;
    out.push_back(windows::erase(windows::WindowSpec<Notes>::from_app(
        "main", notes_app().on_close([](Notes&, el::tx::Tx&) { ++*count; }))));
    return out;
  };
  ASSERT_TRUE(window::event_loop::run_configured(layer, factory, {}, false));
  // The close request runs the hook, and the loop's end afterwards must not run it a second time.
  EXPECT_EQ(*closed, 1);
  ASSERT_EQ(layer.windows.size(), 1u);
  EXPECT_FALSE(layer.windows[0]->is_visible());
  EXPECT_EQ(layer.log, (std::vector<std::string>{"exit"}));
}

TEST(HostLoop, AtQuitAWindowReleasedOnHideSavesItsState) {
  quarl_test::NativeScope native;
  quarl_test::FakeWindowLayer layer;
  static int closes = 0;
  // A static keeps its value when the test is repeated in one process, so it is set back on entry.
  closes = 0;
  static std::optional<app::AppHandle<Notes>> handle;
  // The first step hides the window, which releases it, and the second quits. The hook therefore
  // has to run for a host that has no window left.
  layer.script.push_back([](auto&, auto&) { handle->hide(); });
  layer.script.push_back([](quarl_test::FakeWindowLayer& l, auto&) { l.system_quit(); });
  auto factory = [](std::vector<windows::Display>) {
    auto app = notes_app().flags({.release_on_hide = true}).on_close([](Notes&, el::tx::Tx&) {
      ++closes;
    });
    handle = app.handle();
    std::vector<windows::AnyWindowSpec> out;
    out.push_back(windows::erase(windows::WindowSpec<Notes>::from_app("main", std::move(app))));
    return out;
  };
  ASSERT_TRUE(window::event_loop::run_configured(layer, factory, {}, false));
  EXPECT_EQ(closes, 1);
  // Lets go of the application's shared state here, not at the end of the process when statics are
  // destroyed.
  handle.reset();
}

// The application's own overlays join the loop after its window, each in its own slot with wakers
// that post there; an application that never starts a window drops them unconnected.
TEST(HostLoop, TheApplicationsOverlaysJoinTheLoopAfterItsWindow) {
  quarl_test::NativeScope native;
  quarl_test::FakeWindowLayer layer;
  static std::vector<std::string> log;
  static std::vector<quarl_test::RecordingOverlay*> made;
  static int drops = 0;
  log.clear();
  made.clear();
  drops = 0;
  // Makes an overlay that writes to log and counts its destruction in drops. The raw pointer kept
  // in made is valid while the application or the loop owns the overlay.
  const auto overlay = [](const char* key) {
    auto o = std::make_unique<quarl_test::RecordingOverlay>(key, log);
    o->drops = &drops;
    made.push_back(o.get());
    return o;
  };
  {
    auto unused = notes_app().overlay(overlay("unused"));
    (void)std::move(unused).into_parts(std::nullopt);
  }
  // The application was taken apart without a start: its overlay is destroyed, and the empty log
  // shows that it was never connected.
  EXPECT_EQ(drops, 1);
  EXPECT_TRUE(log.empty());
  // Removes the pointer to the destroyed overlay, so that index 0 is o1 and index 1 is o2. Their
  // order follows the chained calls below, where the first overlay is made before the second.
  made.clear();
  layer.script.push_back([](auto&, auto&) {
    // The wakers are called in the opposite order of the slots and with a different kind for each,
    // so a wake posted to the wrong slot would show in the log.
    made[1]->app_waker();
    made[0]->frame_waker();
  });
  layer.script.push_back([](quarl_test::FakeWindowLayer& l, auto&) { l.system_quit(); });
  auto factory = [overlay](std::vector<windows::Display>) {
    std::vector<windows::AnyWindowSpec> out;
    out.push_back(windows::erase(windows::WindowSpec<Notes>::from_app(
        "main", notes_app().overlay(overlay("o1")).overlay(overlay("o2")))));
    return out;
  };
  ASSERT_TRUE(window::event_loop::run_configured(layer, factory, {}, false));
  std::vector<std::string> heard;
  // Deadline queries and waits are logged on each turn, and their number depends on how often the
  // loop turns. They are left out so the rest can be compared exactly.
  for (const std::string& line : log)
    if (line.find("wake_deadline") == std::string::npos &&
        line.find("about_to_wait") == std::string::npos)
      heard.push_back(line);
  // The window has slot 0; the overlays 1 and 2.
  EXPECT_EQ(heard,
            (std::vector<std::string>{"o1.connect", "o1.resumed", "o2.connect", "o2.resumed",
                                      "o2.app 2", "o1.frame 1", "o1.terminate", "o2.terminate",
                                      "o1.cancel_menus", "o2.cancel_menus"}));
  // The unused overlay and the two that ran: the loop has destroyed its overlays by the time it
  // returns.
  EXPECT_EQ(drops, 3);
}

}  // namespace
