// The small application the frame tests drive, run headless in virtual time; and the headless
// window of drive.h, with the runtime's headers its older tests read through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/tx.h"
#include "quarl_test/drive.h"
#include "runtime/commit/measure.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"
#include "tokens/font.h"

namespace quarl_test {

// The small application the frame tests drive: a column holding a button "k" whose presses the
// label "label" counts, a text field "field" and a list "list" of keyed rows.
struct App {
  std::uint64_t presses = 0;
  std::uint64_t views = 0;
  std::size_t rows = 3;
  bool button = true;
  std::optional<double> press_wake;  // seconds: a press asks for a wake this far ahead
  quarl::edit::TextEdit field;
  bool bind_field = false;  // edits of the field go to `field`
  // Changes the tree each time the view runs (a test's moving read, say).
  std::function<void(quarl::el::El& column, std::uint64_t views)> extra;
};

inline quarl::el::El app_view(App& app, const quarl::runtime::ViewContext&) {
  using quarl::el::El;
  ++app.views;
  El column;
  column.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  column = std::move(column).key("column");
  if (app.button)
    column = std::move(column).child(
        El().key("k").size(80, 24).on_press_tx([](App& a, quarl::el::tx::Tx& tx) {
          ++a.presses;
          if (a.press_wake) tx.wake_after(*a.press_wake);
        }));
  column = std::move(column).child(
      quarl::el::text("pressed " + std::to_string(app.presses)).key("label"));
  quarl::el::El field = quarl::el::text_input(app.field, quarl::tok::Font{}).key("field");
  if (app.bind_field)
    field = std::move(field).on_edit([](App& a) -> quarl::edit::TextEdit& { return a.field; });
  column = std::move(column).child(std::move(field));
  El list;
  list.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  list = std::move(list).key("list");
  for (std::size_t i = 0; i < app.rows; ++i)
    list = std::move(list).child(
        quarl::el::text("row " + std::to_string(i)).key("row" + std::to_string(i)));
  column = std::move(column).child(std::move(list));
  if (app.extra) app.extra(column, app.views);
  return column;
}

// The application's window run headless in virtual time, frames through `WindowState::frame`.
class Driver {
 public:
  explicit Driver(App app = {}, float width = 400, float height = 300, float scale = 2)
      : runtime(quarl::runtime::Runtime::with_text(
            std::move(app), app_view, true, quarl::text::TextSystem{{}, {"Inter", "monospace"}},
            width, height, scale)),
        rt(drive::of(runtime)) {}

  quarl::runtime::Runtime runtime;
  quarl::runtime::WindowState& rt;

  App& app() { return rt.state.as<App>(); }
  // One frame of `seconds` of virtual time; whether the window keeps animating.
  bool frame(double seconds = 1.0 / 60) { return quarl::runtime::frame(rt, seconds); }
  // The laid-out node named by the key, or null.
  const quarl::runtime::types::Node* find(std::string_view key) const {
    const std::optional<std::uint32_t> i = quarl::runtime::routing::node(rt.layout, rt.motion, key);
    return i ? &rt.layout.nodes[*i] : nullptr;
  }
  std::string text_of(std::string_view key) const {
    const quarl::runtime::types::Node* n = find(key);
    return n && n->text ? std::string((**n->text).content.view()) : std::string();
  }
};

}  // namespace quarl_test
