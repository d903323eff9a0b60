// The desktop's windows on desk_demo in virtual time: placement and its printed record, requests,
// hiding with pop-up menus that keep asking, bounded close passes, and how each script event
// reaches the runtime.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "apps/desk_demo/desk_demo.h"
#include "common/json.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "headless/desktop/displays.h"
#include "headless/desktop/input.h"
#include "headless/desktop/window.h"
#include "platform/reopen.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/state/action.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "windows/erased.h"

namespace drive = quarl_test::drive;

namespace desktop_members_test {

namespace json = oculet::json;
namespace dw = quarl::desktop::window;
namespace ev = quarl::desktop::event;
using quarl::desktop::displays::VirtualDesktop;

// The script names no scale, so the 2 passed here matters: with it an 800 by 600 pixel window
// comes out as 400 by 300 points. The 1280 by 800 frame is what the centred positions in these
// tests are worked out from.
VirtualDesktop one_display() {
  const json::Value script =
      *json::parse(R"({"displays": [{"frame": [0, 0, 1280, 800], "id": 1, "primary": true}]})");
  // Both this line and the parse above dereference their results unchecked, so the script text has
  // to stay valid.
  return *VirtualDesktop::from_script_sized(&script, std::nullopt, 2);
}

// desk_demo's windows as desktop members, "main" selected.
std::vector<std::unique_ptr<dw::Member>> members(quarl::tooling::args::Args args = {}) {
  // The specs are flattened before the loop, because the index decides the selection: only element
  // 0 is passed true. Changing the order of desk_demo's windows would therefore select another
  // one.
  std::vector<quarl::windows::AnyWindowSpec> list;
  list.push_back(desk_demo::windows());
  list = quarl::windows::flatten(std::move(list));
  std::vector<std::unique_ptr<dw::Member>> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list[i]->desktop(args, i == 0, 2));
  return out;
}

// The cast is to a reference, so a member that is no Window throws std::bad_cast and fails the
// test at once instead of yielding a null pointer.
dw::Window& as_window(dw::Member& m) { return dynamic_cast<dw::Window&>(m); }

// A lone desk_demo main window with flags and settings of the test's choosing.
std::unique_ptr<dw::Window> lone(quarl::app::WindowFlags flags = {}, dw::Settings settings = {},
                                 quarl::windows::WindowOptions options = {}) {
  // The state factory gives a fresh State per window, so counts such as presses start over in each
  // test. The 300 by 200 size is relied on later, where a release at 290, 190 must land inside the
  // window but off the button.
  auto app = quarl::app::App<desk_demo::State>::make({"lone",
                                                      {300, 200},
                                                      std::nullopt,
                                                      [] { return desk_demo::State{}; },
                                                      desk_demo::main_view})
                 .flags(flags);
  auto member =
      dw::make<desk_demo::State>(std::move(app), "lone", options, true, {}, true, 2, settings);
  // Ownership moves from the Member pointer to the Window pointer: release gives the object up
  // first, so it has one owner throughout. The static_cast is unchecked and holds only as long as
  // dw::make builds a Window.
  return std::unique_ptr<dw::Window>(static_cast<dw::Window*>(member.release()));
}

// Queues an update of the window's state, as another thread would.
template <class F>
void update(dw::Window& w, F f) {
  // Callers drain the window before they look for the effect of f. The handle is a temporary,
  // while f is moved into the call, so f must own what it needs, as the captured rows do in the
  // pop-up test.
  quarl::app::AppHandle<desk_demo::State>(w.shared()).update(std::move(f));
}

// A menu whose cancel asks for the next one: never with no rows, once with "once", else forever.
void ask_menu(quarl::el::tx::Tx& tx) {
  // The chosen row is ignored; what counts is that the callback ran, which presses records. The
  // emptiness check must come before back(), which is undefined on an empty vector. "once" is
  // popped before asking again, so the next cancel finds no rows and stops: two cancels in all,
  // against one for no rows.
  tx.popup_menu<desk_demo::State>(
      quarl::popup_menu::PopupMenu{}, "button",
      [](desk_demo::State& s, std::optional<std::string>, quarl::el::tx::Tx& again) {
        ++s.presses;
        if (s.rows.empty()) return;
        if (s.rows.back() == "once") s.rows.pop_back();
        ask_menu(again);
      });
}

