/*
 * Turns a state into a list of stroked and filled paths, then writes that one list out in two
 * notations. shapes() places the brackets and the centre mark; content() and svg() walk the result
 * with the same operand counts, so a change of geometry reaches both. pdf() wraps the content
 * stream in a minimal document, and mask() rasterises the SVG text. The coordinates are y up, so
 * svg() flips them as it writes.
 */
#include "menu_icon/menu_icon.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "text/icon.h"

namespace oculet_mcp_gui::menu_icon {

namespace {

struct Point {
  double x = 0;
  double y = 0;
};

// One path operation: move, line, cubic curve (two controls, then the end) or close.
struct Step {
  // The character is written as it stands into the PDF stream, so it has to be a PDF path
  // operator: m, l, c or h. Points beyond what operands() gives for it are ignored.
  char op = 'm';
  std::array<Point, 3> points{};
};

struct Shape {
  std::vector<Step> path;
  bool filled = false;
  double width = 0;  // stroked shapes only
};

constexpr double kCentre = 9;
// The stroke spreads half of this to each side of the path: with the path 2.6 in from the page's
// edge, the ink begins at 2.6 - 0.85 = 1.75.
constexpr double kBracketWidth = 1.7;
// Brackets: the corners' outer edge, each leg's straight run, the bend's radius and how far its
// control points lie from the bend's ends (1.6 times 0.552).
constexpr double kInset = 2.6;
constexpr double kLeg = 3;
constexpr double kBend = 1.6;
constexpr double kBendControl = 0.8832;
constexpr double kCircleControl = 0.55228475;

// A bracket in the corner at (cx, cy), its legs running inwards along sx and sy.
Shape bracket(double cx, double cy, double sx, double sy) {
  // k is how far the control points lie from the corner itself: 1.6 - 0.8832 = 0.7168. For the top
  // left bracket (2.6, 15.4, 1, -1) the path starts at (2.6, 10.8), runs up to (2.6, 13.8), bends
  // to (4.2, 15.4) and ends at (7.2, 15.4).
  const double r = kBend, k = kBend - kBendControl;
  return Shape{{{'m', {{{cx, cy + sy * (r + kLeg)}}}},
                {'l', {{{cx, cy + sy * r}}}},
                {'c', {{{cx, cy + sy * k}, {cx + sx * k, cy}, {cx + sx * r, cy}}}},
                {'l', {{{cx + sx * (r + kLeg), cy}}}}},
               false,
               kBracketWidth};
}

std::vector<Step> circle(double r) {
  // Four cubic quarters starting at the leftmost point and going over the top first. For r = 2 the
  // controls lie 1.105 along the tangents. The closing step joins the ends, so a stroked ring has
  // no caps there.
  const double c = kCentre, k = r * kCircleControl;
  return {{'m', {{{c - r, c}}}},
          {'c', {{{c - r, c + k}, {c - k, c + r}, {c, c + r}}}},
          {'c', {{{c + k, c + r}, {c + r, c + k}, {c + r, c}}}},
          {'c', {{{c + r, c - k}, {c + k, c - r}, {c, c - r}}}},
          {'c', {{{c - k, c - r}, {c - r, c - k}, {c - r, c}}}},
          {'h', {}}};
}

// Every shape of the icon in drawing order, in PDF user space (y up).
std::vector<Shape> shapes(std::uint8_t state) {
  const double lo = kInset, hi = kSide - kInset;
  std::vector<Shape> out{bracket(lo, hi, 1, -1), bracket(hi, hi, -1, -1), bracket(hi, lo, -1, 1),
                         bracket(lo, lo, 1, 1)};
  if (state == 0) {
    out.push_back({circle(2.0), false, 1.3});
  } else if (state == 1) {
    out.push_back({circle(2.4), true, 0});
  } else {
    out.push_back({circle(2.2), true, 0});
    // The ring's inner edge is at 4.3 - 0.55 = 3.75, which leaves a gap of 1.55 around the dot of
    // radius 2.2.
    out.push_back({circle(4.3), false, 1.1});
  }
  return out;
}

std::size_t operands(char op) { return op == 'c' ? 3 : op == 'h' ? 0 : 1; }

std::string content(std::uint8_t state) {
  std::string out = fmt::format("0 0 0 rg 0 0 0 RG {} w 1 J 1 j ", kBracketWidth);
  // Follows the stream's current line width, so that a new one is written only when a stroked
  // shape differs. The brackets use the width set at the start; filled shapes leave it alone.
  double width = kBracketWidth;
  for (const Shape& shape : shapes(state)) {
    if (!shape.filled && shape.width != width) {
      width = shape.width;
      out += fmt::format("{} w ", width);
    }
    for (const Step& step : shape.path) {
      for (std::size_t i = 0; i < operands(step.op); ++i)
        out += fmt::format("{:.3f} {:.3f} ", step.points[i].x, step.points[i].y);
      out += step.op;
      out += ' ';
    }
    out += shape.filled ? "f " : "S ";
  }
  return out;
}

}  // namespace

std::string pdf(std::uint8_t state) {
  const std::string stream = content(state);
  const std::array<std::string, 4> bodies{
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {0} {0}] /Contents 4 0 R >>", kSide),
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", stream.size(), stream)};
  std::string out = "%PDF-1.4\n";
  std::array<std::size_t, 4> offsets{};
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // The cross-reference table needs the byte position of each object, so it is noted just before
    // the object is appended. Anything inserted earlier in `out` afterwards would make the offsets
    // wrong.
    offsets[i] = out.size();
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, bodies[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", bodies.size() + 1);
  // An entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a
  // space and the newline. The space before the newline is part of that.
  for (std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                     bodies.size() + 1, xref);
  return out;
}

std::string svg(std::uint8_t state) {
  std::string out = fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{0}" viewBox="0 0 {0} {0}">)",
      kSide);
  for (const Shape& shape : shapes(state)) {
    std::string d;
    for (const Step& step : shape.path) {
      // Capital letters are SVG's absolute commands, matching the absolute coordinates of the
      // steps. A y of 15.4 is written as 18 - 15.4 = 2.6.
      d += step.op == 'm' ? 'M' : step.op == 'l' ? 'L' : step.op == 'c' ? 'C' : 'Z';
      for (std::size_t i = 0; i < operands(step.op); ++i)
        d += fmt::format("{}{:.3f} {:.3f}", i == 0 ? "" : " ", step.points[i].x,
                         kSide - step.points[i].y);
    }
    if (shape.filled) {
      out += fmt::format(R"(<path d="{}" fill="#000"/>)", d);
    } else {
      out += fmt::format(
          R"(<path d="{}" fill="none" stroke="#000" stroke-width="{}" stroke-linecap="round" )"
          R"(stroke-linejoin="round"/>)",
          d, shape.width);
    }
  }
  out += "</svg>";
  return out;
}

std::vector<std::uint8_t> mask(std::uint8_t state, std::uint32_t px) {
  const std::string body = svg(state);
  const quarl::text::icon::IconSource source{"oculet-menu-icon", body, float(kSide)};
  return quarl::text::icon::icon_coverage(source, px);
}

}  // namespace oculet_mcp_gui::menu_icon
