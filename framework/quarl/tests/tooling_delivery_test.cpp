// Script events delivered to quarl-testapp's window in virtual time, end to end from the script's
// text to the runtime's state, as the headless runner steps them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "apps/quarl_testapp_view.h"
#include "common/json.h"
#include "headless/input.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/focus/elements.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/requests/popup_dispatch.h"
#include "runtime/runtime_for.h"
#include "runtime/state/action.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "script/script.h"
#include "shortcuts/physical.h"
#include "tooling/timeline.h"

namespace tooling_delivery_test {

using quarl_testapp::TestApp;
namespace tooling = quarl::tooling;

// quarl-testapp's "full" scene in a 320 x 400 window at scale 2, stepped at 60 frames a second.
struct Scripted {
  // Owns the runtime that rt points into, so it has to be declared, and thereby built, before rt.
  std::unique_ptr<quarl::runtime::Runtime> made = quarl::runtime::runtime_for(
      TestApp{"full"}, quarl_testapp::view,
      quarl::runtime::WindowFor{std::nullopt, "main", 320, 400, 2, {}}, [] {});
  quarl::runtime::WindowState* rt = &quarl_test::drive::of(*made);
  // Carried from event to event: it holds the press anchor that a release without a position uses,
  // and the size that resizes add to.
  tooling::Delivery delivery;
  std::vector<tooling::Ev> events;
  // Index of the first event not yet delivered. It only grows, so an event goes out once however
  // often until is called.
  std::size_t next = 0;
  // The next frame to run, not the last one run.
  std::uint64_t frame = 0;