// Both windows start centred on the 1280 by 800 display. For "main" that is (1280 - 480) / 2 = 400
// and (800 - 360) / 2 = 220; for "panel" (1280 - 240) / 2 = 520 and (800 - 120) / 2 = 340.
TEST(DesktopMembers, DeskDemoStartsAsItsSpecsSay) {
  const VirtualDesktop desk = one_display();
  auto list = members();
  ASSERT_EQ(list.size(), 2u);
  for (auto& m : list) m->start(desk);
  EXPECT_EQ(list[0]->key(), "main");
  EXPECT_EQ(list[0]->frame(), (dw::Frame{400, 220, 480, 360}));
  EXPECT_EQ(list[0]->radius(), 10);
  EXPECT_FALSE(list[0]->on_top());
  EXPECT_EQ(list[1]->key(), "panel");
  EXPECT_EQ(list[1]->frame(), (dw::Frame{520, 340, 240, 120}));
  EXPECT_EQ(list[1]->radius(), 0);  // borderless
  EXPECT_TRUE(list[1]->on_top());
  EXPECT_TRUE(list[1]->shadow());
  EXPECT_EQ(list[1]->features(), (std::array<std::uint64_t, 2>{0, 0}));
  EXPECT_FALSE(list[1]->summary());
  quarl::windows::WindowOptions transparent;
  transparent.transparent = true;
  // Transparency alone takes the rounding away: this window is built from the same view as "main",
  // which has a radius of 10, and differs in the option.
  EXPECT_EQ(lone({}, {}, transparent)->radius(), 0);
}

TEST(DesktopMembers, APixelSizeStartsInPointsOfItsDisplay) {
  quarl::windows::WindowOptions options;
  // These are pixels. At 2 pixels a point they make 400 by 300 points, centred at (1280 - 400) / 2
  // = 440 and (800 - 300) / 2 = 250. The runtime's viewport has to agree with the frame, or layout
  // would use another size than the window shows.
  options.size = std::array<std::uint32_t, 2>{800, 600};
  auto w = lone({}, {}, options);
  w->start(one_display());
  EXPECT_EQ(w->frame(), (dw::Frame{440, 250, 400, 300}));
  EXPECT_EQ(drive::viewport(drive::of(w->runtime())), (std::array<float, 2>{400, 300}));
}

TEST(DesktopMembers, APlacementPrintsItsRecordAndJoinsTheTree) {
  const VirtualDesktop desk = one_display();
  auto list = members();
  for (auto& m : list) m->start(desk);
  dw::Window& panel = as_window(*list[1]);
  // The tree has no "placed" entry until a placement happens, even though the window already has a
  // frame from start.
  EXPECT_FALSE(json::parse(panel.tree(0.5, {}))->contains("placed"));
  testing::internal::CaptureStdout();
  // Capturing begins just before this call, so the expected output is the placement's line and
  // nothing else. The rectangle is given in points from the main display's corner, which is 0, 0
  // here, so it comes back unchanged as the frame.
  panel.place(
      desk,
      quarl::windows::PlaceRequest{quarl::windows::screen::Main{}, quarl::windows::screen::Main{},
                                   quarl::windows::anchor::Rect{100, 80, 400, 300}},
      0.5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "quarl-placed "
            "{\"display\":1,\"frame\":[100.0,80.0,400.0,300.0],\"t\":0.5,\"window\":\"panel\"}\n");
  EXPECT_EQ(panel.frame(), (dw::Frame{100, 80, 400, 300}));
  EXPECT_EQ(drive::viewport(drive::of(panel.runtime())), (std::array<float, 2>{400, 300}));
  // The tree carries the same record as the printed line, without the "quarl-placed " prefix and
  // the newline. The two texts have to be changed together.
  EXPECT_EQ(json::dump((*json::parse(panel.tree(0.5, {})))["placed"]),
            R"({"display":1,"frame":[100.0,80.0,400.0,300.0],"t":0.5,"window":"panel"})");
}

