/*
 * Parses SVG path data into move, line, quadratic, cubic and close commands, with arcs turned into
 * cubics. Parser takes a command letter, or repeats the last one before a bare number, reads the
 * numbers through Lexer and appends to the path. A command reads all its numbers before it appends
 * or moves the current point, so malformed data ends the parse and leaves the complete commands
 * before it.
 */
#include "text/svg_path.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace quarl::text::svg_path {

namespace {

using Cmd = macos::smoothing::Cmd;

bool separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void Lexer::skip_separators() {
  while (!done() && separator(text_[pos_])) ++pos_;
}

// Takes one comma at most: a second one stays in place and makes the next number fail.
void Lexer::skip_comma() {
  skip_separators();
  if (peek() == ',') {
    ++pos_;
    skip_separators();
  }
}

// Finds the number's extent by hand, then converts just that part. A sign or a second dot starts a
// new number, so "10-5" reads as 10 and -5, and "1.5.5" as 1.5 and .5. The position moves only on
// success.
std::optional<float> Lexer::number() {
  const std::size_t start = pos_;
  std::size_t p = pos_;
  if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
  std::size_t digits = 0;
  while (p < text_.size() && digit(text_[p])) ++p, ++digits;
  if (p < text_.size() && text_[p] == '.') {
    ++p;
    while (p < text_.size() && digit(text_[p])) ++p, ++digits;
  }
  if (digits == 0) return std::nullopt;
  // An exponent counts only when a digit follows; otherwise the "e" is left unread and the number
  // ends before it.
  if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < text_.size() && (text_[q] == '+' || text_[q] == '-')) ++q;
    if (q < text_.size() && digit(text_[q])) {
      while (q < text_.size() && digit(text_[q])) ++q;
      p = q;
    }
  }
  // from_chars takes no leading "+".
  const std::size_t begin = text_[start] == '+' ? start + 1 : start;
  float value = 0;
  const auto [end, ec] = std::from_chars(text_.data() + begin, text_.data() + p, value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond float range: an infinity or a zero, as a float parse rounds it.
    double d = 0;
    // A double still holds 1e39 or 1e-50, and the cast turns them into infinity and zero.
    if (std::from_chars(text_.data() + begin, text_.data() + p, d).ec == std::errc()) {
      value = static_cast<float>(d);
    } else {
      // Too large or too small even for a double, so the exponent's sign decides: 1e400 gives
      // infinity, 1e-400 gives zero. The number's own sign is put back afterwards.
      const std::string_view taken = text_.substr(begin, p - begin);
      const std::size_t e = taken.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && e + 1 < taken.size() && taken[e + 1] == '-';
      value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
      if (text_[start] == '-') value = -value;
    }
  } else if (ec != std::errc() || end != text_.data() + p) {
    return std::nullopt;
  }
  pos_ = p;
  skip_comma();
  return value;
}

// Reads exactly one character, because flags may be written without separators: "0110" in an arc
// is the flags 0 and 1, then the number 10.
std::optional<bool> Lexer::flag() {
  const char c = peek();
  if (c != '0' && c != '1') return std::nullopt;
  ++pos_;
  skip_comma();
  return c == '1';
}

