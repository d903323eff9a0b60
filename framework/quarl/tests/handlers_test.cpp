#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/drop.h"
#include "el/el.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "quarl_test/alloc.h"
#include "quarl_test/drive.h"
#include "runtime/focus/transaction.h"
#include "runtime/scroll/reveal.h"
#include "runtime/state/action.h"
#include "runtime/state/window.h"
#include "text/icon.h"
#include "titlebar/chrome.h"

namespace {

namespace el = quarl::el;
using el::El;
using el::tx::Tx;
using el::tx::WindowRequest;
using quarl::states::States;

struct HandlersApp {
  int presses = 0;
  std::vector<std::string> log;
};
struct Other {
  int value = 0;
};

void press(const El& e, States& st, Tx& tx) { e.handlers()->on_press(st, tx); }

TEST(Handlers, PressMakesAGroupAButtonAndKeepsOtherRoles) {
  const El group = El().on_press([](HandlersApp& a) { ++a.presses; });
  EXPECT_EQ(group.role(), "button");
  static const quarl::text::icon::IconSource kIcon{"i", "", 24};
  EXPECT_EQ(el::icon(kIcon, 12).on_press_tx([](HandlersApp&, Tx&) {}).role(), "icon");
  El text;
  text.set_role("text");
  EXPECT_EQ(std::move(text).on_press_tx([](HandlersApp&, Tx&) {}).role(), "text");
  EXPECT_EQ(El().on_double_press_tx([](HandlersApp&, Tx&) {}).role(), "group");

  HandlersApp app;
  States st(app);
  Tx tx;
  press(group, st, tx);
  press(group, st, tx);
  EXPECT_EQ(app.presses, 2);
}

TEST(Handlers, AReplacedHandlerIsFreedWhenNoCloneHoldsIt) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  El a = El().on_press_tx([t = std::move(token)](HandlersApp&, Tx&) {});
  El b = a.clone();
  a = std::move(a).on_press_tx([](HandlersApp& app, Tx&) { app.presses += 10; });
  EXPECT_FALSE(watch.expired());  // the clone still holds the first handler
  b = El();
  EXPECT_TRUE(watch.expired());
  HandlersApp app;
  States st(app);
  Tx tx;
  press(a, st, tx);
  EXPECT_EQ(app.presses, 10);
}

TEST(Handlers, FocusBuilders) {
  quarl_test::AllocationCounter allocs;
  El fresh = El().disabled(false);
  EXPECT_EQ(fresh.focus(), nullptr);
  EXPECT_EQ(allocs.blocks(), 1u);  // the element's own

  El off = El().disabled(true);
  ASSERT_NE(off.focus(), nullptr);
  EXPECT_FALSE(off.focus()->focusable);
  EXPECT_TRUE(off.get_a11y().disabled);
  off = std::move(off).focusable(true);
  EXPECT_TRUE(off.focus()->focusable);
  EXPECT_TRUE(off.get_a11y().disabled);

  El ring = El().focusable(true);
  El shared = ring.clone();
  ring = std::move(ring).no_focus_ring().focus_highlight(quarl::color::Color{1, 0, 0, 1});
  EXPECT_EQ(ring.focus()->ring_b, 1);
  EXPECT_EQ(ring.focus()->focus_ring, 0u);
  EXPECT_TRUE(ring.focus()->highlight);
  EXPECT_FALSE(shared.focus()->highlight);  // un-shared before the write
  EXPECT_EQ(shared.focus()->ring_b, 0);

  const El keyed = El().on_key([](HandlersApp& a, const quarl::edit::keys::KeyEvent& k, Tx&) {
    a.log.emplace_back(k.key.text.view());
    return true;
  });
  EXPECT_FALSE(keyed.focus()->focusable);
  HandlersApp app;
  States st(app);
  Tx tx;
  quarl::edit::keys::KeyEvent event;
  event.key.text.assign("a");
  EXPECT_TRUE(keyed.focus()->on_key(st, event, tx));
  EXPECT_EQ(app.log, std::vector<std::string>{"a"});
}

TEST(Handlers, DowncastFindsPrimaryThenSecondary) {
  HandlersApp app;
  Other other{7};
  States both(app, other);
  EXPECT_EQ(&quarl::states::downcast<HandlersApp>(both), &app);
  EXPECT_EQ(&quarl::states::downcast<Other>(both), &other);
  States swapped(other, app);
  EXPECT_EQ(&quarl::states::downcast<HandlersApp>(swapped), &app);

  const El e = El().on_press([](Other& o) { o.value = 42; });
  Tx tx;
  press(e, swapped, tx);
  EXPECT_EQ(other.value, 42);
}

TEST(HandlersDeathTest, DowncastToAnAbsentTypeStops) {
  HandlersApp app;
  States st(app);
  EXPECT_DEATH(quarl::states::downcast<Other>(st),
               "^handler registered for a different state type than the app's\n$");
}

