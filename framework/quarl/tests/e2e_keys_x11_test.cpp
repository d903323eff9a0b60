// Keys end to end under Xvfb: xdotool types into an SDL window of the window layer, whose key
// events, mapped under the server's layout, edit a text field's model. The layout changes to
// "de" by setxkbmap while the window runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "edit/keys.h"
#include "edit/text_edit.h"
#include "quarl_test/xvfb.h"
#include "shortcuts/physical.h"
#include "window/keys/keys.h"
#include "window/layer/sdl2.h"

// SDL's video start opens D-Bus, whose library keeps its global buffers until it is shut down,
// which SDL leaves to the application: not a leak of ours.
extern "C" const char* __lsan_default_suppressions();

namespace e2e_keys_x11_test {

using namespace quarl;
using window::WakeEvent;
using window::layer::ActiveLoop;
using window::layer::WindowEvent;

struct Typing final : window::layer::Handler {
  std::string display;
  std::shared_ptr<window::layer::Window> window;
  std::thread typist;
  int typist_status = -1;
  std::uint32_t modifiers = 0;
  edit::TextEdit field;
  std::vector<std::string> commands;  // the Command keys seen
  std::vector<std::uint8_t> codes;    // the physical codes of the presses

  void resumed(ActiveLoop& loop) override {
    windows::Attributes a;
    a.size = {200, 100};
    a.title = "keys";
    auto made = loop.create_window(a);
    if (!made) return loop.exit();
    window = *made;
  }
  void user_event(ActiveLoop&, WakeEvent) override {}
  void window_event(ActiveLoop& loop, window::layer::WindowId, const WindowEvent& e) override {
    if (e.kind == WindowEvent::Kind::ModifiersChanged) modifiers = e.modifiers;
    if (e.kind != WindowEvent::Kind::KeyboardInput || !e.key || !e.key->pressed) return;
    if (e.key->physical) codes.push_back(*e.key->physical);
    std::optional<edit::keys::KeyEvent> key = window::keys::map_key_event(*e.key, modifiers);
    if (!key) return;
    if (key->key.name() == edit::keys::Named::Escape) return loop.exit();
    if (key->key.kind == edit::keys::Key::Kind::Command)
      commands.push_back(std::string(key->key.text.view()) + (key->cmd ? " cmd" : ""));
    field.key(*key, nullptr);
  }
  void about_to_wait(ActiveLoop& loop) override {
    loop.set_control_flow(window::layer::ControlFlow::wait());
    if (typist.joinable() || !window) return;
    const std::string id = std::to_string(window->number().value_or(0));
    typist = std::thread([this, id] {
      const std::string d = " -display " + display;
      // Typed under the first layout, then under "de", whose keys the window must learn.
      typist_status = std::system(("xdotool windowfocus --sync " + id + " && xdotool type z && " +
                                   "setxkbmap" + d + " de && xdotool type 'Grüße' && " +
                                   "xdotool key ctrl+a && xdotool key Escape")
                                      .c_str());
    });
  }
  void exiting(ActiveLoop&) override {}
};

void type_into_a_field() {
  quarl_test::Xvfb x("320x240x24");
  ASSERT_TRUE(x.ok());
  x.export_display();
  ASSERT_EQ(std::system("setxkbmap us"), 0);
  auto layer = window::layer::sdl2();
  ASSERT_TRUE(layer->has_session());
  ASSERT_TRUE(layer->create_loop({}));
  Typing typing;
  typing.display = std::getenv("DISPLAY");
  layer->run(typing);
  if (typing.typist.joinable()) typing.typist.join();
  EXPECT_EQ(typing.typist_status, 0);
  EXPECT_EQ(typing.field.text.view(), "zGrüße");
  // Ctrl is Command: Ctrl+A selected the whole text.
  EXPECT_EQ(typing.commands, std::vector<std::string>{"a cmd"});
  EXPECT_EQ(typing.field.anchor, 0u);
  EXPECT_EQ(typing.field.caret, typing.field.text.size());
  // The key positions: Z under "us", then G, U, Y, E... under "de".
  ASSERT_FALSE(typing.codes.empty());
  EXPECT_EQ(typing.codes.front(), shortcuts::physical::code_of("KeyZ"));
  EXPECT_EQ(typing.codes.back(), shortcuts::physical::kEscape);
}

TEST(KeysX11DeathTest, TypedTextFollowsTheServersLayout) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        type_into_a_field();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace e2e_keys_x11_test