// Converts SVG's end point form of an arc to a centre and angles, then emits cubics. `rotation` is
// in radians. Parser::arc filters out zero radii and coinciding end points before it calls this.
void arc_to(Path& path, Point from, double rx, double ry, double rotation, bool large, bool sweep,
            Point to) {
  const double cos_phi = std::cos(rotation), sin_phi = std::sin(rotation);
  const double hx = (from.x - to.x) / 2, hy = (from.y - to.y) / 2;
  // The half chord in the ellipse's own axes, with the chord's midpoint as origin; the two ends
  // are then (x1, y1) and (-x1, -y1).
  const double x1 = cos_phi * hx + sin_phi * hy, y1 = -sin_phi * hx + cos_phi * hy;
  rx = std::abs(rx);
  ry = std::abs(ry);
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // The radii are too small to reach both ends, so they grow until they just do. For a chord of 10
  // and radii of 3, lambda is 25/9 and both radii become 5, a half circle.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
  // After such scaling the difference is zero in theory and may round below it; the max keeps the
  // square root real.
  double k = den > 0 ? std::sqrt(std::max(0.0, (rx2 * ry2 - den) / den)) : 0;
  // Two ellipses pass through both points, and the sign of k picks the centre that fits the two
  // flags.
  if (large == sweep) k = -k;
  const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  const double cx = cos_phi * cx1 - sin_phi * cy1 + (from.x + to.x) / 2;
  const double cy = sin_phi * cx1 + cos_phi * cy1 + (from.y + to.y) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry, vx = (-x1 - cx1) / rx,
               vy = (-y1 - cy1) / ry;
  const double theta = angle(1, 0, ux, uy);
  double delta = angle(ux, uy, vx, vy);
  // atan2 gives the shorter way round; a full turn is added or taken when that runs against
  // `sweep`. With sweep set, -90 degrees becomes 270.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // Overflowing or infinite input ends up here. A straight line still reaches the end point, and
  // the conversion to int below does not see a non-finite value.
  if (!std::isfinite(delta) || !std::isfinite(theta) || !std::isfinite(cx) || !std::isfinite(cy)) {
    path.push_back(Cmd::line(to));
    return;
  }
  // One cubic per quarter turn at most. The small tolerance keeps rounding noise from adding a
  // segment: a half circle gives 2, not 3.
  const int segments =
      std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / segments;
  // The control handle's length on a unit circle, about 0.5523 for a quarter turn. `point` then
  // scales, rotates and moves it onto the ellipse.
  const double t = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double a, double dx, double dy) {
    const double ex = rx * (std::cos(a) + dx), ey = ry * (std::sin(a) + dy);
    return Point{cx + cos_phi * ex - sin_phi * ey, cy + sin_phi * ex + cos_phi * ey};
  };
  double a = theta;
  for (int i = 0; i < segments; ++i) {
    const double b = a + step;
    const Point c1 = point(a, -t * std::sin(a), t * std::cos(a));
    const Point c2 = point(b, t * std::sin(b), -t * std::cos(b));
    // The last cubic ends at `to` itself, so rounding opens no gap before the next command.
    path.push_back(Cmd::cubic(c1, c2, i + 1 == segments ? to : point(b, 0, 0)));
    a = b;
  }
}

namespace {

// A path's parse: the commands read so far and the points the next command starts from.
class Parser {
 public:
  explicit Parser(std::string_view data) : lex_(data) { lex_.skip_separators(); }

  Path run() && {
    char last = 0;
    while (!lex_.done()) {
      const std::optional<char> command = next_command(last);
      if (!command || !step(*command)) break;
      last = *command;
      lex_.skip_comma();
    }
    return std::move(out_);
  }

 private:
  enum class Kind { Other, Cubic, Quad };

  // The command letter read, or the one a bare number repeats (a move repeats as a line).
  std::optional<char> next_command(char last) {
    const char c = lex_.peek();
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // Path data has to begin with a move; another letter first yields an empty path.
      if (out_.empty() && c != 'M' && c != 'm') return std::nullopt;
      lex_.advance();
      lex_.skip_separators();
      return c;
    }
    if (digit(c) || c == '+' || c == '-' || c == '.') {
      // A close takes no numbers, so it cannot be repeated by one. In "M0 0 10 10" the second pair
      // becomes a line to (10, 10).
      if (last == 0 || last == 'Z' || last == 'z') return std::nullopt;
      return last == 'M' ? 'L' : last == 'm' ? 'l' : last;
    }
    return std::nullopt;
  }

  // One command with its numbers; false when they are missing or the letter is unknown.
  bool step(char command) {
    relative_ = command >= 'a' && command <= 'z';
    // Relative points are measured from where the command began, not from each other: "c1 1 2 2 3
    // 3" at (10, 10) ends at (13, 13).
    base_ = current_;
    switch (command) {
      case 'M':
      case 'm':
      case 'L':
      case 'l':
        return line_or_move(command == 'M' || command == 'm');
      case 'H':
      case 'h':
      case 'V':
      case 'v':
        return axis_line(command == 'H' || command == 'h');
      case 'C':
      case 'c':
      case 'S':
      case 's':
        return cubic(command == 'S' || command == 's');
      case 'Q':
      case 'q':
      case 'T':
      case 't':
        return quad(command == 'T' || command == 't');
      case 'A':
      case 'a':
        return arc();
      case 'Z':
      case 'z':
        out_.push_back(Cmd::close());
        // Drawing after a close goes on from the subpath's start, which is also the base of
        // relative coordinates.
        current_ = start_;
        previous_ = Kind::Other;
        return true;
      default:
        return false;
    }
  }

  template <std::size_t N>
  bool read(float (&values)[N]) {
    for (float& f : values) {
      const std::optional<float> n = lex_.number();
      if (!n) return false;
      f = *n;
    }
    return true;
  }

