// The tray item on a session bus of the test's own, read and clicked by sni_host.py as a tray
// does; the clicks land in a panel's request queue.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "app/app.h"
#include "bus_support.h"
#include "main_queue/main_queue.h"
#include "menu_icon/menu_icon.h"
#include "status_item/sni/bus.h"
#include "status_item/status_item.h"

namespace {

using gui_test::SessionBus;
using gui_test::TrayHost;
namespace json = oculet::json;
namespace status_item = oculet_mcp_gui::status_item;
namespace sni = oculet_mcp_gui::status_item::sni;
namespace windows = quarl::windows;

struct Panel {};

// The app is made but never run, so requests sent through its handle stay in its shared state
// until asked() takes them.
quarl::app::App<Panel> panel_app() {
  quarl::app::Definition<Panel> definition;
  definition.name = "panel";
  return quarl::app::App<Panel>::make(std::move(definition));
}

// The hex of the pixmaps the tray should read for a state.
json::Value expected_pixmaps(std::uint8_t state) {
  // Built in the shape of the tray's answer, one [width, height, hex] array per pixmap, so a whole
  // IconPixmap value can be checked with a single equality.
  json::Array out;
  for (const status_item::Pixmap& p : status_item::pixmaps(state)) {
    std::string hex;
    for (std::uint8_t b : p.argb) hex += fmt::format("{:02x}", b);
    out.push_back(json::Array{p.width, p.height, hex});
  }
  return json::Value(std::move(out));
}

// The bus, the item on it and the panel it clicks, once per process: the click handler is set
// once, as the app's is.
struct TrayWorld {
  // From here on a click made by the host travels over the bus to the activate handler, through
  // status_item::clicked to the handler made from the panel's handle, and ends as requests in the
  // panel's shared state. A failed open, claim or registration throws, since the tests need all
  // three.
  TrayWorld() {
    auto opened = sni::Bus::open(bus.address());
    if (!opened) throw std::runtime_error(opened.error());
    item_bus = std::move(*opened);
    if (item_bus->claim() != true) throw std::runtime_error("the instance name is taken");
    host.emplace(bus.address());
    std::shared_ptr<status_item::Item> item = item_bus->serve(sni::Handlers{
        .activate = [](std::int32_t x, std::int32_t y) { status_item::clicked(x, y); },
        .reopen = [] {},
        .unregistered = [this](const std::string& why) { unregistered = why; }});
    // No loop in this test: the main queue runs what it is given at once.
    oculet_mcp_gui::main_queue::open();
    windows::Display display;
    display.size = {1440, 900};
    status_item::set_displays({display});
    status_item::install(std::move(item), status_item::click_handler(panel.handle()));
    if (host->wait_for("registered").is_null()) throw std::runtime_error("no registration");
  }

  // Declared first, hence built before the connections that use its address and destroyed after
  // them.
  SessionBus bus;
  quarl::app::App<Panel> panel = panel_app();
  std::unique_ptr<sni::Bus> item_bus;
  std::optional<TrayHost> host;
  std::string unregistered;
};

class TrayItem : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world_ = new TrayWorld; }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  // What the panel was asked since the last look.
  static quarl::app::Requests asked() { return world_->panel.shared()->take(); }

  static inline TrayWorld* world_ = nullptr;
  // Refers to the optional rather than to the host in it, so a test can replace the host.
  std::optional<TrayHost>& host_ = world_->host;
  quarl::app::App<Panel>& panel_ = world_->panel;
  SessionBus& bus_ = world_->bus;
  const std::string& unregistered_ = world_->unregistered;
};

TEST_F(TrayItem, ShowsTheHubsStateInWordsAndPixels) {
  TrayHost& host = *host_;
  EXPECT_EQ(host.get("Category"), json::Value("ApplicationStatus"));
  EXPECT_EQ(host.get("Title"), json::Value("Oculet"));
  EXPECT_EQ(host.get("Status"), json::Value("Active"));
  EXPECT_EQ(host.get("ItemIsMenu"), json::Value(false));
  ASSERT_TRUE(host.tooltip_becomes("Oculet: hub off"));
  EXPECT_EQ(host.get("IconPixmap"), expected_pixmaps(0));

  struct Case {
    std::size_t apps;
    bool running;
    const char* text;
    std::uint8_t icon;
  };
  // A hub that isn't running outranks the count: 3 apps with running false still reads "hub off"
  // with icon 0. One app and three share icon 2, and the text alone tells them apart. The last
  // case also puts back the state that a later test on the same item expects.
  const Case cases[] = {{0, true, "Oculet: no apps connected", 1},
                        {1, true, "Oculet: 1 app connected", 2},
                        {3, true, "Oculet: 3 apps connected", 2},
                        {3, false, "Oculet: hub off", 0}};
  for (const Case& c : cases) {
    status_item::set_state(c.apps, c.running);
    // The change has to reach the tray first, so the tooltip is waited for and the icon read after
    // it.
    EXPECT_TRUE(host.tooltip_becomes(c.text)) << c.text;
    EXPECT_EQ(host.get("IconPixmap"), expected_pixmaps(c.icon)) << c.text;
  }
  const json::Value off = expected_pixmaps(0), some = expected_pixmaps(2);
  EXPECT_NE(off, expected_pixmaps(1));
  EXPECT_NE(off, some);
  ASSERT_EQ(off.size(), 2u);
  EXPECT_EQ(off.at(0).at(0), json::Value(22));
  EXPECT_EQ(off.at(1).at(0), json::Value(44));
  // White, at the icon's coverage.
  const std::vector<std::uint8_t> mask = oculet_mcp_gui::menu_icon::mask(0, 44);
  const std::vector<status_item::Pixmap> pixmaps = status_item::pixmaps(0);
  for (std::size_t i = 0; i < mask.size(); ++i) {
    // ARGB, four bytes to a pixel: the first is the alpha, compared with the mask. The AND of the
    // other three is 0xff just when red, green and blue are each 0xff.
    ASSERT_EQ(pixmaps[1].argb[4 * i], mask[i]);
    ASSERT_EQ(pixmaps[1].argb[4 * i + 1] & pixmaps[1].argb[4 * i + 2] & pixmaps[1].argb[4 * i + 3],
              0xff);
  }
  EXPECT_EQ(unregistered_, "");
}

