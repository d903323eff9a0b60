// quarl-testapp's scene "video" run headless on lavapipe with the validation layer on: each frame
// shows the clip's frame of its virtual time, against ffmpeg's own decode read by
// tests/support/png_peer.py, and the tree reports the playing video.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "quarl_test/media_clips.h"

namespace e2e_video_run_test {

namespace fs = std::filesystem;
namespace json = oculet::json;
using Strings = std::vector<std::string>;

// Only the directory part is used: pixels() puts it on Python's module path and imports the script
// from there as a module.
const fs::path kPngPeer = fs::path(OCULET_SOURCE_DIR) / "tests/support/png_peer.py";

// Owns a unique temporary directory for one test and removes it with all its contents at scope
// end. Pass it by reference: a copy would delete the directory too.
struct Folder {
  fs::path path;
  Folder() {
    std::string name = (fs::temp_directory_path() / "quarl-video-run-XXXXXX").string();
    // mkdtemp fills in the X's inside the string's own buffer, so it needs the writable data().
    path = ::mkdtemp(name.data());
  }
  ~Folder() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

// The testapp's run in `dir`; the validation layer's reports would reach standard output.
std::string run(const Folder& dir, const Strings& arguments) {
  oculet::process::Command command(QUARL_TESTAPP);
  // Running inside the folder lets the tests pass bare names such as clip.mp4, out or t.json.
  command.args(std::span<const std::string>(arguments))
      .cwd(dir.path.string())
      .env("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
  auto out = command.output();
  EXPECT_TRUE(out && out->status.success()) << (out ? out->err : "no start");
  EXPECT_EQ(out ? out->out : "", "");
  return out ? out->err : "";
}

using Rgb = std::array<int, 3>;

// png_peer's pixels of each file at the "X,Y" points, read by one interpreter.
std::vector<std::vector<Rgb>> pixels(const Strings& pngs, const Strings& points) {
  // Under -c, sys.argv[0] is "-c" itself, so argv[1] is the module directory, argv[2] the points
  // joined by spaces, and the files start at argv[3]. The argument list below must keep that
  // order.
  std::string script =
      "import sys\nsys.path.insert(0, sys.argv[1])\nimport png_peer\n"
      "for f in sys.argv[3:]: png_peer.pixels(f, sys.argv[2].split())\n";
  std::string joined;
  for (const std::string& p : points) joined += p + " ";
  Strings argv{"-c", script, kPngPeer.parent_path().string(), joined};
  argv.insert(argv.end(), pngs.begin(), pngs.end());
  auto out = oculet::process::Command("python3").args(std::span<const std::string>(argv)).output();
  EXPECT_TRUE(out && out->status.success()) << (out ? out->err : "");
  std::istringstream lines(out ? out->out : "");
  std::vector<std::vector<Rgb>> all;
  for (std::string line; std::getline(lines, line);) {
    // Each output line is one file's JSON, in the order the files were given.
    const json::Value v = json::parse(line).value_or(json::Value());
    std::vector<Rgb>& rgb = all.emplace_back();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::string text(v["pixels"].at(i).string_or("#000000FF"));
      // Skips the '#' and reads three hex pairs, leaving alpha out: "#1E5A7BFF" gives {30, 90,
      // 123}.
      rgb.push_back({std::stoi(text.substr(1, 2), nullptr, 16),
                     std::stoi(text.substr(3, 2), nullptr, 16),
                     std::stoi(text.substr(5, 2), nullptr, 16)});
    }
  }
  EXPECT_EQ(all.size(), pngs.size());
  // The checks above don't stop the test, so missing rows are filled with black and callers can
  // still index every file and point.
  all.resize(pngs.size(), std::vector<Rgb>(points.size()));
  return all;
}

// ffmpeg's decode of every frame of the clip, shown as it is turned, at the points.
std::vector<std::vector<Rgb>> decoded(const Folder& dir, const std::string& clip, int frames,
                                      const Strings& points) {
  // With -vsync 0 ffmpeg neither repeats nor drops frames, so file numbers follow the clip's
  // frames. They start at 1: clip.mp4.1.png is element 0 of the result.
  EXPECT_TRUE(quarl_test::media_clips::ffmpeg("-i " + dir.file(clip) + " -vsync 0 " +
                                              dir.file(clip + ".%d.png")));
  Strings pngs;
  for (int n = 1; n <= frames; ++n)
    pngs.push_back(dir.file(clip + "." + std::to_string(n) + ".png"));
  return pixels(pngs, points);
}

// The largest difference in a single channel, not a sum: {30, 30, 90} against {83, 127, 119} is
// 97.
int distance(const Rgb& a, const Rgb& b) {
  int d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
  return d;
}

// Finds the first element that has a "video" entry, or null. The pointer leads into `tree`, which
// must outlive it.
const json::Value* video_of(const json::Value& tree) {
  const json::Array* elements = tree["elements"].as_array();
  if (!elements) return nullptr;
  for (const json::Value& e : *elements)
    if (const json::Value* v = e.find("video")) return v;
  return nullptr;
}

// At 20 fps the 40 window frames cover the clip's 2 seconds, whose 20 frames last 0.1 s each.
// Window frame i therefore shows clip frame i / 2: frame 25, at 1.25 s, shows frame 12.
TEST(HeadlessVideo, EachFrameShowsTheClipsFrameOfItsTimeAndTheTreeReportsIt) {
  Folder dir;
  ASSERT_TRUE(quarl_test::media_clips::colours_mp4(dir.path));
  fs::create_directory(dir.path / "out");
  run(dir, {"--scene", "video", "media=clip.mp4", "--size", "160x90", "--scale", "1", "--fps", "20",
            "--frames", "40", "--out", "out", "--tree", "t.json", "--at", "1.25"});
  const std::vector<std::vector<Rgb>> clip = decoded(dir, "clip.mp4", 20, {"80,45"});
  Strings frames;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "out/frame_%04d.png", i);
    frames.push_back(dir.file(name));
  }
  // The window is the video's 160 x 90 points at scale 1: its centre is pixel (80, 45).
  const std::vector<std::vector<Rgb>> shown = pixels(frames, {"80,45"});
  // Two separate checks: the nearest colour tells which clip frame is shown, and the bound of 8
  // tells that its colour is right. On a tie the lower frame wins.
  for (int i = 0; i < 40; ++i) {
    int nearest = 0;
    for (int n = 1; n < 20; ++n)
      if (distance(shown[i][0], clip[n][0]) < distance(shown[i][0], clip[nearest][0])) nearest = n;
    EXPECT_EQ(nearest, i / 2) << frames[i];
    EXPECT_LE(distance(shown[i][0], clip[i / 2][0]), 8) << frames[i];
  }
  std::ifstream in(dir.file("t.json"));
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const json::Value tree = json::parse(text).value_or(json::Value());
  const json::Value* video = video_of(tree);
  ASSERT_TRUE(video) << text;
  EXPECT_EQ((*video)["kind"], json::Value("video"));
  EXPECT_EQ((*video)["state"], json::Value("playing"));
  EXPECT_NEAR((*video)["time"].as_number().value_or(0), 1.25, 1e-9);
  EXPECT_EQ((*video)["duration"], json::Value(2.0));
  EXPECT_EQ(json::dump((*video)["size"]), "[160,90]");
  EXPECT_EQ((*video)["looping"], json::Value(true));
}

