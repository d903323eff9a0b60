/*
 * Outlines are lists of drawing commands in which each segment starts where the one before it
 * ended, so the walks here carry a current point and, where closing matters, the contour's start.
 * dilate measures the total signed area, reverses a clockwise outline and feeds it to a Dilator,
 * which cuts curves into monotonic parts and shifts each part according to its direction. flatten
 * replaces curves with lines by repeated halving. Several steps round points to float precision
 * although they are stored as doubles, and that rounding affects the results.
 */
#include "text/macos/outline.h"

#include <algorithm>
#include <cmath>

namespace quarl::text::macos::smoothing {
namespace {

using Verb = Cmd::Verb;

Point single(Point p) { return {double(float(p.x)), double(float(p.y))}; }
Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Exact for the cubic's degree-5 integrand x·y' − y·x' (three-point Gauss–Legendre).
double cubic_area(const Cubic& c) {
  auto at = [&](double t) {
    const double u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    const double d0 = -3 * u * u, d1 = 3 * u * u - 6 * u * t, d2 = 6 * u * t - 3 * t * t,
                 d3 = 3 * t * t;
    const double x = b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x;
    const double y = b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y;
    const double dx = d0 * c[0].x + d1 * c[1].x + d2 * c[2].x + d3 * c[3].x;
    const double dy = d0 * c[0].y + d1 * c[1].y + d2 * c[2].y + d3 * c[3].y;
    return x * dy - y * dx;
  };
  // The nodes are 0.5 and 0.5 ± √0.6/2 with weights 5, 8 and 5 over 18, which is the rule moved
  // from [-1, 1] to [0, 1]. The result is twice the area swept about the origin; signed_area does
  // the halving.
  const double r = std::sqrt(0.6);
  return (5 * at(0.5 - r / 2) + 8 * at(0.5) + 5 * at(0.5 + r / 2)) / 18;
}

// Degree elevation: the cubic traces the same curve as the quadratic when its controls lie two
// thirds of the way from each end to c.
Cubic raised(Point p0, Point c, Point p1) {
  return {p0, lerp(p0, c, 2.0 / 3), lerp(p1, c, 2.0 / 3), p1};
}

// De Casteljau subdivision. Both pieces hold the same point m, so they join without a gap.
std::pair<Cubic, Cubic> split(const Cubic& c, double t) {
  const Point ab = lerp(c[0], c[1], t), bc = lerp(c[1], c[2], t), cd = lerp(c[2], c[3], t);
  const Point abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t), m = lerp(abc, bcd, t);
  return {{c[0], ab, abc, m}, {m, bcd, cd, c[3]}};
}

double coord(Point p, int axis) { return axis == 0 ? p.x : p.y; }

}  // namespace

Point Cmd::end() const {
  switch (verb) {
    case Verb::Move:
    case Verb::Line:
      return p[0];
    case Verb::Quad:
      return p[1];
    case Verb::Cubic:
      return p[2];
    case Verb::Close:
      break;
  }
  // Close stores no point, so the origin comes back; reversed handles Close before it calls this.
  return {};
}

double signed_area(const Outline& outline) {
  double sum = 0;
  Point current, start;
  // Twice the triangle between the origin and the edge. The unit square walked counter-clockwise
  // from (0,0) adds 0, 1, 1 and 0, and the final halving gives 1.
  auto line = [&](Point a, Point b) { sum += a.x * b.y - b.x * a.y; };
  for (const Cmd& cmd : outline) {
    switch (cmd.verb) {
      case Verb::Move:
        start = current = cmd.p[0];
        break;
      case Verb::Line:
        line(current, cmd.p[0]);
        current = cmd.p[0];
        break;
      case Verb::Quad:
        sum += cubic_area(raised(current, cmd.p[0], cmd.p[1]));
        current = cmd.p[1];
        break;
      case Verb::Cubic:
        sum += cubic_area({current, cmd.p[0], cmd.p[1], cmd.p[2]});
        current = cmd.p[2];
        break;
      case Verb::Close:
        // The closing edge is implicit in the commands but has to be counted, or the sum would
        // depend on where the origin lies.
        line(current, start);
        current = start;
        break;
    }
  }
  return sum / 2;
}

namespace normalize {

// `current` must be the contour's last end point, because the reversed contour starts there. Each
// command then runs back to its own `from`.
void flush(std::vector<Pending>& pending, Outline& out, Point current) {
  // A move that drew nothing leaves no trace, and the move after a close does not write the
  // contour twice.
  if (pending.empty()) return;
  out.push_back(Cmd::move(current));
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    const Cmd& c = it->cmd;
    switch (c.verb) {
      case Verb::Line:
        out.push_back(Cmd::line(it->from));
        break;
      case Verb::Quad:
        out.push_back(Cmd::quad(c.p[0], it->from));
        break;
      case Verb::Cubic:
        // Walking a cubic backwards swaps its two controls; a quad has one control and keeps it.
        out.push_back(Cmd::cubic(c.p[1], c.p[0], it->from));
        break;
      case Verb::Move:
      case Verb::Close:
        break;
    }
  }
  out.push_back(Cmd::close());
  pending.clear();
}

