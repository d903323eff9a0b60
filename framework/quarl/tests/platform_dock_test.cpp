#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dock.h"
#include "platform/reopen.h"
#include "quarl_test/native.h"
#include "quarl_test/red_png.h"

namespace {

using namespace quarl::platform;
using Log = std::vector<std::string>;

// The tail is the Objective-C type encoding: a char result, then self, the selector, an object and
// a char.
const std::string ADD = "add applicationShouldHandleReopen:hasVisibleWindows: c@:@c";

// The reset runs on both sides because the handler outlives a test. native is a member, so it
// exists during both resets.
struct Dock : ::testing::Test {
  quarl_test::NativeScope native;
  Dock() { reopen::mac::reset(); }
  ~Dock() override { reopen::mac::reset(); }
};

TEST_F(Dock, TheReopenMethodIsAddedOnceToADelegateWithoutItsOwn) {
  // No delegate: nothing is added and nothing stored.
  reopen::mac::install([] { return true; });
  EXPECT_TRUE(native->log.empty());
  EXPECT_FALSE(reopen::mac::reopen());

  native->delegate = "AppDelegate";
  int calls = 0;
  // Always true, and it counts its calls, so the last check can show that a replaced handler is
  // not run again.
  reopen::mac::install([&] { return ++calls > 0; });
  EXPECT_EQ(native->log, (Log{ADD, "set delegate"}));
  ASSERT_TRUE(native->method);
  EXPECT_TRUE(reopen::mac::reopen());
  // The same class again: the handler is replaced, the method not added twice.
  reopen::mac::install([] { return false; });
  EXPECT_EQ(native->log.size(), 2u);
  EXPECT_FALSE(reopen::mac::reopen());
  EXPECT_EQ(calls, 1);
}

TEST_F(Dock, ADelegateThatAnswersTheReopenItselfKeepsIt) {
  native->delegate = "OwnDelegate";
  native->responds = true;
  reopen::mac::install([] { return true; });
  EXPECT_TRUE(native->log.empty());
  EXPECT_FALSE(reopen::mac::reopen());
  // With no handler stored the kit is told to go on with its own reopening.
  EXPECT_TRUE(reopen::mac::should_handle_reopen(false));
}

TEST_F(Dock, ARefusedMethodIsReportedAndTheHandlerDropped) {
  native->delegate = "Sealed";
  native->refuse_method = true;
  testing::internal::CaptureStderr();
  reopen::mac::install([] { return true; });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: could not add the reopen method to the app delegate\n");
  EXPECT_EQ(native->log, (Log{ADD}));
  EXPECT_FALSE(reopen::mac::reopen());
}

TEST_F(Dock, TheKitsAnswerToADockClick) {
  native->delegate = "AppDelegate";
  // The answer is false in one case: the handler dealt with the click and no window is visible.
  const struct {
    std::optional<bool> handler;  // none: no handler installed
    bool has_visible;
    bool answer;
  } cases[] = {
      {true, true, true},   {true, false, false},        {false, true, true},
      {false, false, true}, {std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    reopen::mac::reset();
    // Forgetting the method as well lets each round install from scratch.
    native->method = nullptr;
    if (c.handler) reopen::mac::install([r = *c.handler] { return r; });
    EXPECT_EQ(reopen::mac::should_handle_reopen(c.has_visible), c.answer)
        << c.handler.has_value() << " " << c.has_visible;
  }
}

TEST_F(Dock, UnhideAndTheDockIconActOnlyOnTheMainThread) {
  reopen::mac::unhide();
  native->hidden = true;
  native->main = false;
  reopen::mac::unhide();
  macos::set_dock_icon(true);
  EXPECT_TRUE(native->log.empty());
  native->main = true;
  reopen::mac::unhide();
  macos::set_dock_icon(true);
  macos::set_dock_icon(false);
  // Policy 0 is the regular activation policy, with a Dock icon, and 1 the accessory one, without.
  EXPECT_EQ(native->log, (Log{"unhide", "policy 0", "policy 1"}));
  EXPECT_FALSE(native->hidden);
}

TEST_F(Dock, ThePendingIconIsDecodedAndAppliedOnce) {
  const auto decoded = app_icon::decode(quarl_test::RED_PNG);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->height, 2u);
  const auto& pixels = *std::static_pointer_cast<const std::vector<std::uint8_t>>(decoded->pixels);
  EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));

  std::vector<std::uint8_t> broken = quarl_test::RED_PNG;
  // Thirty bytes end inside the checksum of the PNG header chunk: 8 of signature, 8 of length and
  // type, 13 of header data, then one of four.
  broken.resize(30);
  const std::vector<std::vector<std::uint8_t>> unreadable{{}, {1, 2, 3}, broken};
  for (const auto& bytes : unreadable) {
    EXPECT_FALSE(app_icon::decode(bytes)) << bytes.size();
    app_icon::PENDING.bytes = bytes;
    app_icon::apply();
    // Bytes that cannot be decoded are used up too, so they are not tried again.
    EXPECT_FALSE(app_icon::PENDING.bytes);
  }
  EXPECT_TRUE(native->log.empty());

  app_icon::PENDING.bytes = quarl_test::RED_PNG;
  native->main = false;
  app_icon::apply();
  // Off the main thread the icon stays pending for a later call.
  EXPECT_TRUE(app_icon::PENDING.bytes);
  native->main = true;
  app_icon::apply();
  app_icon::apply();
  EXPECT_EQ(native->log, (Log{"icon 3x2"}));
}

TEST_F(Dock, WorkForTheMainThreadGoesThroughTheLoopWhileOneRuns) {
  Log ran;
  main_queue::on_main([&] { ran.push_back("kit"); });
  std::vector<main_queue::Work> posted;
  main_queue::set_poster([&](main_queue::Work w) { posted.push_back(std::move(w)); });
  main_queue::on_main([&] { ran.push_back("loop"); });
  // The poster refers to a local vector, so it must be gone before the test returns.
  main_queue::set_poster({});
  EXPECT_EQ(ran, (Log{"kit"}));
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_EQ(ran, (Log{"kit", "loop"}));
  // The single entry belongs to the first call, made before a poster was set.
  EXPECT_EQ(native->log, (Log{"post"}));
}

}  // namespace
