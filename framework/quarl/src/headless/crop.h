// The pixel rectangles a headless run cuts out of its frames: the snapshot's element and the
// strip's --crop regions. Frames are tightly packed 8-bit RGBA rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "headless/strip.h"
#include "tooling/args/args.h"

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime

namespace quarl::tooling::crop {

using strip::PixelRect;

// A length in pixels: halves away from zero, limited to 0..4294967295 (NaN gives 0).
std::uint32_t to_pixels(double v);

// The snapshot's crop: the --crop KEY element's box (the playground's stage without a key), its
// edges floored and ceiled to pixels and clamped to the frame; none for the whole frame. A key
// that names nothing, or an empty box, ends the run.
std::optional<PixelRect> snap_rect(const runtime::Runtime& rt, const args::Args& args,
                                   std::uint32_t width, std::uint32_t height, float scale);

// The rectangle's pixels; it lies inside the frame.
std::vector<std::uint8_t> crop(std::span<const std::uint8_t> frame, std::uint32_t frame_width,
                               const PixelRect& rect);

// The --crop x,y,w,h rectangles in pixels: each edge rounded, clamped to the frame. A rectangle
// that is empty once clamped ends the run with "--crop outside the frame".
std::vector<PixelRect> pixel_rects(std::span<const Rect> crops, float scale, std::uint32_t width,
                                   std::uint32_t height);

}  // namespace quarl::tooling::crop