TEST(DesktopMembers, RequestsFollowTheWindowsState) {
  // One Answer is reused through the whole test, so a request that writes its answer replaces the
  // one before. The two fields are raise and focus, in that order.
  dw::Answer out;
  auto w = lone();
  ASSERT_TRUE(w->visible());
  // Hiding twice keeps the first stamp.
  w->request(quarl::app::window_request::Hide{}, out);
  const std::optional<std::uint64_t> stamp = w->hidden_at();
  ASSERT_TRUE(stamp);
  // The stamp is compared with the process-wide HIDES counter and not with a fixed number, since
  // windows hidden by other tests in the same process may have raised it already.
  EXPECT_EQ(*stamp, quarl::platform::reopen::HIDES.load());
  w->request(quarl::app::window_request::Hide{}, out);
  EXPECT_EQ(w->hidden_at(), stamp);
  EXPECT_FALSE(w->visible());
  // Open shows a hidden window and asks for raise and focus; Show asks for focus only as set.
  w->request(quarl::app::window_request::Open{}, out);
  EXPECT_TRUE(w->visible());
  EXPECT_EQ(out, (dw::Answer{true, true}));
  // The focus field was true after Open and is false now, so Show sets it rather than leaving the
  // earlier value in place.
  w->request(quarl::app::window_request::Show{}, out);
  EXPECT_EQ(out, (dw::Answer{true, false}));
  auto eager = lone({}, dw::Settings{.focus_on_show = true});
  eager->request(quarl::app::window_request::Show{}, out);
  EXPECT_EQ(out, (dw::Answer{true, true}));
  // Closed is final.
  w->request(quarl::app::window_request::Close{}, out);
  EXPECT_TRUE(w->closed());
  EXPECT_FALSE(w->visible());
  // Without this reset the true, true left by the eager window would still be in out, and the
  // comparison below could not show that a closed window asks for neither raise nor focus.
  out = {};
  w->request(quarl::app::window_request::Open{}, out);
  w->request(quarl::app::window_request::Show{}, out);
  EXPECT_FALSE(w->visible());
  EXPECT_EQ(out, dw::Answer{});
  EXPECT_FALSE(w->reopen_candidate().regular);
  // A window that hides on close only hides.
  auto keeper = lone(quarl::app::WindowFlags{.hide_on_close = true});
  // With hide_on_close the close takes the path of a hide: the window gets a hidden stamp and
  // stays open, which is what lets reopen show it again and ask for raise and focus.
  keeper->close();
  EXPECT_FALSE(keeper->closed());
  EXPECT_FALSE(keeper->visible());
  EXPECT_TRUE(keeper->hidden_at());
  EXPECT_EQ(keeper->reopen(), (dw::Answer{true, true}));
  EXPECT_TRUE(keeper->visible());
  // The start-visible setting is the host's open-at-start flag.
  EXPECT_FALSE(lone(quarl::app::WindowFlags{.open_at_start = false})->visible());
}

TEST(DesktopMembers, HidingSettlesPopupsThatKeepAsking) {
  const VirtualDesktop desk = one_display();
  // Each row gives the state's rows, the number of cancels expected and the text on stderr. In the
  // last row each cancel opens another menu; after 64 cancels the hide gives up, and the menu
  // asked for by the 64th is the 1 that the warning counts as dropped.
  const struct {
    std::vector<std::string> rows;  // empty: the cancel asks for nothing more
    std::uint64_t cancels;
    std::string warning;
  } rows[] = {
      {{}, 1, ""},
      {{"once"}, 2, ""},
      {{"forever"},
       64,
       "quarl: pop-up menu callbacks kept asking for menus while their window went away; "
       "dropping 1\n"},
  };
  for (const auto& row : rows) {
    auto w = lone();
    // The rows are copied into the update, and the state gets them before the first menu is asked
    // for, because the cancel callback reads them to decide whether to go on.
    update(*w, [rows = row.rows](desk_demo::State& s, quarl::el::tx::Tx& tx) {
      s.rows = rows;
      ask_menu(tx);
    });
    // The menu opens in this drain, not when the update is queued. Hiding before it would find no
    // pop-up to cancel.
    w->drain(desk, 0);
    ASSERT_TRUE(w->popup_open());
    testing::internal::CaptureStderr();
    dw::Answer out;
    w->request(quarl::app::window_request::Hide{}, out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.warning);
    EXPECT_EQ(drive::app<desk_demo::State>(drive::of(w->runtime())).presses, row.cancels);
    EXPECT_FALSE(w->popup_open());
    // After the hide no menu is left to answer, so a late answer gets nothing back and cannot run
    // the callback a second time.
    EXPECT_FALSE(w->resolve_popup(std::nullopt).has_value());
  }
}