Outline reversed(const Outline& outline) {
  Outline out;
  out.reserve(outline.size() + 2);
  std::vector<Pending> pending;
  Point current;
  for (const Cmd& cmd : outline) {
    switch (cmd.verb) {
      case Verb::Move:
        flush(pending, out, current);
        current = cmd.p[0];
        break;
      case Verb::Close:
        flush(pending, out, current);
        break;
      default:
        pending.push_back({current, cmd});
        current = cmd.end();
        break;
    }
  }
  // A last contour without a Close is still pending here. It is written with a close like the
  // others.
  flush(pending, out, current);
  return out;
}

}  // namespace normalize

// Solves for the zeros of the derivative on one axis and splits there. With no usable zero, the
// result is the whole cubic as a single part.
std::vector<Cubic> monotonic_parts(const Cubic& cubic, int axis) {
  const double p0 = coord(cubic[0], axis), p1 = coord(cubic[1], axis), p2 = coord(cubic[2], axis),
               p3 = coord(cubic[3], axis);
  // A third of the derivative is a·t² + 2b·t + c, hence the discriminant b² − a·c without the
  // usual factor 4.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = p0 - 2 * p1 + p2, c = p1 - p0;
  double found[2];
  int count = 0;
  const double disc = b * b - a * c;
  if (disc >= 0) {
    if (a != 0) {
      // With b and disc both zero, q would be 0 and c / -q undefined. The double root is then t =
      // 0, an end point that needs no split.
      if (!(b == 0 && disc == 0)) {
        // Adding the root with b's sign avoids cancellation, and the second zero follows from the
        // product of the roots, c / a. For coordinates 0, 1, 0, 1: a = 4, b = −2, c = 1, disc = 0,
        // q = −2, and both roots are 0.5.
        const double q = b + (b < 0 ? -1.0 : 1.0) * std::sqrt(disc);
        found[count++] = -q / a;
        found[count++] = c / -q;
      }
    } else if (b != 0) {
      found[count++] = (p0 - p1) / (2 * b);
    }
  }
  double roots[2];
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    // Zeros at or next to the ends are dropped because they would split off a degenerate part.
    if (std::isfinite(found[i]) && found[i] >= 1e-10 && found[i] <= 0.9999999999)
      roots[kept++] = found[i];
  }
  std::sort(roots, roots + kept);
  // A double root would otherwise split twice at one place.
  if (kept == 2 && roots[1] - roots[0] < 1e-12) kept = 1;

  std::vector<Cubic> parts;
  Cubic rest = cubic;
  double before = 0;
  for (int i = 0; i < kept; ++i) {
    // The root is given on the whole cubic but `rest` covers only [before, 1], so it is rescaled.
    // With roots 0.25 and 0.75 the second split is at 0.5 / 0.75 ≈ 0.667 of the rest.
    const auto [head, tail] = split(rest, (roots[i] - before) / (1 - before));
    parts.push_back(head);
    rest = tail;
    before = roots[i];
  }
  parts.push_back(rest);
  return parts;
}

void Dilator::move_to(Point p) {
  if (pending_) close();
  prev_ = start_ = single(p);
}

void Dilator::quad_to(Point c, Point p) {
  // The same elevation as raised, but computed in float, so the controls can differ in their last
  // bits.
  const float px = float(prev_.x), py = float(prev_.y), cx = float(c.x), cy = float(c.y),
              ex = float(p.x), ey = float(p.y);
  cubic({px / 3 + 2 * cx / 3, py / 3 + 2 * cy / 3}, {2 * cx / 3 + ex / 3, 2 * cy / 3 + ey / 3}, p);
}

void Dilator::cubic(Point c1, Point c2, Point p) {
  // Cutting an x-monotonic part on y keeps it monotonic on x, so each part reaching emit has one
  // direction per axis. The parts' first points go unused, since emit starts from prev_.
  for (const Cubic& x_part : monotonic_parts({prev_, c1, c2, p}, 0)) {
    for (const Cubic& part : monotonic_parts(x_part, 1))
      emit(Segment::Curve, part[1], part[2], part[3]);
  }
}

void Dilator::close() {
  if (!pending_) return;
  // The closing edge needs its own shift, so it is emitted as a line before the Close. pending_
  // must still be set here, or emit would open a new contour.
  emit_line(start_);
  out_.push_back(Cmd::close());
  pending_ = false;
}

Outline Dilator::finish() {
  close();
  // Moves the commands out, so the Dilator is spent afterwards.
  return std::move(out_);
}

