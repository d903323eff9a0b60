#include "text/platform/path_mask.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quarl::text::platform {

namespace {

namespace sm = macos::smoothing;
using Verb = sm::Cmd::Verb;

// FreeType's outlines count points and contours in shorts.
constexpr std::size_t kMaxPoints = 32767;
// Far beyond any square we render, small enough for the rasteriser's fixed-point arithmetic.
constexpr double kLimit = 1 << 20;

FT_Library library() {
  struct Library {
    FT_Library lib = nullptr;
    Library() { FT_Init_FreeType(&lib); }
    ~Library() {
      if (lib) FT_Done_FreeType(lib);
    }
  };
  // Per thread: a FreeType library may be used by one thread at a time.
  thread_local Library l;
  return l.lib;
}

FT_Pos to26(double v) {
  if (!std::isfinite(v)) v = v > 0 ? kLimit : v < 0 ? -kLimit : 0;
  return static_cast<FT_Pos>(std::llround(std::clamp(v, -kLimit, kLimit) * 64));
}

// A subpath of the commands: its start, its segments, and whether it was closed.
struct Subpath {
  sm::Point start;
  std::vector<sm::Cmd> segments;
  bool closed = false;
};

std::vector<Subpath> subpaths(const sm::Outline& path) {
  std::vector<Subpath> out;
  sm::Point start;  // where drawing resumes after a close
  bool open = false;
  for (const sm::Cmd& c : path) {
    switch (c.verb) {
      case Verb::Move:
        out.push_back({c.p[0], {}, false});
        start = c.p[0];
        open = true;
        break;
      case Verb::Close:
        if (open) out.back().closed = true;
        open = false;
        break;
      default:
        if (!open) {
          out.push_back({start, {}, false});
          open = true;
        }
        out.back().segments.push_back(c);
        break;
    }
  }
  return out;
}

// An outline in FreeType's form; points already in final 26.6 coordinates.
struct Built {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  bool add(FT_Vector v, char tag) {
    if (points.size() >= kMaxPoints) return false;
    points.push_back(v);
    tags.push_back(tag);
    return true;
  }
  FT_Outline outline(bool even_odd) {
    FT_Outline o{};
    o.n_points = static_cast<short>(points.size());
    o.n_contours = static_cast<short>(contours.size());
    o.points = points.data();
    o.tags = tags.data();
    o.contours = contours.data();
    o.flags = even_odd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
    return o;
  }
};

void rasterize(FT_Outline& outline, std::uint32_t size, std::span<std::uint8_t> out) {
  std::memset(out.data(), 0, out.size());
  if (outline.n_points == 0 || outline.n_contours == 0) return;
  FT_Bitmap bitmap{};
  bitmap.rows = size;
  bitmap.width = size;
  bitmap.pitch = static_cast<int>(size);
  bitmap.buffer = out.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Outline_Get_Bitmap(library(), &outline, &bitmap);
}

void fill(const sm::Outline& path, bool even_odd, const Affine& m, std::uint32_t size,
          std::span<std::uint8_t> out) {
  // y flips so that row 0 of the bitmap is the top of the square.
  auto at = [&](sm::Point p) {
    const sm::Point q = m.apply(p);
    return FT_Vector{to26(q.x), to26(double(size) - q.y)};
  };
  Built b;
  bool ok = true;
  for (const Subpath& s : subpaths(path)) {
    if (s.segments.empty() || !ok) continue;
    ok = b.add(at(s.start), FT_CURVE_TAG_ON);
    for (const sm::Cmd& c : s.segments) {
      if (!ok) break;
      switch (c.verb) {
        case Verb::Line:
          ok = b.add(at(c.p[0]), FT_CURVE_TAG_ON);
          break;
        case Verb::Quad:
          ok = b.add(at(c.p[0]), FT_CURVE_TAG_CONIC) && b.add(at(c.p[1]), FT_CURVE_TAG_ON);
          break;
        case Verb::Cubic:
          ok = b.add(at(c.p[0]), FT_CURVE_TAG_CUBIC) && b.add(at(c.p[1]), FT_CURVE_TAG_CUBIC) &&
               b.add(at(c.p[2]), FT_CURVE_TAG_ON);
          break;
        default:
          break;
      }
    }
    if (!ok) {
      // Too many points: drop the unfinished contour and keep the ones before it.
      const std::size_t keep = b.contours.empty() ? 0 : std::size_t(b.contours.back()) + 1;
      b.points.resize(keep);
      b.tags.resize(keep);
      break;
    }
    b.contours.push_back(static_cast<short>(b.points.size() - 1));
  }
  FT_Outline o = b.outline(even_odd);
  rasterize(o, size, out);
}

void stroke(const sm::Outline& path, const Stroke& style, const Affine& m, std::uint32_t size,
            std::span<std::uint8_t> out) {
  std::memset(out.data(), 0, out.size());
  if (!(style.width > 0) || !std::isfinite(style.width)) return;
  // Stroked in user space, magnified uniformly so that FreeType's 26.6 grid is fine enough, then
  // transformed point by point: the transform thickens the stroke as it does the path.
  const double det = std::abs(m.a * m.d - m.b * m.c);
  const double u = std::clamp(std::isfinite(det) ? std::sqrt(det) : 1.0, 1.0, 4096.0);
  auto user = [&](sm::Point p) { return FT_Vector{to26(p.x * u), to26(p.y * u)}; };
  FT_Stroker stroker = nullptr;
  if (FT_Stroker_New(library(), &stroker) != 0) return;
  const FT_Stroker_LineCap cap = style.cap == Stroke::Cap::Round    ? FT_STROKER_LINECAP_ROUND
                                 : style.cap == Stroke::Cap::Square ? FT_STROKER_LINECAP_SQUARE
                                                                    : FT_STROKER_LINECAP_BUTT;
  const FT_Stroker_LineJoin join = style.join == Stroke::Join::Round ? FT_STROKER_LINEJOIN_ROUND
                                   : style.join == Stroke::Join::Bevel
                                       ? FT_STROKER_LINEJOIN_BEVEL
                                       : FT_STROKER_LINEJOIN_MITER_FIXED;
  FT_Stroker_Set(stroker, to26(style.width * u / 2), cap, join,
                 static_cast<FT_Fixed>(style.miter_limit * 65536));
  std::size_t budget = kMaxPoints;  // input points, so the stroked outline stays in range
  for (const Subpath& s : subpaths(path)) {
    if (s.segments.empty()) continue;
    if (s.segments.size() * 3 + 1 > budget) break;
    budget -= s.segments.size() * 3 + 1;
    FT_Vector start = user(s.start);
    // FreeType's stroker breaks on a subpath that never leaves its start. Such a subpath draws
    // its caps alone when open (a dot for round, a square for square) and nothing when closed:
    // a step of one 64th in user space gives the caps their direction.
    const bool moves = std::any_of(s.segments.begin(), s.segments.end(), [&](const sm::Cmd& c) {
      const int n = c.verb == Verb::Cubic ? 3 : c.verb == Verb::Quad ? 2 : 1;
      for (int i = 0; i < n; ++i) {
        const FT_Vector p = user(c.p[i]);
        if (p.x != start.x || p.y != start.y) return true;
      }
      return false;
    });
    if (!moves) {
      if (s.closed || style.cap == Stroke::Cap::Butt) continue;
      FT_Vector step{start.x + 1, start.y};
      FT_Stroker_BeginSubPath(stroker, &start, 1);
      FT_Stroker_LineTo(stroker, &step);
      FT_Stroker_EndSubPath(stroker);
      continue;
    }
    FT_Stroker_BeginSubPath(stroker, &start, s.closed ? 0 : 1);
    for (const sm::Cmd& c : s.segments) {
      FT_Vector p0 = user(c.p[0]), p1 = user(c.p[1]), p2 = user(c.p[2]);
      switch (c.verb) {
        case Verb::Line:
          FT_Stroker_LineTo(stroker, &p0);
          break;
        case Verb::Quad:
          FT_Stroker_ConicTo(stroker, &p0, &p1);
          break;
        case Verb::Cubic:
          FT_Stroker_CubicTo(stroker, &p0, &p1, &p2);
          break;
        default:
          break;
      }
    }
    FT_Stroker_EndSubPath(stroker);
  }
  FT_UInt points = 0, contours = 0;
  if (FT_Stroker_GetCounts(stroker, &points, &contours) == 0 && points > 0 &&
      points <= kMaxPoints && contours <= kMaxPoints) {
    Built b;
    b.points.resize(points);
    b.tags.resize(points);
    b.contours.resize(contours);
    FT_Outline o = b.outline(false);
    o.n_points = 0;
    o.n_contours = 0;
    FT_Stroker_Export(stroker, &o);
    for (short i = 0; i < o.n_points; ++i) {
      const sm::Point q = m.apply({double(o.points[i].x) / 64 / u, double(o.points[i].y) / 64 / u});
      o.points[i] = {to26(q.x), to26(double(size) - q.y)};
    }
    o.flags = FT_OUTLINE_NONE;
    rasterize(o, size, out);
  }
  FT_Stroker_Done(stroker);
}

}  // namespace

void render_path(const sm::Outline& path, const std::variant<Fill, Stroke>& style,
                 const Affine& transform, std::uint32_t size, std::span<std::uint8_t> out) {
  if (size == 0 || out.size() < std::size_t{size} * size) return;
  out = out.first(std::size_t{size} * size);
  if (const Fill* f = std::get_if<Fill>(&style)) {
    fill(path, f->even_odd, transform, size, out);
  } else {
    stroke(path, std::get<Stroke>(style), transform, size, out);
  }
}

}  // namespace quarl::text::platform