// The close handler asks for a close again, so it would never settle by itself. A drain stops
// after 8 passes, giving 8 presses, and leaves the last request pending; the second drain runs 8
// more, giving 16, although the window is already closed.
TEST(DesktopMembers, CloseRequestsSettleInEightPassesAndQuitDoesNothing) {
  const VirtualDesktop desk = one_display();
  auto app = quarl::app::App<desk_demo::State>::make({"closing",
                                                      {300, 200},
                                                      std::nullopt,
                                                      [] { return desk_demo::State{}; },
                                                      desk_demo::main_view})
                 .on_close([](desk_demo::State& s, quarl::el::tx::Tx& tx) {
                   ++s.presses;
                   tx.close_window();
                 });
  auto member = dw::make<desk_demo::State>(std::move(app), "closing", {}, true, {}, true, 2);
  dw::Window& w = as_window(*member);
  // This first close comes from an update and does not count as a press itself; presses rises only
  // in the close handler.
  update(w, [](desk_demo::State&, quarl::el::tx::Tx& tx) { tx.close_window(); });
  w.drain(desk, 0);
  EXPECT_TRUE(w.closed());
  EXPECT_EQ(drive::app<desk_demo::State>(drive::of(w.runtime())).presses, 8u);
  EXPECT_TRUE(w.pending());  // the rest waits for the next drain
  w.drain(desk, 0);
  EXPECT_EQ(drive::app<desk_demo::State>(drive::of(w.runtime())).presses, 16u);

  auto quitting = lone();
  update(*quitting, [](desk_demo::State&, quarl::el::tx::Tx& tx) {
    // The request is set on the transaction directly. The drain uses it up, so nothing stays
    // pending, yet the window remains open and visible and the answer is empty.
    tx.window = quarl::el::tx::WindowRequest::Stronger;
  });
  EXPECT_EQ(quitting->drain(desk, 0), dw::Answer{});
  EXPECT_TRUE(quitting->visible());
  EXPECT_FALSE(quitting->closed());
  EXPECT_FALSE(quitting->pending());
}

TEST(DesktopMembers, DrainAnswersFocusAndMovesByPixels) {
  // The displays differ in scale so that a wrong conversion shows. The second one begins at x 1440
  // in points and has one pixel to a point.
  const json::Value script = *json::parse(R"({"displays": [
      {"frame": [0, 0, 1440, 900], "scale": 2, "primary": true},
      {"frame": [1440, 0, 1920, 1080], "scale": 1}]})");
  const VirtualDesktop desk = *VirtualDesktop::from_script_sized(&script, std::nullopt, 2);
  auto w = lone();
  w->start(desk);
  quarl::app::AppHandle<desk_demo::State> handle(w->shared());
  handle.focus();
  EXPECT_EQ(w->drain(desk, 0), (dw::Answer{true, true}));
  handle.request([](quarl::app::Requests& r) {
    // The position is in pixels. The expected frame keeps the numbers, which is the second
    // display's scale of 1; divided by the primary display's scale of 2 they would give 1440, 5
    // instead. The size stays at 300 by 200.
    r.position = std::array<std::int32_t, 2>{2880, 10};
  });
  w->drain(desk, 0);
  EXPECT_EQ(w->frame(), (dw::Frame{2880, 10, 300, 200}));
  handle.hide();
  // The hide has to be drained before the next focus is sent, so that the focus meets a window
  // that is already hidden.
  EXPECT_EQ(w->drain(desk, 0), dw::Answer{});
  handle.focus();  // a hidden window is not focused
  EXPECT_EQ(w->drain(desk, 0), dw::Answer{});
}

