// Scroll requests made by handlers, applied by the frame step after its commit: offsets at once
// or starting a glide, elements brought to their scroller's top, pages, and names that reach no
// scroller; the focused input's caret, where its text is drawn, kept inside its scroller when
// requests move it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/ime.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/input.h"
#include "el/tx.h"
#include "quarl_layout/full_style.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/motion/scroll_offset.h"
#include "runtime/scroll/caret.h"
#include "runtime/scroll/requests.h"
#include "runtime/state/action.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl::runtime::ViewContext;
using quarl::runtime::scroll_offset::ScrollRequest;
using quarl_test::Headless;

// A 300 x 200 window whose root "pane" scrolls 50 rows of 20 points ("r0" .. "r49"): at most 800.
struct Pane {
  std::optional<std::uint8_t> stick = 0;
  Headless h{[this](const ViewContext&) {
               El root;
               root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
               root = std::move(root).key("pane");
               root.extras_mut().scroll = stick;
               for (int i = 0; i < 50; ++i)
                 root = std::move(root).child(El().key("r" + std::to_string(i)).h(20));
               return root;
             },
             300, 200};

  Pane() {
    h.commit(true);
    quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
    scroll();
  }
  quarl::runtime::types::ScrollState& scroll() {
    return drive::hand_scroll(h.rt, drive::layout(h.rt).index_of_key.find("pane")->second.value);
  }
  // One frame with the requests in its transaction.
  void frame(const std::function<void(quarl::el::tx::Tx&)>& ask) {
    ask(drive::frame_tx(h.rt));
    quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
  }
};

