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

void Lexer::skip_comma() {
  skip_separators();
  if (peek() == ',') {
    ++pos_;
    skip_separators();
  }
}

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
    if (std::from_chars(text_.data() + begin, text_.data() + p, d).ec == std::errc()) {
      value = static_cast<float>(d);
    } else {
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

std::optional<bool> Lexer::flag() {
  const char c = peek();
  if (c != '0' && c != '1') return std::nullopt;
  ++pos_;
  skip_comma();
  return c == '1';
}

void arc_to(Path& path, Point from, double rx, double ry, double rotation, bool large, bool sweep,
            Point to) {
  const double cos_phi = std::cos(rotation), sin_phi = std::sin(rotation);
  const double hx = (from.x - to.x) / 2, hy = (from.y - to.y) / 2;
  const double x1 = cos_phi * hx + sin_phi * hy, y1 = -sin_phi * hx + cos_phi * hy;
  rx = std::abs(rx);
  ry = std::abs(ry);
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
  double k = den > 0 ? std::sqrt(std::max(0.0, (rx2 * ry2 - den) / den)) : 0;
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
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  if (!std::isfinite(delta) || !std::isfinite(theta) || !std::isfinite(cx) || !std::isfinite(cy)) {
    path.push_back(Cmd::line(to));
    return;
  }
  const int segments =
      std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / segments;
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
    path.push_back(Cmd::cubic(c1, c2, i + 1 == segments ? to : point(b, 0, 0)));
    a = b;
  }
}

Path parse(std::string_view data) {
  Path out;
  Lexer lex(data);
  lex.skip_separators();
  Point current, start, control;
  enum class Kind { Other, Cubic, Quad } previous = Kind::Other;
  char last = 0;
  // Coordinates are f32, sums included.
  auto rel = [](bool relative, Point base, float x, float y) {
    return relative ? Point{float(base.x) + x, float(base.y) + y} : Point{x, y};
  };
  auto reflect = [&](Kind want) {
    return previous == want ? Point{2 * current.x - control.x, 2 * current.y - control.y} : current;
  };
  while (!lex.done()) {
    const char c = lex.peek();
    char command;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      if (out.empty() && c != 'M' && c != 'm') break;
      command = c;
      lex.advance();
      lex.skip_separators();
    } else if (digit(c) || c == '+' || c == '-' || c == '.') {
      if (last == 0 || last == 'Z' || last == 'z') break;
      command = last == 'M' ? 'L' : last == 'm' ? 'l' : last;
    } else {
      break;
    }
    const bool relative = command >= 'a' && command <= 'z';
    const Point base = current;
    auto num = [&] { return lex.number(); };
    auto read = [&](auto& values) {
      for (float& f : values) {
        const auto n = num();
        if (!n) return false;
        f = *n;
      }
      return true;
    };
    bool ok = true;
    switch (command) {
      case 'M':
      case 'm': {
        float v[2];
        if (!(ok = read(v))) break;
        current = start = rel(relative, base, v[0], v[1]);
        out.push_back(Cmd::move(current));
        previous = Kind::Other;
        break;
      }
      case 'L':
      case 'l': {
        float v[2];
        if (!(ok = read(v))) break;
        current = rel(relative, base, v[0], v[1]);
        out.push_back(Cmd::line(current));
        previous = Kind::Other;
        break;
      }
      case 'H':
      case 'h': {
        float x[1];
        if (!(ok = read(x))) break;
        current = {relative ? float(base.x) + x[0] : x[0], base.y};
        out.push_back(Cmd::line(current));
        previous = Kind::Other;
        break;
      }
      case 'V':
      case 'v': {
        float y[1];
        if (!(ok = read(y))) break;
        current = {base.x, relative ? float(base.y) + y[0] : y[0]};
        out.push_back(Cmd::line(current));
        previous = Kind::Other;
        break;
      }
      case 'C':
      case 'c': {
        float v[6];
        if (!(ok = read(v))) break;
        const Point c1 = rel(relative, base, v[0], v[1]), c2 = rel(relative, base, v[2], v[3]);
        current = rel(relative, base, v[4], v[5]);
        out.push_back(Cmd::cubic(c1, c2, current));
        control = c2;
        previous = Kind::Cubic;
        break;
      }
      case 'S':
      case 's': {
        float v[4];
        if (!(ok = read(v))) break;
        const Point c1 = reflect(Kind::Cubic), c2 = rel(relative, base, v[0], v[1]);
        current = rel(relative, base, v[2], v[3]);
        out.push_back(Cmd::cubic(c1, c2, current));
        control = c2;
        previous = Kind::Cubic;
        break;
      }
      case 'Q':
      case 'q': {
        float v[4];
        if (!(ok = read(v))) break;
        const Point c1 = rel(relative, base, v[0], v[1]);
        current = rel(relative, base, v[2], v[3]);
        out.push_back(Cmd::quad(c1, current));
        control = c1;
        previous = Kind::Quad;
        break;
      }
      case 'T':
      case 't': {
        float v[2];
        if (!(ok = read(v))) break;
        const Point c1 = reflect(Kind::Quad);
        current = rel(relative, base, v[0], v[1]);
        out.push_back(Cmd::quad(c1, current));
        control = c1;
        previous = Kind::Quad;
        break;
      }
      case 'A':
      case 'a': {
        const auto rx = num();
        const auto ry = rx ? num() : std::nullopt;
        const auto rotation = ry ? num() : std::nullopt;
        const auto large = rotation ? lex.flag() : std::nullopt;
        const auto sweep = large ? lex.flag() : std::nullopt;
        const auto x = sweep ? num() : std::nullopt;
        const auto y = x ? num() : std::nullopt;
        if (!y) {
          ok = false;
          break;
        }
        const Point to = rel(relative, base, *x, *y);
        if (*rx != 0 && *ry != 0) {
          if (to != current) {
            const float radians = *rotation * 3.1415927f / 180.0f;
            arc_to(out, current, *rx, *ry, radians, *large, *sweep, to);
          }
        } else {
          out.push_back(Cmd::line(to));
        }
        current = to;
        previous = Kind::Other;
        break;
      }
      case 'Z':
      case 'z':
        out.push_back(Cmd::close());
        current = start;
        previous = Kind::Other;
        break;
      default:
        ok = false;
        break;
    }
    if (!ok) break;
    last = command;
    lex.skip_comma();
  }
  return out;
}

}  // namespace quarl::text::svg_path