// Records each runtime call a delivered event makes.
struct CallRecorder final : quarl::desktop::input::Calls {
  using Point = quarl::desktop::input::Point;
  // Calls are kept in order, and the questions deliver asks are recorded beside the actions, so
  // the table fixes which question comes before which action. The three flags below are the
  // answers given to those questions.
  std::vector<std::string> calls;
  bool dragging = false;
  bool other_capture = false;
  bool container = false;
  std::optional<quarl::clipboard::content::ClipboardContent> pasted;

  // Coordinates are cut to whole numbers, so {3, 4} reads "@3,4" and 3.9 would read the same as 3.
  // Tests should use whole points.
  void add(std::string call, std::optional<Point> at = {}) {
    if (at) call += "@" + std::to_string(int((*at)[0])) + "," + std::to_string(int((*at)[1]));
    calls.push_back(std::move(call));
  }
  static std::string key(const quarl::edit::keys::KeyEvent& e) {
    return std::string(e.key.text.view());
  }
  void window_focus(bool f) override { add(f ? "window_focus(true)" : "window_focus(false)"); }
  // Only shift shows in the text. A change in how cmd or another modifier is passed on would not
  // be noticed here.
  void observe_mods(const quarl::edit::keys::KeyEvent& m) override {
    add(m.shift ? "observe_mods(shift)" : "observe_mods()");
  }
  // The result says whether a drag was under way. True uses the Escape press up: the table then
  // expects no physical key after it.
  bool cancel_drag() override {
    add("cancel_drag");
    return dragging;
  }
  void queue_physical(const ev::Physical& k) override { add("physical(" + k.code + ")"); }
  void move_pointer(Point at) override { add("move_pointer", at); }
  void pointer_down(Point at) override { add("pointer_down", at); }
  void release_capture(Point at) override { add("release_capture", at); }
  bool other_button_captures() override {
    add("other_button_captures");
    return other_capture;
  }
  void set_pointer(Point at) override { add("set_pointer", at); }
  void secondary_down(Point at) override { add("secondary_down", at); }
  void secondary_up(Point at) override { add("secondary_up", at); }
  void queue_key(const quarl::edit::keys::KeyEvent& e) override {
    add("queue_key(" + key(e) + ")");
  }
  void queue_repeated_key(const quarl::edit::keys::KeyEvent& e) override {
    add("repeated_key(" + key(e) + ")");
  }
  void paste(quarl::clipboard::content::ClipboardContent c) override {
    add("paste");
    pasted = std::move(c);
  }
  bool has_scroll_container() override {
    add("has_scroll_container");
    return container;
  }
  void wheel(Point at, float dy) override { add("wheel(" + std::to_string(int(dy)) + ")", at); }
  void wheel_event(Point at, float dx, float dy) override {
    add("wheel_event(" + std::to_string(int(dx)) + "," + std::to_string(int(dy)) + ")", at);
  }
  // The two fling calls leave out their velocities, so the table checks which of them is chosen
  // and where, not how fast.
  void fling_xy(Point at, float, float) override { add("fling_xy", at); }
  void fling(Point at, float) override { add("fling", at); }
  // Only the first path is recorded, and at(0) throws on an empty list. The Leave row can carry no
  // paths because it ends in drag_files_leave.
  void drag_files(const std::vector<std::string>& p, Point at) override {
    add("drag_files(" + p.at(0) + ")", at);
  }
  void drop_files(const std::vector<std::string>& p, Point at) override {
    add("drop_files(" + p.at(0) + ")", at);
  }
  void drag_files_leave() override { add("drag_files_leave"); }
  void canvas_input(const ev::Event&, Point at) override { add("canvas_input", at); }
};

