// Checks a picture as an agent receives it, with tools independent of ours: python3's base64
// decodes the content's data and pngcheck reads the PNG.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace oculet_test {

// Expects `data` to be the base64 of exactly `png`, and pngcheck to accept it; gives pngcheck's
// report.
inline std::string expect_png(const std::string& data, const std::vector<std::uint8_t>& png) {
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
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), png);
  auto checked = oculet::process::Command("pngcheck").args({(dir / "shot.png").string()}).output();
  EXPECT_TRUE(checked && checked->status.success()) << (checked ? checked->out : "no pngcheck");
  return checked ? checked->out : "";
}

}  // namespace oculet_test
