// A Quarl application's video seen by an agent: oculet-mcp and the real hub launch quarl-testapp's
// scene "video" headless over a clip ffmpeg makes, and its screenshots follow the clip in the
// session's virtual time, against ffmpeg's own decode read by tests/support/png_peer.py.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/png_check.h"

namespace e2e_quarl_video_test {

using namespace oculet_test;

const fs::path kPngPeer = fs::path(OCULET_SOURCE_DIR) / "tests/support/png_peer.py";

// The "#RRGGBBAA" png_peer reads in the file at the point.
std::string pixel(const fs::path& png, const std::string& point) {
  auto read = oculet::process::Command(kPython)
                  .args({kPngPeer.string(), "pixels", png.string(), point})
                  .output();
  EXPECT_TRUE(read && read->status.success()) << (read ? read->err : "");
  const json::Value v = json::parse(read ? read->out : "").value_or(json::Value());
  return std::string(v["pixels"].at(0).string_or(""));
}

int distance(const std::string& a, const std::string& b) {
  if (a.size() != 9 || b.size() != 9) return 255;
  int d = 0;
  for (int c = 0; c < 3; ++c)
    d = std::max(d, std::abs(std::stoi(a.substr(1 + 2 * c, 2), nullptr, 16) -
                             std::stoi(b.substr(1 + 2 * c, 2), nullptr, 16)));
  return d;
}

class QuarlVideoE2e : public ::testing::Test {
 protected:
  QuarlVideoE2e() { fs::create_directories(tmp_ / "tmp"); }

  // The window's screenshot, decoded by python3's base64 and checked by pngcheck.
  fs::path screenshot(const std::string& name) {
    json::Value r = session_->result("screenshot", json::Object{});
    EXPECT_EQ(r["content"].at(0)["type"], json::Value("image")) << json::dump(r);
    const std::vector<std::uint8_t> png =
        checked_png(std::string(r["content"].at(0)["data"].string_or("")));
    fs::path path = tmp_ / (name + ".png");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return path;
  }

  TempDir tmp_;
  std::optional<AgentSession> session_;
};

TEST_F(QuarlVideoE2e, ScreenshotsFollowTheClipInTheSessionsTime) {
  // Twenty frames at 10 a second, each a solid colour of its own.
  const fs::path clip = tmp_ / "clip.mp4";
  auto made =
      oculet::process::Command("ffmpeg")
          .args({"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                 std::string("color=c=black:s=160x90:r=10:d=2,format=rgb24,") +
                     "geq=r='mod(N*53,200)+30':g='mod(N*97,200)+30':b='mod(N*29+60,200)+30'",
                 "-c:v", "libx264", "-pix_fmt", "yuv420p", clip.string()})
          .output();
  ASSERT_TRUE(made && made->status.success()) << (made ? made->err : "");
  // A session starts at 0.5 s of the application's time, where the clip shows frame 5; waiting
  // 1250 ms brings frame 17.
  std::array<std::string, 2> reference;
  for (int i = 0; i < 2; ++i) {
    const int n = i == 0 ? 5 : 17;
    const fs::path png = tmp_ / ("frame" + std::to_string(n) + ".png");
    auto out =
        oculet::process::Command("ffmpeg")
            .args({"-nostdin", "-v", "error", "-y", "-i", clip.string(), "-vf",
                   "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", png.string()})
            .output();
    ASSERT_TRUE(out && out->status.success()) << (out ? out->err : "");
    reference[i] = pixel(png, "80,45");
  }
  ASSERT_GT(distance(reference[0], reference[1]), 40);

  session_.emplace(tmp_ / "tmp", std::chrono::seconds(240));
  const std::string started = session_->tool(
      "launch", json::Object{{"path", QUARL_TESTAPP},
                             {"quarl", true},
                             {"args", json::Array{"--scene", "video", "media=" + clip.string()}}});
  ASSERT_TRUE(started.starts_with("started a Quarl headless session")) << started;
  // The window at scale 1: the video's 160 x 90 points at the top left, centred at (80, 45).
  const std::string first = pixel(screenshot("first"), "80,45");
  EXPECT_LE(distance(first, reference[0]), 8) << first << " against " << reference[0];
  const std::string waited =
      session_->tool("wait_for", json::Object{{"target", "#never"}, {"timeout_ms", 1250}});
  EXPECT_TRUE(waited.starts_with("error: timed out after 1250 ms")) << waited;
  const std::string later = pixel(screenshot("later"), "80,45");
  EXPECT_LE(distance(later, reference[1]), 8) << later << " against " << reference[1];
}

}  // namespace e2e_quarl_video_test