// The less obvious choices: Escape cancels a drag only when pressed, not when let go. A primary
// release moves the pointer instead of ending the capture while another button holds it. A key
// with cmd goes to the canvas. A purely vertical scroll asks for a container first and takes wheel
// or wheel_event by the answer, and with a container a zero step is dropped; a sideways one goes
// straight to wheel_event.
TEST(DesktopMembers, EachEventReachesTheRuntimeAsTheTableSays) {
  using quarl::edit::keys::Key;
  using quarl::edit::keys::KeyEvent;
  const KeyEvent a{Key::typed("a")};
  KeyEvent shift;
  shift.shift = true;
  KeyEvent cmd_a{Key::typed("a")};
  cmd_a.cmd = true;
  const struct {
    ev::Event event;
    // These are the answers preset in the recorder. They matter only to events that ask: dragging
    // for an Escape press, other_capture for a primary release, container for a vertical scroll.
    bool dragging, other_capture, container;
    std::vector<std::string> calls;
  } rows[] = {
      {ev::AppFocus{true}, false, false, false, {"window_focus(true)"}},
      {ev::Physical{"Escape", true, shift},
       true,
       false,
       false,
       {"observe_mods(shift)", "cancel_drag"}},
      {ev::Physical{"Escape", true, {}},
       false,
       false,
       false,
       {"observe_mods()", "cancel_drag", "physical(Escape)"}},
      {ev::Physical{"Escape", false, {}},
       true,
       false,
       false,
       {"observe_mods()", "physical(Escape)"}},
      {ev::Physical{"KeyA", true, shift},
       true,
       false,
       false,
       {"observe_mods(shift)", "physical(KeyA)"}},
      {ev::Move{}, false, false, false, {"move_pointer@3,4"}},
      {ev::Press{ev::Button::Primary}, false, false, false, {"pointer_down@3,4"}},
      {ev::Release{ev::Button::Primary},
       false,
       false,
       false,
       {"other_button_captures", "release_capture@3,4"}},
      {ev::Release{ev::Button::Primary},
       false,
       true,
       false,
       {"other_button_captures", "set_pointer@3,4"}},
      {ev::Press{ev::Button::Secondary}, false, false, false, {"secondary_down@3,4"}},
      {ev::Release{ev::Button::Secondary}, false, false, false, {"secondary_up@3,4"}},
      {ev::Press{ev::Button::Other}, false, false, false, {"canvas_input@3,4"}},
      {ev::Key{a, false}, false, false, false, {"queue_key(a)"}},
      {ev::Key{a, true}, false, false, false, {"repeated_key(a)"}},
      {ev::Key{cmd_a, false}, false, false, false, {"canvas_input@3,4"}},
      {ev::KeyUp{a}, false, false, false, {"canvas_input@3,4"}},
      {ev::Scroll{0, 5}, false, false, false, {"has_scroll_container", "wheel(5)@3,4"}},
      {ev::Scroll{0, 0}, false, false, true, {"has_scroll_container"}},
      {ev::Scroll{0, 5}, false, false, true, {"has_scroll_container", "wheel_event(0,5)@3,4"}},
      {ev::Scroll{2, 0}, false, false, false, {"wheel_event(2,0)@3,4"}},
      {ev::Fling{1, 0}, false, false, false, {"fling_xy@3,4"}},
      {ev::Fling{0, 7}, false, false, false, {"fling@3,4"}},
      {ev::FileDrag{ev::DragPhase::Over, {"/a"}}, false, false, false, {"drag_files(/a)@3,4"}},
      {ev::FileDrag{ev::DragPhase::Drop, {"/a"}}, false, false, false, {"drop_files(/a)@3,4"}},
      {ev::FileDrag{ev::DragPhase::Leave, {}}, false, false, false, {"drag_files_leave"}},
      {ev::Mark{}, false, false, false, {}},
      {ev::Reopen{}, false, false, false, {}},
      {ev::Menu{"Open"}, false, false, false, {}},
      {ev::PopupAnswer{"a"}, false, false, false, {}},
      {ev::FileAnswer{}, false, false, false, {}},
      {ev::Shortcut{"cmd+k"}, false, false, false, {}},
      {ev::Canvas{
           std::make_shared<const quarl::tooling::Kind>(quarl::tooling::kind::SmartMagnify{})},
       false,
       false,
       false,
       {"canvas_input@3,4"}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    CallRecorder r;
    r.dragging = rows[i].dragging;
    r.other_capture = rows[i].other_capture;
    r.container = rows[i].container;
    // The recorder is new for each row and its answers are set before this call, so no row sees
    // calls or flags of another.
    quarl::desktop::input::deliver(r, {3, 4}, rows[i].event);
    EXPECT_EQ(r.calls, rows[i].calls) << "row " << i;
  }
}

TEST(DesktopMembers, APasteIsAnUntrustedCopy) {
  const quarl::clipboard::content::ClipboardContent content(
      "x", "<b>x</b><img src=x onerror=alert(1)><script>y</script>");
  const ev::Event paste = ev::Paste{content};
  CallRecorder r;
  quarl::desktop::input::deliver(r, {0, 0}, paste);
  ASSERT_TRUE(r.pasted);
  // untrusted() is applied to a copy, so content keeps its raw HTML for the comparisons. The check
  // that the two differ comes first in meaning: if the cleaning changed nothing, the equality
  // after it would also pass for a paste delivered raw.
  const auto sanitized = quarl::clipboard::content::ClipboardContent(content).untrusted().html;
  EXPECT_NE(sanitized, content.html);
  EXPECT_EQ(r.pasted->html, sanitized);
  // The script's event keeps its content.
  EXPECT_EQ(std::get<ev::Paste>(paste).content.html, content.html);
}

TEST(DesktopMembers, ARepeatedKeyIsQueuedAsRepeated) {
  auto w = lone();
  // Both keys go in before the queue is read and no frame is run between, so they are still
  // waiting in order. The flag beside the key event is the repeat flag, which must survive into
  // the queued action.
  w->input({1, 1}, ev::Key{{quarl::edit::keys::Key::typed("q")}, true});
  w->input({1, 1}, ev::Key{{quarl::edit::keys::Key::typed("r")}, false});
  const auto& queued = drive::queued_actions(drive::of(w->runtime()));
  ASSERT_EQ(queued.size(), 2u);
  const auto* first = std::get_if<quarl::runtime::action::kind::Key>(&queued[0].action);
  const auto* second = std::get_if<quarl::runtime::action::kind::Key>(&queued[1].action);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->repeat);
  EXPECT_EQ(first->event.key.text.view(), "q");
  EXPECT_FALSE(second->repeat);
}