TEST(Tx, WindowRequestsKeepTheLarger) {
  Tx tx;
  tx.close_window();
  tx.close_window();
  EXPECT_EQ(tx.window, WindowRequest::Close);
  Tx strong;
  strong.window = WindowRequest::Stronger;
  strong.close_window();
  EXPECT_EQ(strong.window, WindowRequest::Stronger);

  struct Case {
    std::optional<WindowRequest> a, b, merged;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, WindowRequest::Close, WindowRequest::Close},
      {WindowRequest::Close, std::nullopt, WindowRequest::Close},
      {WindowRequest::Stronger, WindowRequest::Close, WindowRequest::Stronger},
      {WindowRequest::Close, WindowRequest::Stronger, WindowRequest::Stronger},
  };
  for (const Case& c : cases) {
    Tx pending, done;
    pending.window = c.a;
    done.window = c.b;
    quarl::runtime::action::merge(pending, std::move(done));
    EXPECT_EQ(pending.window, c.merged);
    auto latched = pending.window;
    EXPECT_EQ(quarl::runtime::window_requests::drain_close(latched),
              c.merged == WindowRequest::Close);
    EXPECT_FALSE(latched);
  }
}

TEST(Tx, HandlersRunPerCallAndMergeInOrder) {
  using namespace std::chrono_literals;
  HandlersApp app;
  Tx pending;
  const El first = El().on_press_tx([](HandlersApp& a, Tx& tx) {
    a.log.push_back("first");
    tx.scroll_page("list", -2);
    tx.scroll_into_view("row-3");
    tx.scroll_to_instant("list", 0, 12.5f);
    tx.wake_after(1500ms);
    tx.popup_menu(
        quarl::popup_menu::PopupMenu().item({"a", "A"}), "button",
        [](HandlersApp& app2, std::optional<std::string> id, Tx&) { app2.log.push_back(*id); });
  });
  const El second = El().on_press_tx([](HandlersApp& a, Tx& tx) {
    a.log.push_back("second");
    tx.scroll_page("other", 1);
    tx.wake_after(1500ms);
    tx.wake_after(250ms);
  });
  for (const El* e : {&first, &second}) {
    States st(app);
    Tx tx;
    press(*e, st, tx);
    quarl::runtime::action::merge(pending, std::move(tx));
  }

  EXPECT_EQ(app.log, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(pending.page_scrolls,
            (std::vector<std::pair<std::string, std::int32_t>>{{"list", -2}, {"other", 1}}));
  ASSERT_EQ(pending.reveals.size(), 1u);
  EXPECT_EQ(pending.reveals[0], (quarl::runtime::reveal::ScrollReveal{"row-3", {}, false, false}));
  ASSERT_EQ(pending.scrolls.size(), 1u);
  EXPECT_EQ(pending.scrolls[0].x, 0.0f);  // a zero coordinate is still recorded
  EXPECT_EQ(pending.scrolls[0].y, 12.5f);
  EXPECT_FALSE(pending.scrolls[0].spring);
  // Delays stay delays in call order until a base turns them into times; equal times are one.
  EXPECT_EQ(pending.wakes, (std::vector<quarl::el::tx::Duration>{
                               {1, 500'000'000}, {1, 500'000'000}, {0, 250'000'000}}));
  quarl::runtime::WindowState rt;
  quarl::runtime::schedule_wakes_from(quarl_test::drive::of(rt).requests(),
                                      std::exchange(pending.wakes, {}), 100);
  EXPECT_EQ(quarl_test::drive::wakes(rt), (std::vector<double>{100.25, 101.5}));

  ASSERT_EQ(pending.popups.size(), 1u);
  const quarl::popup_menu::Request* request = pending.popups[0].peek();
  ASSERT_TRUE(request);
  EXPECT_EQ(std::get<quarl::popup_menu::PopupAnchor>(request->anchor).key, "button");
  States st(app);
  Tx tx;
  (*request->choice)(st, "a", tx);
  EXPECT_EQ(app.log.back(), "a");
}

TEST(DropSpec, SplitKeepsInputOrder) {
  const std::vector<std::string> paths = {"/a.png", "/b.txt", "/c.png", "/d"};
  using Split = std::pair<std::vector<std::string>, std::vector<std::string>>;
  auto png = el::Closure<bool(std::string_view)>::make(
      [](std::string_view p) { return p.ends_with(".png"); });
  auto on_drop = decltype(el::drop::DropSpec{}.on_drop)::make(
      [](States&, const std::vector<std::string>&, Tx&) {});
  struct Case {
    const char* name;
    bool handler, filter;
    Split expected;
  };
  const Case cases[] = {
      {"no handler, filter", false, true, {{}, paths}},
      {"handler, no filter", true, false, {paths, {}}},
      {"both", true, true, {{"/a.png", "/c.png"}, {"/b.txt", "/d"}}},
  };
  for (const Case& c : cases) {
    el::drop::DropSpec spec;
    if (c.handler) spec.on_drop = on_drop;
    if (c.filter) spec.filter = png;
    EXPECT_EQ(spec.split(paths), c.expected) << c.name;
  }
}

TEST(ChromeInsets, BitsAreTheRawFloats) {
  const quarl::titlebar::ChromeInsets insets{1.0f, -0.0f, 2.5f};
  const auto bits = insets.bits();
  EXPECT_EQ(bits[0], 0x3F800000u);
  EXPECT_EQ(bits[1], 0x80000000u);
  EXPECT_EQ(bits[2], 0x40200000u);
}

}  // namespace
