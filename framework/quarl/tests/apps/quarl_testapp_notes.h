// quarl-testapp's scene "notes": a multi-line field "field", 280 wide, that wraps its lines, in a
// 280 x 200 scrolling view "view".
#pragma once

#include <string_view>
#include <utility>

#include "el/el.h"
#include "tokens/font.h"

namespace quarl_testapp::notes {

inline bool is(std::string_view scene) { return scene == "notes"; }

template <class App>
quarl::el::El scene(App& app, quarl::el::El root) {
  const quarl::tok::Font font{};
  quarl::el::El view = quarl::el::El().key("view").size(280, 200);
  view.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  view.extras_mut().scroll = 0;
  return std::move(root).padding(16).child(std::move(view).child(
      quarl::el::text_input(app.field, font)
          .key("field")
          .w(280)
          .on_edit([](App& a) -> quarl::edit::TextEdit& { return a.field; })));
}

}  // namespace quarl_testapp::notes