// Lays the window out: frames until nothing is left to do.
void settle(dw::Window& w) {
  // The first step advances by 0 seconds, laying out without moving time, and later ones by a
  // sixtieth. stale is asked only when advance reports nothing more to do. The limit of 240 steps,
  // about 4 seconds, ends the loop for a view that never comes to rest, without failing the test.
  for (int i = 0; i < 240 && (w.advance(i == 0 ? 0 : 1.0 / 60) || w.stale()); ++i) {
  }
}

TEST(DesktopMembers, PointerEventsPressTheElementUnderThem) {
  auto w = lone();
  w->start(one_display());
  settle(*w);
  // The point can be looked up only after settle, since an element has a position once it is laid
  // out.
  const auto button = w->find("button");
  ASSERT_TRUE(button);
  // This is a reference into the runtime's own state, so the later checks read the current count,
  // not a copy from before the press.
  auto& state = drive::app<desk_demo::State>(drive::of(w->runtime()));
  w->input(*button, ev::Move{});
  w->input(*button, ev::Press{});
  EXPECT_TRUE(drive::pressing(drive::of(w->runtime())));
  // Leaving while pressed keeps the capture; the release ends it over the button.
  w->leave();
  EXPECT_TRUE(drive::pressing(drive::of(w->runtime())));
  w->input(*button, ev::Release{});
  settle(*w);
  EXPECT_FALSE(drive::pressing(drive::of(w->runtime())));
  EXPECT_EQ(state.presses, 1u);
  // A release away from the button presses nothing.
  w->input(*button, ev::Press{});
  // The point lies inside the 300 by 200 window but away from the button, so the press is released
  // without counting.
  w->input({290, 190}, ev::Release{});
  settle(*w);
  EXPECT_EQ(state.presses, 1u);
  // Leaving with nothing pressed forgets the pointer.
  w->input(*button, ev::Move{});
  w->leave();
  EXPECT_FALSE(w->pointer());
}

// A window whose root scrolls 30 rows of 20 points; the first row takes wheel events itself.
struct WheelPane {
  std::uint64_t wheels = 0;
};

