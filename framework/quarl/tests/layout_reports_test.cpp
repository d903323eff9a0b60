// Layout rectangle reports, the window origin, and the settling of a commit's layout reads.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "node_tree.h"
#include "quarl_layout/full_style.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/state/action.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/memo.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace {

namespace drive = quarl_test::drive;

namespace act = quarl::runtime::action;
namespace lr = quarl::runtime::layout_read;
using quarl::el::El;
using quarl::runtime::ViewContext;
using Rect = quarl_motion::value::Rect;

struct Reports : quarl_tests::NodeTree {
  std::uint32_t add(std::optional<std::uint32_t> parent, std::string path, Rect rect,
                    bool screen = false) {
    const auto i = NodeTree::add(parent, std::move(path), rect);
    drive::reindex(rt);
    auto& r = drive::hand_node(rt, i).handlers.make_mut().reports;
    if (!r) r.emplace({});
    if (screen) {
      r->on_layout = decltype(r->on_layout)::make([](quarl::states::States&, Rect) {});
    } else {
      r->on_layout_tx =
          decltype(r->on_layout_tx)::make([](quarl::states::States&, Rect, quarl::el::tx::Tx&) {});
    }
    return i;
  }
  template <class K>
  std::vector<K> queued() const {
    return quarl_tests::queued_actions<K>(rt);
  }
};

// A rectangle moved by exactly 0.5 is not reported; 0.3 twice is, the second time (0.6 from the
// last report); a new element is; one in an exiting subtree is not and is forgotten.
TEST(LayoutReports, MovementTable) {
  struct Case {
    float x;
    bool exiting;
    bool reported;
  };
  const Case cases[] = {
      {10, false, true},                            // appears
      {10.5f, false, false}, {10.8f, false, true},  // 0.8 from 10
      {11.1f, false, false}, {11.4f, false, true},  // 0.6 from 10.8
      {20, true, false},                            // exiting: not reported, forgotten
      {20, false, true},                            // back: new again
  };
  Reports s;
  const auto root = s.add(std::nullopt, "root", {0, 0, 300, 300});
  const auto box = s.add(root, "root/box", {10, 0, 50, 50});
  drive::hand_node(s.rt, root).handlers = {};
  for (const Case& c : cases) {
    drive::hand_node(s.rt, box).rect.x = c.x;
    if (c.exiting) drive::hand_scene(s.rt).remove(drive::nodes(s.rt)[box].id);
    drive::drop_actions(s.rt);
    EXPECT_EQ(quarl::runtime::layout_read::report_rects(drive::of(s.rt).layout(),
                                                        drive::scrolling(s.rt), drive::motion(s.rt),
                                                        drive::of(s.rt).requests(), false, false),
              c.reported)
        << c.x;
    const auto q = s.queued<act::kind::LayoutTx>();
    ASSERT_EQ(q.size(), c.reported ? 1u : 0u) << c.x;
    if (!q.empty()) {
      EXPECT_EQ(q[0].key, "root/box");
      EXPECT_EQ(q[0].rect, (Rect{c.x, 0, 50, 50}));
    }
    EXPECT_EQ(drive::layout(s.rt).reported_rects.contains(drive::nodes(s.rt)[box].id.value),
              !c.exiting)
        << c.x;
    if (c.exiting) {
      quarl_motion::scene::Insertion back;
      back.parent = drive::nodes(s.rt)[root].id;
      back.frame = {20, 0, 50, 50};
      drive::hand_scene(s.rt).insert(drive::nodes(s.rt)[box].id, back, false);
      ASSERT_FALSE(quarl::runtime::subtree_exiting(drive::motion(s.rt), drive::layout(s.rt), box));
    }
  }
  // Quiet: recorded, nothing queued.
  drive::hand_node(s.rt, box).rect.x = 40;
  drive::drop_actions(s.rt);
  EXPECT_FALSE(quarl::runtime::layout_read::report_rects(
      drive::of(s.rt).layout(), drive::scrolling(s.rt), drive::motion(s.rt),
      drive::of(s.rt).requests(), true, false));
  EXPECT_TRUE(drive::queued_actions(s.rt).empty());
  EXPECT_EQ(drive::layout(s.rt).reported_rects.at(drive::nodes(s.rt)[box].id.value).x, 40);
}

