/*
 * Turns filled and stroked shapes into draw records. push_shape maps the points of each operation
 * to device pixels, then fill splits them into triangles or stroke walks them segment by segment.
 * Both start their records from the same Ink, so colour, clip and fade are worked out before the
 * geometry. Records are appended in the order of the operations, so later shapes follow earlier
 * ones.
 */
#include "runtime/paint/shape_paint.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "render/blend.h"

namespace quarl::runtime::shape_paint {

namespace {

// What all records of one operation share; the colour is already premultiplied, with the opacity
// in it.
struct Ink {
  render::Vec4 colour;
  render::Edges clip;
  std::array<std::uint32_t, 4> fade;
};

render::Instance record(const Ink& ink) {
  render::Instance out;
  out.fill = ink.colour;
  out.clip = render::as_vec(ink.clip);
  out.fade = ink.fade;
  return out;
}

void fill(std::vector<render::Instance>& draw, const std::vector<shape::Point>& points,
          const Ink& ink) {
  for (const shape::Triangle& t : shape::triangulate(points)) {
    const shape::Point &a = points[t.a], &b = points[t.b], &c = points[t.c];
    const float x0 = std::min({a.x, b.x, c.x}), y0 = std::min({a.y, b.y, c.y});
    render::Instance out = record(ink);
    // The rectangle bounds the triangle, while its corners travel in `radii` and `uv` as absolute
    // device pixels, not relative to the rectangle.
    out.rect = {x0, y0, std::max({a.x, b.x, c.x}) - x0, std::max({a.y, b.y, c.y}) - y0};
    out.radii = {a.x, a.y, b.x, b.y};
    out.uv = {c.x, c.y, 0, 0};
    out.params = {static_cast<float>(t.edges), render::kind::kTriangle, 0, 1};
    draw.push_back(out);
  }
}

void stroke(std::vector<render::Instance>& draw, const std::vector<shape::Point>& points,
            float half, bool closed, bool round, const Ink& ink) {
  const std::size_t n = points.size();
  // Four points give four segments when closed and three when open. The test for 0 keeps the
  // unsigned subtraction from wrapping.
  const std::size_t segments = closed ? n : (n == 0 ? 0 : n - 1);
  // Room around the segment for its half width and one pixel more: a half width of 3 pads by 4,
  // and a hairline of 0.2 by 1.5.
  const float pad = std::fmax(half, 0.5f) + 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const shape::Point &p = points[i], &q = points[(i + 1) % n];
    const float x0 = std::min(p.x, q.x), y0 = std::min(p.y, q.y);
    render::Instance out = record(ink);
    out.rect = {x0 - pad, y0 - pad, std::max(p.x, q.x) - x0 + 2 * pad,
                std::max(p.y, q.y) - y0 + 2 * pad};
    out.radii = {p.x, p.y, q.x, q.y};
    out.params = {half, render::kind::kStroke, round ? 1.0f : 0.0f, 1};
    draw.push_back(out);
  }
}

}  // namespace

void push_shape(std::vector<render::Instance>& draw, std::span<const shape::Op> ops,
                std::array<float, 2> offset, std::array<float, 2> scale, bool srgb,
                const render::Edges& clip, float stroke_scale, float opacity,
                const render::Edges& fade_widths) {
  const auto fade = render::pack_fade(fade_widths, clip, clip);
  std::vector<shape::Point> mapped;
  for (const shape::Op& op : ops) {
    const auto& points =
        std::visit([](const auto& o) -> const std::vector<shape::Point>& { return o.points; }, op);
    const auto& colour =
        std::visit([](const auto& o) -> const color::Color& { return o.color; }, op);
    // Skips what would be all but invisible, before any point is mapped: alpha 0.01 at opacity
    // 0.04 is 0.0004.
    if (colour.a * opacity <= 0.0005f) continue;
    const Ink ink{render::blend::premul(colour, srgb, opacity), clip, fade};
    mapped.clear();
    for (const shape::Point& p : points) {
      mapped.push_back({p.x * scale[0] + offset[0], p.y * scale[1] + offset[1]});
    }
    if (const auto* s = std::get_if<shape::Stroke>(&op)) {
      // Width has a scale of its own, so uneven point scaling does not change it. A width of 3 at
      // scale 2 passes a half width of 3.
      stroke(draw, mapped, s->width * stroke_scale * 0.5f, s->closed, s->round, ink);
    } else {
      fill(draw, mapped, ink);
    }
  }
}

}  // namespace quarl::runtime::shape_paint
