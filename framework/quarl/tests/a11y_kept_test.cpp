// The accessibility tree a tooling request reads is kept between requests: frames that change
// nothing it shows hand back the same tree, and every kind of change it can show (a text, focus,
// a moved box, a spring still moving, a window resize, a scroll) gives the tree a fresh build
// gives, frame by frame.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "a11y/bridge.h"
#include "a11y/dump.h"
#include "common/json.h"
#include "el/el.h"
#include "quarl_layout/style.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/a11y/walk.h"
#include "runtime/focus/focus.h"
#include "runtime/state/scroll.h"
#include "runtime/state/window.h"

namespace a11y_kept_test {

namespace drive = quarl_test::drive;
namespace json = oculet::json;
using quarl::el::El;

// What the test turns beside the driver's own application.
struct Knobs {
  float indent = 0;     // the left margin of box "moved"
  float spring_w = 40;  // the width of box "sprung", which follows by a spring
};

std::string whole(const quarl::a11y::bridge::TreeUpdate& update) {
  return json::dump(quarl::a11y::dump::json(update, true));
}

struct Window {
  std::shared_ptr<Knobs> knobs = std::make_shared<Knobs>();
  quarl_test::Driver d{app(knobs)};

  static quarl_test::App app(const std::shared_ptr<Knobs>& knobs) {
    quarl_test::App a;
    a.extra = [knobs](El& column, std::uint64_t) {
      El moved = El().key("moved").size(30, 10).ml(knobs->indent);
      El sprung = El().key("sprung").h(10).w(knobs->spring_w).label("sprung");
      sprung.spring_mut() = std::pair(0.5f, 0.0f);
      El rows;
      rows.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
      rows = std::move(rows).key("pane-rows").h(12 * 16);
      for (int i = 0; i < 12; ++i)
        rows = std::move(rows).child(quarl::el::text("line " + std::to_string(i)).h(16));
      El pane = El().key("pane").w(120).h(40);
      pane.extras_mut().scroll = 0;
      pane = std::move(pane).child(std::move(rows));
      column =
          std::move(column).child(std::move(moved)).child(std::move(sprung)).child(std::move(pane));
    };
    return a;
  }

  Window() { settle(); }
  // Frames until nothing moves.
  void settle() {
    for (int k = 0; k < 600 && d.frame(); ++k) {
    }
  }
  std::shared_ptr<const quarl::a11y::bridge::TreeUpdate> kept() const {
    return d.runtime.accessibility_tree();
  }
  std::string fresh() const { return whole(quarl::runtime::accessibility_tree(d.rt)); }
};

TEST(A11yKept, FramesThatChangeNothingHandBackTheSameTree) {
  Window w;
  const auto first = w.kept();
  EXPECT_EQ(w.kept().get(), first.get());
  for (int k = 0; k < 3; ++k) w.d.frame();
  drive::mark_dirty(w.d.rt);  // a commit whose view gives the same tree
  w.d.frame();
  EXPECT_EQ(w.kept().get(), first.get());
  EXPECT_EQ(whole(*first), w.fresh());
}

TEST(A11yKept, EveryChangeItShowsGivesTheFreshTree) {
  struct Case {
    const char* what;
    std::function<void(Window&)> change;
  };
  const std::vector<Case> cases{
      {"text",
       [](Window& w) {
         ++w.d.app().presses;
         drive::mark_dirty(w.d.rt);
       }},
      {"focus",
       [](Window& w) { quarl::runtime::set_focus(w.d.rt, w.d.find("field")->path, true); }},
      {"a moved box",
       [](Window& w) {
         w.knobs->indent = 24;
         drive::mark_dirty(w.d.rt);
       }},
      {"a spring still moving",
       [](Window& w) {
         w.knobs->spring_w = 140;
         drive::mark_dirty(w.d.rt);
       }},
      {"a window resize",
       [](Window& w) {
         drive::window(w.d.rt, {.viewport = {{360, 280}}});
         drive::ask_relayout(w.d.rt);
         drive::mark_dirty(w.d.rt);
       }},
      {"a scroll",
       [](Window& w) {
         auto& s = drive::hand_scroll(w.d.rt, w.d.find("pane")->id.value);
         s.offset_y = 30;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    const auto before = w.kept();
    ASSERT_EQ(whole(*before), w.fresh());
    c.change(w);
    bool moving = true;
    int frames = 0;
    for (; moving && frames < 600; ++frames) {
      moving = w.d.frame();
      ASSERT_EQ(whole(*w.kept()), w.fresh()) << "frame " << frames;
    }
    EXPECT_NE(whole(*w.kept()), whole(*before));
    if (std::string_view(c.what) == "a spring still moving") EXPECT_GT(frames, 2);
  }
}

}  // namespace a11y_kept_test