// The fit scales by 90 / 160 = 0.5625, so the picture spans about x 55 to 105 in the window. Rows
// 12 and 78 fall at about 21 and 139 of its 160 rows, in the same halves as rows 25 and 135 of
// ffmpeg's picture.
TEST(HeadlessVideo, ATurnedClipShowsItsHalvesWhereFFmpegTurnsThem) {
  Folder dir;
  ASSERT_TRUE(quarl_test::media_clips::rotated_mp4(dir.path));
  run(dir, {"--scene", "video", "media=rotated.mp4", "--size", "160x90", "--scale", "1", "--snap",
            "s.png"});
  // Shown 90 x 160, contained in the element's 160 x 90: 50.6 x 90 at its middle.
  const std::vector<Rgb> shown = pixels({dir.file("s.png")}, {"80,12", "80,78"})[0];
  const std::vector<Rgb> turned = decoded(dir, "rotated.mp4", 1, {"45,25", "45,135"})[0];
  for (int half = 0; half < 2; ++half) EXPECT_LE(distance(shown[half], turned[half]), 8) << half;
  // The halves must differ by far more than the tolerance of 8, or a clip turned the wrong way
  // round could pass the loop above.
  EXPECT_GT(distance(turned[0], turned[1]), 100);
}

}  // namespace e2e_video_run_test
