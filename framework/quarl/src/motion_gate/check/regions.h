// What reached the screen: cells of the frames' raster grids that snap, flash or change twice
// with no element to explain them, joined into regions, each a finding of its own unless an
// element's finding already tells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "motion_gate/check/recording.h"
#include "motion_gate/check/rules.h"

namespace quarl::motion_gate::check::regions {

// Bits of a frame's mask, one byte a cell.
namespace mask_bit {
inline constexpr std::uint8_t kExpected = 0x01, kFlashes = 0x02, kSnaps = 0x04, kTwice = 0x08,
                              kChanging = 0x10;
}

// The region findings of the recording; none unless every frame has its grid.
std::vector<Finding> regions(const Recording& recording, const std::set<std::size_t>& looping,
                             const std::vector<Finding>& findings);
// The track's paint at `frame` differs from the one at `frame` − 1 in what it shows, its place in
// paint order included.
bool painted_differs(const Track& track, std::size_t frame);
// The topmost track that paints under the region's centre at `frame`.
std::optional<std::size_t> top(std::span<const Track> tracks, std::size_t frame,
                               const Rect& region);
// Marks in `mask` (cols × rows of the recording's grids) the cells the track explains at `g`.
void guard(const Recording& recording, const std::set<std::size_t>& looping, std::size_t track,
           std::size_t g, std::uint32_t cols, std::uint32_t rows, std::vector<std::uint8_t>& mask);

}  // namespace quarl::motion_gate::check::regions