  // Coordinates are f32, sums included.
  Point at(float x, float y) const {
    return relative_ ? Point{float(base_.x) + x, float(base_.y) + y} : Point{x, y};
  }

  // Mirrors the last control through the current point: control (8, 4) and current (10, 10) give
  // (12, 16). After a command of another kind, control_ is stale and the current point serves as
  // the control.
  Point reflect(Kind want) const {
    return previous_ == want ? Point{2 * current_.x - control_.x, 2 * current_.y - control_.y}
                             : current_;
  }

  bool line_or_move(bool move) {
    float v[2];
    if (!read(v)) return false;
    current_ = at(v[0], v[1]);
    if (move) start_ = current_;
    out_.push_back(move ? Cmd::move(current_) : Cmd::line(current_));
    previous_ = Kind::Other;
    return true;
  }

  bool axis_line(bool horizontal) {
    float v[1];
    if (!read(v)) return false;
    if (horizontal) {
      current_ = {relative_ ? float(base_.x) + v[0] : v[0], base_.y};
    } else {
      current_ = {base_.x, relative_ ? float(base_.y) + v[0] : v[0]};
    }
    out_.push_back(Cmd::line(current_));
    previous_ = Kind::Other;
    return true;
  }

  // A cubic with both controls, or (smooth) with the first reflected from the previous cubic.
  bool cubic(bool smooth) {
    float v[6];
    const std::size_t given = smooth ? 4 : 6;
    for (std::size_t i = 0; i < given; ++i) {
      const std::optional<float> n = lex_.number();
      if (!n) return false;
      v[i] = *n;
    }
    const Point c1 = smooth ? reflect(Kind::Cubic) : at(v[0], v[1]);
    // The smooth form leaves the first control out of the data, so its remaining points begin at
    // v[0] instead of v[2].
    const float* rest = smooth ? v : v + 2;
    const Point c2 = at(rest[0], rest[1]);
    current_ = at(rest[2], rest[3]);
    out_.push_back(Cmd::cubic(c1, c2, current_));
    // A following smooth cubic mirrors the second control, the one next to the shared end point.
    control_ = c2;
    previous_ = Kind::Cubic;
    return true;
  }

  // A quadratic with its control, or (smooth) with it reflected from the previous quadratic.
  bool quad(bool smooth) {
    float v[4];
    const std::size_t given = smooth ? 2 : 4;
    for (std::size_t i = 0; i < given; ++i) {
      const std::optional<float> n = lex_.number();
      if (!n) return false;
      v[i] = *n;
    }
    const Point c1 = smooth ? reflect(Kind::Quad) : at(v[0], v[1]);
    const float* rest = smooth ? v : v + 2;
    current_ = at(rest[0], rest[1]);
    out_.push_back(Cmd::quad(c1, current_));
    // Keeps the control even when it was itself reflected, so that a chain of smooth quadratics
    // mirrors it from one to the next.
    control_ = c1;
    previous_ = Kind::Quad;
    return true;
  }

  bool arc() {
    // Each value is read only if the one before it was, so a failure anywhere leaves `y` empty and
    // a single test covers all seven.
    const auto rx = lex_.number();
    const auto ry = rx ? lex_.number() : std::nullopt;
    const auto rotation = ry ? lex_.number() : std::nullopt;
    const auto large = rotation ? lex_.flag() : std::nullopt;
    const auto sweep = large ? lex_.flag() : std::nullopt;
    const auto x = sweep ? lex_.number() : std::nullopt;
    const auto y = x ? lex_.number() : std::nullopt;
    if (!y) return false;
    const Point to = at(*x, *y);
    // As SVG defines it, a zero radius makes the arc a straight line, and an arc that ends where
    // it starts draws nothing.
    if (*rx != 0 && *ry != 0) {
      if (to != current_) {
        const float radians = *rotation * 3.1415927f / 180.0f;
        arc_to(out_, current_, *rx, *ry, radians, *large, *sweep, to);
      }
    } else {
      out_.push_back(Cmd::line(to));
    }
    current_ = to;
    previous_ = Kind::Other;
    return true;
  }

  Lexer lex_;
  Path out_;
  // control_ has meaning only while previous_ is Cubic or Quad; base_ is current_ as it was when
  // the command began.
  Point current_, start_, control_, base_;
  Kind previous_ = Kind::Other;
  bool relative_ = false;
};

}  // namespace

Path parse(std::string_view data) { return Parser(data).run(); }

}  // namespace quarl::text::svg_path
