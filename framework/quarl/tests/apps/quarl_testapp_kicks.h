// Two scenes of quarl-testapp on their own. "kicks" moves a 40 x 40 box "kicker" 20 pt to the
// right in 0.1 s, linearly, from frames 20, 35, 50 and 65 of the scene clock, resting between: the
// clock places it each frame, as a layout curve moves the box's edges apart (its trailing edge
// springs). In "scrolling" a list "list" holds 20 rows "row0".."row19", each of which the view
// registers a layout read of, in window points, so that the view runs on every frame that scrolls
// them; when the rows do not read, nothing but the scroll moves them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "el/el.h"
#include "runtime/state/app_state.h"
#include "runtime/state/layout_read.h"

namespace quarl_testapp {

inline constexpr std::size_t kKickFrames[] = {20, 35, 50, 65};
// A kick's 0.1 s at the runs' 60 frames a second.
inline constexpr std::size_t kKickLength = 6;

// How far the kicks up to `frame` have carried the box, in points: each 20 in equal steps.
inline float kicked(std::size_t frame) {
  float x = 0;
  for (const std::size_t k : kKickFrames)
    if (frame >= k)
      x += 20 * static_cast<float>(std::min(frame - k + 1, kKickLength)) / kKickLength;
  return x;
}

inline bool kicks_at(std::size_t frame) {
  return std::ranges::any_of(kKickFrames,
                             [&](std::size_t k) { return k <= frame && frame < k + kKickLength; });
}

inline quarl::el::El kicks_scene(std::size_t frame, quarl::el::El root) {
  return std::move(root).child(quarl::el::El()
                                   .key("kicker")
                                   .size(40, 40)
                                   .fill({0.9f, 0.5f, 0.1f, 1})
                                   .absolute(16 + kicked(frame), 28));
}

inline quarl::el::El scrolling_scene(bool rows_read, const quarl::runtime::ViewContext& c,
                                     quarl::el::El root) {
  using quarl::el::El;
  El list = El().key("list").size(200, 120).absolute(16, 28);
  list.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  list.extras_mut().scroll = 0;
  El rows;
  rows.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  rows = std::move(rows).key("rows");
  for (int i = 0; i < 20; ++i) {
    const std::string key = "row" + std::to_string(i);
    if (rows_read)
      c.note_read(std::string(quarl::runtime::layout_read::kWindowMarker) + "root/list/rows/" +
                  key);
    rows = std::move(rows).child(
        El().key(key).h(20).fill(i % 2 == 0 ? quarl::color::Color{0.2f, 0.4f, 0.8f, 1}
                                            : quarl::color::Color{0.3f, 0.7f, 0.4f, 1}));
  }
  return std::move(root).child(std::move(list).child(std::move(rows)));
}

}  // namespace quarl_testapp
