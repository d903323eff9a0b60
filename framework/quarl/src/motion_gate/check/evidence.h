// What the gate saw, for a developer chasing a finding: a text dump of the tracks a filter names,
// and a contact sheet of the composited window around one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "motion_gate/check/recording.h"

namespace quarl::motion_gate::check::evidence {

// Every track whose name holds `filter` (an empty one holds every track), with its snaps of
// frames first <= f < end.
std::string dump(const Recording& recording, std::string_view filter, std::size_t first,
                 std::size_t end);

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// Panels of frames frame - 4 ..= frame + 4 at a quarter of a point a pixel, the frame's marked,
// the filter's tracks outlined in red, and under each a swatch per colour channel they show.
Image sheet(const Recording& recording, std::size_t frame, std::string_view filter);

}  // namespace quarl::motion_gate::check::evidence