// Dragging the window leaves one screen report per element, with the latest rectangle; layout
// reports are not coalesced and only screen handlers get screen reports.
TEST(LayoutReports, WindowDragQueuesOneScreenReportPerElement) {
  Reports s;
  const auto root = s.add(std::nullopt, "root", {0, 0, 300, 300}, true);
  s.add(root, "root/a", {10, 20, 50, 50}, true);
  s.add(root, "root/b", {0, 100, 50, 50});
  EXPECT_FALSE(quarl::runtime::layout_read::set_window_origin(
      drive::of(s.rt).layout(), drive::scrolling(s.rt), drive::motion(s.rt),
      drive::of(s.rt).requests(), 0, 0));  // unchanged
  drive::read_commit_streak(s.rt, 3);
  for (float x : {100.0f, 150.0f, 220.0f})
    EXPECT_TRUE(quarl::runtime::layout_read::set_window_origin(
        drive::of(s.rt).layout(), drive::scrolling(s.rt), drive::motion(s.rt),
        drive::of(s.rt).requests(), x, 40));
  EXPECT_EQ(drive::layout(s.rt).read_commit_streak, 0u);
  const auto q = s.queued<act::kind::Layout>();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].key, "root");
  EXPECT_EQ(q[1].key, "root/a");
  EXPECT_EQ(q[1].rect, (Rect{230, 60, 50, 50}));
  EXPECT_TRUE(s.queued<act::kind::LayoutTx>().empty());
  EXPECT_FALSE(quarl::runtime::layout_read::set_window_origin(
      drive::of(s.rt).layout(), drive::scrolling(s.rt), drive::motion(s.rt),
      drive::of(s.rt).requests(), 220, 40));
  quarl::runtime::layout_read::report_rects(drive::of(s.rt).layout(), drive::scrolling(s.rt),
                                            drive::motion(s.rt), drive::of(s.rt).requests(), false,
                                            false);
  drive::hand_node(s.rt, 2).rect.y = 110;
  quarl::runtime::layout_read::report_rects(drive::of(s.rt).layout(), drive::scrolling(s.rt),
                                            drive::motion(s.rt), drive::of(s.rt).requests(), false,
                                            false);
  EXPECT_EQ(s.queued<act::kind::LayoutTx>().size(), 2u);
}

El column() {
  El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

// Registers a layout read of `key` from inside the view.
void read(std::string key) {
  quarl::memo::with_scope([&](quarl::memo::Scope* scope) {
    if (scope != nullptr) scope->replayed.emplace_back(std::move(key), lr::Box{});
  });
}

// A read that moves on every pass runs the view three times per settling and keeps the third
// pass; one that settles runs it once; a commit without reads forgets them.
TEST(LayoutSettle, NeverSettlingReadRunsTheViewThreeTimes) {
  int calls = 0;
  bool moving = true;
  bool reading = true;
  quarl_test::Headless h(
      [&](const ViewContext&) {
        ++calls;
        if (reading) read("#0/box");
        return column().child(El().key("box").size(moving ? 10.0f * calls : 40.0f, 20));
      },
      400, 300);
  h.commit(true);
  EXPECT_EQ(h.views(), 3u);
  ASSERT_EQ(drive::nodes(h.rt).size(), 2u);
  EXPECT_EQ(drive::nodes(h.rt)[1].rect.w, 30);  // the third pass
  EXPECT_EQ(drive::layout(h.rt).layout_seen.seen.at("#0/box")->w, 30);
  moving = false;
  h.commit(true);  // 40 differs from what was seen: once more, then settled
  EXPECT_EQ(h.views(), 5u);
  h.commit(true);
  EXPECT_EQ(h.views(), 6u);
  ASSERT_EQ(drive::layout(h.rt).layout_seen.reads.size(), 1u);
  reading = false;
  h.commit(true);
  EXPECT_EQ(h.views(), 7u);
  EXPECT_TRUE(drive::layout(h.rt).layout_seen.reads.empty());
  EXPECT_TRUE(drive::layout(h.rt).layout_seen.seen.empty());
}

// With the focus and caret re-measures, a commit runs the view at most nine times.
TEST(LayoutSettle, ACommitRunsTheViewAtMostNineTimes) {
  static quarl::edit::TextEdit edit;
  edit.focused = true;
  float top = 0;
  int calls = 0;
  quarl_test::Headless h(
      [&](const ViewContext&) {
        ++calls;
        read("#0/box");
        return column()
            .child(El().h(top))
            .child(El().key("box").size(10.0f * calls, 20))
            .child(El().key("b").size(20, 20))
            .child(quarl::el::text_input(edit, quarl::tok::Font{}).key("field"));
      },
      400, 300);
  h.commit(true);
  const auto first = h.views();
  EXPECT_LE(first, 9u);
  top = 30;
  drive::ask_focus(h.rt, "#0/b");
  h.commit(true);
  EXPECT_EQ(h.views() - first,
            9u);  // three settlings of three passes: focus changed, then the caret moved
  EXPECT_EQ(drive::focus(h.rt), "#0/b");
}

bool never_same(const lr::Box&, const lr::Box&) { return false; }

// A read that moves on every commit commits at most four frames in a row while nothing scrolls.
TEST(LayoutSettle, ReadsAloneCommitAtMostFourFramesInARow) {
  quarl_test::Headless h(
      [](const ViewContext&) {
        quarl::memo::with_scope([](quarl::memo::Scope* scope) {
          if (scope != nullptr)
            scope->replayed.emplace_back("#0/box", lr::Box{}, lr::Comparison(&never_same));
        });
        return column().child(El().key("box").size(10, 20));
      },
      400, 300);
  std::vector<int> committed;
  for (int frame = 0; frame < 10; ++frame) {
    const auto before = drive::commits(h.rt);
    quarl::runtime::frame_step(h.rt, 1.0 / 60, 0, 1.0 / 60);
    committed.push_back(static_cast<int>(drive::commits(h.rt) - before));
  }
  EXPECT_EQ(committed, (std::vector<int>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  // A window move resets the streak.
  quarl::runtime::layout_read::set_window_origin(drive::of(h.rt).layout(), drive::scrolling(h.rt),
                                                 drive::motion(h.rt), drive::of(h.rt).requests(), 5,
                                                 5);
  quarl::runtime::frame_step(h.rt, 1.0 / 60, 0, 1.0 / 60);
  EXPECT_EQ(drive::layout(h.rt).read_commit_streak, 1u);
}

}  // namespace