void Dilator::emit(Segment segment, Point c1, Point c2, Point p) {
  // Half the smallest positive float: a difference that would round to zero as a float counts as
  // no movement.
  constexpr double kTiny = 0x1p-150;
  auto sign = [](double v) { return v > kTiny ? 1.0f : v < -kTiny ? -1.0f : 0.0f; };
  const float sx = sign(p.x - prev_.x), sy = sign(p.y - prev_.y);
  // On a counter-clockwise outer contour, right edges run up and left edges run down, so they move
  // outwards by d. Bottom edges run right and stay, top edges run left and rise by 2d, and
  // vertical ones rise by d. With d = 0.5 a top edge rises by 1.
  const Point offset{double(amount_[0] * sy), double(amount_[1] * (1 - sx))};
  auto shifted = [&](Point a) { return Point{a.x + offset.x, a.y + offset.y}; };
  const Point from = shifted(prev_);
  // Neighbouring parts may have different offsets, so a line bridges the gap to the shifted start;
  // the first part of a contour moves there instead.
  out_.push_back(pending_ ? Cmd::line(from) : Cmd::move(from));
  pending_ = true;
  out_.push_back(segment == Segment::Line ? Cmd::line(shifted(p))
                                          : Cmd::cubic(shifted(c1), shifted(c2), shifted(p)));
  prev_ = single(p);
}

Outline dilate(const Outline& outline, float d) {
  // The sign of the whole outline decides, and all contours are reversed together, so holes keep
  // running opposite to their outer contours.
  const Outline flipped = signed_area(outline) < 0 ? normalize::reversed(outline) : Outline{};
  const Outline& source = flipped.empty() ? outline : flipped;
  Dilator dilator(d);
  for (const Cmd& cmd : source) {
    switch (cmd.verb) {
      case Verb::Move:
        dilator.move_to(cmd.p[0]);
        break;
      case Verb::Line:
        dilator.line_to(cmd.p[0]);
        break;
      case Verb::Quad:
        dilator.quad_to(cmd.p[0], cmd.p[1]);
        break;
      case Verb::Cubic:
        dilator.cubic(cmd.p[0], cmd.p[1], cmd.p[2]);
        break;
      case Verb::Close:
        dilator.close();
        break;
    }
  }
  return dilator.finish();
}

namespace flatten {
namespace {

// Ends the recursion even when small never holds, as with NaN coordinates.
constexpr int kMaxDepth = 22;
Point mid(Point a, Point b) {
  return {std::fma(b.x - a.x, 0.5, a.x), std::fma(b.y - a.y, 0.5, a.y)};
}
// Tests the second difference on each axis against a squared bound. It is zero when b is the
// midpoint of a and c.
bool small(Point a, Point b, Point c, double bound) {
  const double dx = a.x - 2 * b.x + c.x, dy = a.y - 2 * b.y + c.y;
  return dx * dx <= bound && dy * dy <= bound;
}

}  // namespace

void quad(const std::array<Point, 3>& c, int depth, Outline& out) {
  // A quadratic strays from its chord by at most a quarter of the second difference, so 0.8 (0.64
  // squared out) allows 0.2 pixels per axis. Each halving divides the difference by 4: heights 0,
  // 1.6, 0 give 3.2, then 0.8, and so two lines.
  if (depth > kMaxDepth || small(c[0], c[1], c[2], 0.6400000000000001)) {
    out.push_back(Cmd::line(c[2]));
    return;
  }
  const Point a = mid(c[0], c[1]), b = mid(c[1], c[2]), m = mid(a, b);
  quad({c[0], a, m}, depth + 1, out);
  quad({m, b, c[2]}, depth + 1, out);
}

void cubic(const Cubic& c, int depth, Outline& out) {
  // The square of 4/15. A cubic strays by at most 3/4 of its larger second difference, which again
  // allows 0.2 pixels per axis.
  constexpr double kBound = 0.07111111111111111;
  if (depth > kMaxDepth || (small(c[0], c[1], c[2], kBound) && small(c[1], c[2], c[3], kBound))) {
    out.push_back(Cmd::line(c[3]));
    return;
  }
  const Point ab = mid(c[0], c[1]), bc = mid(c[1], c[2]), cd = mid(c[2], c[3]);
  const Point abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
  // The first half goes first so that lines come out in drawing order; each line starts at the end
  // point already written.
  cubic({c[0], ab, abc, m}, depth + 1, out);
  cubic({m, bcd, cd, c[3]}, depth + 1, out);
}

Outline flatten(const Outline& outline) {
  Outline out;
  out.reserve(outline.size() * 4);
  Point current, start;
  for (const Cmd& cmd : outline) {
    switch (cmd.verb) {
      case Verb::Move:
        start = current = single(cmd.p[0]);
        out.push_back(Cmd::move(current));
        break;
      case Verb::Line:
        current = single(cmd.p[0]);
        out.push_back(Cmd::line(current));
        break;
      case Verb::Quad: {
        // The inputs are rounded to float precision before subdivision, while the midpoints
        // computed from them stay in double.
        const Point c = single(cmd.p[0]), e = single(cmd.p[1]);
        quad({current, c, e}, 0, out);
        current = e;
        break;
      }
      case Verb::Cubic: {
        const Point c1 = single(cmd.p[0]), c2 = single(cmd.p[1]), e = single(cmd.p[2]);
        cubic({current, c1, c2, e}, 0, out);
        current = e;
        break;
      }
      case Verb::Close:
        out.push_back(Cmd::close());
        current = start;
        break;
    }
  }
  return out;
}

}  // namespace flatten
}  // namespace quarl::text::macos::smoothing
