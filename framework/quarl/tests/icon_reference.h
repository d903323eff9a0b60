// An independent renderer's view of an icon, to hold ours against.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace icon_reference {

// rsvg-convert's rendering of an icon document in black, as alpha bytes.
inline std::vector<std::uint8_t> reference_alpha(const std::string& body, float view,
                                                 std::uint32_t px) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quarl_icon_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  char size[32];
  std::snprintf(size, sizeof size, "%g", view);
  {
    std::ofstream svg(dir / "icon.svg");
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << px << "\" height=\"" << px
        << "\" viewBox=\"0 0 " << size << ' ' << size << "\">" << body << "</svg>";
  }
  // The tests' own standard-library PNG reader, given every pixel; found from this file, three
  // folders below the source tree's root.
  const std::filesystem::path peer =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
      "tests/support/png_peer.py";
  std::string cmd = "rsvg-convert -w " + std::to_string(px) + " -h " + std::to_string(px) + " " +
                    (dir / "icon.svg").string() + " -o " + (dir / "icon.png").string() +
                    " && python3 " + peer.string() + " pixels " + (dir / "icon.png").string();
  for (std::uint32_t y = 0; y < px; ++y) {
    for (std::uint32_t x = 0; x < px; ++x) cmd += " " + std::to_string(x) + "," + std::to_string(y);
  }
  std::vector<std::uint8_t> out;
  FILE* p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::string json;
  char buf[4096];
  while (p != nullptr && std::fgets(buf, sizeof buf, p)) json += buf;
  if (p != nullptr) {
    EXPECT_EQ(pclose(p), 0) << cmd.substr(0, 200);
  }
  // "#RRGGBBAA" per pixel: the alpha is the last two digits.
  for (std::size_t at = json.find('#'); at != std::string::npos; at = json.find('#', at + 1)) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(json.substr(at + 7, 2), nullptr, 16)));
  }
  std::filesystem::remove_all(dir);
  return out;
}

// Anti-aliasing differs along edges only: small on average, bounded everywhere.
inline void expect_agree(const std::vector<std::uint8_t>& ours,
                         const std::vector<std::uint8_t>& theirs, const std::string& what) {
  ASSERT_EQ(theirs.size(), ours.size()) << what;
  int worst = 0;
  double sum = 0, ink = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(int(ours[i]) - int(theirs[i]));
    worst = std::max(worst, d);
    sum += d;
    ink += theirs[i];
  }
  EXPECT_GT(ink, 0) << what;
  EXPECT_LT(sum / ink, 0.05) << what;
  EXPECT_LE(worst, 100) << what;
}

}  // namespace icon_reference
