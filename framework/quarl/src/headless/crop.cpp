/*
 * Turns crop requests into whole-pixel rectangles and copies such a rectangle out of an RGBA
 * frame. snap_rect grows one element's box outward to pixel edges, while pixel_rects rounds the
 * edges it is given. Both scale in double, saturate through edge() and clamp to the frame, and
 * both end the run when nothing is left. crop() relies on that, as it checks no bounds itself.
 */
#include "headless/crop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "runtime/commit/stage_id.h"
#include "runtime/focus/elements.h"
#include "runtime/runtime.h"

namespace quarl::tooling::crop {
namespace {

using runtime::elements::ElementInfo;

// A pixel edge: at least 0, saturated at the largest u32.
std::uint32_t edge(double v) {
  // Written as a negation so that NaN lands here too; casting NaN or a negative value to an
  // unsigned type is undefined.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Key and path are compared element by element, so list order decides: a path match at index 2
// wins over a key match at index 5.
std::optional<std::size_t> first_named(std::span<const ElementInfo> elements,
                                       std::string_view key) {
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (!elements[i].exiting &&
        ((elements[i].key && *elements[i].key == key) || elements[i].path == key))
      return i;
  return std::nullopt;
}

}  // namespace

std::uint32_t to_pixels(double v) { return edge(std::round(v)); }

std::optional<PixelRect> snap_rect(const runtime::Runtime& rt, const args::Args& args,
                                   std::uint32_t width, std::uint32_t height, float scale) {
  const std::vector<ElementInfo> elements = rt.elements();
  std::optional<std::size_t> chosen;
  std::optional<std::size_t> stage;
  if (args.playground && !args.whole_window)
    for (std::size_t i = 0; i < elements.size() && !stage; ++i)
      if (!elements[i].exiting && elements[i].key && playground::is_stage(*elements[i].key))
        stage = i;
  if (stage) {
    if (args.crop_key) {
      chosen = playground::testing::stage_element(elements, *stage, *args.crop_key);
      if (chosen && elements[*chosen].exiting) chosen.reset();
      if (!chosen)
        args::die(
            fmt::format("--crop {}: no element on the playground's stage has that key or "
                        "path; --whole-window searches the whole window",
                        *args.crop_key));
    } else {
      chosen = stage;
    }
  } else {
    if (!args.crop_key) return std::nullopt;
    chosen = first_named(elements, *args.crop_key);
    if (!chosen)
      args::die(fmt::format("--crop {}: no element has that key or path", *args.crop_key));
  }
  const quarl_motion::value::Rect& r = elements[*chosen].rect;
  const double s = scale;
  // Near edges go down and far edges up, so partly covered pixels are kept: x 10.3, w 20.4 at
  // scale 2 spans 20.6 to 61.4 and gives 20 to 62, a width of 42.
  const std::uint32_t left = edge(std::floor(double{r.x} * s));
  const std::uint32_t top = edge(std::floor(double{r.y} * s));
  const std::uint32_t right = std::min(edge(std::ceil((double{r.x} + r.w) * s)), width);
  const std::uint32_t bottom = std::min(edge(std::ceil((double{r.y} + r.h) * s)), height);
  // Only right and bottom were limited to the frame, so a box lying wholly beyond it shows up here
  // as left >= right or top >= bottom.
  if (left >= right || top >= bottom)
    args::die(fmt::format(
        "--crop {}: the element is empty or outside the frame",
        args.crop_key.value_or(elements[*chosen].key.value_or(elements[*chosen].path))));
  return PixelRect{left, top, right - left, bottom - top};
}

std::vector<std::uint8_t> crop(std::span<const std::uint8_t> frame, std::uint32_t frame_width,
                               const PixelRect& rect) {
  std::vector<std::uint8_t> out(std::size_t{rect[2]} * rect[3] * 4);
  // With a frame 10 pixels wide and rect {2, 1, 3, 2}, the first row copied starts at byte (1 * 10
  // + 2) * 4 = 48 and is 12 bytes long.
  for (std::uint32_t r = 0; r < rect[3]; ++r)
    std::memcpy(&out[std::size_t{r} * rect[2] * 4],
                &frame[((std::size_t{rect[1]} + r) * frame_width + rect[0]) * 4],
                std::size_t{rect[2]} * 4);
  return out;
}

std::vector<PixelRect> pixel_rects(std::span<const Rect> crops, float scale, std::uint32_t width,
                                   std::uint32_t height) {
  std::vector<PixelRect> out;
  const double s = scale;
  for (const Rect& c : crops) {
    // Edges are rounded, not sizes, so rectangles that share an edge meet without gap or overlap.
    const std::uint32_t x0 = std::min(to_pixels(double{c.x} * s), width);
    const std::uint32_t y0 = std::min(to_pixels(double{c.y} * s), height);
    const std::uint32_t x1 = std::min(to_pixels((double{c.x} + c.w) * s), width);
    const std::uint32_t y1 = std::min(to_pixels((double{c.y} + c.h) * s), height);
    if (x0 >= x1 || y0 >= y1) args::die("--crop outside the frame");
    out.push_back({x0, y0, x1 - x0, y1 - y0});
  }
  return out;
}

}  // namespace quarl::tooling::crop
