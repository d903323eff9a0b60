// A focused single-line field scrolled sideways to its end, through real frames: clicks, the caret,
// and the accessibility tree's text runs all see the scroll the painter drew.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "a11y/dump.h"
#include "common/json.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "quarl_test/drive.h"
#include "quarl_test/pointer.h"
#include "quarl_test/view_window.h"
#include "runtime/a11y/walk.h"
#include "runtime/focus/elements.h"
#include "runtime/focus/focus.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "tokens/font.h"

namespace field_scroll_test {

namespace json = oculet::json;
using quarl::el::El;

struct Field {
  Field() : w([e = edit.get()] { return view(e); }) {}

  static El view(quarl::edit::TextEdit* edit) {
    return El().key("root").child(
        quarl::el::text_input(*edit, quarl::tok::Font{})
            .key("field")
            .single_line()
            .w(100)
            .on_edit([edit](quarl_test::ViewWindow::State&) -> quarl::edit::TextEdit& {
              return *edit;
            }));
  }

  // A click at window point (x, y), run through the frames that dispatch it.
  void click(float x, float y) {
    const double t = quarl_test::drive::clock(w.rt);
    const quarl_test::PointerStep steps[] = {quarl_test::down(x, y, t + 0.05),
                                             quarl_test::up(x, y, t + 0.1)};
    quarl_test::play(
        w.rt, [this](double dt) { return quarl::runtime::frame(w.rt, dt); }, steps);
    w.settle();
  }

  std::optional<quarl::runtime::elements::ElementInfo> info(std::string_view key) const {
    for (auto& e : quarl::runtime::elements::all(w.rt)) {
      if (e.key == key) return e;
    }
    return std::nullopt;
  }

  std::unique_ptr<quarl::edit::TextEdit> edit =
      std::make_unique<quarl::edit::TextEdit>(std::string(200, 'm'));
  quarl_test::ViewWindow w;
};

TEST(FieldScroll, ClicksCaretAndAccessibilityFollowTheSidewaysScroll) {
  Field f;
  f.edit->caret = f.edit->anchor = 200;
  ASSERT_TRUE(quarl::runtime::set_focus(f.w.rt, "field", false));
  f.w.rebuild();
  const auto field = f.info("field");
  ASSERT_TRUE(field);
  const quarl_motion::value::Rect box = field->rect;
  ASSERT_NEAR(box.w, 100, 0.5);
  const float mid_y = box.y + box.h / 2;

  // The accessibility tree's run is drawn scrolled: its text ends at the field's right edge.
  const auto run = [&] {
    const json::Value tree =
        quarl::a11y::dump::json(quarl::runtime::accessibility_tree(f.w.rt), true);
    const json::Value& node = tree["children"].at(0)["children"].at(0);
    const json::Value& bounds = node["children"].at(0)["bounds"];
    return std::array<double, 2>{bounds.at(0).as_number().value_or(0),
                                 bounds.at(2).as_number().value_or(0)};
  };
  const auto [run_x, run_w] = run();
  EXPECT_LT(run_x, box.x - 1000);
  EXPECT_NEAR(run_x + run_w, box.x + box.w, 4);

  // 10 points from the right edge lies among the last characters, not the eighth.
  f.click(box.x + box.w - 10, mid_y);
  EXPECT_GE(f.edit->caret, 195u);
  EXPECT_LE(f.edit->caret, 200u);

  // A click in the middle keeps the scroll: the caret is drawn where the click put it.
  f.click(box.x + box.w / 2, mid_y);
  EXPECT_GE(f.edit->caret, 190u);
  const auto caret = f.info("field")->caret_rect;
  ASSERT_TRUE(caret);
  EXPECT_NEAR(caret->x, box.x + box.w / 2, 8);
  EXPECT_NEAR(run()[0], run_x, 0.01);
}

}  // namespace field_scroll_test
