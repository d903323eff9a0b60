/*
 * Renders a recording for a person to read, as text lines or as one RGB picture. dump walks the
 * tracks' snaps and looks up each paint by the snap's index. sheet picks up to nine frames around
 * the asked one, finds which colour channels need a swatch row and sizes a Canvas from that. It
 * then draws cells, frame mark, outlines and swatches in that order, so outlines lie over the
 * cells. Colours are mixed as floats and become bytes in the canvas.
 */
#include "motion_gate/check/evidence.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "motion_gate/check/text.h"
#include "quarl_motion/value.h"

namespace quarl::motion_gate::check::evidence {
namespace {

using text::fixed;

// Nine characters ending in 00 are a colour with zero alpha, so #12345600 is dropped like
// #00000000: neither would show.
bool left_out(const std::string& v) {
  return v == "0.0" || v == "none" || v == "#00000000" || (v.size() == 9 && v.ends_with("00"));
}

std::string paint_text(const paint::Paint& p) {
  std::string out;
  for (const paint::Channel& c : paint::CHANNELS) {
    const std::string v = paint::value(p, c.name);
    if (!left_out(v)) out += fmt::format(" {}={}", c.name, v);
  }
  out += fmt::format(" z={}", p.z_order);
  if (p.inherited_flags != 0) out += fmt::format(" intent={:#x}", p.inherited_flags);
  if (p.unjudged != 0) out += " instant";
  return out;
}

std::string rect_text(const Rect& r, std::size_t first_width, std::size_t width) {
  return fixed(r[0], 1, first_width) + " " + fixed(r[1], 1, first_width) + " " +
         fixed(r[2], 1, width) + " " + fixed(r[3], 1, width);
}

using Rgb = std::array<float, 3>;  // 0..255

std::uint8_t byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

float encoded(float linear) {
  return quarl_motion::value::linear_to_srgb(std::clamp(linear, 0.0f, 1.0f)) * 255;
}

class Canvas {
 public:
  Canvas(std::uint32_t w, std::uint32_t h)
      : image_{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)} {
    for (std::size_t i = 0; i < image_.rgb.size(); i += 3) {
      image_.rgb[i] = 16;
      image_.rgb[i + 1] = 18;
      image_.rgb[i + 2] = 22;
    }
  }
  void set(std::uint32_t x, std::uint32_t y, const Rgb& c) {
    std::uint8_t* p = at(x, y);
    for (std::size_t i = 0; i < 3; ++i) p[i] = byte(c[i]);
  }
  void blend(std::uint32_t x, std::uint32_t y, const Rgb& c, float weight) {
    std::uint8_t* p = at(x, y);
    // Mixes encoded bytes, not linear light: 16 towards 200 at weight 0.5 gives 108.
    for (std::size_t i = 0; i < 3; ++i) p[i] = byte(p[i] * (1 - weight) + c[i] * weight);
  }
  // Hands over the pixels, so nothing may be drawn on the canvas afterwards.
  Image take() { return std::move(image_); }

 private:
  // Callers must keep x below width and y below height, as the index is used unchecked.
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) {
    return image_.rgb.data() + (std::size_t{y} * image_.width + x) * 3;
  }
  Image image_;
};

// k must be below 6. Its order is also the order of the swatch rows from top to bottom.
const paint::Colour& colour_channel(const paint::Paint& p, std::size_t k) {
  const paint::Colour* colours[] = {&p.fill,   &p.border,        &p.text_color,
                                    &p.shadow, &p.gradient_from, &p.outline};
  return *colours[k];
}

// An empty filter matches nothing here, so a sheet without one has no red outlines or swatches;
// dump treats it the opposite way.
bool matches(const Track& t, std::string_view filter) {
  return !filter.empty() && t.name.find(filter) != std::string::npos;
}

const paint::Paint* paint_at(const Track& t, std::size_t frame) {
  // The binary search relies on snaps being in ascending frame order.
  const auto it =
      std::ranges::lower_bound(t.snaps, frame, {}, &std::pair<std::size_t, Snap>::first);
  if (it == t.snaps.end() || it->first != frame) return nullptr;
  const auto i = static_cast<std::size_t>(it - t.snaps.begin());
  // paints runs parallel to snaps by index, but may be shorter or hold no paint for a snap.
  return i < t.paints.size() && t.paints[i] ? &*t.paints[i] : nullptr;
}

// The colour channels some matching track shows at some sheet frame.
std::vector<std::size_t> colour_rows(const Recording& r, const std::vector<std::size_t>& frames,
                                     std::string_view filter) {
  std::vector<std::size_t> rows;
  for (std::size_t k = 0; k < 6; ++k) {
    const bool shown = std::ranges::any_of(r.tracks, [&](const Track& t) {
      return matches(t, filter) && std::ranges::any_of(frames, [&](std::size_t f) {
               const paint::Paint* p = paint_at(t, f);
               return p && colour_channel(*p, k)[3] > 0.02f;
             });
    });
    if (shown) rows.push_back(k);
  }
  return rows;
}

