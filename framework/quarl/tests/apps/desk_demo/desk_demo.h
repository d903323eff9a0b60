// The desktop's test application: a resizable window "main" holding a button, a text field and a
// list, and a borderless, always-on-top window "panel" holding a label. Its state prints on
// request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "color/color.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/tx.h"
#include "tokens/font.h"
#include "window/declared.h"
#include "windows/options.h"

namespace desk_demo {

struct State {
  std::uint64_t presses = 0;
  quarl::edit::TextEdit field;
  std::vector<std::string> rows{"alpha", "beta", "gamma"};
  std::string label = "panel";
  // Places the panel on the second display; set for the panel's own state.
  std::function<void()> place;
};

// The windows' backgrounds, opaque, so that a composited frame shows each window's own colour.
inline constexpr quarl::color::Color kMainFill{0.94f, 0.92f, 0.86f, 1};
inline constexpr quarl::color::Color kPanelFill{0.16f, 0.42f, 0.30f, 1};

// One line naming what the application holds.
inline std::string describe(const State& s) {
  return "presses=" + std::to_string(s.presses) + " field=" + std::string(s.field.text.view()) +
         " rows=" + std::to_string(s.rows.size()) + " label=" + s.label;
}

inline quarl::el::El main_view(State& s, const quarl::runtime::ViewContext&) {
  using quarl::el::El;
  El column;
  column.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  column = std::move(column).key("column").fill(kMainFill).padding(16).gap(12);
  column = std::move(column).child(
      El().key("button")
          .size(120, 32)
          .rounded(8)
          .fill({0.2f, 0.45f, 0.9f, 1})
          .on_press_tx([](State& st, quarl::el::tx::Tx&) { ++st.presses; }));
  column = std::move(column).child(
      quarl::el::text_input(s.field, quarl::tok::Font{})
          .key("field")
          .on_edit([](State& st) -> quarl::edit::TextEdit& { return st.field; }));
  El list;
  list.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  list = std::move(list).key("list");
  for (const std::string& row : s.rows) list = std::move(list).child(quarl::el::text(row).key(row));
  return std::move(column).child(std::move(list));
}

inline quarl::el::El panel_view(State& s, const quarl::runtime::ViewContext&) {
  return quarl::el::El()
      .key("panel")
      .fill(kPanelFill)
      .padding(12)
      .child(quarl::el::text(s.label).key("label").on_press([](State& st) {
        if (st.place) st.place();
      }));
}

inline quarl::app::App<State> panel_app() {
  quarl::windows::WindowOptions options;
  options.borderless = true;
  options.always_on_top = true;
  options.resizable = false;
  auto app = quarl::app::App<State>::make(
                 {"Panel", {240, 120}, std::nullopt, [] { return State{}; }, panel_view})
                 .options(options);
  // A press on its label asks for the panel at (100, 80), 400 x 300, on the display with id 7.
  app.definition().init = [handle = app.handle()] {
    State s;
    s.place = [handle]() mutable {
      handle.place(quarl::windows::PlaceRequest::make(
          quarl::windows::screen::Id{7}, quarl::windows::anchor::Rect{100, 80, 400, 300}));
    };
    return s;
  };
  return app;
}

// The application's windows: "main" with "panel" as its child.
inline quarl::windows::AnyWindowSpec windows() {
  auto panel =
      quarl::windows::erase(quarl::windows::WindowSpec<State>::from_app("panel", panel_app()));
  auto main = quarl::app::App<State>::make(
                  {"Desk demo", {480, 360}, std::nullopt, [] { return State{}; }, main_view})
                  .window(std::move(panel));
  return quarl::windows::erase(
      quarl::windows::WindowSpec<State>::from_app("main", std::move(main)));
}

}  // namespace desk_demo
