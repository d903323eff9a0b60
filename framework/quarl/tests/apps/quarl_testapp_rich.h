// quarl-testapp's scene "rich": the "notes" scene's field "field" as a rich editor (marks, blocks,
// links), 280 wide and wrapping its lines, in a 280 x 200 scrolling view "view".
#pragma once

#include <string_view>
#include <utility>

#include "el/el.h"
#include "quarl_testapp_notes.h"

namespace quarl_testapp::rich {

inline bool is(std::string_view scene) { return scene == "rich"; }

template <class App>
void start(App& app) {
  app.scene = "rich";
  app.field.rich = true;
}

template <class App>
quarl::el::El scene(App& app, quarl::el::El root) {
  return notes::scene(app, std::move(root));
}

}  // namespace quarl_testapp::rich
