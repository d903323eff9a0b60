// Checks a picture as an agent receives it, with tools independent of ours: python3's base64
// decodes the content's data and pngcheck reads the PNG.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace oculet_test {

// The PNG whose base64 is `data`, decoded by python3; expects pngcheck to accept it, whose report
// goes to `report` when given.
inline std::vector<std::uint8_t> checked_png(const std::string& data,
                                             std::string* report = nullptr) {
  TempDir dir;
  std::ofstream(dir / "data.b64") << data;
  auto decoded = oculet::process::Command(kPython)
                     .args({"-c",
                            "import base64,sys; open(sys.argv[2],'wb').write(base64.b64decode("
                            "open(sys.argv[1]).read(), validate=True))",
                            (dir / "data.b64").string(), (dir / "shot.png").string()})
                     .output();
  EXPECT_TRUE(decoded && decoded->status.success()) << (decoded ? decoded->err : "");
  std::ifstream in(dir / "shot.png", std::ios::binary);
  std::vector<std::uint8_t> png(std::istreambuf_iterator<char>(in), {});
  auto checked = oculet::process::Command("pngcheck").args({(dir / "shot.png").string()}).output();
  EXPECT_TRUE(checked && checked->status.success()) << (checked ? checked->out : "no pngcheck");
  if (report) *report = checked ? checked->out : "";
  return png;
}

// Expects `data` to be the base64 of exactly `png`, and pngcheck to accept it; gives pngcheck's
// report.
inline std::string expect_png(const std::string& data, const std::vector<std::uint8_t>& png) {
  std::string report;
  EXPECT_EQ(checked_png(data, &report), png);
  return report;
}

}  // namespace oculet_test
