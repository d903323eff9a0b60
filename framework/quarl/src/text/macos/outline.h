// Glyph outlines in pixels (y up) and the operations the smoothing rasteriser applies to them:
// one orientation for every contour, emboldening, monotonic cubic splits and flattening.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quarl::text::macos::smoothing {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Cmd {
  enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };
  Verb verb = Verb::Close;
  // Move/Line: p[0]; Quad: control p[0], end p[1]; Cubic: p[0], p[1], end p[2].
  std::array<Point, 3> p{};

  static Cmd move(Point a) { return {Verb::Move, {a, {}, {}}}; }
  static Cmd line(Point a) { return {Verb::Line, {a, {}, {}}}; }
  static Cmd quad(Point c, Point a) { return {Verb::Quad, {c, a, {}}}; }
  static Cmd cubic(Point c1, Point c2, Point a) { return {Verb::Cubic, {c1, c2, a}}; }
  static Cmd close() { return {}; }
  // The point the command ends at (meaningless for Close).
  Point end() const;
  // How many of `p` the verb uses.
  int points() const {
    return verb == Verb::Cubic ? 3 : verb == Verb::Quad ? 2 : verb == Verb::Close ? 0 : 1;
  }
  friend bool operator==(const Cmd&, const Cmd&) = default;
};

using Outline = std::vector<Cmd>;
using Cubic = std::array<Point, 4>;

// Sum of the signed areas of the contours (positive counter-clockwise, y up).
double signed_area(const Outline& outline);

namespace normalize {
struct Pending {
  Point from;
  Cmd cmd;
};
// Writes the pending contour reversed (a move, the commands backwards, a close) and empties it.
void flush(std::vector<Pending>& pending, Outline& out, Point current);
// Every contour reversed.
Outline reversed(const Outline& outline);
}  // namespace normalize

// Pieces of a cubic, each monotonic on `axis` (0 x, 1 y).
std::vector<Cubic> monotonic_parts(const Cubic& cubic, int axis);

// Shifts each monotonic segment by a direction-dependent offset: right and left by d, up by 2d,
// baseline kept (for counter-clockwise outer contours).
class Dilator {
 public:
  enum class Segment : std::uint8_t { Line, Curve };

  explicit Dilator(float d) : amount_{d, d} {}
  void move_to(Point p);
  void line_to(Point p) { emit_line(p); }
  void quad_to(Point c, Point p);
  void cubic(Point c1, Point c2, Point p);
  void close();
  // The outline so far, with any open contour closed.
  Outline finish();

  // One line or one already-monotonic cubic (controls c1, c2) ending at p.
  void emit(Segment segment, Point c1, Point c2, Point p);

 private:
  void emit_line(Point p) { emit(Segment::Line, {}, {}, p); }

  Outline out_;
  Point prev_, start_;
  std::array<float, 2> amount_;
  bool pending_ = false;
};

// The outline brought to counter-clockwise outer contours and dilated by d.
Outline dilate(const Outline& outline, float d);

namespace flatten {
void quad(const std::array<Point, 3>& curve, int depth, Outline& out);
void cubic(const Cubic& curve, int depth, Outline& out);
// Moves, lines and closes only.
Outline flatten(const Outline& outline);
}  // namespace flatten

}  // namespace quarl::text::macos::smoothing
