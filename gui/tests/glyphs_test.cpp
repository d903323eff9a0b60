// The glyphs: ids, their shapes inside the 24-unit box, coverage at 48 px, and agreement with an
// independent renderer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "glyphs/glyphs.h"
#include "quarl_test/rgba_png.h"
#include "text/icon.h"
#include "text/svg_path.h"

namespace glyphs_test {
namespace {

namespace icon = quarl::text::icon;
using oculet_mcp_gui::glyphs::ALL;

// The shape elements of a body as (name, tag text).
std::vector<std::pair<std::string, std::string>> shapes(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
    const std::size_t end = body.find('>', at);
    const std::string_view tag = body.substr(at, end - at + 1);
    if (tag.starts_with("</")) continue;
    const std::size_t name_end = tag.find_first_of(" />", 1);
    out.emplace_back(std::string(tag.substr(1, name_end - 1)), std::string(tag));
  }
  return out;
}

std::size_t covered(const std::vector<std::uint8_t>& alpha) {
  std::size_t sum = 0;
  for (const std::uint8_t a : alpha) sum += a;
  return sum;
}

// rsvg-convert's alpha of the body at px x px.
std::vector<std::uint8_t> reference(std::string_view body, std::uint32_t px,
                                    const std::filesystem::path& dir) {
  const auto svg = dir / "glyph.svg", png = dir / "glyph.png";
  {
    std::ofstream out(svg);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << px << "\" height=\"" << px
        << "\" viewBox=\"0 0 24 24\" color=\"black\">" << body << "</svg>";
  }
  const std::string cmd = "rsvg-convert " + svg.string() + " -o " + png.string();
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> rgba = quarl_test::read_png(png.string(), w, h);
  EXPECT_EQ(w, px);
  std::vector<std::uint8_t> alpha;
  for (std::size_t i = 3; i < rgba.size(); i += 4) alpha.push_back(rgba[i]);
  return alpha;
}

TEST(Glyphs, TwentyNineNamedIcons) {
  std::vector<std::string_view> ids;
  for (const icon::IconSource* g : ALL) {
    EXPECT_TRUE(g->id.starts_with("oculet-")) << g->id;
    EXPECT_EQ(g->size, 24);
    EXPECT_NE(g->svg.find("currentColor"), std::string_view::npos) << g->id;
    ids.push_back(g->id);
  }
  std::ranges::sort(ids);
  EXPECT_EQ(std::ranges::adjacent_find(ids), ids.end());
  EXPECT_EQ(ALL.size(), 29u);
  EXPECT_EQ(oculet_mcp_gui::glyphs::SPINNER.id, "oculet-spinner");
  EXPECT_EQ(oculet_mcp_gui::glyphs::CHECK.id, "oculet-check");
}

TEST(Glyphs, ShapesStayInsideTheirBox) {
  for (const icon::IconSource* g : ALL) {
    SCOPED_TRACE(g->id);
    std::size_t drawn = 0;
    for (const auto& [name, tag] : shapes(g->svg)) {
      const auto data = icon::element_path(name, tag);
      if (!data) continue;
      ++drawn;
      for (const auto& cmd : quarl::text::svg_path::parse(*data)) {
        for (int k = 0; k < cmd.points(); ++k) {
          EXPECT_GE(cmd.p[k].x, 0) << name;
          EXPECT_LE(cmd.p[k].x, 24) << name;
          EXPECT_GE(cmd.p[k].y, 0) << name;
          EXPECT_LE(cmd.p[k].y, 24) << name;
        }
      }
    }
    EXPECT_GT(drawn, 0u);
  }
}

TEST(Glyphs, CoverAgreesWithAnIndependentRenderer) {
  char pattern[] = "/tmp/oculet_glyphs_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  for (const icon::IconSource* g : ALL) {
    SCOPED_TRACE(g->id);
    const auto ours = icon::icon_coverage(*g, 48);
    ASSERT_EQ(ours.size(), 48u * 48u);
    const std::size_t mine = covered(ours);
    EXPECT_GT(mine, 0u);
    const std::size_t theirs = covered(reference(g->svg, 48, dir));
    EXPECT_NEAR(double(mine), double(theirs), 0.05 * double(theirs));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace glyphs_test
