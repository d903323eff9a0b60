// What each element painted, frame by frame: a colour, corner, blur, effect or image that snaps,
// flashes or changes twice, and overlapping surfaces that trade places; and the motion an element
// declared allowed, which takes its findings back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "motion_gate/check/terms.h"

namespace quarl::motion_gate::check::painted {

// The track's findings on what it painted, then those of paint order, each with its track.
std::vector<Candidate> painted(const Context& context);
// The rule has an allowance and the track's paint at `frame` − 1 or `frame` carries one of its
// bits.
bool marked(const Track& track, std::size_t frame, std::string_view rule);
// Takes out, keeping the order of the rest, the findings whose element declared their motion.
void intended(const Recording& recording, std::vector<Finding>& findings);

// A surface that could trade places with another at a frame: opaque, big enough and plainly seen.
struct Surface {
  std::size_t track = 0;
  std::uint32_t z = 0;
  Rect visible{};
};
// The frame's surfaces in track order.
std::vector<Surface> z_order(const Recording& recording, std::size_t frame);

}  // namespace quarl::motion_gate::check::painted