TEST_F(TrayItem, ClicksPlaceThePanelUnderTheItemOrHideIt) {
  TrayHost& host = *host_;
  (void)asked();
  struct Case {
    std::int64_t x, y;
    float inset;
  };
  // The insets fit a panel 360 wide, centred on the click and kept 8 from the display's sides. At
  // x = 720 its right edge is at 900, so the inset is 1440 - 900 = 540. At 60 the left edge stops
  // at 8, which puts the right one at 368 and the inset at 1072. At 1430 the right edge stops 8
  // short of the side. The origin and points off the display, 1440 among them, get a fixed 10.
  const Case cases[] = {{60, 10, 1072}, {720, 10, 540},         {1430, 10, 8},
                        {0, 0, 10},     {INT_MIN, INT_MAX, 10}, {1440, 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(host.activate(c.x, c.y)["event"], json::Value("reply"));
    quarl::app::Requests r = asked();
    ASSERT_TRUE(r.place);
    EXPECT_EQ(r.place->anchor, windows::Anchor(windows::anchor::Edge{
                                   windows::HAlign::End, windows::VSide::Top, c.inset, 6}));
    EXPECT_EQ(r.place->requested, windows::Screen(windows::screen::Pointer{}));
    EXPECT_EQ(r.window, quarl::app::WindowRequest(quarl::app::window_request::Show{}));
    EXPECT_TRUE(r.focus);
  }
  // With the panel showing, the same click asks for a hide, and neither a place nor the focus goes
  // with it.
  panel_.shared()->window_visible = true;
  EXPECT_EQ(host.activate(720, 10)["event"], json::Value("reply"));
  quarl::app::Requests hidden = asked();
  EXPECT_FALSE(hidden.place);
  EXPECT_FALSE(hidden.focus);
  EXPECT_EQ(hidden.window, quarl::app::WindowRequest(quarl::app::window_request::Hide{}));
}

TEST_F(TrayItem, RefusesWritesAndRegistersWithEveryNewWatcher) {
  json::Value written =
      host_->ask(json::Object{{"do", "set"}, {"property", "Title"}, {"value", "Other"}});
  EXPECT_EQ(written["event"], json::Value("error"));
  EXPECT_EQ(host_->get("Title"), json::Value("Oculet"));
  // The tray restarts: its new watcher hears of the item without asking.
  host_.reset();
  host_.emplace(bus_.address());
  json::Value again = host_->wait_for("registered");
  ASSERT_FALSE(again.is_null());
  EXPECT_TRUE(host_->tooltip_becomes("Oculet: hub off"));
  EXPECT_EQ(unregistered_, "");
}

TEST(TrayBus, OneInstanceAndReopen) {
  SessionBus bus;
  auto first = sni::Bus::open(bus.address());
  auto second = sni::Bus::open(bus.address());
  ASSERT_TRUE(first && second);
  ASSERT_EQ((*first)->claim(), true);
  EXPECT_EQ((*second)->claim(), false);
  std::mutex mutex;
  std::condition_variable reopened;
  int reopens = 0;
  std::string unregistered;
  (void)(*first)->serve(sni::Handlers{.activate = {},
                                      .reopen =
                                          [&] {
                                            // Runs off the test's thread, which is blocked in the
                                            // wait below; hence the lock.
                                            const std::lock_guard lock(mutex);
                                            ++reopens;
                                            reopened.notify_all();
                                          },
                                      .unregistered =
                                          [&](const std::string& why) {
                                            const std::lock_guard lock(mutex);
                                            unregistered = why;
                                            reopened.notify_all();
                                          }});
  EXPECT_TRUE((*second)->ask_reopen());
  // Taken after the request, so it can't hold up the handlers meanwhile. One that ran before the
  // wait isn't missed, as wait_for tests the condition before it sleeps.
  std::unique_lock lock(mutex);
  // No tray on this bus: the one line says why.
  EXPECT_TRUE(reopened.wait_for(lock, std::chrono::seconds(15),
                                [&] { return reopens == 1 && !unregistered.empty(); }));
  // Released before the first instance is destroyed, so a handler still waiting for the mutex can
  // finish.
  lock.unlock();
  // Resets the unique_ptr inside the expected. The instance that held the name is gone, so the
  // second one's request finds nobody and fails.
  first->reset();
  auto asked = (*second)->ask_reopen(std::chrono::milliseconds(2000));
  EXPECT_FALSE(asked);
  EXPECT_EQ(sni::Bus::open("unix:path=/nonexistent/bus").has_value(), false);
}

}  // namespace
