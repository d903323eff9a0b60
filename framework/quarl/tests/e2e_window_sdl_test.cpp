/*
 * Checks the SDL window layer from outside: what it does is read back through other X clients such
 * as xwininfo, xprop and xdotool, or through the process's own thread list. Apart from the first
 * test, which removes the display variables, the tests start a virtual X server, export its
 * display and only then create the layer, so SDL connects to that server. The window tests reach
 * the layer's loop interface by a cast and create windows without running a loop. The wake test
 * does run one, with four threads posting into it, and therefore runs in a child process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/dock.h"
#include "quarl_test/command.h"
#include "quarl_test/red_png.h"
#include "quarl_test/xvfb.h"
#include "render/prewarm.h"
#include "window/event_loop.h"
#include "window/layer/sdl2.h"

// SDL's video start opens D-Bus, whose library keeps its global buffers until it is shut down,
// which SDL leaves to the application: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace quarl;
using window::WakeEvent;
using window::layer::ActiveLoop;

// Threads of this process with the given name.
int threads_named(const std::string& name) {
  int n = 0;
  // Linux lists one directory per live thread here, and its comm file holds the thread's name.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    n += line == name;
  }
  return n;
}

// The window the X server delivers the pointer to at a point of the screen, as xdotool reads it.
std::string window_under(int x, int y) {
  const std::string out =
      quarl_test::command_output("xdotool mousemove " + std::to_string(x) + " " +
                                 std::to_string(y) + " getmouselocation --shell");
  // The shell form prints one KEY=value per line. The id starts 7 characters past the match, the
  // length of "WINDOW=", and ends before the newline. Output without the key gives an empty
  // string, which equals no window id.
  const auto at = out.find("WINDOW=");
  if (at == std::string::npos) return {};
  return out.substr(at + 7, out.find('\n', at) - at - 7);
}

TEST(SdlLayer, WithoutADisplayThereIsNoSession) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("SDL_VIDEODRIVER");
  // The variables are cleared first, so SDL finds neither an X nor a Wayland server when the layer
  // looks for a session.
  auto layer = window::layer::sdl2();
  bool asked = false;
  const auto result = window::event_loop::run_configured(
      *layer,
      [&](std::vector<windows::Display>) {
        asked = true;
        return std::vector<windows::AnyWindowSpec>{};
      },
      {}, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "event loop: no window server session (no one is logged in to this Mac)");
  // The failure comes before the callback that would choose the windows, and no GPU prewarm is
  // held or running by then.
  EXPECT_FALSE(asked);
  EXPECT_FALSE(render::prewarm::held());
  // The kernel keeps 15 characters of a thread's name, so a longer one has to be looked up in its
  // cut form.
  EXPECT_EQ(threads_named("quarl-gpu-prewa"), 0);
}

TEST(SdlLayer, OneScreenAndThePointerAgree) {
  quarl_test::Xvfb x("1280x800x24");
  ASSERT_TRUE(x.ok());
  x.export_display();
  auto layer = window::layer::sdl2();
  ASSERT_TRUE(layer->has_session());
  // The cast is to a reference: a layer that is not an ActiveLoop throws here and fails the test.
  auto& loop = dynamic_cast<ActiveLoop&>(*layer);
  const auto monitors = loop.monitors();
  ASSERT_EQ(monitors.size(), 1u);
  const auto displays = windows::displays(monitors, loop.primary_monitor());
  EXPECT_EQ(displays[0].size, (std::array<std::uint32_t, 2>{1280, 800}));
  EXPECT_EQ(displays[0].position, (std::array<std::int32_t, 2>{0, 0}));
  EXPECT_EQ(displays[0].scale, 1);
  EXPECT_TRUE(displays[0].primary);

  // Another client moves the pointer, so the layer has to ask the server for the position rather
  // than rely on events it has handled.
  ASSERT_EQ(std::system("xdotool mousemove 300 200"), 0);
  const auto at = layer->mouse_location();
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, (std::array<double, 2>{300, 200}));
  const auto display = layer->display_at(*at);
  ASSERT_TRUE(display);
  EXPECT_EQ(windows::MonitorHandle(*display), monitors[0].handle);
  // A placement on the pointer's screen names that display at once.
  const auto place =
      windows::PlaceRequest::make(windows::screen::Pointer{}, windows::anchor::TopCentre{});
  EXPECT_EQ(place.screen, windows::Screen(windows::screen::Id{*display}));
}

TEST(SdlLayer, CreatesAWindowFromItsAttributes) {
  quarl_test::Xvfb x("640x480x24");
  ASSERT_TRUE(x.ok());
  x.export_display();
  auto layer = window::layer::sdl2();
  ASSERT_TRUE(layer->has_session());
  auto& loop = dynamic_cast<ActiveLoop&>(*layer);
  windows::WindowOptions options;
  // With no window manager running, nothing adds a frame or moves the window, so the server should
  // report exactly this position. The requested 320 x 140 lies within both limits, so neither
  // clamps it.
  options.position = {{40, 30}};
  options.min_size = {{200, 100}};
  options.max_size = {{500, 150}};
  auto created = loop.create_window(
      windows::attributes(options, "Quarl test window", std::nullopt, true, 320, 140));
  ASSERT_TRUE(created) << created.error();
  window::layer::Window& w = **created;
  const auto number = w.number();
  ASSERT_TRUE(number);
  const std::string id = std::to_string(*number);

  // The server's view of it, read by other clients.
  const std::string info = quarl_test::command_output("xwininfo -id " + id);
  EXPECT_NE(info.find("\"Quarl test window\""), std::string::npos) << info;
  EXPECT_NE(info.find("Width: 320\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 140\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
  EXPECT_NE(info.find("Absolute upper-left X:  40\n"), std::string::npos) << info;
  const std::string hints = quarl_test::command_output("xprop -id " + id + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 200 by 100"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 500 by 150"), std::string::npos) << hints;
  EXPECT_EQ(w.inner_size(), (std::array<std::uint32_t, 2>{320, 140}));
  EXPECT_EQ(w.title(), "Quarl test window");

  // Pointer pass-through: the server gives the pointer to what lies below, then to it again.
  EXPECT_EQ(window_under(100, 100), id);
  ASSERT_TRUE(w.set_cursor_hittest(false));
  EXPECT_NE(window_under(101, 101), id);
  // The window spans x 40 to 359 and y 30 to 169. (10, 10) is outside it and (102, 102) inside, so
  // equal answers mean the pointer falls through to what lies behind.
  EXPECT_EQ(window_under(10, 10), window_under(102, 102));
  ASSERT_TRUE(w.set_cursor_hittest(true));
  EXPECT_EQ(window_under(100, 100), id);

  // Without a window manager nobody can move it.
  const auto drag = w.drag_window();
  ASSERT_FALSE(drag);
  EXPECT_EQ(drag.error(), "the window manager cannot move windows for the application");
}

TEST(SdlLayer, TheApplicationIconReachesEveryWindow) {
  quarl_test::Xvfb x("320x240x24");
  ASSERT_TRUE(x.ok());
  x.export_display();
  auto layer = window::layer::sdl2();
  ASSERT_TRUE(layer->has_session());
  ASSERT_TRUE(layer->create_loop({}));
  auto& loop = dynamic_cast<ActiveLoop&>(*layer);
  windows::Attributes a;
  a.size = {120, 80};
  auto before = loop.create_window(a);
  ASSERT_TRUE(before);
  const auto icon_of = [](const window::layer::Window& w) {
    return quarl_test::command_output("xprop -id " + std::to_string(w.number().value_or(0)) +
                                      " _NET_WM_ICON");
  };
  EXPECT_EQ(icon_of(**before).find("Icon (3 x 2)"), std::string::npos);

  // One window exists before the icon is applied and one is created after, which covers both
  // updating open windows and giving the icon to new ones.
  platform::app_icon::PENDING.bytes = quarl_test::RED_PNG;
  platform::app_icon::apply();
  auto after = loop.create_window(a);
  ASSERT_TRUE(after);
  // xprop reads the property the window manager would show.
  for (const auto* w : {before->get(), after->get()})
    EXPECT_NE(icon_of(*w).find("Icon (3 x 2)"), std::string::npos) << icon_of(*w);
}

// A process runs one event loop: the loop of this test runs in a process of its own, whatever ran
// before it in this one.
void four_thread_wakes() {
  quarl_test::Xvfb x("320x240x24");
  ASSERT_TRUE(x.ok());
  x.export_display();
  auto layer = window::layer::sdl2();
  ASSERT_TRUE(layer->has_session());
  ASSERT_TRUE(layer->create_loop({}));
  // A wake's index carries its sender and its place: t * 10000 + i. Index 25003 is thread 2's wake
  // 5003.
  constexpr std::size_t kThreads = 4, kWakes = 10000;

  struct Handler final : window::layer::Handler {
    window::layer::LoopProxy proxy;
    std::vector<std::thread> threads;
    std::vector<std::size_t> next = std::vector<std::size_t>(kThreads, 0);
    std::size_t received = 0, out_of_order = 0;
    void resumed(ActiveLoop&) override {}
    void user_event(ActiveLoop& loop, WakeEvent e) override {
      const std::size_t t = e.index / kWakes, seq = e.index % kWakes;
      // A wake that comes early does not advance the count, so the later ones of that thread are
      // counted as out of order too. Zero at the end therefore means every thread's sequence
      // arrived unbroken.
      if (t >= kThreads || seq != next[t])
        ++out_of_order;
      else
        ++next[t];
      // Misordered wakes count here as well, so the loop still ends and the test can report them.
      // A lost wake would keep it waiting.
      if (++received == kThreads * kWakes) loop.exit();
    }
    void window_event(ActiveLoop&, window::layer::WindowId,
                      const window::layer::WindowEvent&) override {}
    void about_to_wait(ActiveLoop& loop) override {
      loop.set_control_flow(window::layer::ControlFlow::wait());
      // This runs again each time the loop is about to wait, but the threads must start only once.
      if (!threads.empty()) return;
      // The loop waits next: the posts reach it blocked.
      for (std::size_t t = 0; t < kThreads; ++t) {
        // Each thread gets its own copy of the proxy and its number, so the handler's counters are
        // touched by the loop's callbacks alone.
        threads.emplace_back([p = proxy, t] {
          for (std::size_t i = 0; i < kWakes; ++i)
            if (!p->send(WakeEvent::app(t * kWakes + i))) std::abort();
        });
      }
    }
    void exiting(ActiveLoop&) override {}
  } handler;
  // The proxy must be set before the run, since the threads copy it during the first
  // about_to_wait.
  handler.proxy = layer->proxy();
  layer->run(handler);
  // Destroying a joinable thread ends the process, so all are joined before the handler goes away.
  for (auto& t : handler.threads) t.join();
  EXPECT_EQ(handler.received, kThreads * kWakes);
  EXPECT_EQ(handler.out_of_order, 0u);
  // Once the loop has ended, a send reports failure instead of queuing a wake.
  EXPECT_FALSE(handler.proxy->send(WakeEvent::app(0)));

  const auto again = layer->create_loop({});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "an event loop already ran in this process");
}

TEST(SdlLayerDeathTest, WakesFromFourThreadsArriveInPerThreadOrder) {
  // This style starts the test binary afresh for the child, instead of only forking, so the child
  // has no event loop behind it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A failed assertion in the child only returns from the function and is not seen by the parent,
  // so it is passed on as exit code 1.
  EXPECT_EXIT(
      {
        four_thread_wakes();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
