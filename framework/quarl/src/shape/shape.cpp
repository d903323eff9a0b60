/*
 * Builds shapes out of strokes and fills, cuts them to a part of their drawn length and splits
 * outlines into triangles. trimmed walks the ops in order with a running length that strokes add
 * to and fills do not, so the order of the ops decides when a fill appears. triangulate stands
 * apart from Shape: it clips ears off a list of points and returns indices into it.
 */
#include "shape/shape.h"

#include <algorithm>
#include <cmath>

namespace quarl::shape {
namespace {

float distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

float stroke_length(const Stroke& s) {
  const std::size_t n = s.points.size();
  if (n < 2) return 0;
  float len = 0;
  for (std::size_t i = 1; i < n; ++i) len += distance(s.points[i - 1], s.points[i]);
  // With two points the closing side would retrace the only segment, so it is not counted.
  if (s.closed && n != 2) len += distance(s.points[n - 1], s.points[0]);
  return len;
}

float op_length(const Op& op) {
  const Stroke* s = std::get_if<Stroke>(&op);
  return s ? stroke_length(*s) : 0.0f;
}

Point lerp(Point a, Point b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// A segment of length zero gives 0 instead of a division by zero, and the clamp keeps rounding
// from going past the segment's ends.
float fraction(float at, float d) { return d == 0 ? 0.0f : std::clamp(at / d, 0.0f, 1.0f); }

// The part of a stroke between lengths j and k from its start.
Stroke partial(const Stroke& s, float j, float k) {
  // The closing side becomes an ordinary segment, and the result is open. For (0,0), (10,0),
  // (10,10) with j = 5 and k = 15 the points are (5,0), (10,0) and (10,5).
  std::vector<Point> path = s.points;
  if (s.closed) path.push_back(s.points.front());
  Stroke out{{}, s.color, s.width, false, s.round};
  float n = 0;
  for (std::size_t i = 1; i < path.size(); ++i) {
    const float d = distance(path[i - 1], path[i]);
    if (out.points.empty()) {
      if (n + d > j) {
        out.points.push_back(lerp(path[i - 1], path[i], fraction(j - n, d)));
      } else {
        n += d;
        continue;
      }
    }
    if (n + d >= k) {
      out.points.push_back(lerp(path[i - 1], path[i], fraction(k - n, d)));
      break;
    }
    out.points.push_back(path[i]);
    n += d;
  }
  return out;
}

// Twice the signed area of the triangle o, a, b: its sign gives the side of the line from o to a
// on which b lies, and 0 means all three are in line.
float cross(Point o, Point a, Point b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

}  // namespace

// Too few points or a width that is not above zero, NaN included, leaves the shape as it was. The
// result refers to this same object, so a chain on a temporary must be moved into a Shape before
// the statement ends.
Shape&& Shape::stroke_with(std::vector<Point> points, bool closed, bool round, color::Color color,
                           float width) && {
  if (!(width > 0) || points.size() < 2) return std::move(*this);
  ops.emplace_back(Stroke{std::move(points), color, width, closed, round});
  return std::move(*this);
}

Shape&& Shape::fill(std::vector<Point> points, color::Color color) && {
  if (points.size() < 3) return std::move(*this);
  ops.emplace_back(Fill{std::move(points), color});
  return std::move(*this);
}

// A NaN start counts as 0 and a NaN end as 1. If start lies past end, no stroke is left, but fills
// may be, since start does not affect them.
Shape Shape::trimmed(float start, float end) const {
  start = std::isnan(start) ? 0.0f : std::clamp(start, 0.0f, 1.0f);
  end = std::isnan(end) ? 1.0f : std::clamp(end, 0.0f, 1.0f);
  if (start <= 0 && end >= 1) return *this;
  float total = 0;
  for (const Op& op : ops) total += op_length(op);
  const float s_len = start * total;
  const float e_len = end * total;
  Shape out;
  out.view = view;
  float h = 0;
  for (const Op& op : ops) {
    if (const Fill* f = std::get_if<Fill>(&op)) {
      float m;
      // With no stroke length at all, fills fade with `end` itself. A fill ahead of the strokes
      // stays at full strength, even at end 0.
      if (total <= 0) {
        m = end;
      } else if (h <= 0) {
        m = 1;
      } else {
        // The fill fades in over the last 8 units, or fewer, of the strokes before it. With 40
        // units before it and e_len at 36, m is (36 - 32) / 8 = 0.5.
        const float fade = std::min(h, 8.0f);
        m = std::clamp((e_len - (h - fade)) / fade, 0.0f, 1.0f);
      }
      if (m > 0) {
        Fill kept = *f;
        kept.color.a *= m;
        out.ops.emplace_back(std::move(kept));
      }
      continue;
    }
    const Stroke& s = std::get<Stroke>(op);
    const float len = stroke_length(s);
    const float j = std::max(s_len, h);
    const float k = std::min(e_len, h + len);
    // A stroke wholly in range is copied as it is, which keeps it closed. Otherwise the overlap is
    // cut out in the stroke's own lengths: for a range of 20 to 70, a stroke covering 40 to 100
    // keeps its first 30.
    if (h >= s_len && h + len <= e_len) {
      out.ops.emplace_back(s);
    } else if (k > j) {
      Stroke part = partial(s, j - h, k - h);
      if (part.points.size() >= 2) out.ops.emplace_back(std::move(part));
    }
    h += len;
  }
  return out;
}

Shape Shape::drawn(float progress) const {
  return trimmed(0.0f, std::isnan(progress) ? 1.0f : progress);
}

// Counts segments and fills without looking at where they lie, so two pieces far apart still give
// true.
bool Shape::overlaps() const {
  std::size_t pieces = 0;
  for (const Op& op : ops) {
    if (const Stroke* s = std::get_if<Stroke>(&op)) {
      const std::size_t n = s->points.size();
      pieces += s->closed ? n : (n == 0 ? 0 : n - 1);
    } else {
      pieces += 1;
    }
  }
  return pieces >= 2;
}

std::vector<Triangle> triangulate(std::span<const Point> p) {
  const std::size_t n = p.size();
  std::vector<Triangle> out;
  if (n < 3) return out;
  // One bit per side, set when the side joins neighbours on the outline and clear when it is a cut
  // inside. A square split in two gives 3 for both triangles: two outer sides and the shared
  // diagonal.
  auto edges = [n](std::size_t a, std::size_t b, std::size_t c) {
    auto outline = [n](std::size_t x, std::size_t y) {
      return (x + 1) % n == y || (y + 1) % n == x;
    };
    return std::uint32_t{outline(a, b)} | std::uint32_t{outline(b, c)} << 1 |
           std::uint32_t{outline(c, a)} << 2;
  };
  auto triangle = [&](std::size_t a, std::size_t b, std::size_t c) {
    out.push_back(Triangle{a, b, c, edges(a, b, c)});
  };
  // Twice the signed area by the shoelace sum. Its sign gives the winding, so outlines of either
  // direction work.
  float area = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = p[i];
    const Point b = p[(i + 1) % n];
    area += a.x * b.y - a.y * b.x;
  }
  const bool positive = area > 0;
  out.reserve(n - 2);
  std::vector<std::size_t> rest(n);
  for (std::size_t i = 0; i < n; ++i) rest[i] = i;
  std::size_t pos = 0;
  std::size_t fails = 0;
  while (rest.size() > 3) {
    const std::size_t m = rest.size();
    const std::size_t prev = rest[(pos + m - 1) % m];
    const std::size_t cur = rest[pos];
    const std::size_t next = rest[(pos + 1) % m];
    const float g = cross(p[prev], p[cur], p[next]);
    // An ear turns the same way as the outline and has no other remaining point inside it or on
    // its border.
    bool ear = positive ? g > 0 : g < 0;
    for (std::size_t r = 0; ear && r < m; ++r) {
      const std::size_t q = rest[r];
      if (q == prev || q == cur || q == next) continue;
      const float c1 = cross(p[prev], p[cur], p[q]);
      const float c2 = cross(p[cur], p[next], p[q]);
      const float c3 = cross(p[next], p[prev], p[q]);
      const bool inside =
          positive ? (c1 >= 0 && c2 >= 0 && c3 >= 0) : (c1 <= 0 && c2 <= 0 && c3 <= 0);
      if (inside) ear = false;
    }
    if (ear) {
      triangle(prev, cur, next);
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(pos));
      fails = 0;
      // After the erase, pos already stands on the next corner; the modulo wraps it when the last
      // one was removed.
      pos %= rest.size();
    } else if (fails >= m && g == 0) {
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(pos));
      fails = 0;
      pos %= rest.size();
    } else if (++fails > 2 * m) {
      for (std::size_t j = 2; j < m; ++j) triangle(rest[0], rest[j - 1], rest[j]);
      return out;
    } else {
      pos = (pos + 1) % m;
    }
  }
  triangle(rest[0], rest[1], rest[2]);
  return out;
}

}  // namespace quarl::shape
