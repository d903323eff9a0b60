// The pop-up presenter against a window's runtime in virtual time, with the scripted menu tracking
// and with a screen that shows no menus: a pick runs the callback once, a refused pick becomes a
// dismissal, a menu hanging from an element waits for the pending frame, and a cancel stops
// callbacks that keep asking for menus after 64 rounds.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "popup_menu/popup_menu.h"
#include "popup_menu/presenter.h"
#include "quarl_base/fatal.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/view_window.h"
#include "runtime/state/window.h"

namespace popup_presenter_test {
namespace {

namespace drive = quarl_test::drive;

namespace pm = quarl::popup_menu;
using quarl_test::ViewWindow;

struct Shown {
  ViewWindow w{[] { return quarl::el::El().key("a").size(80, 20).fill({1, 0, 0, 1}); }};
  quarl::runtime::WindowState& rt = w.rt;
  std::vector<std::string> answers;
  int wakes = 0;
  pm::ScriptedTracker tracker;
  pm::Presenter presenter{[this] { ++wakes; }, &tracker};

  // A menu whose every dismissal asks for another.
  void ask_forever(quarl::el::tx::Tx& tx) {
    pm::PopupMenu again;
    again.entries.emplace_back(pm::PopupItem("x", "X"));
    tx.popup_menu(
        std::move(again), "a",
        [this](ViewWindow::State&, std::optional<std::string> id, quarl::el::tx::Tx& next) {
          answers.push_back(id.value_or("-"));
          if (!id) ask_forever(next);
        });
  }
  // A menu of items "x" and a disabled "off", hanging from `anchor`; its answers are recorded and,
  // with `reopen`, each dismissal asks for another menu.
  pm::Request request(std::variant<pm::PopupAnchor, pm::Point> anchor, bool reopen = false) {
    pm::PopupMenu menu;
    menu.entries.emplace_back(pm::PopupItem("x", "X"));
    pm::PopupItem off("off", "Off");
    off.enabled = false;
    menu.entries.emplace_back(off);
    return pm::Request{std::move(menu), std::move(anchor),
                       std::make_unique<pm::Choice>([this, reopen](quarl::states::States&,
                                                                   std::optional<std::string> id,
                                                                   quarl::el::tx::Tx& tx) {
                         answers.push_back(id.value_or("-"));
                         if (reopen && !id) ask_forever(tx);
                       }),
                       nullptr};
  }
};

TEST(PopupPresenter, APickRunsTheCallbackOnceWithItsId) {
  Shown s;
  quarl_test::drive::ask_popup(s.rt, s.request(pm::PopupAnchor("a")));
  s.tracker.answers.push_back("x");
  EXPECT_TRUE(s.presenter.open(s.rt, true, true));
  ASSERT_EQ(s.tracker.shown.size(), 1u);
  EXPECT_TRUE(s.tracker.shown[0].anchored);
  EXPECT_EQ(s.wakes, 1);
  EXPECT_TRUE(s.presenter.answer(s.rt));
  EXPECT_FALSE(s.presenter.answer(s.rt));
  EXPECT_EQ(s.answers, std::vector<std::string>{"x"});
  EXPECT_TRUE(drive::requests(s.rt).popup_requests.empty());
}

// An unknown or disabled pick is printed and becomes a dismissal.
TEST(PopupPresenter, ARefusedPickIsPrintedAndDismissed) {
  for (const std::string id : {"z", "off"}) {
    Shown s;
    quarl_test::drive::ask_popup(s.rt, s.request(pm::Point{3, 4}));
    s.tracker.answers.push_back(id);
    s.presenter.open(s.rt, true, true);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(s.presenter.answer(s.rt));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              id == "z" ? "quarl: the pop-up menu has no item \"z\"\n"
                        : "quarl: pop-up menu item \"off\" is disabled\n");
    EXPECT_EQ(s.answers, std::vector<std::string>{"-"});
  }
}

// Nothing shows without a window, when showing is not allowed or without native menus, and a
// request from a gone element: each is answered as dismissed.
TEST(PopupPresenter, RequestsThatCannotShowAreDismissed) {
  struct Case {
    const char* name;
    bool window, may_show, tracker;
    std::string anchor;
  };
  const Case cases[] = {{"no window", false, true, true, "a"},
                        {"may not show", true, false, true, "a"},
                        {"a screen without native menus", true, true, false, "a"},
                        {"a gone element", true, true, true, "gone"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s;
    pm::Presenter bare({}, c.tracker ? &s.tracker : nullptr);
    quarl_test::drive::ask_popup(s.rt, s.request(pm::PopupAnchor(c.anchor)));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(bare.open(s.rt, c.window, c.may_show));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.answers, std::vector<std::string>{"-"});
    EXPECT_TRUE(s.tracker.shown.empty());
    EXPECT_FALSE(bare.session());
  }
}

// The first request hangs from an element and a frame is pending: it waits for that frame.
TEST(PopupPresenter, AKeyedMenuWaitsForThePendingFrame) {
  Shown s;
  quarl_test::drive::ask_popup(s.rt, s.request(pm::PopupAnchor("a")));
  drive::mark_dirty(s.rt);
  EXPECT_TRUE(s.presenter.open(s.rt, true, true));
  EXPECT_TRUE(s.tracker.shown.empty());
  EXPECT_FALSE(drive::requests(s.rt).popup_open);
  quarl::runtime::frame(s.rt, 0.01);
  EXPECT_TRUE(s.presenter.open(s.rt, true, true));
  EXPECT_EQ(s.tracker.shown.size(), 1u);
  EXPECT_TRUE(drive::requests(s.rt).popup_open);
}

// A cancel stops the tracking (its late pick is dropped) and dismisses what waits; callbacks that
// keep asking are cut off after 64 rounds with the line.
TEST(PopupPresenter, CancelStopsAndCutsOffMenusThatKeepAsking) {
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen);
    Shown s;
    quarl_test::drive::ask_popup(s.rt, s.request(pm::PopupAnchor("a"), reopen));
    ASSERT_TRUE(s.presenter.open(s.rt, true, true));
    ASSERT_TRUE(s.presenter.session());
    testing::internal::CaptureStderr();
    s.presenter.cancel(s.rt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              reopen ? "quarl: pop-up menu callbacks kept asking for menus while their window went "
                       "away; dropping 1\n"
                     : "");
    EXPECT_EQ(s.answers.size(), reopen ? 64u : 1u);
    EXPECT_TRUE(drive::requests(s.rt).popup_requests.empty());
    EXPECT_FALSE(drive::requests(s.rt).popup_open);
    EXPECT_FALSE(s.presenter.session());
    EXPECT_EQ(s.wakes, 0) << "the stopped session's pick is dropped";
  }
}

// A failure once the tracking ended stops at the platform's boundary with its line; the answer
// is still collected.
TEST(PopupPresenter, AFailureAfterTheTrackingPrintsItsLine) {
  Shown s;
  pm::Presenter failing([] { throw quarl::Panic("wake failed"); }, &s.tracker);
  quarl_test::drive::ask_popup(s.rt, s.request(pm::Point{1, 1}));
  s.tracker.answers.push_back("x");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(failing.open(s.rt, true, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarl: pop-up menu panicked\n");
  EXPECT_TRUE(failing.answer(s.rt));
  EXPECT_EQ(s.answers, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace popup_presenter_test
