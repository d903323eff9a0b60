// quarl-testapp's paint scenes, on the fault scenes' clock: "colour" turns a 64 x 24 box
// "swatch" from grey to orange at frame 20 in a commit that snaps, and back at frame 40 in an
// instant one; "order" holds two overlapping 100 x 60 cards "back" and "front" that trade paint
// order at frame 20 and back at frame 23.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "el/el.h"
#include "el/tx.h"

namespace quarl_testapp::paint_scenes {

inline bool is(std::string_view scene) { return scene == "colour" || scene == "order"; }

// Whether the scene changes at `frame`, and how that frame's commit asks for it.
inline bool changes_at(std::string_view scene, std::size_t frame, quarl::el::tx::Tx& tx) {
  if (scene == "colour" && (frame == 20 || frame == 40)) {
    (frame == 20 ? tx.snap : tx.instant) = true;
    return true;
  }
  if (scene == "order" && (frame == 20 || frame == 23)) {
    tx.snap = true;
    return true;
  }
  return false;
}

inline quarl::el::El scene(std::string_view name, std::size_t frame, quarl::el::El root) {
  using quarl::el::El;
  if (name == "colour") {
    const bool orange = frame >= 20 && frame < 40;
    const quarl::color::Color fill =
        orange ? quarl::color::Color{1, 0.5f, 0, 1} : quarl::color::Color{0.5f, 0.5f, 0.5f, 1};
    return std::move(root).child(El().key("swatch").size(64, 24).fill(fill).absolute(16, 28));
  }
  El back = El().key("back").size(100, 60).fill({0.2f, 0.4f, 0.9f, 1}).absolute(16, 28);
  El front = El().key("front").size(100, 60).fill({0.9f, 0.5f, 0.1f, 1}).absolute(76, 28);
  // Later children paint over earlier ones.
  if (frame >= 20 && frame < 23) std::swap(back, front);
  return std::move(root).child(std::move(back)).child(std::move(front));
}

}  // namespace quarl_testapp::paint_scenes
