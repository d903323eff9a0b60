// Scene "virtual-rows" of quarl-testapp: a 260 x 200 scroll viewport "pane" at 16, 20 holding a
// virtual list "list" of 300 rows built on demand, "v0".."v299", filled in turn; every fourth row
// carries a second line, so rows differ from the list's estimate of 22 points.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "el/el.h"
#include "el/virtual_rows.h"
#include "growth/growth_spec.h"
#include "quarl_layout/full_style.h"

namespace quarl_testapp {

// The application's state is declared after this header; any with a `scene` name will do.
template <class App>
void start_virtual_rows(App& a) {
  a.scene = "virtual-rows";
}

inline quarl::el::El virtual_rows_scene(quarl::el::El root) {
  using quarl::el::El;
  const auto column = [] {
    El c;
    c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
    return c;
  };
  auto source = quarl::make_rc<quarl::el::virtual_rows::RowSource>();
  source->count = 300;
  source->key = decltype(source->key)::make(
      [](quarl::states::States&, std::size_t i) { return "v" + std::to_string(i); });
  source->build = decltype(source->build)::make([column](quarl::states::States&, std::size_t i) {
    El row =
        column().w_full().padding(2).fill(i % 2 == 0 ? quarl::color::Color{0.2f, 0.3f, 0.6f, 1}
                                                     : quarl::color::Color{0.3f, 0.5f, 0.3f, 1});
    row = std::move(row).child(quarl::el::text("Row " + std::to_string(i)));
    if (i % 4 == 0) row = std::move(row).child(quarl::el::text("more of row " + std::to_string(i)));
    return row;
  });
  El list = column()
                .key("list")
                .virtualize(22)
                .growth(quarl::growth::GrowthSpec{})
                .virtual_rows(std::move(source));
  El pane = column().key("pane").size(260, 200).absolute(16, 20);
  pane.extras_mut().scroll = 0;
  return std::move(root).child(std::move(pane).child(std::move(list)));
}

}  // namespace quarl_testapp
