// Help tips over frames the real build drew, in virtual time: when a tip is due, what hides it
// until the pointer reaches another element, what covers it, and where its card goes at each edge
// and corner of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "edit/keys.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/text_spec.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/view_window.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/focus/elements.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/keys.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/input/secondary.h"
#include "runtime/input/wheel.h"
#include "runtime/links/boxes.h"
#include "runtime/links/links.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/action.h"
#include "runtime/state/help.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/span.h"

namespace help_tips_test {
namespace {

using quarl::el::El;
using quarl::render::Instance;
using quarl_test::ViewWindow;

El tip_card(std::string key, std::string_view help, float w = 60, float h = 20) {
  return El().key(key).size(w, h).fill({0.2f, 0.4f, 0.6f, 1}).help(help);
}

El tip_column(std::vector<El> children) {
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  c = std::move(c).key("root").fill({1, 1, 1, 1});
  for (El& child : children) c = std::move(c).child(std::move(child));
  return c;
}

struct Tips {
  explicit Tips(std::function<El()> build, float width = 400, float height = 300)
      : w(std::move(build), 1, width, height) {}
  ViewWindow w;
  quarl::runtime::WindowState& rt = w.rt;

  std::array<float, 2> centre(std::string_view key) const {
    const auto& b = quarl_test::drive::paint(rt).drawn_boxes[w.at(key)];
    return {b.x + b.w / 2, b.y + b.h / 2};
  }
  void hover(std::string_view key) {
    const auto p = centre(key);
    quarl::runtime::move_pointer(rt, p[0], p[1], true);
    quarl::runtime::frame(rt, 0.01);
  }
  // Frames of `seconds` in small steps.
  void wait(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.1) quarl::runtime::frame(rt, 0.1);
  }
  std::optional<std::string> shown() const {
    return quarl_test::drive::input(rt).help.shown
               ? std::optional(quarl_test::drive::input(rt).help.shown->text)
               : std::nullopt;
  }
  // The drawn card: the one unclipped rectangle record in the look's fill.
  std::optional<Instance> card() const {
    const auto fill = quarl::render::blend::premul(
        quarl::runtime::help::default_look(
            quarl::runtime::elements::backdrop_dark(quarl_test::drive::layout(rt),
                                                    quarl_test::drive::paint(rt),
                                                    quarl_test::drive::motion(rt))
                .value_or(quarl_test::drive::paint(rt).dark))
            .fill,
        quarl_test::drive::paint(rt).srgb_blend, 1);
    for (const Instance& r : quarl_test::drive::paint(rt).instances) {
      if (r.is(quarl::render::kind::kRect) && r.fill == fill && r.clip.x == -1000000) return r;
    }
    return std::nullopt;
  }
};

// Due at 0.5 s and not before; one wake asked for its due time.
TEST(HelpTips, DueAfterHalfASecond) {
  Tips t([] { return tip_column({}).child(tip_card("a", "Save")); });
  t.hover("a");
  const double start = quarl_test::drive::input(t.rt).help.start;
  t.wait(0.4);
  EXPECT_FALSE(t.shown());
  EXPECT_EQ(std::ranges::count(quarl_test::drive::wakes(t.rt), start + 0.5), 1);
  t.wait(0.2);
  EXPECT_EQ(t.shown(), "Save");
  EXPECT_TRUE(t.card());
}

// A press, a key or a wheel turn hides the tip; it stays hidden on that element and comes back
// once the pointer has been on another one.
TEST(HelpTips, PressKeyAndWheelHideTheTipUntilAnotherElement) {
  struct Case {
    const char* name;
    std::function<void(quarl::runtime::WindowState&, std::array<float, 2>)> act;
  };
  const Case cases[] = {
      {"a press",
       [](quarl::runtime::WindowState& rt, std::array<float, 2> p) {
         quarl::runtime::pointer_down(rt, p[0], p[1]);
         quarl::runtime::pointer_up(rt, p[0], p[1]);
       }},
      {"a secondary press",
       [](quarl::runtime::WindowState& rt, std::array<float, 2> p) {
         quarl::runtime::secondary_down(rt, p[0], p[1]);
         quarl::runtime::secondary_up(rt, p[0], p[1]);
       }},
      {"a key",
       [](quarl::runtime::WindowState& rt, std::array<float, 2>) {
         quarl::edit::keys::KeyEvent e;
         e.key.text.assign("q");
         quarl::runtime::queue_key(rt, std::move(e), false);
       }},
      {"a wheel turn",
       [](quarl::runtime::WindowState& rt, std::array<float, 2> p) {
         quarl::el::handler_set::WheelEvent e;
         e.delta = {0, -40};
         e.point = p;
         e.lines = true;
         quarl::runtime::wheel_event(rt, e);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tips t([] { return tip_column({}).child(tip_card("a", "One")).child(tip_card("b", "Two")); });
    t.hover("a");
    t.wait(0.6);
    ASSERT_EQ(t.shown(), "One");
    c.act(t.rt, t.centre("a"));
    quarl::runtime::frame(t.rt, 0.01);
    EXPECT_FALSE(t.shown());
    EXPECT_FALSE(t.card());
    t.wait(1);
    EXPECT_FALSE(t.shown()) << "not again on the same element";
    t.hover("b");
    t.wait(0.6);
    EXPECT_EQ(t.shown(), "Two");
    t.hover("a");
    t.wait(0.6);
    EXPECT_EQ(t.shown(), "One");
  }
}

// A sibling painted later over the element takes the pointer there: no tip, though the element's
// help region holds the pointer; uncovered, it shows.
TEST(HelpTips, ALaterSiblingCoversTheTip) {
  for (const bool covered : {true, false}) {
    SCOPED_TRACE(covered);
    Tips t([covered] {
      El root =
          tip_column({}).size(300, 200).child(tip_card("a", "Under", 100, 40).absolute(10, 10));
      if (covered) {
        root = std::move(root).child(
            El().key("cover").size(50, 50).absolute(20, 0).on_press([](ViewWindow::State&) {}));
      }
      return root;
    });
    const auto& b = quarl_test::drive::paint(t.rt).drawn_boxes[t.w.at("a")];
    quarl::runtime::move_pointer(t.rt, b.x + 30, b.y + 20, true);
    t.wait(0.7);
    EXPECT_EQ(t.shown().has_value(), !covered);
  }
}

// Below the element, centred on it; flipped above at the bottom edge; above when asked and there
// is room, else below; clamped to the 4-point margin at each side and corner.
TEST(HelpTips, PlacementAtEachEdgeAndCorner) {
  constexpr float W = 300, H = 200;
  struct Case {
    const char* name;
    float x, y;
    bool above;
    char vertical;    // 'b' below with 6, 'f' flipped above with 6, 'a' above with 4
    char horizontal;  // 'c' centred, 'l' at the left margin, 'r' at the right margin
  };
  const Case cases[] = {
      {"middle", 120, 80, false, 'b', 'c'},
      {"top left corner", 0, 0, false, 'b', 'l'},
      {"top right corner", 260, 0, false, 'b', 'r'},
      {"bottom edge", 120, 180, false, 'f', 'c'},
      {"bottom left corner", 0, 180, false, 'f', 'l'},
      {"bottom right corner", 260, 180, false, 'f', 'r'},
      {"left edge", 0, 80, false, 'b', 'l'},
      {"right edge", 260, 80, false, 'b', 'r'},
      {"asked above", 120, 80, true, 'a', 'c'},
      {"asked above at the top", 120, 0, true, 'b', 'c'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tips t(
        [&c] {
          El e = tip_card("t", "a help text of some length", 40, 20).absolute(c.x, c.y);
          if (c.above) e = std::move(e).help_above();
          return tip_column({}).size(W, H).child(std::move(e));
        },
        W, H);
    t.hover("t");
    t.wait(0.6);
    const std::optional<Instance> card = t.card();
    ASSERT_TRUE(card);
    const float top = card->rect.y, bottom = card->rect.y + card->rect.w;
    const float left = card->rect.x, right = card->rect.x + card->rect.z;
    switch (c.vertical) {
      case 'b':
        EXPECT_NEAR(top, c.y + 20 + 6, 1);
        break;
      case 'f':
        EXPECT_NEAR(bottom, c.y - 6, 1);
        break;
      default:
        EXPECT_NEAR(bottom, c.y - 4, 1);
        break;
    }
    switch (c.horizontal) {
      case 'c':
        EXPECT_NEAR((left + right) / 2, c.x + 20, 1);
        break;
      case 'l':
        EXPECT_NEAR(left, 4, 0.5);
        break;
      default:
        EXPECT_NEAR(right, W - 4, 0.5);
        break;
    }
  }
}

// A link's tip stands by the union of the link's boxes (wrapped over two lines here), never
// above, and wins over its text's own help.
TEST(HelpTips, ALinksTipStandsByAllItsBoxes) {
  Tips t([] {
    El text = quarl::el::text("see the documentation for more details").key("t").wrap().w(130);
    text = std::move(text).help("Text").help_above();
    auto& spec = text.text_mut()->make_mut();
    quarl::text::span::Link link("docs", 8, 30);
    link.help = "Opens the docs";
    spec.links = {link};
    return tip_column({}).child(std::move(text));
  });
  const std::uint32_t i = t.w.at("t");
  const std::vector<quarl::runtime::links::LinkBox> boxes =
      quarl_test::drive::drawn_link_boxes(t.rt, i);
  ASSERT_EQ(boxes.size(), 2u);
  quarl::runtime::move_pointer(t.rt, boxes[1].rect.left + 2,
                               (boxes[1].rect.top + boxes[1].rect.bottom) / 2, true);
  quarl::runtime::frame(t.rt, 0.01);
  t.wait(0.6);
  ASSERT_TRUE(quarl_test::drive::input(t.rt).help.shown);
  EXPECT_EQ(quarl_test::drive::input(t.rt).help.shown->text, "Opens the docs");
  const quarl::runtime::help::Rect want{
      std::min(boxes[0].rect.left, boxes[1].rect.left), boxes[0].rect.top,
      std::max(boxes[0].rect.right, boxes[1].rect.right), boxes[1].rect.bottom};
  EXPECT_EQ(quarl_test::drive::input(t.rt).help.shown->anchor, want);
  EXPECT_FALSE(quarl_test::drive::input(t.rt).help.shown->above);
}

// Help for cut text has a region only while its text is cut: a wide caption has none, a
// truncated one has.
TEST(HelpTips, HelpForCutTextHasARegionOnlyWhileCut) {
  for (const float width : {300.0f, 40.0f}) {
    SCOPED_TRACE(width);
    Tips t([width] {
      return tip_column({}).child(
          quarl::el::text("a long caption").key("c").truncate().w(width).help_when_cut("Whole"));
    });
    t.hover("c");
    t.wait(0.6);
    EXPECT_EQ(t.shown(), width < 100 ? std::optional<std::string>("Whole") : std::nullopt);
  }
}

}  // namespace
}  // namespace help_tips_test
