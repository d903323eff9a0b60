// The menu-bar icon: its PDF's own structure, read by qpdf and drawn by poppler, against our own
// coverage of the SVG form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/process.h"
#include "menu_icon/menu_icon.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace menu_icon = oculet_mcp_gui::menu_icon;
using oculet_test::TempDir;

std::size_t stream_length(const std::string& doc) {
  const std::size_t start = doc.find("stream\n") + 7;
  return doc.find("\nendstream") - start;
}

TEST(MenuIconPdf, LayoutPointsAtItsOwnBytes) {
  const std::size_t lengths[] = {570, 564, 750};
  for (std::uint8_t state = 0; state < 3; ++state) {
    SCOPED_TRACE(int(state));
    const std::string doc = menu_icon::pdf(state);
    EXPECT_TRUE(doc.starts_with("%PDF-1.4\n1 0 obj\n"));
    EXPECT_EQ(stream_length(doc), lengths[state]);
    EXPECT_NE(doc.find(fmt::format("<< /Length {} >>\nstream\n", lengths[state])),
              std::string::npos);
    const std::size_t xref = doc.find("xref\n");
    ASSERT_NE(xref, std::string::npos);
    EXPECT_TRUE(doc.ends_with(fmt::format("startxref\n{}\n%%EOF\n", xref)));
    const std::string table = doc.substr(xref, doc.find("trailer\n") - xref);
    ASSERT_EQ(table.size(), std::string("xref\n0 5\n").size() + 5 * 20);
    EXPECT_TRUE(table.starts_with("xref\n0 5\n0000000000 65535 f \n"));
    for (int object = 1; object <= 4; ++object) {
      const std::string entry = table.substr(9 + 20 * std::size_t(object), 20);
      EXPECT_TRUE(entry.ends_with(" 00000 n \n")) << entry;
      const std::size_t offset = std::stoul(entry.substr(0, 10));
      EXPECT_EQ(doc.compare(offset, 8, fmt::format("{} 0 obj\n", object)), 0) << object;
    }
    EXPECT_TRUE(doc.ends_with("trailer\n<< /Size 5 /Root 1 0 R >>\n" +
                              doc.substr(doc.find("startxref\n"))));
  }
  EXPECT_EQ(menu_icon::pdf(7), menu_icon::pdf(2)) << "any other state draws state 2";
}

TEST(MenuIconPdf, ContentWritesTheGeometry) {
  const std::string brackets =
      "0 0 0 rg 0 0 0 RG 1.7 w 1 J 1 j "
      "2.600 10.800 m 2.600 13.800 l 2.600 14.683 3.317 15.400 4.200 15.400 c 7.200 15.400 l S "
      "15.400 10.800 m 15.400 13.800 l 15.400 14.683 14.683 15.400 13.800 15.400 c "
      "10.800 15.400 l S "
      "15.400 7.200 m 15.400 4.200 l 15.400 3.317 14.683 2.600 13.800 2.600 c 10.800 2.600 l S "
      "2.600 7.200 m 2.600 4.200 l 2.600 3.317 3.317 2.600 4.200 2.600 c 7.200 2.600 l S ";
  const std::string marks[] = {
      "1.3 w 7.000 9.000 m 7.000 10.105 7.895 11.000 9.000 11.000 c ",
      "6.600 9.000 m 6.600 10.325 7.675 11.400 9.000 11.400 c ",
      "6.800 9.000 m 6.800 10.215 7.785 11.200 9.000 11.200 c ",
  };
  const std::string ends[] = {"h S \n", "h f \n", "h S \n"};
  for (std::uint8_t state = 0; state < 3; ++state) {
    const std::string doc = menu_icon::pdf(state);
    const std::string content = doc.substr(doc.find("stream\n") + 7);
    EXPECT_TRUE(content.starts_with(brackets + marks[state])) << int(state);
    EXPECT_EQ(content.substr(content.find("\nendstream") - 4, 5), ends[state]) << int(state);
  }
  EXPECT_NE(
      menu_icon::pdf(2).find("h f 1.1 w 4.700 9.000 m 4.700 11.375 6.625 13.300 9.000 13.300 c "),
      std::string::npos);
}

std::string run(const std::vector<std::string>& argv, int* status = nullptr) {
  oculet::process::Command c(argv[0]);
  for (std::size_t i = 1; i < argv.size(); ++i) c.arg(argv[i]);
  auto out = c.output();
  if (!out) return "<" + argv[0] + " did not run>";
  if (status) *status = out->status.code().value_or(-1);
  return out->out + out->err;
}

// The gray PGM that poppler draws, as coverage (255 is ink).
std::vector<std::uint8_t> poppler_coverage(const fs::path& pdf, const fs::path& stem) {
  int status = -1;
  run({"pdftoppm", "-gray", "-scale-to", "44", "-singlefile", pdf.string(), stem.string()},
      &status);
  EXPECT_EQ(status, 0);
  std::ifstream in(stem.string() + ".pgm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  in.get();
  EXPECT_EQ(magic, "P5");
  EXPECT_EQ(width, 44);
  EXPECT_EQ(height, 44);
  std::vector<std::uint8_t> out(std::size_t(width) * std::size_t(height));
  in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
  for (auto& v : out) v = std::uint8_t(255 - v);
  return out;
}

TEST(MenuIconPdf, ReadersAcceptItAndDrawWhatTheMaskCovers) {
  TempDir tmp;
  for (std::uint8_t state = 0; state < 3; ++state) {
    SCOPED_TRACE(int(state));
    const fs::path pdf = tmp / fmt::format("icon{}.pdf", state);
    std::ofstream(pdf, std::ios::binary) << menu_icon::pdf(state);
    int status = -1;
    const std::string checked = run({"qpdf", "--check", pdf.string()}, &status);
    EXPECT_EQ(status, 0) << checked;
    EXPECT_NE(checked.find("No syntax or stream encoding errors found"), std::string::npos)
        << checked;

    const std::vector<std::uint8_t> theirs =
        poppler_coverage(pdf, tmp / fmt::format("icon{}", state));
    const std::vector<std::uint8_t> ours = menu_icon::mask(state, 44);
    ASSERT_EQ(ours.size(), theirs.size());
    // The same ink in all, and in each quarter of the picture (so that nothing moved).
    for (std::size_t quarter = 0; quarter < 5; ++quarter) {
      double total = 0, mine = 0;
      for (std::size_t i = 0; i < ours.size(); ++i) {
        const std::size_t x = i % 44, y = i / 44;
        if (quarter < 4 && (x < 22) != (quarter % 2 == 0)) continue;
        if (quarter < 4 && (y < 22) != (quarter < 2)) continue;
        total += theirs[i];
        mine += ours[i];
      }
      ASSERT_GT(total, 0);
      EXPECT_NEAR(mine, total, 0.05 * total) << "quarter " << quarter;
    }
  }
}

}  // namespace