  // A script that does not parse fails the test through EXPECT and leaves the event list empty,
  // since the ASSERT macros return and cannot be used in a constructor.
  explicit Scripted(std::string_view script) {
    auto value = oculet::json::parse(script);
    EXPECT_TRUE(value) << script;
    if (value) events = tooling::load_script(*value);
    std::vector<tooling::headless::ScriptTime> times;
    for (const tooling::Ev& e : events) {
      const auto* mark = std::get_if<tooling::kind::Mark>(&e.kind);
      times.push_back({e.t, mark ? std::optional(mark->name) : std::nullopt});
    }
    // The warm-up frame takes no time and leaves frame at 0, so the script's clock still starts
    // with the first frame that until runs.
    if (tooling::headless::warms_up(times)) {
      quarl::runtime::frame_split(*rt, 0, 0);
      quarl::runtime::open_popup_headless(*rt);
    }
    // Taken after any warm-up frame, so the first resize adds to the size the window has when the
    // script starts.
    delivery.resize_base = quarl_test::drive::viewport(*rt);
  }
  TestApp& app() { return quarl_test::drive::app<TestApp>(*rt); }
  // Frames up to and including the one at `seconds`.
  void until(double seconds) {
    // The 1e-9 keeps a rounding error from dropping a frame that falls on the limit: until(0.05)
    // runs frames 0 to 3, since 3 / 60 is 0.05, and a later call goes on from frame 4.
    for (; static_cast<double>(frame) / 60 <= seconds + 1e-9; ++frame) {
      const double t = static_cast<double>(frame) / 60;
      // Due events go in before the frame is stepped, so that same frame already sees them.
      for (; next < events.size() && tooling::headless::due(events[next].t, t); ++next)
        tooling::deliver(*made, events[next], delivery, {});
      quarl::runtime::frame_split(*rt, 0, frame == 0 ? 0 : 1.0 / 60);
      quarl::runtime::open_popup_headless(*rt);
    }
  }
  std::optional<std::string> text_of(std::string_view key) const {
    for (const auto& e : quarl::runtime::elements::all(*rt))
      if (e.key == key) return e.text;
    return std::nullopt;
  }
};

TEST(ToolingDelivery, ATapByKeyPressesTheButton) {
  Scripted run(R"([{"t": 0, "type": "tap", "key": "button"}])");
  run.until(0.5);
  EXPECT_EQ(run.app().presses, 1);
  EXPECT_EQ(run.text_of("pressed"), "pressed 1");
}

TEST(ToolingDelivery, AnOffsetReleaseLandsAtThePressAnchor) {
  Scripted run(R"([{"t": 0, "type": "down", "x": 40, "y": 50}, {"t": 0.1, "type": "up"}])");
  run.until(0.05);
  // The release is at 0.1, so at 0.05 the press is still held. The up event has no x or y, which
  // leaves this anchor as the only source of its position.
  EXPECT_EQ(run.delivery.anchor, (tooling::Point{40, 50}));
  run.until(0.2);
  ASSERT_TRUE(quarl_test::drive::pointer(*run.rt));
  EXPECT_EQ(*quarl_test::drive::pointer(*run.rt), (std::array<float, 2>{40, 50}));
}

TEST(ToolingDelivery, TypingFillsTheFocusedField) {
  Scripted run(
      R"([{"t": 0, "type": "tap", "key": "field"}, {"t": 0.2, "type": "type", "text": "héllo"}])");
  run.until(1);
  EXPECT_EQ(std::string(run.app().field.text.view()), "héllo");
}

TEST(ToolingDelivery, AScrollMovesTheListByItsDistance) {
  // A negative step moves the content up, as a wheel turned towards the user does.
  Scripted run(R"([{"t": 0.1, "type": "scroll", "key": "list", "dy": -100}])");
  // Runs frame 0 alone: the list's node then exists, and the scroll at 0.1 is still to come when
  // its range is set.
  run.until(0);
  // The list's scroll range, as the layout leaves it for a 60-point list of 20 rows of 20.
  const std::optional<std::uint32_t> list = quarl_test::drive::node(*run.rt, "list");
  ASSERT_TRUE(list);
  // 20 rows of 20 make 400 points, less the 60 shown: 340. The 100 scrolled lies well inside this,
  // so the limit does not affect the result.
  quarl_test::drive::scrolls(*run.rt, *list, {.max_y = 340});
  run.until(1.5);
  EXPECT_NEAR(
      quarl_test::drive::scroller(*run.rt, quarl_test::drive::nodes(*run.rt)[*list].id.value)
          .offset_y,
      100, 0.01);
}

TEST(ToolingDelivery, ResizesCountFromOneBaseAndKeepASideOfAtLeastOnePoint) {
  const struct {
    const char* name;
    std::string_view script;
    std::array<float, 2> viewport;
  } rows[] = {
      {"below one", R"([{"t": 0, "type": "resize", "dw": -1000, "dh": -10, "dur": 0}])", {1, 390}},
      {"zero rebases", R"([{"t": 0, "type": "resize", "dw": 0, "dh": 0, "dur": 0}])", {320, 400}},
  };
  // The sides are limited apart: 320 - 1000 is held at 1, while 400 - 10 gives 390.
  for (const auto& row : rows) {
    Scripted run(row.script);
    run.until(0.2);
    EXPECT_EQ(quarl_test::drive::viewport(*run.rt), row.viewport) << row.name;
  }
  // A zero resize makes the current viewport the base later resizes add to.
  Scripted run(R"([{"t": 0, "type": "resize", "dw": 10, "dh": 0, "dur": 0},
              {"t": 0.1, "type": "resize", "dw": 0, "dh": 0, "dur": 0},
              {"t": 0.2, "type": "resize", "dw": 5, "dh": 5, "dur": 0}])");
  // The width goes to 330, which the zero resize makes the base, and then to 335. Without the new
  // base the last event would count from 320 and give 325.
  run.until(0.3);
  EXPECT_EQ(quarl_test::drive::viewport(*run.rt), (std::array<float, 2>{335, 405}));
}

TEST(ToolingDelivery, AMenuPickAnswersTheOpenPopUp) {
  Scripted run(
      R"([{"t": 0, "type": "tap", "key": "menu"}, {"t": 0.3, "type": "menu-pick", "id": "copy"}])");
  // Stops between the tap at 0 and the pick at 0.3, while the menu is open.
  run.until(0.2);
  EXPECT_TRUE(quarl_test::drive::requests(*run.rt).popup_open);
  ASSERT_TRUE(quarl::runtime::popup_json(quarl_test::drive::requests(*run.rt)));
  run.until(0.5);
  EXPECT_EQ(run.app().picked, "copy");
  EXPECT_FALSE(quarl::runtime::popup_json(quarl_test::drive::requests(*run.rt)));
}

