// Global shortcuts through X key grabs under an Xvfb of the test's own, with xdotool pressing the
// keys and a second X client of the test grabbing chords first.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "app/shared.h"
#include "el/tx.h"
#include "quarl_test/command.h"
#include "quarl_test/wake_count.h"
#include "quarl_test/xvfb.h"
#include "runtime/state/app_state.h"
#include "shortcuts/service.h"
#include "shortcuts/x11.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace e2e_shortcuts_x11_test {

using namespace quarl;
using shortcuts::ShortcutError;
using shortcuts::service::Guard;

struct Presses {
  int count = 0;
};

// The application's wake-ups come from the backend's reader thread.
class ShortcutsX11 : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    server_.export_display();
    shared_ = std::make_shared<app::Shared>();
    shared_->connect(woken_.wake());
  }

  void declare(const char* text) {
    shared_->shortcuts.declare(
        text, std::make_shared<const std::function<void(runtime::AppState&, el::tx::Tx&)>>(
                  [](runtime::AppState& s, el::tx::Tx&) { ++s.as<Presses>().count; }));
  }

  void xdotool(const std::string& keys) {
    quarl_test::command_output("DISPLAY=" + server_.display() + " xdotool key " + keys);
  }

  // Presses `keys` and runs what the next drain finds; the presses handled.
  int press_and_drain(Guard& guard, const std::string& keys) {
    const int before = woken_.count();
    xdotool(keys);
    if (!woken_.wait_for(before + 1)) return 0;
    guard.drain();
    int before_count = state_.as<Presses>().count;
    for (app::Update& u : shared_->take_updates()) {
      el::tx::Tx tx;
      u(state_, tx);
    }
    return state_.as<Presses>().count - before_count;
  }

  quarl_test::Xvfb server_;
  std::shared_ptr<app::Shared> shared_;
  quarl_test::WakeCount woken_;
  runtime::AppState state_ = runtime::AppState::of(Presses{});
};

// Another X client: grabs a chord on the root window and tells whether the server refused.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  // True when the server granted the grab of `sym` with `mask`.
  bool grab(KeySym sym, unsigned int mask) {
    refused_ = false;
    const XErrorHandler previous = XSetErrorHandler(note_refusal);
    XGrabKey(display_, XKeysymToKeycode(display_, sym), mask, DefaultRootWindow(display_), True,
             GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !refused_;
  }

 private:
  static int note_refusal(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) refused_ = true;
    return 0;
  }
  static inline bool refused_ = false;
  Display* display_;
};

TEST_F(ShortcutsX11, ACommandChordFiresOnCtrlAndReachesTheNextDrain) {
  declare("cmd+alt+k");
  Guard guard = Guard::attach(
      shared_, [] {}, false);
  ASSERT_TRUE(shared_->shortcuts.errors().empty());
  ASSERT_EQ(shortcuts::service::native_registrations().size(), 1u);
  EXPECT_EQ(press_and_drain(guard, "ctrl+alt+k"), 1);
  // With Num Lock on the chord still arrives.
  xdotool("Num_Lock");
  EXPECT_EQ(press_and_drain(guard, "ctrl+alt+k"), 1);
  xdotool("Num_Lock");
  // Another chord on the same key is not this shortcut: a press of the real one after it is
  // the only one counted.
  EXPECT_EQ(press_and_drain(guard, "alt+k ctrl+alt+k"), 1);
}

TEST_F(ShortcutsX11, AChordAnotherClientHoldsIsAlreadyRegistered) {
  OtherClient other(server_.display());
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other.grab(XK_j, ControlMask | Mod1Mask));
  declare("cmd+alt+j");
  declare("ctrl+shift+j");  // Mod4 + Shift: free
  testing::internal::CaptureStderr();
  Guard guard = Guard::attach(
      shared_, [] {}, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarl: shortcut is already registered\n");
  EXPECT_EQ(shared_->shortcuts.errors(),
            (std::vector<ShortcutError>{{ShortcutError::Kind::AlreadyRegistered, {}}}));
  EXPECT_EQ(shortcuts::service::native_registrations().size(), 1u);
}

TEST_F(ShortcutsX11, DroppingTheGuardUngrabs) {
  declare("cmd+alt+k");
  OtherClient other(server_.display());
  ASSERT_TRUE(other.ok());
  {
    Guard guard = Guard::attach(
        shared_, [] {}, false);
    ASSERT_TRUE(shared_->shortcuts.errors().empty());
    EXPECT_FALSE(other.grab(XK_k, ControlMask | Mod1Mask));
    EXPECT_FALSE(other.grab(XK_k, ControlMask | Mod1Mask | Mod2Mask));
  }
  EXPECT_TRUE(shortcuts::service::native_registrations().empty());
  EXPECT_TRUE(other.grab(XK_k, ControlMask | Mod1Mask));
  EXPECT_TRUE(other.grab(XK_k, ControlMask | Mod1Mask | LockMask | Mod2Mask));
}

TEST_F(ShortcutsX11, ChordsOfTwoApplicationsMeetInTheProcess) {
  declare("cmd+alt+k");
  auto other = std::make_shared<app::Shared>();
  other->shortcuts.declare("super+alt+K", nullptr);
  Guard guard = Guard::attach(
      shared_, [] {}, false);
  testing::internal::CaptureStderr();
  Guard second = Guard::attach(
      other, [] {}, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarl: shortcut is already registered\n");
}

TEST(ShortcutsX11Absent, NoDisplayIsUnsupported) {
  ::unsetenv("DISPLAY");
  auto shared = std::make_shared<app::Shared>();
  shared->shortcuts.declare("cmd+k", nullptr);
  testing::internal::CaptureStderr();
  Guard guard = Guard::attach(
      shared, [] {}, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: global shortcuts are unsupported in this desktop session\n");
  EXPECT_EQ(shared->shortcuts.errors(),
            (std::vector<ShortcutError>{{ShortcutError::Kind::Unsupported, {}}}));
  EXPECT_TRUE(shortcuts::service::native_registrations().empty());
}

TEST(ShortcutsX11Keys, ModifiersAndKeysyms) {
  using shortcuts::parse::Shortcut;
  const auto mask = [](const char* text) {
    return shortcuts::x11::modifier_mask(Shortcut::from_str(text)->modifiers);
  };
  EXPECT_EQ(mask("cmd+k"), unsigned{ControlMask});
  EXPECT_EQ(mask("ctrl+k"), unsigned{Mod4Mask});
  EXPECT_EQ(mask("alt+shift+k"), unsigned{Mod1Mask | ShiftMask});
  EXPECT_EQ(shortcuts::x11::keysym("f24"), XK_F24);
  EXPECT_EQ(shortcuts::x11::keysym("pageup"), XK_Prior);
  EXPECT_EQ(shortcuts::x11::keysym("backquote"), XK_grave);
  for (const auto& row : shortcuts::keys::table()) {
    EXPECT_TRUE(shortcuts::x11::keysym(row.name)) << row.name;
  }
}

}  // namespace e2e_shortcuts_x11_test