// The visible rectangle at a quarter scale, outlined once a pixel, within the panel.
void outline(Canvas& canvas, const Rect& v, std::uint32_t x_at, std::uint32_t pw, std::uint32_t ph,
             const Rgb& colour, float weight) {
  const float w = v[2] * 0.25f, h = v[3] * 0.25f;
  // Written as a negation so that a NaN size is turned away too, before floor results are cast to
  // integers.
  if (!(w >= 1) || !(h >= 1)) return;
  const auto px = [](float f) { return static_cast<long long>(std::floor(f)); };
  const long long x0 = px(v[0] * 0.25f), y0 = px(v[1] * 0.25f);
  // The far edge is the last pixel inside: x 10 and width 40 span 2.5 to 12.5, giving columns 2 to
  // 11.
  const long long x1 = px((v[0] + v[2]) * 0.25f) - 1, y1 = px((v[1] + v[3]) * 0.25f) - 1;
  // The set keeps corners and one-pixel-thin boxes from being blended twice, which would make
  // those pixels stronger than the rest of the outline.
  std::set<std::pair<long long, long long>> pixels;
  for (long long x = x0; x <= x1; ++x) pixels.insert({x, y0}), pixels.insert({x, y1});
  for (long long y = y0; y <= y1; ++y) pixels.insert({x0, y}), pixels.insert({x1, y});
  for (const auto& [x, y] : pixels)
    if (x >= 0 && y >= 0 && x < pw && y < ph)
      canvas.blend(x_at + static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), colour,
                   weight);
}

}  // namespace

std::string dump(const Recording& recording, std::string_view filter, std::size_t first,
                 std::size_t end) {
  std::string out;
  for (const Track& t : recording.tracks) {
    if (t.name.find(filter) == std::string::npos) continue;
    out += t.name + "\n";
    for (std::size_t i = 0; i < t.snaps.size(); ++i) {
      const auto& [f, s] = t.snaps[i];
      if (f < first || f >= end) continue;
      const bool instant = f < recording.instants.size() && recording.instants[f];
      out += "  " + text::right(std::to_string(f), 4) + " [" + rect_text(s.rect, 7, 6) + "] vis [" +
             rect_text(s.visible, 6, 6) + "] op " + fixed(s.opacity, 3) + " sc " +
             fixed(s.scale, 3) + " " + fmt::format("{:02b}", s.flags) +
             (instant ? " INSTANT" : "") +
             (i < t.paints.size() && t.paints[i] ? paint_text(*t.paints[i]) : "") + "\n";
    }
  }
  return out;
}

Image sheet(const Recording& r, std::size_t frame, std::string_view filter) {
  std::vector<std::size_t> frames;
  // The start stops at 0 instead of wrapping, so frame 2 shows frames 0 to 6 if the recording has
  // that many.
  for (std::size_t f = frame >= 4 ? frame - 4 : 0; f <= frame + 4 && f < r.frames; ++f)
    frames.push_back(f);
  const auto pw = static_cast<std::uint32_t>(std::max(r.viewport[0] * 0.25f, 0.0f));
  const auto ph = static_cast<std::uint32_t>(std::max(r.viewport[1] * 0.25f, 0.0f));
  const std::vector<std::size_t> rows = colour_rows(r, frames, filter);
  // A panel is followed by 6 spare columns; a swatch row takes 12 pixels, of which 10 are drawn.
  Canvas canvas((pw + 6) * static_cast<std::uint32_t>(frames.size()),
                ph + 12 * static_cast<std::uint32_t>(rows.size()) + 4);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const std::size_t f = frames[n];
    const auto x_at = static_cast<std::uint32_t>(n) * (pw + 6);
    if (f < r.grids.size() && r.grids[f]) {
      const raster::Grid& g = *r.grids[f];
      for (std::uint32_t y = 0; y < ph; ++y)
        for (std::uint32_t x = 0; x < pw; ++x) {
          // Back from pixels to points, then to 12-point cells: pixel 7 is point 28, in cell 2.
          const std::uint32_t col = x * 4 / 12, row = y * 4 / 12;
          if (col >= g.cols || row >= g.rows) continue;
          const auto c = g.color(std::size_t{row} * g.cols + col);
          canvas.set(x_at + x, y, {encoded(c[0]), encoded(c[1]), encoded(c[2])});
        }
    }
    if (f == frame)
      for (std::uint32_t x = 0; x < pw && ph > 0; ++x) canvas.set(x_at + x, 0, {255, 210, 80});
    for (const Track& t : r.tracks) {
      const Snap* s = t.at(f);
      if (!s) continue;
      const float o = std::clamp(s->opacity, 0.0f, 1.0f);
      if (matches(t, filter))
        outline(canvas, s->visible, x_at, pw, ph, {255, 70, 70}, o);
      else
        outline(canvas, s->visible, x_at, pw, ph, {200, 205, 215}, o * 0.5f);
    }
    const paint::Paint* first = nullptr;
    // The swatches come from the first matching track that has a paint at this frame, even if a
    // later one shows more channels.
    for (const Track& t : r.tracks)
      if (matches(t, filter) && (first = paint_at(t, f))) break;
    if (!first) continue;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const paint::Colour& c = colour_channel(*first, rows[k]);
      const std::uint32_t top = ph + 4 + 12 * static_cast<std::uint32_t>(k);
      for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < std::min(pw, 80u); ++x) {
          // A checkerboard of 5-pixel squares lies behind the colour, mixed in linear light before
          // encoding, so a translucent channel lets it through and an opaque one covers it.
          const float back = ((x / 5) + (y / 5)) % 2 == 0 ? 1.0f : 0.0f;
          const auto mixed = [&](float v) { return encoded(v * c[3] + back * (1 - c[3])); };
          canvas.set(x_at + x, top + y, {mixed(c[0]), mixed(c[1]), mixed(c[2])});
        }
    }
  }
  return canvas.take();
}

}  // namespace quarl::motion_gate::check::evidence
