// SVG path data, the monochrome icon rasteriser (checked against rsvg-convert), icon quads with
// the swap hook, and colour icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "icon_reference.h"
#include "text/color_icon.h"
#include "text/icon.h"
#include "text/icon_raster.h"
#include "text/svg_path.h"
#include "text/text_system.h"

namespace {

namespace icon = quarl::text::icon;
namespace svg_path = quarl::text::svg_path;
using Cmd = quarl::text::macos::smoothing::Cmd;
using Verb = Cmd::Verb;

// Commands as text: "M0,0 L10,10 C.. Q.. Z".
std::string show(const svg_path::Path& path) {
  // Builds one space-separated token per command, so a whole path can be compared with a literal.
  // A cubic to (15,0) reads "C5,0;10,10;15,0", and a close, having no points, is the bare letter.
  std::string out;
  for (const Cmd& c : path) {
    if (!out.empty()) out += ' ';
    const char* letter = c.verb == Verb::Move    ? "M"
                         : c.verb == Verb::Line  ? "L"
                         : c.verb == Verb::Quad  ? "Q"
                         : c.verb == Verb::Cubic ? "C"
                                                 : "Z";
    out += letter;
    for (int i = 0; i < c.points(); ++i) {
      char buf[64];
      // %g prints at most six significant digits and drops trailing zeros, so 0.5f reads "0.5" and
      // 10 reads "10". Differences beyond those digits don't fail a comparison. Two such numbers
      // fit easily in the 64 bytes.
      std::snprintf(buf, sizeof buf, "%s%g,%g", i ? ";" : "", c.p[i].x, c.p[i].y);
      out += buf;
    }
  }
  return out;
}

TEST(SvgPath, Grammar) {
  // Malformed data ends the parse but keeps the commands already read, hence results such as
  // "M1,1". The smooth forms mirror the previous control point only when the previous command was
  // of the same kind. After Q1,2;3,0 the T control is (2*3-1, 0-2) = (5,-2). After a cubic, T has
  // nothing to mirror and uses the current point (3,0), just as S does after a line.
  const std::pair<const char*, const char*> cases[] = {
      {"M0.5.5L1-2", "M0.5,0.5 L1,-2"},
      {"M1 1L1e", "M1,1"},  // 1 then the letter e, which stops
      {"M0,0L10,10", "M0,0 L10,10"},
      {"m0 0 10 10", "M0,0 L10,10"},
      {"M 1 2 l 3 4 5 6", "M1,2 L4,6 L9,12"},
      {"M1 1 H5 V7 h-1 v-1", "M1,1 L5,1 L5,7 L4,7 L4,6"},
      {"M0 0L5 5L", "M0,0 L5,5"},          // a trailing letter without numbers
      {"L5 5M1 1", ""},                    // must begin with a move
      {"M0 0L,5 5", "M0,0"},               // a comma right after a letter
      {"M0 0 L1 1 Z 2 2", "M0,0 L1,1 Z"},  // numbers after a close
      {"M0 0 L1 1 Z L3 3", "M0,0 L1,1 Z L3,3"},
      {"M1 1 X 3", "M1,1"},
      {"M0 0 \f L1 1", "M0,0"},         // form feed is no separator
      {"M0 0 A5 5 0 0 1 0 0", "M0,0"},  // an arc back to its start draws nothing
      {"M0 0 A0 5 0 0 1 4 4", "M0,0 L4,4"},
      {"M0 0 a1 1 0 105 5", "M0,0 C"},  // flags touching each other and the end point
      {"M0 0 A1 1 0 2 0 5 5", "M0,0"},  // a bad flag
      {"M0 0 L5 0 S10 10 15 0", "M0,0 L5,0 C5,0;10,10;15,0"},
      {"M0 0 C1 1 2 2 3 0 T9 0", "M0,0 C1,1;2,2;3,0 Q3,0;9,0"},
      {"M0 0 Q1 2 3 0 T6 0", "M0,0 Q1,2;3,0 Q5,-2;6,0"},
      {"M0 0 C0 1 2 1 2 0 s4 -1 4 0", "M0,0 C0,1;2,1;2,0 C2,-1;6,-1;6,0"},
      {"M+1e1 -.5E+1", "M10,-5"},
  };
  for (const auto& [data, want] : cases) {
    const std::string got = show(svg_path::parse(data));
    // An expectation ending in a bare C is only a prefix. The arc's curve coordinates are computed
    // and not worth spelling out, so it is enough that the packed flags were read and a cubic came
    // out.
    if (std::string(want).ends_with(" C")) {
      EXPECT_TRUE(got.starts_with("M0,0 C")) << data << " -> " << got;
    } else {
      EXPECT_EQ(got, want) << data;
    }
  }
}

// Exact comparison is used for the end point and a tolerance for everything computed in between.
// Both sweep directions run, because the same chord gives mirrored half circles.
TEST(SvgPath, ArcsEndExactlyAndGrowTooSmallRadii) {
  // Radii of 1 cannot span 10 units: scaled up to a half circle of radius 5 through (5, ±5).
  for (bool sweep : {false, true}) {
    const auto path = svg_path::parse(sweep ? "M0 0 A1 1 0 0 1 10 0" : "M0 0 A1 1 0 0 0 10 0");
    // A half turn must come out as the move plus at least two pieces. The assertion also guards
    // the call to back() below.
    ASSERT_GE(path.size(), 3u);
    // The end must be the number written in the data, not one recomputed from angles. Otherwise
    // rounding would leak into relative commands that follow and into the join with the next
    // segment.
    EXPECT_EQ(path.back().end().x, 10);
    EXPECT_EQ(path.back().end().y, 0);
    // Control points count towards the extreme as well. With the half circle cut at its top, the
    // controls next to the cut lie at height 5 and not beyond, so the bound of 5 also holds for
    // them.
    double extreme = 0;
    for (const Cmd& c : path) {
      for (int i = 0; i < c.points(); ++i)
        extreme = sweep ? std::min(extreme, c.p[i].y) : std::max(extreme, c.p[i].y);
    }
    // The positive-angle direction runs through negative y (y grows downwards in SVG).
    EXPECT_NEAR(extreme, sweep ? -5 : 5, 1e-4);
    // Points on the curve stay on the circle of radius 5 about (5, 0).
    for (std::size_t i = 1; i < path.size(); ++i) {
      // Only end points are measured, since the control points of a cubic arc lie off the circle.
      const auto e = path[i].end();
      EXPECT_NEAR(std::hypot(e.x - 5, e.y), 5, 1e-4);
    }
  }
  // The large arc of a radius-10 circle between two close points goes the long way round.
  const auto large = svg_path::parse("M0 0 A10 10 0 1 1 2 0");
  // Half the chord is 1 against a radius of 10, so the short arc would turn about 11.5 degrees and
  // the long one about 348.5. The number of pieces is what tells them apart.
  EXPECT_GE(large.size(), 4u);
}

// Each body is rendered by both rasterisers and the two alpha masks are compared, so no expected
// pixels are stored here. A new drawing feature can be covered by adding one row.
TEST(IconRaster, AgreesWithAnIndependentRenderer) {
  struct Case {
    const char* what;
    const char* body;
  };
  // Some rows work as pairs. The even-odd ring and the non-zero overlap share their path data, and
  // both squares run the same way round, so the inner one is a hole under the first rule and
  // filled under the second. Strokes under a skew or uneven scale check that the outline is
  // widened in the shape's own units and then transformed, which makes its width vary with
  // direction.
  const Case cases[] = {
      {"rect", R"svg(<rect x="3" y="4" width="15" height="11"/>)svg"},
      {"rounded rect", R"svg(<rect x="2" y="2" width="20" height="14" rx="4"/>)svg"},
      {"circle", R"svg(<circle cx="12" cy="12" r="9"/>)svg"},
      {"ellipse", R"svg(<ellipse cx="12" cy="10" rx="10" ry="5"/>)svg"},
      {"polygon", R"svg(<polygon points="3,21 12,3 21,21"/>)svg"},
      {"path with curves", R"svg(<path d="M4 20C4 8 20 8 20 20Q12 24 4 20Z"/>)svg"},
      {"arc path", R"svg(<path d="M4 12a8 8 0 1 0 16 0a8 8 0 1 0-16 0z"/>)svg"},
      {"even-odd ring", R"svg(<path fill-rule="evenodd" d="M2 2h20v20H2zM7 7h10v10H7z"/>)svg"},
      {"non-zero overlap", R"svg(<path d="M2 2h20v20H2zM7 7h10v10H7z"/>)svg"},
      {"translated and scaled",
       R"svg(<g transform="translate(2 3) scale(0.5)"><rect width="30" height="20"/></g>)svg"},
      {"rotated",
       R"svg(<rect x="6" y="10" width="12" height="4" transform="rotate(30 12 12)"/>)svg"},
      {"skewed", R"svg(<rect x="6" y="6" width="8" height="12" transform="skewX(20)"/>)svg"},
      {"matrix", R"svg(<rect width="10" height="10" transform="matrix(1 0.2 -0.3 1 6 4)"/>)svg"},
      {"group opacity",
       R"svg(<g opacity="0.5"><circle cx="9" cy="12" r="7"/><circle cx="15" cy="12" r="7"/></g>)svg"},
      {"fill opacity", R"svg(<circle cx="12" cy="12" r="9" fill-opacity="0.4"/>)svg"},
      {"stroke butt miter",
       R"svg(<polyline points="3,20 12,4 21,20" fill="none" stroke="#000" stroke-width="2"/>)svg"},
      {"stroke round",
       R"svg(<path d="M4 18L12 6L20 18" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)svg"},
      {"stroke square bevel",
       R"svg(<path d="M4 18L12 6L20 18" fill="none" stroke="#000" stroke-width="2" stroke-linecap="square" stroke-linejoin="bevel"/>)svg"},
      {"stroked circle",
       R"svg(<circle cx="12" cy="12" r="8" stroke="#000" fill="none" stroke-width="1.5"/>)svg"},
      {"stroke under a skew",
       R"svg(<g transform="skewX(30)"><line x1="2" y1="4" x2="10" y2="20" stroke="#000" stroke-width="2"/></g>)svg"},
      {"stroke under a non-uniform scale",
       R"svg(<g transform="scale(2 0.5)"><circle cx="6" cy="24" r="4" stroke="#000" fill="none"/></g>)svg"},
      {"fill and stroke",
       R"svg(<rect x="5" y="5" width="14" height="14" stroke="#000" stroke-width="3" fill="#000"/>)svg"},
      {"malformed numbers",
       R"svg(<rect x="4" y="4" width="10px" height="12"/><path d="M2 2L10 2L10 8L2 8ZL"/>)svg"},
      {"open subpaths of no length",
       R"svg(<path d="M6 6L6 6M18 6l0 0" stroke="#000" stroke-width="4" stroke-linecap="round"/><path d="M12 18l0 0 0 0" stroke="#000" stroke-width="3" stroke-linecap="round"/>)svg"},
  };
  for (const auto& c : cases) {
    // At 24 pixels one unit is one pixel. At 40 the scale is 5/3, so an edge at 4 units falls at
    // 6.67 and edge coverage is tested too.
    for (std::uint32_t px : {24u, 40u}) {
      const icon::IconSource source{"test", c.body, 24};
      const auto ours = icon::icon_coverage(source, px);
      const auto theirs = icon_reference::reference_alpha(c.body, 24, px);
      icon_reference::expect_agree(ours, theirs, std::string(c.what) + " at " + std::to_string(px));
    }
  }
}

// Reads one byte of a square, row-major mask with px pixels a side. There is no bounds check: x
// and y must be below px and the mask must not be empty, so the size 0 case has to test emptiness
// instead.
std::uint8_t at(const std::vector<std::uint8_t>& mask, std::uint32_t px, std::uint32_t x,
                std::uint32_t y) {
  return mask[std::size_t{y} * px + x];
}

// The default 24-unit view at 24 pixels puts whole-number edges on pixel edges. That is why most
// of these checks can demand exact bytes instead of a tolerance.
TEST(IconRaster, ExactBytes) {
  auto coverage = [](const char* body, std::uint32_t px = 24, float view = 24) {
    return icon::icon_coverage({"t", body, view}, px);
  };
  // Union: opaque shapes saturate; two halves give 128 + 128 - 64 = 192.
  const auto halves = coverage(
      R"svg(<rect width="16" height="16" opacity="0.5"/><rect x="8" width="16" height="16" fill-opacity=".5"/>)svg");
  // The first rectangle spans x 0 to 16 and the second 8 to 24. So x=4 lies in one, x=12 in both,
  // and y=20 below both. One uses opacity and the other fill-opacity, which must weigh the same on
  // a lone fill.
  EXPECT_EQ(at(halves, 24, 4, 4), 128);
  EXPECT_EQ(at(halves, 24, 12, 4), 192);
  EXPECT_EQ(at(halves, 24, 20, 20), 0);
  const auto opaque =
      coverage(R"svg(<rect width="16" height="16"/><rect x="8" width="16" height="16"/>)svg");
  EXPECT_EQ(at(opaque, 24, 12, 4), 255);
  // Nested groups: 128 in the inner layer, 64 in the outer one, 32 in the mask.
  const auto nested = coverage(
      R"svg(<g opacity="50%"><g opacity="0.5"><rect width="24" height="24" fill-opacity="0.5"/></g></g>)svg");
  EXPECT_EQ(at(nested, 24, 12, 12), 32);
  // Left open: closed at the end all the same.
  EXPECT_EQ(at(coverage(R"svg(<g opacity="0.5"><rect width="24" height="24"/>)svg"), 24, 3, 3),
            128);
  // Fill and stroke defaults.
  const auto fill_only = coverage(R"svg(<circle cx="12" cy="12" r="8" fill="red"/>)svg");
  // Setting a stroke without a fill leaves the inside empty, although plain SVG would fill it
  // black. With neither attribute the shape is filled.
  const auto stroke_only = coverage(R"svg(<circle cx="12" cy="12" r="8" stroke="red"/>)svg");
  const auto neither = coverage(R"svg(<circle cx="12" cy="12" r="8"/>)svg");
  EXPECT_EQ(at(fill_only, 24, 12, 12), 255);
  EXPECT_EQ(at(neither, 24, 12, 12), 255);
  EXPECT_EQ(at(stroke_only, 24, 12, 12), 0);
  // The default stroke is 1 wide, covering radii 7.5 to 8.5. This pixel spans radii of about 7 to
  // 8, so roughly half of it is inked.
  EXPECT_GT(at(stroke_only, 24, 12, 4), 100);
  EXPECT_EQ(at(coverage(R"svg(<g fill="none"><circle cx="12" cy="12" r="8"/></g>)svg"), 24, 12, 12),
            0);  // inherited
  // Radius clamp, lengths in px and a leading space.
  EXPECT_EQ(icon::element_path("rect", R"svg(<rect width="10" height="6" rx="20")svg"),
            "M3 0h4a3 3 0 0 1 3 3v0a3 3 0 0 1 -3 3h-4a3 3 0 0 1 -3 -3v-0a3 3 0 0 1 3 -3Z");
  // The tags passed to element_path stop before their closing bracket. A "px" suffix is accepted,
  // but a leading space makes the length unreadable and it counts as 0, as the next check shows.
  // The -0 there is the negated zero width, printed as it is.
  EXPECT_EQ(icon::element_path("rect", R"svg(<rect width="10px" height="2")svg"), "M0 0h10v2h-10Z");
  EXPECT_EQ(icon::element_path("rect", R"svg(<rect width=" 10" height="2")svg"), "M0 0h0v2h-0Z");
  // Points are taken in pairs and an odd number at the end is dropped. A polygon gets a closing Z
  // and a polyline does not.
  EXPECT_EQ(icon::element_path("polyline", R"svg(<polyline points="1 2 3")svg"), "M1 2");
  EXPECT_EQ(icon::element_path("polygon", R"svg(<polygon points="1-2,3e1 4 5")svg"), "M1 -2L30 4Z");
  // The outline starts at the leftmost point, 12 - 2.5 = 9.5, and uses two half arcs. A single arc
  // back to its own start would draw nothing, as the path grammar test shows.
  EXPECT_EQ(icon::element_path("circle", R"svg(<circle cx="12" cy="12" r="2.5")svg"),
            "M9.5 12a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0 -5 0Z");
  // An element that isn't a shape gives nullopt, which is different from a shape with an empty
  // path.
  EXPECT_EQ(icon::element_path("use", R"svg(<use href="#a")svg"), std::nullopt);
  // Content of other elements never draws; a separately closed shape does.
  EXPECT_EQ(at(coverage(R"svg(<defs><rect width="24" height="24"/></defs>)svg"), 24, 3, 3), 0);
  // The zero-radius circle that follows must neither draw nor disturb the rectangle before it.
  EXPECT_EQ(at(coverage(R"svg(<rect width="24" height="24"></rect><circle r="0"/>)svg"), 24, 3, 3),
            255);
  EXPECT_EQ(
      at(coverage(R"svg(<rect width="2" height="2"><rect width="24" height="24"/></rect>)svg"), 24,
         10, 10),
      0);
  EXPECT_EQ(at(coverage(R"svg(<g display="none"><rect width="24" height="24"/></g>)svg"), 24, 3, 3),
            0);
  // A stroked polyline from implicit line-tos, 2.4 wide with round ends.
  const auto poly = coverage(
      R"svg(<path d="M4 12 12 12 12 4" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)svg");
  // The stroke reaches 1.2 to each side of y=12 and x=12, from 10.8 to 13.2. Pixel 11 is therefore
  // fully covered on both arms, and (8,8) lies in the empty corner between them.
  EXPECT_EQ(at(poly, 24, 8, 11), 255);
  EXPECT_EQ(at(poly, 24, 11, 8), 255);
  EXPECT_EQ(at(poly, 24, 8, 8), 0);
  EXPECT_GT(at(poly, 24, 3, 11), 0);  // the round cap reaches past the end
  // Strokes that never leave their start: only an open one's caps draw, centred on the point.
  auto stroked = [&](const char* d, const char* cap) {
    // The stroke is 4 wide, so a cap reaches 2 units from the point at (12,12), covering 10 to 14
    // on each axis.
    const std::string body =
        std::string(R"svg(<path fill="none" stroke="#000" stroke-width="4" d=")svg") + d +
        "\" stroke-linecap=\"" + cap + "\"/>";
    return coverage(body.c_str());
  };
  EXPECT_EQ(at(stroked("M12 12L12 12", "round"), 24, 12, 12), 255);
  EXPECT_EQ(at(stroked("M12 12L12 12", "round"), 24, 15, 15), 0);
  EXPECT_EQ(at(stroked("M12 12h0", "square"), 24, 10, 10), 255);
  for (const char* cap : {"butt", "round"})
    EXPECT_EQ(at(stroked("M12 12L12 12Z", cap), 24, 12, 12), 0) << cap;
  EXPECT_EQ(at(stroked("M12 12L12 12", "butt"), 24, 12, 12), 0);
  // The missing radius leaves a circle of no size. It counts as closed, so even round caps add
  // nothing.
  EXPECT_EQ(
      at(coverage(
             R"svg(<circle cx="12" cy="12" stroke="#000" fill="none" stroke-linecap="round"/>)svg"),
         24, 12, 12),
      0);
  EXPECT_EQ(at(stroked("M12 12h0", "square"), 24, 13, 13), 255);
  // A shift of 1/64 pixel covers at most 255/64, about 4, of the neighbouring pixel.
  EXPECT_LE(at(stroked("M12 12h0", "square"), 24, 14, 12),
            4);  // the 64th of a unit that gives it a direction
  EXPECT_EQ(at(stroked("M12 12h0", "square"), 24, 12, 9), 0);
  EXPECT_EQ(at(stroked("M12 12", "round"), 24, 12, 12), 0);  // a lone move is no subpath
  // No pixels at size 0, for fills and strokes alike.
  EXPECT_TRUE(
      coverage(
          R"svg(<rect width="9" height="9" stroke="#000"/><path d="M1 1h0" stroke="#000" stroke-linecap="round"/>)svg",
          0)
          .empty());
}

TEST(IconRaster, AttributesNumbersAndTransforms) {
  // The name must follow whitespace, the equals sign and double quote must follow it directly, and
  // the value needs its closing quote. Anything else reads as absent, and so does a name at the
  // very start of the text, having no whitespace before it.
  EXPECT_EQ(icon::attr(R"svg(<rect width="3" x="1")svg", "x"), "1");
  EXPECT_EQ(icon::attr(R"svg(<rect dx="2" x="1")svg", "x"),
            "1");  // "dx" has no whitespace before the x
  EXPECT_EQ(icon::attr(R"svg(<rect x = "1")svg", "x"), std::nullopt);
  EXPECT_EQ(icon::attr(R"svg(<rect x='1')svg", "x"), std::nullopt);
  EXPECT_EQ(icon::attr(R"svg(<rect x="1)svg", "x"), std::nullopt);
  EXPECT_EQ(icon::attr("x=\"1\"", "x"), std::nullopt);
  EXPECT_EQ(icon::attr("<rect\u00a0x=\"1\"", "x"), "1");  // any Unicode whitespace
  EXPECT_EQ(icon::numbers("1-2"), (std::vector<float>{1, -2}));
  EXPECT_EQ(icon::numbers("1e-2, 3"), (std::vector<float>{0.01f, 3}));
  // A token with two decimal points is dropped whole. Path data differs: there "0.5.5" splits into
  // 0.5 and .5.
  EXPECT_EQ(icon::numbers("0.5.5 7"), (std::vector<float>{7}));
  EXPECT_EQ(icon::numbers("+4 x 5"), (std::vector<float>{4, 5}));
  EXPECT_EQ(icon::length("10pxpx"), 10);
  // This is what turns a rectangle width of " 10" into 0 in the exact-bytes test. Opacity is more
  // lenient and accepts spaces around the number and the percent sign.
  EXPECT_EQ(icon::length(" 10"), std::nullopt);
  EXPECT_EQ(icon::length("5."), 5);
  // Infinity passes through as a value, so a successful read does not promise a finite length.
  EXPECT_TRUE(std::isinf(*icon::length("-Infinity")));
  EXPECT_EQ(icon::opacity(" 50 % "), 0.5f);
  // Values above 1 are clamped, while a word gives nullopt, so the caller can tell a bad value
  // from a real one.
  EXPECT_EQ(icon::opacity("2"), 1.0f);
  EXPECT_EQ(icon::opacity("half"), std::nullopt);
  auto apply = [](const char* t, double x, double y) { return icon::transform(t).apply({x, y}); };
  // The rightmost function applies first: (1,1) scales to (2,2), then moves by 10 to (12,2). A
  // missing y offset is 0.
  EXPECT_EQ(apply("translate(10) scale(2)", 1, 1), (quarl::text::macos::smoothing::Point{12, 2}));
  // With no arguments the scale is 0, not 1, so every point collapses to the origin.
  EXPECT_EQ(apply("scale()", 5, 5), (quarl::text::macos::smoothing::Point{0, 0}));
  // Relative to the centre (12,12) the point is (0,-12). A quarter turn takes it to (12,0), which
  // is (24,12) again in the view. The tolerance is there because the cosine of 90 degrees isn't
  // exactly 0 in floating point.
  const auto r = apply("rotate(90, 12, 12)", 12, 0);
  EXPECT_NEAR(r.x, 24, 1e-5);
  EXPECT_NEAR(r.y, 12, 1e-5);
  // A matrix with fewer than six numbers is skipped and the list goes on, as it does past an
  // unknown function or a stray comma.
  EXPECT_EQ(apply("matrix(1 2 3) translate(1,1)", 0, 0),
            (quarl::text::macos::smoothing::Point{1, 1}));
  EXPECT_EQ(apply(",translate(1 1) bogus(5)", 0, 0), (quarl::text::macos::smoothing::Point{1, 1}));
}

// The caches key icons by the address of their source, so these live at namespace scope. A
// temporary's address could be reused by another icon and hit its entry.
const icon::IconSource kCheck{
    "check", R"svg(<path d="M4 12l5 5L20 6" fill="none" stroke="#000" stroke-width="2"/>)svg", 24};
const icon::IconSource kDot{"dot", R"svg(<circle cx="12" cy="12" r="6"/>)svg", 24};
// This has a shape but paints neither its inside nor its outline, so it renders without error to a
// mask with no ink.
const icon::IconSource kBlank{
    "blank", R"svg(<circle cx="12" cy="12" r="6" fill="none" stroke="none"/>)svg", 24};

TEST(IconQuad, PlacesOncePerSizeAndHonoursTheSwap) {
  quarl::text::TextSystem system({}, {"Inter", "monospace"});
  auto& atlas = system.glyph_atlas();
  const auto quad = system.icon_quad(kDot, 20, {5, 6});
  ASSERT_TRUE(quad);
  EXPECT_EQ(quad->x, 5);
  EXPECT_EQ(quad->w, 20);
  EXPECT_EQ(quad->h, 20);
  // The key is the source address with the pixel size. The stored value is an optional, and at()
  // throws if the lookup left no entry.
  const auto& placed = *atlas.icons.at({reinterpret_cast<std::uintptr_t>(&kDot), 20});
  EXPECT_EQ(placed.w, 22u);  // a one-pixel border all round
  // The quad starts inside the border, so it shows the 20 by 20 image and not the padding.
  EXPECT_EQ(quad->u, placed.x + 1);
  // Pages are addressed as one tall column of 2048 rows each, so v carries the page number as well
  // as the row.
  EXPECT_EQ(quad->v, placed.page * 2048.0f + placed.y + 1);
  const std::size_t known = atlas.icons.size();
  // The position differs from the first call but the entry count must not change, because position
  // isn't part of the key.
  EXPECT_TRUE(system.icon_quad(kDot, 20, {0, 0}));
  EXPECT_EQ(atlas.icons.size(), known);
  // No ink: no quad, remembered.
  EXPECT_FALSE(system.icon_quad(kBlank, 20, {0, 0}));
  EXPECT_FALSE(system.icon_quad(kBlank, 20, {0, 0}));
  // The entry exists but holds no placement, which is how a second request learns there is nothing
  // to draw without rasterising again.
  EXPECT_FALSE(atlas.icons.at({reinterpret_cast<std::uintptr_t>(&kBlank), 20}).has_value());
  EXPECT_EQ(icon::rasterize_icon(kBlank, 7, atlas).result, icon::Rasterized::Empty);
  EXPECT_EQ(icon::rasterize_icon(kDot, 0, atlas).result, icon::Rasterized::Empty);
  // Sizes: 2044 fits a 2046 square; 2045 is refused.
  const auto big = icon::rasterize_icon(kDot, 2044, atlas);
  // The border adds 2, so 2044 needs 2046 and just fits, while 2045 would need 2047. Too large is
  // reported as Failed and kept apart from Empty, which means there is nothing to draw.
  ASSERT_EQ(big.result, icon::Rasterized::Placed);
  EXPECT_EQ(big.placed.w, 2046u);
  EXPECT_EQ(icon::rasterize_icon(kDot, 2045, atlas).result, icon::Rasterized::Failed);
  // A swap drawn and keyed as the replacement.
  icon::set_swap([](const icon::IconSource* s) -> const icon::IconSource* {
    return s == &kDot ? &kCheck : nullptr;
  });
  // Size 16 hasn't been used for either icon so far, so the key checks below can only reflect this
  // call.
  const auto swapped = system.icon_quad(kDot, 16, {0, 0});
  // The hook is removed before the assertions. A failing ASSERT returns from the test at once and
  // would otherwise leave the swap active for later tests.
  icon::set_swap(nullptr);
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(atlas.icons.contains({reinterpret_cast<std::uintptr_t>(&kCheck), 16}));
  EXPECT_FALSE(atlas.icons.contains({reinterpret_cast<std::uintptr_t>(&kDot), 16}));
}

const icon::IconSource kFixed{"fixed", R"svg(<circle cx="12" cy="12" r="8" fill="#ff0000"/>)svg",
                              24};
const icon::IconSource kMixed{
    "mixed",
    R"svg(<circle cx="12" cy="12" r="8" fill="currentColor" stroke="#00ff00" stroke-width="2"/>)svg",
    24};
const icon::IconSource kCurrentOnly{
    "current", R"svg(<circle cx="12" cy="12" r="8" fill="currentColor"/>)svg", 24};
// Attributes in single quotes aren't read, so this fill doesn't count as a colour and the icon is
// refused like one with no fixed colour.
const icon::IconSource kQuoted{"quoted", R"svg(<circle cx="12" cy="12" r="8" fill='#ff0000'/>)svg",
                               24};
// The fill comes first and is readable, so the icon counts as coloured. The unclosed cx then makes
// the rendering itself fail.
const icon::IconSource kBroken{"broken", R"svg(<circle fill="#ff0000" cx="12)svg", 24};

TEST(ColorIcon, KindsKeysTintAndPrune) {
  quarl::text::TextSystem system({}, {"Inter", "monospace"});
  auto& icons = system.color_icons();
  const quarl::color::Color white{1, 1, 1, 1}, blue{0, 0, 1, 1};
  // Without a fixed colour the result is null and no entry is made. The broken icon further down
  // also gives null, but leaves an entry behind.
  EXPECT_EQ(system.color_icon(kCurrentOnly, 24, white, false), nullptr);
  EXPECT_EQ(system.color_icon(kQuoted, 24, white, false), nullptr);
  EXPECT_TRUE(icons.entries.empty());
  // Fixed colours: one image for every drawing colour.
  ASSERT_NE(system.color_icon(kFixed, 24, white, false), nullptr);
  // A different drawing colour must find the same entry, whose colour part of the key is the empty
  // string.
  ASSERT_NE(system.color_icon(kFixed, 24, blue, false), nullptr);
  EXPECT_EQ(icons.entries.size(), 1u);
  EXPECT_TRUE(icons.entries.contains({reinterpret_cast<std::uintptr_t>(&kFixed), 24, ""}));
  // currentColor with a fixed colour: one image per colour, keyed by its hex.
  ASSERT_NE(system.color_icon(kMixed, 24, white, false), nullptr);
  ASSERT_NE(system.color_icon(kMixed, 24, blue, false), nullptr);
  EXPECT_TRUE(icons.entries.contains({reinterpret_cast<std::uintptr_t>(&kMixed), 24, "#ffffff"}));
  EXPECT_TRUE(icons.entries.contains({reinterpret_cast<std::uintptr_t>(&kMixed), 24, "#0000ff"}));
  const auto* mixed = system.color_icon(kMixed, 24, white, false);
  mixed->with_frame([](const quarl::pixels::Frame& f) {
    // Frames hold four bytes per pixel in row order, so this is pixel (12,12), the centre of the
    // circle.
    const std::uint8_t* centre = &f.rgba[(12 * f.width + 12) * 4];
    EXPECT_EQ(centre[0], 255);  // the fill took the drawing colour
    EXPECT_EQ(centre[1], 255);
    EXPECT_EQ(centre[3], 255);
  });
  // Channels are linear and are encoded to sRGB: 0.5 gives about 187.5, rounded to 188 or bc, and
  // 0.0031308 * 12.92 * 255 is about 10, or 0a. The 2 is clamped to ff and alpha is left out.
  EXPECT_EQ(quarl::text::color_icon::hex({0.5f, 0.0031308f, 2, 1}), "#bc0aff");
  // Tinted: every pixel takes the colour and keeps its alpha.
  const auto* plain = system.color_icon(kFixed, 24, white, false);
  // The tinted image has its own key, so it sits beside the untinted one. The earlier pointer is
  // still read below, so inserting an entry must not move or free existing images.
  const auto* tinted = system.color_icon(kFixed, 24, blue, true);
  ASSERT_NE(tinted, nullptr);
  EXPECT_TRUE(
      icons.entries.contains({reinterpret_cast<std::uintptr_t>(&kFixed), 24, "one#0000ff"}));
  plain->with_frame([&](const quarl::pixels::Frame& p) {
    tinted->with_frame([&](const quarl::pixels::Frame& t) {
      ASSERT_EQ(p.rgba.size(), t.rgba.size());
      for (std::size_t i = 0; i < t.rgba.size(); i += 4) {
        EXPECT_EQ(t.rgba[i + 3], p.rgba[i + 3]);
        // Blue is 255 even where alpha is 0, so the colour is stored without being multiplied by
        // alpha.
        EXPECT_EQ(t.rgba[i + 2], 255);
        EXPECT_EQ(t.rgba[i], 0);
      }
    });
  });
  // A failed rendering stays cached as none.
  EXPECT_EQ(system.color_icon(kBroken, 24, white, false), nullptr);
  EXPECT_EQ(system.color_icon(kBroken, 24, white, false), nullptr);
  ASSERT_TRUE(icons.entries.contains({reinterpret_cast<std::uintptr_t>(&kBroken), 24, ""}));
  EXPECT_FALSE(icons.entries.at({reinterpret_cast<std::uintptr_t>(&kBroken), 24, ""}).pixels);
  // At exactly 4 MiB nothing goes; above it, what the last frame did not use goes.
  icons.entries.clear();
  // The byte count is kept separately from the map, so clearing the entries by hand means
  // resetting it too. Image pointers taken earlier in the test must not be used after this.
  icons.bytes = 0;
  ASSERT_NE(system.color_icon(kFixed, 1024, white, false), nullptr);
  // 1024 * 1024 pixels of 4 bytes is exactly the 4 MiB limit.
  EXPECT_EQ(icons.bytes, 4194304u);
  system.begin_frame_pinned(0);
  // The second start follows a frame in which the image wasn't used, so only the limit not being
  // exceeded keeps it.
  system.begin_frame_pinned(0);
  EXPECT_EQ(icons.entries.size(), 1u);
  // This adds 256 bytes and takes the total over the limit. It is also the only image used in the
  // current frame, so the next frame start drops the large one and keeps this.
  ASSERT_NE(system.color_icon(kFixed, 8, white, false), nullptr);
  system.begin_frame_pinned(0);
  EXPECT_EQ(icons.entries.size(), 1u);
  EXPECT_EQ(icons.bytes, 8u * 8 * 4);
}

}  // namespace