quarl::el::El wheel_pane_view(WheelPane&, const quarl::runtime::ViewContext&) {
  using quarl::el::El;
  El pane;
  pane.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  pane = std::move(pane).key("pane");
  pane.extras_mut().scroll = 0;
  // The handler raises the count before comparing it, so it returns true from the first call on.
  pane = std::move(pane).child(
      El().key("takes").h(20).on_wheel([](WheelPane& s, const quarl::el::handler_set::WheelEvent&,
                                          quarl::el::tx::Tx&) { return ++s.wheels > 0; }));
  // Together with "takes" these make 30 rows, 600 points in a window 200 high, which leaves room
  // for the 30 point scroll below.
  for (int i = 1; i < 30; ++i)
    pane = std::move(pane).child(El().key("r" + std::to_string(i)).h(20));
  return pane;
}

TEST(DesktopMembers, WheelStepsAndFlingsReachTheRuntime) {
  auto app = quarl::app::App<WheelPane>::make(
      {"wheel", {300, 200}, std::nullopt, [] { return WheelPane{}; }, wheel_pane_view});
  auto member = dw::make<WheelPane>(std::move(app), "wheel", {}, true, {}, true, 2, {});
  auto w = std::unique_ptr<dw::Window>(static_cast<dw::Window*>(member.release()));
  w->start(one_display());
  settle(*w);
  quarl::runtime::WindowState& rt = drive::of(w->runtime());
  // The scroll state is found through the node's id and held by reference, so offset_y and
  // velocity_y below show what each input did.
  const auto& pane =
      drive::scrolling(rt).scrolls.at(drive::nodes(rt)[*drive::node(rt, "pane")].id.value);
  const auto row = w->find("r5");
  const auto takes = w->find("takes");
  ASSERT_TRUE(row && takes);
  // Nothing under the point takes wheels: the pane scrolls at once.
  w->input(*row, ev::Scroll{0, -30});
  EXPECT_TRUE(drive::queued_actions(rt).empty());
  EXPECT_DOUBLE_EQ(pane.offset_y, 30);
  // Half a second later, a new gesture over a wheel handler waits for it.
  drive::advance_clock(rt, 0.5);
  w->input(*takes, ev::Scroll{0, -12});
  const auto& queued = drive::queued_actions(rt);
  ASSERT_EQ(queued.size(), 1u);
  const auto* first = std::get_if<quarl::runtime::action::kind::Wheel>(&queued[0].action);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->chain,
            (std::vector<std::string>{drive::nodes(rt)[*drive::node(rt, "takes")].path}));
  EXPECT_EQ(first->event.delta, (std::array<float, 2>{0, -12}));
  EXPECT_EQ(first->event.point, *takes);
  // The waiting wheel action is dropped here, so that it plays no part in the fling that follows.
  drive::drop_actions(rt);
  // A fling starts momentum; leaving ends the gesture.
  w->input(*row, ev::Fling{0, -500});
  EXPECT_FLOAT_EQ(pane.velocity_y, 500);
  const std::uint64_t gesture = drive::wheel_lock(rt).gesture;
  w->leave();
  // Only the difference is checked, since the number itself depends on the gestures made earlier
  // in this test.
  EXPECT_EQ(drive::wheel_lock(rt).gesture, gesture + 1);
}

TEST(DesktopMembers, MenuItemsAreFoundByTitle) {
  auto w = lone();
  EXPECT_EQ(w->menu("Open").error(), "unknown menu item: Open");
  const auto item = [](std::string id, std::string title, std::string menu) {
    quarl::native_menu::MenuItem out;
    out.description.id = std::move(id);
    out.description.title = std::move(title);
    out.description.location = quarl::native_menu::Location::menu(std::move(menu));
    return out;
  };
  // "Close" stands in two menus under different ids, so the title alone cannot choose and the
  // error points to the id. "Open" is found now, though the same lookup failed while the menu was
  // empty.
  w->shared()->menu.set_items({item("open", "Open", "File"), item("close", "Close", "File"),
                               item("hide", "Close", "Window")});
  EXPECT_TRUE(w->menu("Open"));
  EXPECT_EQ(w->menu("Close").error(), "ambiguous menu title: Close; use its id");
  EXPECT_EQ(w->menu("Save").error(), "unknown menu item: Save");
}

}  // namespace desktop_members_test