TEST(ScrollRequests, OffsetsElementsAndPagesMoveTheScrollerAtOnce) {
  struct Case {
    const char* name;
    std::function<void(quarl::el::tx::Tx&)> ask;
    double offset;
  };
  const std::vector<Case> cases = {
      {"an offset", [](quarl::el::tx::Tx& tx) { tx.scroll_to_instant("pane", 0, 130); }, 130},
      {"past the end", [](quarl::el::tx::Tx& tx) { tx.scroll_to_instant("pane", 0, 5000); }, 800},
      {"named by an element inside",
       [](quarl::el::tx::Tx& tx) { tx.scroll_to_instant("r7", 0, 60); }, 60},
      {"an element 100 below the top, margin 8",
       [](quarl::el::tx::Tx& tx) {
         tx.scrolls.push_back(ScrollRequest{"r5", std::nullopt, 8.0f, std::nullopt, true});
       },
       92},
      {"an element above the top",
       [](quarl::el::tx::Tx& tx) {
         tx.scrolls.push_back(ScrollRequest{"r0", std::nullopt, 8.0f, std::nullopt, true});
       },
       0},
      {"a spring within half a point moves at once",
       [](quarl::el::tx::Tx& tx) {
         tx.scrolls.push_back(
             ScrollRequest{"pane", std::nullopt, 40.3f, std::pair{0.3f, 0.0f}, false});
       },
       40.3f},
      {"two pages", [](quarl::el::tx::Tx& tx) { tx.scroll_page("pane", 2); }, 40 + 0.9 * 200 * 2},
      {"pages back past the top", [](quarl::el::tx::Tx& tx) { tx.scroll_page("r3", -3); }, 0},
      {"a scroll-to target", [](quarl::el::tx::Tx& tx) { tx.scroll_to.emplace_back("r9", 250.0f); },
       250},
      {"a name that reaches no scroller",
       [](quarl::el::tx::Tx& tx) { tx.scroll_to_instant("nowhere", 0, 300); }, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane p;
    p.scroll().offset_y = 40;
    p.frame(c.ask);
    EXPECT_DOUBLE_EQ(p.scroll().offset_y, c.offset);
    EXPECT_FALSE(p.scroll().glide_y.has_value());
  }
}

TEST(ScrollRequests, ASpringStartsAGlideFromNearTheTarget) {
  Pane p;
  drive::window(p.h.rt, {.viewport = {{300, 20}}});
  drive::ask_relayout(p.h.rt);
  quarl::runtime::frame_split(p.h.rt, 0, 1.0 / 60);
  p.frame([](quarl::el::tx::Tx& tx) {
    tx.scrolls.push_back(ScrollRequest{"pane", std::nullopt, 900.0f, std::pair{0.3f, 0.0f}, false});
  });
  ASSERT_TRUE(p.scroll().glide_y.has_value());
  // Forty-five viewport heights away: it starts two viewport heights short of the target.
  EXPECT_LT(p.scroll().offset_y, 900.0);
  EXPECT_GE(p.scroll().offset_y, 900.0 - 2 * 20);
  EXPECT_EQ(p.scroll().glide_target_y, 900.0);
  EXPECT_EQ(p.scroll().velocity_y, 0.0f);

  // Once a commit has run in the frame, a spring moves at once.
  drive::mark_dirty(p.h.rt);
  p.frame([](quarl::el::tx::Tx& tx) {
    tx.scrolls.push_back(ScrollRequest{"pane", std::nullopt, 100.0f, std::pair{0.3f, 0.0f}, false});
  });
  EXPECT_FALSE(p.scroll().glide_y.has_value());
  EXPECT_DOUBLE_EQ(p.scroll().offset_y, 100.0);
}

TEST(ScrollRequests, TheEndOfAStickingScrollerSticks) {
  Pane p;
  p.stick = 1;
  p.h.commit(true);
  p.frame([](quarl::el::tx::Tx& tx) { tx.scroll_to_instant("pane", 0, 799.6f); });
  EXPECT_TRUE(p.scroll().stuck);
  p.frame([](quarl::el::tx::Tx& tx) { tx.scroll_to_instant("pane", 0, 700); });
  EXPECT_FALSE(p.scroll().stuck);
  EXPECT_DOUBLE_EQ(p.scroll().offset_y, 700.0);
}

// A 600 x 200 window whose root "pane" scrolls, with `pad` padding, a `top` high spacer, the text
// input "field" (`field_h` high when set) and a `tail` high spacer.
struct CaretPane {
  float pad = 0, top = 300, tail = 100;
  std::optional<float> field_h;
  std::optional<std::uint8_t> stick = 1;
  bool single_line = false;
  bool bound = false;  // the input edits `edit` itself, as typing does
  quarl::edit::TextEdit edit;
  Headless h{
      [this](const ViewContext&) {
        El root;
        root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
        root = std::move(root).key("pane").padding(pad);
        root.extras_mut().scroll = stick;
        El field = quarl::el::text_input(edit, quarl::tok::Font{}).key("field");
        if (field_h) field = std::move(field).h(*field_h);
        if (bound)
          field = std::move(field).on_edit(
              [this](Headless::State&) -> quarl::edit::TextEdit& { return edit; });
        return std::move(root).child(El().h(top)).child(std::move(field)).child(El().h(tail));
      },
      600, 200};

  void start(bool focused) {
    edit.focused = focused;
    h.commit(true);
    if (focused) drive::ask_focus(h.rt, drive::nodes(h.rt)[*drive::node(h.rt, "field")].path);
    h.commit(true);
    quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
    // A new stick-to-bottom scroller starts stuck to its end, and the focused caret appearing
    // brings it into view; these start at the top.
    scroll().stuck = false;
    scroll().offset_y = 0;
    scroll();
  }
  quarl::runtime::types::ScrollState& scroll() {
    return drive::hand_scroll(h.rt, drive::layout(h.rt).index_of_key.find("pane")->second.value);
  }
  std::optional<quarl_motion::value::Rect> caret() {
    return quarl::runtime::frames::caret_rect(drive::layout(h.rt), drive::scrolling(h.rt),
                                              drive::input(h.rt), drive::nodes(h.rt),
                                              *drive::node(h.rt, "field"));
  }
  float caret_height() { return caret() ? caret()->h : 0; }
  const quarl::runtime::types::Node& field() {
    return drive::nodes(h.rt)[*drive::node(h.rt, "field")];
  }
};

TEST(ScrollRequests, AFrameWithRequestsKeepsTheFocusedCaretInsideItsScroller) {
  const float ch = [] {
    CaretPane p;
    p.start(true);
    return p.caret_height();
  }();
  ASSERT_GT(ch, 4.0f);
  struct Case {
    const char* name;
    float pad, top, tail;
    std::optional<float> field_h;
    double from;
    bool focused;
    double offset;
    bool stuck;
  };
  const std::vector<Case> cases = {
      {"below the view: its bottom at the view's bottom",
       0,
       300,
       100,
       {},
       0,
       true,
       100 + ch,
       false},
      {"the padding keeps that much room below", 20, 300, 100, {}, 0, true, 140 + ch, false},
      {"half the room around the caret limits a larger padding",
       95,
       300,
       100,
       {},
       0,
       true,
       295 + ch / 2,
       false},
      {"above the view: its top at the view's top", 0, 100, 300, {}, 200, true, 100, false},
      {"inside the view: no move", 0, 100, 300, {}, 0, true, 0, false},
      {"past the end: clamped at the maximum, stuck", 0, 300, 0, 4, 0, true, 104, true},
      // Stuck, the scroll step then holds it at its end.
      {"within half a point of the maximum: stuck", 0, 300, 0, ch + 0.4f, 0, true, 100 + ch + 0.4f,
       true},
      {"farther from the maximum: not stuck", 0, 300, 0, ch + 0.6f, 0, true, 100 + ch, false},
      {"no focus: no move", 0, 300, 100, {}, 0, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaretPane p;
    p.pad = c.pad;
    p.top = c.top;
    p.tail = c.tail;
    p.field_h = c.field_h;
    p.start(c.focused);
    p.scroll().offset_y = c.from;
    p.scroll().stuck = false;
    // A request that reaches no scroller moves nothing itself.
    drive::frame_tx(p.h.rt).scroll_to_instant("nowhere", 0, 300);
    quarl::runtime::frame_split(p.h.rt, 0, 1.0 / 60);
    EXPECT_NEAR(p.scroll().offset_y, c.offset, 1e-3);
    EXPECT_EQ(p.scroll().stuck, c.stuck);
  }

  // Without a request the caret may stay out of view.
  CaretPane p;
  p.start(true);
  quarl::runtime::frame_split(p.h.rt, 0, 1.0 / 60);
  EXPECT_EQ(p.scroll().offset_y, 0.0);
}

TEST(ScrollRequests, ACaretTheCommitSawMoveIsKeptInViewWithoutARequest) {
  CaretPane p;
  p.bound = true;
  p.edit = quarl::edit::TextEdit("abc");
  p.edit.set_selection(3, 3);
  p.start(true);
  const float ch = p.caret_height();
  ASSERT_GT(ch, 4.0f);
  // Out of view below, it stays there while nothing moves it.
  drive::mark_dirty(p.h.rt);
  quarl::runtime::frame_split(p.h.rt, 0, 1.0 / 60);
  quarl::runtime::frame_split(p.h.rt, 0, 1.0 / 60);
  EXPECT_EQ(p.scroll().offset_y, 0.0);
  // Typing moves it: back into view in the same frame.
  const float x = p.caret()->x;
  drive::queue_action(p.h.rt, quarl::runtime::action::kind::Ime{
                                  quarl::edit::ime::Commit{quarl::SecretString("d")}});
  quarl::runtime::frame_split(p.h.rt, 0, 1.0 / 60);
  EXPECT_EQ(p.edit.text.view(), "abcd");
  EXPECT_NEAR(p.scroll().offset_y, 100 + ch, 1e-3);
  EXPECT_FALSE(drive::input(p.h.rt).caret_reveal);
  // The laid-out input holds the application's edit, so the caret stands after the new character
  // and, scrolled away again, neither commits every frame nor pulls the scroller back.
  EXPECT_EQ(p.field().input->edit.text.view(), "abcd");
  EXPECT_GT(p.caret()->x, x);
  p.scroll().offset_y = 0;
  quarl::runtime::frame_split(p.h.rt, 0, 1.0 / 60);
  const std::uint64_t commits = drive::commits(p.h.rt);
  quarl::runtime::frame_split(p.h.rt, 0, 1.0 / 60);
  quarl::runtime::frame_split(p.h.rt, 0, 1.0 / 60);
  EXPECT_EQ(drive::commits(p.h.rt), commits);
  EXPECT_EQ(p.scroll().offset_y, 0.0);
}

TEST(CaretRect, TheCaretSitsOnTheDrawnTextAndFollowsScrollingAndEdits) {
  CaretPane unfocused;
  unfocused.start(false);
  EXPECT_FALSE(unfocused.caret().has_value());

  CaretPane p;
  p.pad = 10;
  p.top = 30;
  p.edit = quarl::edit::TextEdit("abc");
  p.start(true);
  auto at = p.caret();
  ASSERT_TRUE(at.has_value());
  const auto& f = p.field();
  EXPECT_EQ(at->x, f.rect.x + f.padding.left);  // the caret starts at 0
  EXPECT_EQ(at->y, f.rect.y + f.padding.top);
  EXPECT_EQ(at->w, 1.5f);
  EXPECT_GT(at->h, 0.0f);

  p.scroll().offset_y = 25;
  EXPECT_EQ(p.caret()->y, at->y - 25);
  // The commit kept the scrolled caret: a check after it finds no change.
  p.h.commit(true);
  EXPECT_FALSE(quarl::runtime::caret_moved(
      drive::of(p.h.rt).input(), drive::nodes(p.h.rt), [&p](const auto& nodes, std::size_t i) {
        return quarl::runtime::frames::caret_rect(drive::layout(p.h.rt), drive::scrolling(p.h.rt),
                                                  drive::input(p.h.rt), nodes,
                                                  static_cast<std::uint32_t>(i));
      }));

  // One character further along, the caret stands further right.
  CaretPane further;
  further.pad = 10;
  further.top = 30;
  further.edit = quarl::edit::TextEdit("abc");
  further.edit.set_selection(1, 1);
  further.start(true);
  ASSERT_TRUE(further.caret().has_value());
  EXPECT_GT(further.caret()->x, at->x);
  EXPECT_EQ(further.caret()->y, at->y);

  // Typed past the right edge of a single-line input, the caret stays inside the box.
  CaretPane wide;
  wide.single_line = true;
  wide.edit = quarl::edit::TextEdit(std::string(200, 'm'));
  wide.edit.set_selection(200, 200);
  wide.start(true);
  const auto& box = wide.field();
  ASSERT_TRUE(wide.caret().has_value());
  EXPECT_LE(wide.caret()->x + 1.5f, box.rect.x + box.rect.w - box.padding.right + 0.01f);
  EXPECT_GE(wide.caret()->x, box.rect.x);
}

}  // namespace
