// quarl-testapp's scene "notes": a multi-line field "field", 280 x 200, that wraps its lines.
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
  return std::move(root).padding(16).child(
      quarl::el::text_input(app.field, font)
          .key("field")
          .size(280, 200)
          .on_edit([](App& a) -> quarl::edit::TextEdit& { return a.field; }));
}

}  // namespace quarl_testapp::notes