TEST(ToolingDeliveryDeath, RefusedAnswersAndMissingKeysEndTheRun) {
  const struct {
    const char* name;
    std::string_view script;
    const char* text;
  } rows[] = {
      {"disabled item",
       R"([{"t": 0, "type": "tap", "key": "menu"}, {"t": 0.3, "type": "menu-pick", "id": "paste"}])",
       "^script pop-up menu: pop-up menu item \"paste\" is disabled\n$"},
      {"unknown item",
       R"([{"t": 0, "type": "tap", "key": "menu"}, {"t": 0.3, "type": "menu-pick", "id": "x"}])",
       "^script pop-up menu: the pop-up menu has no item \"x\"\n$"},
      {"no menu", R"([{"t": 0.1, "type": "menu-cancel"}])",
       "^script pop-up menu: no pop-up menu is open\n$"},
      {"no dialog", R"([{"t": 0.1, "type": "file-dialog-cancel"}])",
       "^script file dialog: no file dialog is open\n$"},
      {"no key", R"([{"t": 0, "type": "tap", "key": "nope"}])",
       "^script: no element with key \"nope\"\n$"},
  };
  // EXPECT_EXIT runs the block in a child process, so the exit with status 2 does not end the test
  // program. The patterns reach from ^ to $, so extra text on standard error fails the row.
  for (const auto& row : rows)
    EXPECT_EXIT(
        {
          Scripted run(row.script);
          run.until(1);
        },
        testing::ExitedWithCode(2), row.text)
        << row.name;
}

TEST(ToolingDeliveryDeath, AnUnknownSceneEndsTheRunNamingTheScenes) {
  EXPECT_EXIT(
      {
        quarl::app::Definition<TestApp> def;
        def.init = [] { return TestApp{}; };
        def.view = quarl_testapp::view;
        auto app =
            quarl::app::App<TestApp>::make(std::move(def)).scenes({{"empty", {}}, {"full", {}}});
        (void)std::move(app).into_parts("nope");
      },
      testing::ExitedWithCode(2), "^no scene \"nope\"; scenes: empty, full\n$");
}

// Escape during a drag cancels it (the drag handler hears its cancelled end) and is queued for
// no key handler; without a drag the same key is queued.
TEST(ToolingDelivery, EscapeDuringADragCancelsItAndIsNoKey) {
  Scripted run(R"([{"t": 0, "type": "down", "key": "handle"},
                   {"t": 0.05, "type": "move", "dx": 30, "dy": 0}])");
  run.until(0.1);
  // Confirms that the press is still held, without which Escape would have no drag to cancel.
  ASSERT_TRUE(quarl_test::drive::input(*run.rt).pressed);
  const auto queued_kinds = [&] {
    std::string out;
    for (const auto& q : quarl_test::drive::queued_actions(*run.rt))
      out += std::holds_alternative<quarl::runtime::action::kind::Drag>(q.action)       ? "drag "
             : std::holds_alternative<quarl::runtime::action::kind::Physical>(q.action) ? "key "
                                                                                        : "other ";
    return out;
  };
  // Whatever the press and move left in the queue is kept as a prefix, so the checks below see
  // only what each Escape adds.
  const std::string before = queued_kinds();
  tooling::Ev escape{0.1, tooling::target::Offset{},
                     tooling::kind::Physical{tooling::KeyTransition{
                         {}, true, false, quarl::shortcuts::physical::kEscape}}};
  // Delivered directly, with no frame stepped between the two calls, so the queue is compared
  // before a frame can work through it. The same event is sent twice: the first finds a press and
  // ends it, the second finds none and is queued as a key.
  tooling::deliver(*run.made, escape, run.delivery, {});
  EXPECT_FALSE(quarl_test::drive::pressing(*run.rt));
  EXPECT_EQ(queued_kinds(), before + "drag ");
  tooling::deliver(*run.made, escape, run.delivery, {});
  EXPECT_EQ(queued_kinds(), before + "drag key ");
}

}  // namespace tooling_delivery_test
