// quarl-testapp's window run headless on lavapipe end to end: the snapshot, frame dumps, strips
// and videos it writes, each read by an independent peer (pngcheck, tests/support/png_peer.py,
// python3's json, ffprobe), its standard output and statistics, and the runs that must stop early
// with their exact texts and status 2.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/process.h"

namespace e2e_headless_run_test {

namespace fs = std::filesystem;
namespace json = oculet::json;
using Strings = std::vector<std::string>;

const fs::path kPngPeer = fs::path(OCULET_SOURCE_DIR) / "tests/support/png_peer.py";

struct Ran {
  int status = -1;
  std::string out, err;
};

struct HeadlessDir {
  fs::path path;
  HeadlessDir() {
    std::string name = (fs::temp_directory_path() / "quarl-headless-run-XXXXXX").string();
    path = ::mkdtemp(name.data());
  }
  ~HeadlessDir() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
  }
};

using Env = std::vector<std::pair<std::string, std::string>>;

// quarl-testapp with the arguments in `dir`; `path` replaces PATH when given, `env` adds
// variables.
Ran testapp(const HeadlessDir& dir, const Strings& arguments,
            std::optional<std::string> path = std::nullopt, const Env& env = {}) {
  oculet::process::Command command(QUARL_TESTAPP);
  command.args(std::span<const std::string>(arguments)).cwd(dir.path.string());
  if (path) command.env("PATH", *path);
  for (const auto& [name, value] : env) command.env(name, value);
  auto out = command.output();
  if (!out) return {};
  return {out->status.code().value_or(-1), out->out, out->err};
}

// quarl-testapp started in `dir` with its output discarded; the runs go side by side.
using Started = std::expected<oculet::process::Child, std::error_code>;

Started spawn_testapp(const HeadlessDir& dir, const Strings& arguments, const Env& env = {}) {
  oculet::process::Command command(QUARL_TESTAPP);
  command.args(std::span<const std::string>(arguments)).cwd(dir.path.string());
  for (const auto& [name, value] : env) command.env(name, value);
  command.stdout_(oculet::process::Stdio::null()).stderr_(oculet::process::Stdio::null());
  return command.spawn();
}

// Waits for every run; true when all of them started and succeeded.
bool all_succeed(std::vector<Started>& runs) {
  bool ok = true;
  for (Started& run : runs) {
    if (!run) {
      ok = false;
      continue;
    }
    const auto status = run->wait();
    ok = ok && status && status->success();
  }
  return ok;
}

// A program's standard output, or "" when it failed.
std::string run_output(const Strings& argv) {
  oculet::process::Command command(argv[0]);
  command.args(std::span<const std::string>(argv.begin() + 1, argv.end()));
  auto out = command.output();
  EXPECT_TRUE(out && out->status.success()) << argv[0] << ": " << (out ? out->err : "");
  return out && out->status.success() ? out->out : "";
}

// python3's reading of a tree file: the texts of the elements keyed `key`, as a list.
std::string texts_of(const std::string& tree, const std::string& key) {
  const std::string script =
      "import json, sys\n"
      "els = json.load(open(sys.argv[1]))['elements']\n"
      "print([e['text'] for e in els if e.get('key') == sys.argv[2]])";
  return run_output({"python3", "-c", script, tree, key});
}

bool pngcheck(const std::string& path) {
  auto out = oculet::process::Command("pngcheck").args({"-q", path}).output();
  return out && out->status.success();
}

// png_peer's decoding of the file: its size and the pixels at "X,Y" points.
json::Value png_pixels(const std::string& path, const Strings& points) {
  Strings argv{"python3", kPngPeer.string(), "pixels", path};
  argv.insert(argv.end(), points.begin(), points.end());
  return json::parse(run_output(argv)).value_or(json::Value());
}

// Each channel of "#RRGGBBAA" within one 255th of the expected.
void expect_near(const json::Value& got, const std::string& want, const std::string& where) {
  const std::string text(got.string_or(""));
  ASSERT_EQ(text.size(), 9u) << where;
  for (int c = 0; c < 4; ++c) {
    const int a = std::stoi(text.substr(1 + 2 * c, 2), nullptr, 16);
    const int b = std::stoi(want.substr(1 + 2 * c, 2), nullptr, 16);
    EXPECT_LE(std::abs(a - b), 1) << where << ": " << text << " against " << want;
  }
}

// A linear colour as the sRGB target stores it, by the standard transfer function.
std::string encoded(double r, double g, double b) {
  const auto channel = [](double c) {
    const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(e * 255));
  };
  char text[10];
  std::snprintf(text, sizeof text, "#%02X%02X%02XFF", channel(r), channel(g), channel(b));
  return text;
}

const std::string kRoot = encoded(0.1, 0.1, 0.12);  // the root's fill
const std::string kBar = encoded(0.2, 0.6, 0.9);    // the strip along the top
const std::string kGrey = "#808080FF";              // what no crop covers

TEST(HeadlessRun, TheSnapshotAndTheFrameDumpsAtTheirSizesAndNumbers) {
  HeadlessDir dir;
  fs::create_directory(dir.path / "frames");
  const Ran r = testapp(dir, {"--scene", "full", "--size", "100.25x40", "--snap", "s.png", "--out",
                              "frames", "--start", "1", "--frames", "9", "--every", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(pngcheck(dir.file("s.png")));
  // 100.25 x 40 points at scale 2: 201 x 80 pixels; the strip runs along y 16 to 28.
  const json::Value snap = png_pixels(dir.file("s.png"), {"10,10", "100,40", "200,79"});
  EXPECT_EQ(snap["width"], json::Value(201));
  EXPECT_EQ(snap["height"], json::Value(80));
  expect_near(snap["pixels"].at(0), kRoot, "above the strip");
  expect_near(snap["pixels"].at(1), kBar, "on the strip");
  expect_near(snap["pixels"].at(2), kRoot, "the last pixel");
  // Frames 60 to 68, every third, numbered from the first.
  Strings names;
  for (const auto& e : fs::directory_iterator(dir.path / "frames"))
    names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (Strings{"frame_0000.png", "frame_0003.png", "frame_0006.png"}));
  for (const std::string& n : names) EXPECT_TRUE(pngcheck(dir.file("frames/" + n))) << n;
  // 69 frames stepped, 9 of them in the output range.
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex(R"(^quarl: 69 frames in [0-9]+\.[0-9]{2} s wall \([0-9]+\.[0-9] frames/s\)
quarl: 69 frames at 60 fps, gpu init [0-9]+\.[0-9] ms, first frame [0-9]+\.[0-9]{2} ms, frame cpu mean [0-9]+\.[0-9]{3} ms p50 [0-9]+\.[0-9]{3} p95 [0-9]+\.[0-9]{3} max [0-9]+\.[0-9]{3}, [0-9]+ instances
quarl: animating frames [0-9]+ \(cpu p50 [0-9]+\.[0-9]{3} p95 [0-9]+\.[0-9]{3} ms\), at-rest frames [0-9]+ \(the window draws none; forced cpu p50 [0-9]+\.[0-9]{3} p95 [0-9]+\.[0-9]{3} ms\), layout nodes [0-9]+, glyphs [0-9]+
$)"))) << r.err;
}

// Two runs of different scenes writing the same snapshot, frames and tree at once: each file is
// one run's whole, as pngcheck and python3's json read it, put in place by a rename (a file they
// replace keeps its bytes for whoever holds it, here through a second link), and nothing is left
// beside them.
TEST(HeadlessRun, TwoRunsWritingTheSameOutputsAtOnceLeaveWholeFiles) {
  HeadlessDir dir;
  fs::create_directory(dir.path / "frames");
  Strings outputs{"s.png", "t.json"};
  for (int i = 0; i < 6; ++i) outputs.push_back(fmt::format("frames/frame_{:04}.png", i));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    dir.write("old" + std::to_string(i), "old");
    fs::create_hard_link(dir.path / ("old" + std::to_string(i)), dir.path / outputs[i]);
  }
  std::vector<Started> runs;
  for (const char* scene : {"full", "animating"}) {
    const Strings args{"--scene", scene,    "--size", "320x240", "--scale", "1",      "--frames",
                       "6",       "--snap", "s.png",  "--out",   "frames",  "--tree", "t.json"};
    runs.push_back(spawn_testapp(dir, args));
  }
  ASSERT_TRUE(all_succeed(runs));
  for (const std::string& png : outputs)
    if (png.ends_with(".png")) EXPECT_TRUE(pngcheck(dir.file(png))) << png;
  EXPECT_EQ(
      run_output({"python3", "-c", "import json, sys; print(json.load(open(sys.argv[1]))['t'])",
                  dir.file("t.json")}),
      "0.08333333333333333\n");
  Strings names, want = outputs;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    std::ifstream old(dir.path / ("old" + std::to_string(i)));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old") << outputs[i];
    want.push_back("old" + std::to_string(i));
  }
  for (const auto& e : fs::recursive_directory_iterator(dir.path))
    names.push_back(fs::relative(e.path(), dir.path).string());
  want.push_back("frames");
  std::ranges::sort(names);
  std::ranges::sort(want);
  EXPECT_EQ(names, want);
}

// A snapshot that cannot be written whole (past the file-size limit, the limit's signal ignored
// as a shell's trap leaves it) keeps the one before it and says why.
TEST(HeadlessRun, AFailedSnapshotKeepsTheOldFileAndSaysSo) {
  HeadlessDir dir;
  ASSERT_EQ(testapp(dir, {"--scene", "empty", "--size", "40x30", "--snap", "s.png"}).status, 0);
  const std::string before = [&] {
    std::ifstream in(dir.file("s.png"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  oculet::process::Command command("sh");
  command
      .args({"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"", QUARL_TESTAPP, "--scene",
             "full", "--size", "320x240", "--snap", "s.png"})
      .cwd(dir.path.string());
  const auto out = command.output();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status.code(), 2) << out->err;
  EXPECT_EQ(out->err, "s.png: File too large\n");
  std::ifstream in(dir.file("s.png"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(HeadlessRun, AStripOfTwoCropsInRowsOfThree) {
  HeadlessDir dir;
  // Crops of 100 x 12 (the strip) and 30 x 10 at scale 1 with a gap of 4: tiles of 100 x 26;
  // seven tiles in three columns and three rows.
  const Ran r = testapp(
      dir, {"--scene", "full", "--size", "100x40", "--scale", "1", "--strip", "st.png", "--crop",
            "0,16,100,12", "--crop", "0,0,30,10", "--frames", "7", "--cols", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(pngcheck(dir.file("st.png")));
  const json::Value strip =
      png_pixels(dir.file("st.png"), {"5,5", "50,20", "101,5", "5,27", "150,70", "20,20"});
  EXPECT_EQ(strip["width"], json::Value(308));
  EXPECT_EQ(strip["height"], json::Value(86));
  expect_near(strip["pixels"].at(0), kBar, "the first crop");
  expect_near(strip["pixels"].at(1), kGrey, "right of the narrow crop");
  expect_near(strip["pixels"].at(2), kGrey, "between columns");
  expect_near(strip["pixels"].at(3), kGrey, "between rows");
  expect_near(strip["pixels"].at(4), kGrey, "an empty cell of the last row");
  expect_near(strip["pixels"].at(5), kRoot, "the narrow crop");
}

TEST(HeadlessRun, PlacementsAndTheFirstPixelsLineOnStandardOutput) {
  HeadlessDir dir;
  dir.write("s.json", R"([{"t": 0.05, "type": "tap", "key": "place"},
                          {"t": 0.3, "type": "tap", "key": "place"}])");
  // Ten frames a second place both taps; every frame drawn costs the software rasterizer.
  const Ran r = testapp(dir, {"--scene", "full", "--script", "s.json", "--tree", "t.json",
                              "--first-pixels", "--fps", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  Strings out;
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  ASSERT_EQ(out.size(), 3u) << r.out;
  // Printed once, at frame 0, before the placements of later frames.
  ASSERT_TRUE(out[0].starts_with("quarl-first-pixels {")) << out[0];
  dir.write("first.json", out[0].substr(std::string("quarl-first-pixels ").size()));
  EXPECT_EQ(run_output({"python3", "-c",
                        "import json, sys\n"
                        "d = json.load(open(sys.argv[1]), object_pairs_hook=lambda p: p)\n"
                        "print(' '.join(k for k, v in d))\n"
                        "assert dict(d)['pixel_bytes'] == 640 * 480 * 4, d\n",
                        dir.file("first.json")}),
            "frame_cpu_ms gpu_init_ms headless_ms pixel_bytes readback_ms runtime_ms state_ms\n");
  // The 320 x 240 window at the left, then the right edge of the 960 x 540 point display.
  EXPECT_TRUE(std::regex_match(
      out[1],
      std::regex(
          R"(quarl-placed \{"display":1,"frame":\[10\.0,20\.0,320\.0,240\.0\],"t":0\.[0-9]+\})")))
      << out[1];
  EXPECT_TRUE(std::regex_match(
      out[2],
      std::regex(
          R"(quarl-placed \{"display":1,"frame":\[630\.0,20\.0,320\.0,240\.0\],"t":0\.[0-9]+\})")))
      << out[2];
  EXPECT_EQ(run_output({"python3", "-c",
                        "import json, sys; print(json.load(open(sys.argv[1]))['placed']['frame'])",
                        dir.file("t.json")}),
            "[630.0, 20.0, 320.0, 240.0]\n");
}

TEST(HeadlessRun, AnAnimatedWindowFrameCarriesTheViewportToItsSize) {
  HeadlessDir dir;
  dir.write("g.json", R"([{"t": 0.1, "type": "tap", "key": "grow"}])");
  const auto viewport_at = [&](const char* at) {
    // The viewport in points is read, not drawn: a point to a pixel.
    const Ran r = testapp(dir, {"--scene", "full", "--script", "g.json", "--tree", "t.json", "--at",
                                at, "--scale", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    return run_output({"python3", "-c",
                       "import json, sys; w, h = json.load(open(sys.argv[1]))['viewport']; "
                       "print(320 < w < 400 and 240 < h < 300, w, h)",
                       dir.file("t.json")});
  };
  // On its way a little after the press, at 400 x 300 once the spring has settled.
  EXPECT_TRUE(viewport_at("0.2").starts_with("True ")) << viewport_at("0.2");
  EXPECT_EQ(viewport_at("1.5"), "False 400.0 300.0\n");
}

// A snapshot time is a day of virtual time at most, whether typed or reached from a mark, and a
// time past it is refused before a frame is simulated.
TEST(HeadlessRun, ASnapshotTimeBeyondADayIsRefused) {
  HeadlessDir dir;
  dir.write("m.json", R"([{"t": 0.1, "type": "mark", "name": "go"}])");
  const struct {
    const char* at;
    const char* err;
  } rows[] = {
      {"inf", "--at is a time from 0 to 86400 seconds: inf\n"},
      {"1e38", "--at is a time from 0 to 86400 seconds: 1e38\n"},
      {"nan", "--at is a time from 0 to 86400 seconds: nan\n"},
      {"mark:go+1e38", "--at is a time from 0 to 86400 seconds: mark:go+1e38\n"},
      {"mark:go+86400", "--at is a time from 0 to 86400 seconds: mark:go+86400\n"},
  };
  for (const auto& row : rows) {
    const Ran r =
        testapp(dir, {"--scene", "full", "--script", "m.json", "--tree", "t.json", "--at", row.at});
    EXPECT_EQ(r.status, 2) << row.at;
    EXPECT_EQ(r.err, row.err) << row.at;
  }
  EXPECT_EQ(testapp(dir, {"--scene", "full", "--script", "m.json", "--tree", "t.json", "--at",
                          "mark:go+0.5"})
                .status,
            0);
}

// The application's frame-report subscriber hears every stepped frame of the window "main" with
// its timing, and its present hook runs after each report, with the window's runtime.
TEST(HeadlessRun, TheApplicationsFrameReportsAndPresentHookHearEveryFrame) {
  HeadlessDir dir;
  const Ran r = testapp(dir, {"--size", "40x30", "--scale", "1", "--frames", "3", "frame-reports"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      r.err.starts_with("testapp: frame report 0 main timed\n"
                        "testapp: presented at 40\n"
                        "testapp: frame report 1 main timed\n"
                        "testapp: presented at 40\n"
                        "testapp: frame report 2 main timed\n"
                        "testapp: presented at 40\n"
                        "quarl: 3 frames in "))
      << r.err;
  // Without the hooks nothing reports.
  const Ran plain = testapp(dir, {"--size", "40x30", "--scale", "1", "--frames", "3"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.find("testapp:"), std::string::npos) << plain.err;
}

// A window that fits its height to its content runs at the content's height: the animating
// scene's one 40-point box; without the flag the window keeps its 240-point default.
TEST(HeadlessRun, AContentFittedWindowTakesItsContentsHeight) {
  HeadlessDir dir;
  const auto viewport = [&](const Strings& extra) {
    Strings arguments{"--scene", "animating", "--scale", "1", "--tree", "t.json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const Ran r = testapp(dir, arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    return run_output({"python3", "-c",
                       "import json, sys; print(json.load(open(sys.argv[1]))['viewport'])",
                       dir.file("t.json")});
  };
  EXPECT_EQ(viewport({"fit-content"}), "[320.0, 40.0]\n");
  EXPECT_EQ(viewport({}), "[320.0, 240.0]\n");
}

// Such a window follows its content as it grows: two presses each add a 30-point row under the
// 24-point button, and the viewport takes them in, so the rows are in the tree a reader gets.
TEST(HeadlessRun, AContentFittedWindowGrowsWithItsContent) {
  HeadlessDir dir;
  dir.write("more.json", R"([{"t": 0.1, "type": "tap", "key": "more"},
                             {"t": 0.3, "type": "tap", "key": "more"}])");
  const Ran r = testapp(dir, {"--scale", "1", "--script", "more.json", "--tree", "t.json", "--at",
                              "1.5", "fit-content", "growing"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run_output({"python3", "-c",
                        "import json, sys; t = json.load(open(sys.argv[1])); "
                        "print(t['viewport'], sorted(e['key'] for e in t['elements'] "
                        "if e['key'].startswith('row')))",
                        dir.file("t.json")}),
            "[320.0, 84.0] ['row0', 'row1']\n");
}

// An application's drawer draws the frames in place of the runtime's draw list: the snapshot is
// its red all over, every frame after the first counts as animating, and its summary ends the
// statistics.
TEST(HeadlessRun, TheApplicationsDrawerDrawsEveryFrameAndEndsTheStatistics) {
  HeadlessDir dir;
  const Ran r = testapp(dir, {"--scene", "full", "--size", "40x30", "--scale", "1", "--frames", "3",
                              "--snap", "s.png", "drawer"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("quarl: animating frames 2 (cpu p50 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", at-rest frames 0 ("), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\ntestapp drawer: 3 frames drawn\n")) << r.err;
  ASSERT_TRUE(pngcheck(dir.file("s.png")));
  const json::Value px = png_pixels(dir.file("s.png"), {"0,0", "20,15", "39,29"});
  EXPECT_EQ(px["width"], json::Value(40));
  for (std::size_t i = 0; i < 3; ++i) expect_near(px["pixels"].at(i), "#FF0000FF", "drawer's red");
}

// A list scrolled by five rows shows them only inside its box, its corners rounded, and presses
// where the scrolled-out rows would lie reach what is drawn there: the box above it, or nothing.
TEST(HeadlessRun, AScrolledListShowsAndTakesPressesOnlyInsideItsRoundedViewport) {
  HeadlessDir dir;
  dir.write("s.json", R"([{"t": 0, "type": "move", "x": 100, "y": 110},
                          {"t": 0.05, "type": "wheel", "dy": -100},
                          {"t": 0.5, "type": "tap", "x": 100, "y": 50},
                          {"t": 0.6, "type": "tap", "x": 100, "y": 165},
                          {"t": 0.7, "type": "tap", "x": 100, "y": 150}])");
  const Ran r =
      testapp(dir, {"--size", "200x220", "--scale", "1", "--fps", "20", "--script", "s.json",
                    "--at", "1", "--snap", "s.png", "--tree", "t.json", "clipped-rows"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(pngcheck(dir.file("s.png")));
  // The list spans y 60 to 160 at x 20 to 180; rows 5 to 9 show in it, red and green in turn.
  const std::string red = "#FF0000FF", green = "#00FF00FF", blue = "#0000FFFF", black = "#000000FF";
  const struct {
    const char* point;
    std::string colour;
    const char* where;
  } points[] = {
      {"100,59", blue, "above the list's top, where row 4 would be"},
      {"100,60", green, "row 5 at the list's top"},
      {"100,79", green, "row 5's last line"},
      {"100,80", red, "row 6's first line"},
      {"100,159", green, "row 9 at the list's bottom"},
      {"100,160", black, "below the list's bottom, where row 10 would be"},
      {"20,60", black, "the top-left corner, outside its rounding"},
      {"179,159", black, "the bottom-right corner, outside its rounding"},
      {"36,60", green, "the top edge where the rounding ends"},
  };
  Strings at;
  for (const auto& p : points) at.push_back(p.point);
  const json::Value px = png_pixels(dir.file("s.png"), at);
  for (std::size_t i = 0; i < std::size(points); ++i)
    EXPECT_EQ(px["pixels"].at(i).string_or(""), points[i].colour) << points[i].where;
  EXPECT_EQ(texts_of(dir.file("t.json"), "presses"), "['above 1 rows 1']\n");
}

// --scroll-bars reaches the view: the show mode it is built under follows the argument.
TEST(HeadlessRun, TheScrollBarModeOfTheArgumentsReachesTheView) {
  HeadlessDir dir;
  const auto shown = [&](const char* mode) {
    Strings args{"--tree", "t.json", "scroll-bars-label"};
    if (*mode) args.insert(args.begin(), {"--scroll-bars", mode});
    const Ran r = testapp(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return texts_of(dir.file("t.json"), "bars");
  };
  EXPECT_EQ(shown("automatic"), "['show 0']\n");
  EXPECT_EQ(shown("when-scrolling"), "['show 2']\n");
  // As --help says, a headless run without the argument shows them while scrolling.
  EXPECT_EQ(shown(""), "['show 2']\n");
}

TEST(HeadlessRun, WithoutOutputsOrScriptOneFrameAndAnyThemeButLightIsDark) {
  HeadlessDir dir;
  const Ran r = testapp(dir, {"--theme", "Light", "--tree", "t.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("quarl: 1 frames at 60 fps, gpu init ")) << r.err;
  EXPECT_EQ(r.err.find("frames in"), std::string::npos) << r.err;
  EXPECT_EQ(run_output({"python3", "-c",
                        "import json, sys; d = json.load(open(sys.argv[1])); "
                        "print(d['dark_system'], d['t'])",
                        dir.file("t.json")}),
            "True 0.0\n");
}

TEST(HeadlessRun, KeycapsShowInTheSnapshotAndNeverInTheTree) {
  HeadlessDir dir;
  dir.write("k.json", R"([{"t": 0, "type": "type", "text": "ab"}])");
  const Strings base{"--scene", "empty", "--size", "200x120", "--scale", "1",      "--script",
                     "k.json",  "--at",  "0.2",    "--snap",  "s.png",   "--tree", "t.json"};
  Strings with_keys = base;
  with_keys.insert(with_keys.end(), {"--keys", "bottom-left", "transparent"});
  const Ran r = testapp(dir, with_keys);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(pngcheck(dir.file("s.png")));
  // Somewhere in the bottom-left quarter a cap differs from the root's fill; the top right keeps
  // it.
  EXPECT_EQ(
      run_output({"python3", kPngPeer.string(), "read", dir.file("s.png"), dir.file("px")}).empty(),
      false);
  EXPECT_EQ(
      run_output({"python3", "-c",
                  "import sys\n"
                  "px = open(sys.argv[1], 'rb').read()\n"
                  "w, h = 200, 120\n"
                  "at = lambda x, y: px[(y * w + x) * 4:(y * w + x) * 4 + 4]\n"
                  "root = bytes((89, 89, 97, 255))\n"
                  "print(any(at(x, y) != root for x in range(100) for y in range(60, 120)),\n"
                  "      all(at(x, y) == root for x in range(150, 200) for y in range(0, 30)))\n",
                  dir.file("px")}),
      "True True\n");
  const std::string tree = [&] {
    std::ifstream file(dir.file("t.json"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }();
  EXPECT_NE(tree.find("\"elements\""), std::string::npos);
  EXPECT_EQ(tree.find("cap-"), std::string::npos);
}

// Typed text, a command key and a repeated key as caps on a light theme, drawn on lavapipe and held
// against the reviewed golden (QUARL_UPDATE_GOLDENS=1 writes it anew); png_peer decodes both.
TEST(HeadlessRun, KeycapsFrameMatchesItsGolden) {
  const fs::path golden = fs::path(OCULET_SOURCE_DIR) / "framework/quarl/tests/goldens/keycaps.png";
  HeadlessDir dir;
  // Everything at the start: the caps are drawn from the first frame and settled by the snapshot.
  dir.write("k.json", R"([{"t": 0, "type": "type", "text": "hi there", "every": 0},
                          {"t": 0, "type": "key", "name": "k", "cmd": true, "shift": true},
                          {"t": 0, "type": "key", "name": "Enter"},
                          {"t": 0, "type": "key", "name": "Enter"}])");
  const Ran r = testapp(dir, {"--scene", "empty", "--size", "360x100", "--scale", "2", "--script",
                              "k.json", "--at", "1", "--snap", "s.png", "--keys", "bottom-left",
                              "--keys-theme", "light", "--fps", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(pngcheck(dir.file("s.png")));
  if (std::getenv("QUARL_UPDATE_GOLDENS") != nullptr) {
    fs::copy_file(dir.file("s.png"), golden, fs::copy_options::overwrite_existing);
    GTEST_SKIP() << "golden written: " << golden;
  }
  const auto pixels = [&](const std::string& png, const std::string& out) {
    const json::Value info =
        json::parse(run_output({"python3", kPngPeer.string(), "read", png, dir.file(out)}))
            .value_or(json::Value());
    std::ifstream in(dir.file(out), std::ios::binary);
    return std::pair(json::dump(info["width"]) + "x" + json::dump(info["height"]),
                     std::string(std::istreambuf_iterator<char>(in), {}));
  };
  const auto [size, got] = pixels(dir.file("s.png"), "got.rgba");
  const auto [want_size, want] = pixels(golden.string(), "want.rgba");
  EXPECT_EQ(size, "720x200");
  ASSERT_EQ(size, want_size);
  ASSERT_EQ(got.size(), want.size());
  ASSERT_FALSE(got.empty());
  // A changed rasteriser detail may move a few edge pixels; a changed cap moves many.
  std::size_t off = 0;
  for (std::size_t i = 0; i < got.size(); ++i)
    off += std::abs(int(std::uint8_t(got[i])) - int(std::uint8_t(want[i]))) > 24 ? 1 : 0;
  EXPECT_LE(off, got.size() / 500) << "channels differing by more than 24";
}

TEST(HeadlessRun, VideosInEachContainerAsFfprobeReadsThem) {
  HeadlessDir dir;
  // A path that a shell would split and run, and ffmpeg would read as an option.
  const struct {
    std::string name;
    int width, height;
  } cases[] = {{"it's a \"clip\"; rm -rf x.mp4", 52, 32}, {"v.webm", 52, 32}, {"-v.mov", 51, 31}};
  for (const auto& c : cases) {
    const Ran r = testapp(dir, {"--scene", "animating", "--size", "51x31", "--scale", "1", "--fps",
                                "30", "--frames", "5", "--video", c.name});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("quarl: wrote " + c.name + " (5 frames at 30 fps)\n")) << r.err;
    EXPECT_EQ(run_output({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=width,height,r_frame_rate,nb_read_frames", "-of",
                          "csv=p=0", dir.file(c.name)}),
              std::to_string(c.width) + "," + std::to_string(c.height) + ",30/1,5\n")
        << c.name;
  }
}

TEST(HeadlessRun, RunsThatStopWithTheirTexts) {
  HeadlessDir dir;
  const std::string ffmpeg =
      "--video needs ffmpeg on PATH (macOS: brew install ffmpeg; Debian/Ubuntu: apt install "
      "ffmpeg)\n";
  const struct {
    Strings args;
    std::optional<std::string> path;
    int status;
    std::string out, err;
  } rows[] = {
      {{"--video", "x.gif"}, {}, 2, "", "--video x.gif: use a .mp4, .mov or .webm file\n"},
      {{"--video", "x.mp4"}, dir.file("no-such-bin"), 2, "", ffmpeg},
      {{"--size", "0.1x10", "--snap", "s.png"},
       {},
       2,
       "",
       "--size WxH is too small or too large for the GPU: 0x20\n"},
      {{"--size", "100000x10", "--snap", "s.png"},
       {},
       2,
       "",
       "--size WxH is too small or too large for the GPU: 200000x20\n"},
      {{"--strip", "st.png", "--crop", "500,0,10,10"}, {}, 2, "", "--crop outside the frame\n"},
      {{"--list-scenes", "--script", "missing.json"},
       {},
       0,
       "empty\nfull\nanimating\nrecording\nvideo\n"
       "pop-in\njump\ndip\nswap\ndrift\ndup\nkicks\nscrolling\ncolour\norder\n"
       "notes\nrich\nvirtual-rows\n",
       ""},
      {{"--frames", "0", "--video", "f0.mp4"},
       {},
       2,
       "",
       "--video f0.mp4: a video needs at least one frame\n"},
  };
  for (const auto& row : rows) {
    const Ran r = testapp(dir, row.args, row.path);
    EXPECT_EQ(r.status, row.status) << row.args[0] << " " << row.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, row.out) << row.args[0];
    EXPECT_EQ(r.err, row.err) << row.args[0];
  }
  // A refused video leaves no file.
  EXPECT_FALSE(fs::exists(dir.path / "f0.mp4"));
}

// The bytes of a file the run wrote; empty when there is none.
std::string contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The frame counts of the statistics lines: stepped, animating, at rest.
Strings frame_counts(const std::string& err) {
  std::smatch m;
  const std::regex counts(
      R"(quarl: ([0-9]+) frames at [^\n]*\nquarl: animating frames ([0-9]+) [^\n]*at-rest frames ([0-9]+) )");
  if (!std::regex_search(err, m, counts)) return {};
  return {m[1], m[2], m[3]};
}

// The tree and the snapshot of one run, with the resting frames skipped and with every frame
// stepped: the same bytes, and the same frame counts in the statistics.
void expect_same_with_every_frame(const Strings& args) {
  HeadlessDir skipped, stepped;
  Strings outputs = args;
  outputs.insert(outputs.end(), {"--tree", "t.json", "--snap", "s.png"});
  const Ran a = testapp(skipped, outputs);
  const Ran b = testapp(stepped, outputs, {}, {{"QUARL_HEADLESS_EVERY_FRAME", "1"}});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  for (const char* name : {"t.json", "s.png"}) {
    const std::string got = contents(skipped.path / name);
    EXPECT_FALSE(got.empty()) << name;
    EXPECT_TRUE(got == contents(stepped.path / name)) << name << " differs";
  }
  EXPECT_FALSE(frame_counts(a.err).empty()) << a.err;
  EXPECT_EQ(frame_counts(a.err), frame_counts(b.err)) << a.err << b.err;
}

// A snapshot draws its frame alone; the same frame drawn after each of the frames before it, for
// a frame dump, has the same pixels: nothing of the renderer's leads from one frame to the next.
TEST(HeadlessRun, AFrameDrawnAloneIsTheFrameDrawnAfterEveryOther) {
  HeadlessDir alone, every;
  fs::create_directory(every.path / "frames");
  for (const HeadlessDir* dir : {&alone, &every})
    dir->write("s.json", R"([{"t": 0.1, "type": "tap", "key": "field"},
                             {"t": 0.2, "type": "type", "text": "drawn"},
                             {"t": 0.5, "type": "tap", "key": "button"},
                             {"t": 0.6, "type": "scroll", "key": "list", "dy": -80, "dur": 0.2}])");
  const Strings args{"--scene", "full",   "--script", "s.json", "--scale",
                     "1",       "--snap", "s.png",    "--at",   "0.9"};
  Strings dumped = args;
  dumped.insert(dumped.end(), {"--out", "frames", "--frames", "55"});
  const Ran a = testapp(alone, args);
  const Ran b = testapp(every, dumped);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string drawn = contents(alone.path / "s.png");
  EXPECT_FALSE(drawn.empty());
  EXPECT_TRUE(drawn == contents(every.path / "s.png"));
  EXPECT_TRUE(fs::exists(every.path / "frames/frame_0054.png"));
}

class HeadlessRest : public ::testing::TestWithParam<std::string> {};

// A second and a half of each scene: at rest from the first frames, or never.
TEST_P(HeadlessRest, ASceneRestsToTheSameTreeAndPixels) {
  expect_same_with_every_frame({"--scene", GetParam(), "--scale", "1", "--at", "1.5"});
}

INSTANTIATE_TEST_SUITE_P(Scenes, HeadlessRest, ::testing::Values("empty", "full", "animating"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// An agent's session of 30 actions as its script holds them: taps on keys and points, typing
// with select-all, keys, scrolls, a window-frame animation, placements and a five-second wait
// that times out, replayed in a resized, light window.
std::pair<json::Array, double> thirty_actions() {
  json::Array events;
  double t = 0.5;
  const auto ev = [&](double at, json::Object members) {
    members["t"] = at;
    events.push_back(std::move(members));
  };
  const auto tap = [&](const std::string& key) {
    ev(t, {{"type", "tap"}, {"key", key}});
    t += 0.43;
  };
  const auto fill = [&](const std::string& key, const std::string& text) {
    ev(t, {{"type", "tap"}, {"key", key}});
    ev(t + 0.15, {{"type", "key"}, {"name", "a"}, {"cmd", true}});
    if (text.empty()) {
      ev(t + 0.25, {{"type", "key"}, {"name", "Backspace"}});
    } else {
      ev(t + 0.25, {{"type", "type"}, {"text", text}});
    }
    t += 0.25 + 0.035 * static_cast<double>(text.size()) + 0.35;
  };
  const auto key = [&](const std::string& name) {
    ev(t, {{"type", "key"}, {"name", name}});
    t += 0.35;
  };
  const auto scroll = [&](double dy) {
    ev(t, {{"type", "scroll"}, {"key", "list"}, {"dx", 0.0}, {"dy", dy}, {"dur", 0.3}});
    t += 0.8;
  };
  tap("button");
  tap("button");
  ev(t, {{"type", "tap"}, {"x", 40.0}, {"y", 50.0}});
  t += 0.43;
  fill("field", "hello");
  key("Left");
  key("Left");
  key("Backspace");
  fill("secret", "pw");
  scroll(-120);
  scroll(-60);
  t += 5.0;  // wait_for times out
  tap("place");
  tap("button");
  key("Tab");
  key("Right");
  fill("field", "");
  scroll(100);
  tap("grow");
  tap("place");
  ev(t, {{"type", "tap"}, {"x", 100.0}, {"y", 200.0}});
  t += 0.43;
  key("Tab");
  fill("field", "again");
  tap("button");
  scroll(-40);
  key("End");
  tap("handle");
  key("Home");
  key("Enter");
  tap("button");
  t += 5.0;  // wait_for times out
  return {std::move(events), t};
}

TEST(HeadlessRestSession, ThirtyActionsRestToTheSameTreeAndPixels) {
  HeadlessDir dir;
  const auto [events, end] = thirty_actions();
  dir.write("s.json", json::dump(json::Object{{"events", events}}));
  // At 30 frames a second the run that steps every frame stays short under the sanitizers.
  expect_same_with_every_frame({"--scene", "full", "--script", dir.file("s.json"), "--scale", "1",
                                "--fps", "30", "--size", "360x280", "--theme", "light", "--at",
                                fmt::format("{:.3f}", end)});
}

// A snapshot run with the GPU's log on and its cache under `cache_home`: its standard error.
std::string logged_snap(const HeadlessDir& dir, const std::string& cache_home) {
  fs::remove(dir.path / "s.png");
  const Ran r = testapp(dir, {"--scene", "full", "--scale", "1", "--snap", "s.png"}, {},
                        {{"XDG_CACHE_HOME", cache_home}, {"QUARL_GPU_LOG", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(pngcheck(dir.file("s.png"))) << r.err;
  return r.err;
}

// The cache file a run's log names in `folder`, or "".
std::string cache_file(const std::string& err, const fs::path& folder) {
  std::smatch m;
  const std::regex named("quarl: pipeline cache (" + folder.string() +
                         R"(/pipelines-[0-9a-f-]+\.bin): )");
  return std::regex_search(err, m, named) ? m[1].str() : "";
}

// Whether the file starts with a version-one cache header that it holds whole, as python reads it.
bool whole_cache(const fs::path& file) {
  return run_output({"python3", "-c",
                     "import struct, sys\n"
                     "d = open(sys.argv[1], 'rb').read()\n"
                     "size, version = struct.unpack('<II', d[:8])\n"
                     "print(size >= 32 and len(d) >= size and version == 1)\n",
                     file.string()}) == "True\n";
}

// The GPU's pipeline cache in the user's cache folder: made by the first run, found by the next,
// and a file cut short replaced without a failure.
TEST(HeadlessRun, ThePipelineCacheIsMadeFoundAndReplaced) {
  HeadlessDir dir;
  const fs::path home = dir.path / "cache";
  const std::string first = logged_snap(dir, home.string());
  const fs::path file = cache_file(first, home / "quarl");
  ASSERT_FALSE(file.empty()) << first;
  EXPECT_NE(first.find(": none yet\n"), std::string::npos) << first;
  EXPECT_NE(first.find(" bytes written\n"), std::string::npos) << first;
  EXPECT_TRUE(whole_cache(file));
  const std::string second = logged_snap(dir, home.string());
  EXPECT_TRUE(std::regex_search(second, std::regex(R"(: [0-9]+ bytes read\n)"))) << second;
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << contents(file).substr(0, 10); }
  const std::string cut = logged_snap(dir, home.string());
  EXPECT_NE(cut.find(": ignored (not a cache of this device and driver)\n"), std::string::npos)
      << cut;
  EXPECT_NE(cut.find(" bytes written\n"), std::string::npos) << cut;
  EXPECT_TRUE(whole_cache(file));
}

// A file of garbage is replaced, and a folder no one can make leaves the run drawing without one.
TEST(HeadlessRun, ThePipelineCacheIsDoneWithoutWhereItCannotBe) {
  HeadlessDir dir;
  // No one makes folders in /proc, not even root.
  const std::string read_only = logged_snap(dir, "/proc");
  const std::string named = cache_file(read_only, "/proc/quarl");
  ASSERT_FALSE(named.empty()) << read_only;
  EXPECT_NE(read_only.find(": can't write it ("), std::string::npos) << read_only;
  const fs::path file = dir.path / "cache/quarl" / fs::path(named).filename();
  fs::create_directories(file.parent_path());
  { std::ofstream(file, std::ios::binary) << std::string(64, '\x5a'); }
  const std::string garbage = logged_snap(dir, (dir.path / "cache").string());
  EXPECT_NE(garbage.find(": ignored (not a cache of this device and driver)\n"), std::string::npos)
      << garbage;
  EXPECT_TRUE(whole_cache(file));
}

// The recording backend finishes no GPU work: the snapshot's read-back wait ends the run with its
// text instead of polling for ever.
TEST(HeadlessRun, ASnapshotThatTheGpuNeverReadsBackEndsTheRun) {
  HeadlessDir dir;
  const Ran r = testapp(dir, {"--scene", "full", "--snap", "s.png"}, {},
                        {{"QUARL_GPU_BACKEND", "recording"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "the GPU didn't finish reading a frame back within 60 s\n");
  EXPECT_FALSE(fs::exists(dir.path / "s.png"));
}

const Strings kSmall = {"--scene", "full", "--size", "320x240", "--scale", "1"};

Strings small(Strings more) {
  Strings out = kSmall;
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

TEST(HeadlessRun, TheFrameTraceInVirtualTime) {
  const HeadlessDir dir;
  const Ran r = testapp(dir, small({"--trace", "t.jsonl", "--frames", "5", "--out", "frames"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(pngcheck(dir.file("frames/frame_0004.png")));
  // python3 reads every line; the header exactly, the frame times, ids from 1 as first seen.
  const std::string read = R"(
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
print(json.dumps(lines[0], sort_keys=True))
print(" ".join(repr(l["t"]) for l in lines[1:]))
ids = [e["id"] for l in lines[1:] for e in l.get("m", [])]
print(ids == list(range(1, len(ids) + 1)) and len(ids) > 5)
)";
  EXPECT_EQ(run_output({"python3", "-c", read, dir.file("t.jsonl")}),
            "{\"clock\": \"virtual\", \"height\": 240.0, \"hz\": 60.0, \"launch\": \"quarl\", "
            "\"platform\": \"quarl\", \"scale\": 1.0, \"type\": \"header\", \"units\": \"pt\", "
            "\"width\": 320.0}\n0.0 16.667 33.333 50.0 66.667\nTrue\n");
  // A second run writes the same trace but for the CPU times.
  const std::string first = contents(dir.file("t.jsonl"));
  ASSERT_EQ(testapp(dir, small({"--trace", "t2.jsonl", "--frames", "5"})).status, 0);
  const std::regex cpu("\"cpu_ms\":[0-9.e+-]+");
  EXPECT_EQ(std::regex_replace(first, cpu, ""),
            std::regex_replace(contents(dir.file("t2.jsonl")), cpu, ""));

  // A trace under a file ends the run before its first frame.
  dir.write("plain", "x");
  const Ran under =
      testapp(dir, small({"--trace", "plain/t.jsonl", "--frames", "5", "--out", "under"}));
  EXPECT_EQ(under.status, 2);
  EXPECT_EQ(under.err, "plain/t.jsonl: Not a directory\n");
  EXPECT_FALSE(fs::exists(dir.path / "under/frame_0000.png"));
}

TEST(HeadlessRun, TheMotionGatesFindingsFileIsWrittenWhole) {
  const HeadlessDir dir;
  dir.write("f.txt", "old findings\n");
  const Ran r =
      testapp(dir, small({"--tree", "t.json"}), std::nullopt, {{"QUARL_MOTION_GATE", "f.txt"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(dir.file("f.txt")), "");

  // A folder that is not there fails after every other output, with the path and the error.
  const Ran missing =
      testapp(dir, small({"--tree", "t2.json"}), std::nullopt, {{"QUARL_MOTION_GATE", "no/f.txt"}});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.err.ends_with("no/f.txt: No such file or directory\n")) << missing.err;
  EXPECT_TRUE(json::parse(contents(dir.file("t2.json"))).has_value());

  // An empty path is a mistake said before the first frame.
  const Ran empty =
      testapp(dir, small({"--tree", "t3.json"}), std::nullopt, {{"QUARL_MOTION_GATE", ""}});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "QUARL_MOTION_GATE: empty path\n");
  EXPECT_FALSE(fs::exists(dir.path / "t3.json"));
}

// Each fault scene of quarl-testapp, gated with no script, finds its fault and nothing else (the
// dip is no paint flash, the colour's instant return no snap); the looping scene and a scripted
// run of the full one find nothing. The runs go side by side.
TEST(HeadlessRun, TheMotionGateFindsEachScenesFaultAndNoMore) {
  const HeadlessDir dir;
  dir.write("s.json", R"([{"t": 0.1, "type": "tap", "key": "button"},
                          {"t": 0.3, "type": "tap", "key": "field"},
                          {"t": 0.4, "type": "type", "text": "héllo"}])");
  struct Row {
    const char* scene;
    const char* frames;
    std::vector<std::array<const char*, 4>> want;  // rule, subject, frame, detail
  };
  const std::vector<Row> rows = {
      {"pop-in",
       "60",
       {{"pop-in", "root/popper", "20",
         "mounted at opacity 1.00, 120×40 at (16,28) with no transition"}}},
      {"jump", "60", {{"jump", "root/hopper", "20", "x 16.0 → 56.0 (+40.0 pt) in one frame"}}},
      {"dip",
       "60",
       {{"flicker", "root/blinker", "20", "opacity 1.00 → 0.50 → 1.00 over frames 3–21"}}},
      {"swap", "60", {{"text-swap", "root/status", "20", R"("Save" → "Done" in one frame)"}}},
      {"drift",
       "300",
       {{"never-settles", "root/drifter", "270", "still moving 0.50 pt/frame in the last 0.5 s"}}},
      {"dup", "60", {{"twice", "root/chip#dup1", "0", "a second element under its key"}}},
      {"kicks",
       "120",
       {{"stop-start", "root/kicker", "35", "x rests and sets off again 3 times in 2 s"}}},
      {"colour", "60", {{"snap", "root/swatch", "20", "fill #bcbcbcff → #ffbc00ff in one frame"}}},
      {"order",
       "60",
       {{"flash", "root/back", "20",
         "z-order: paints over root/front in one frame, and back at frame 23"}}},
      {"animating", "120", {}},
      {"full", "60", {}},
  };
  std::vector<Started> runs;
  for (const Row& row : rows) {
    Strings args{"--scene", row.scene, "--size", "320x240",  "--scale",
                 "1",       "--fps",   "60",     "--frames", row.frames};
    if (std::string_view(row.scene) == "full")
      args.insert(args.end(), {"--script", "s.json", "--tree", "t.json"});
    runs.push_back(
        spawn_testapp(dir, args, {{"QUARL_MOTION_GATE", std::string(row.scene) + ".txt"}}));
  }
  ASSERT_TRUE(all_succeed(runs));
  for (const Row& row : rows) {
    std::string want;
    for (const auto& [rule, subject, frame, detail] : row.want)
      want += fmt::format("{:<16} {:<44} @{:<4} {}\n", rule, subject, frame, detail);
    EXPECT_EQ(contents(dir.file(std::string(row.scene) + ".txt")), want) << row.scene;
  }
  // The script did reach the app: the press counted, the word typed.
  EXPECT_EQ(texts_of(dir.file("t.json"), "pressed"), "['pressed 1']\n");
  EXPECT_EQ(texts_of(dir.file("t.json"), "field"), "['héllo']\n");
}

// A fling through quarl-testapp's list, run until it settles: the rows that read their rectangles
// run the view on most frames of the scroll, and the one line tells it; rows that read nothing
// scroll as far and leave the file empty.
TEST(HeadlessRun, TheMotionGateTellsAScrollThatRanTheView) {
  const HeadlessDir dir;
  dir.write(
      "s.json",
      R"([{"t": 0.2, "type": "scroll", "key": "list", "dy": -120, "dur": 0.1, "fling": true}])");
  std::vector<Started> runs;
  for (const std::string word : {"read", "no-read"}) {
    Strings args{"--scene", "scrolling", "--size", "320x240",  "--scale", "1",      "--fps",
                 "60",      "--frames",  "120",    "--script", "s.json",  "--tree", word + ".json"};
    if (word == "no-read") args.push_back(word);
    runs.push_back(spawn_testapp(dir, args, {{"QUARL_MOTION_GATE", word + ".txt"}}));
  }
  ASSERT_TRUE(all_succeed(runs));
  const std::string told = contents(dir.file("read.txt"));
  const std::regex line(
      R"(scroll-commit +frame +@(\d+) +ran the view on (\d+) of the (\d+) frames of a scroll )"
      R"(\(([^)]*)\): the debug build's `quarl:` warning names the site\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(told, m, line)) << told;
  const std::size_t n = std::stoul(m[2]), d = std::stoul(m[3]);
  EXPECT_GE(n, 6u) << told;
  EXPECT_GE(4 * n, d) << told;
  EXPECT_NE((", " + m[4].str() + ", ").find(", read, "), std::string::npos) << told;
  // In the findings file's columns.
  EXPECT_EQ(told,
            fmt::format("{:<16} {:<44} @{:<4} ran the view on {} of the {} frames of a scroll "
                        "({}): the debug build's `quarl:` warning names the site\n",
                        "scroll-commit", "frame", m[1].str(), n, d, m[4].str()));
  EXPECT_EQ(contents(dir.file("no-read.txt")), "");
  // Both settled with the list scrolled, as python3 reads their trees.
  const std::string script =
      "import json, sys\n"
      "t = json.load(open(sys.argv[1]))\n"
      "row = [e for e in t['elements'] if e.get('key') == 'row0'][0]\n"
      "print(t['animating'], row['rect'][1] < 28)";
  for (const char* tree : {"read.json", "no-read.json"})
    EXPECT_EQ(run_output({"python3", "-c", script, dir.file(tree)}), "False True\n") << tree;
}

TEST(HeadlessRun, TheGatesDumpAndContactSheet) {
  const HeadlessDir dir;
  const Ran r = testapp(dir, small({"--frames", "8"}), std::nullopt,
                        {{"QUARL_MOTION_GATE", "f.txt"},
                         {"MOTION_GATE_DUMP", "|bar|0|2"},
                         {"MOTION_GATE_SHEET", "|2|bar"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dump = contents(dir.file("f.txt.dump"));
  EXPECT_TRUE(dump.starts_with(
      "root/bar\n"
      "     0 [    0.0    16.0  400.0   12.0] vis [   0.0   16.0  320.0   12.0] op 1.000 sc 1.000 "
      "10000000 fill=#7ccbf3ff z=1\n     1 ["))
      << dump;
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 3);

  // Seven panels of 80 x 60 with a swatch row: panel 2 marked under the root's half-weight
  // outline, the bar outlined in red, the root's cells, the bar's fill in the swatch.
  const std::string sheet = dir.file("f.txt.sheet.png");
  EXPECT_TRUE(pngcheck(sheet));
  const json::Value got = png_pixels(sheet, {"212,0", "212,4", "70,50", "20,66", "92,66"});
  EXPECT_EQ(got["colorType"], json::Value(2));
  EXPECT_EQ(got["width"], json::Value(602));
  EXPECT_EQ(got["height"], json::Value(76));
  expect_near(got["pixels"].at(0), "#E4D094FF", "marker");
  expect_near(got["pixels"].at(1), "#FF4646FF", "bar outline");
  expect_near(got["pixels"].at(2), "#595961FF", "root cell");
  expect_near(got["pixels"].at(3), "#7CCBF3FF", "swatch");
  expect_near(got["pixels"].at(4), "#7CCBF3FF", "second swatch");
}

TEST(HeadlessRun, HostileGateVariablesMakeNoEvidence) {
  const HeadlessDir dir;
  struct Row {
    std::string dump;
    bool written;
  };
  // The parsing's own rows are the unit tests'; these reach it through the environment.
  for (const Row& row : {Row{"other|bar", false}, Row{"|bar|99999999999999999999", true},
                         Row{"|b\xff\xfe", false}}) {
    fs::remove(dir.path / "f.txt.dump");
    const Ran r = testapp(dir, small({"--frames", "3"}), std::nullopt,
                          {{"QUARL_MOTION_GATE", "f.txt"},
                           {"MOTION_GATE_DUMP", row.dump},
                           {"MOTION_GATE_SHEET", "|" + std::to_string(2 + 4 + 1) + "|bar"}});
    ASSERT_EQ(r.status, 0) << row.dump << ": " << r.err;
    EXPECT_EQ(fs::exists(dir.path / "f.txt.dump"), row.written) << row.dump;
    // Three frames and a sheet frame more than four past the last: no sheet.
    EXPECT_FALSE(fs::exists(dir.path / "f.txt.sheet.png")) << row.dump;
    if (row.written) {
      const std::string dump = contents(dir.file("f.txt.dump"));
      EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 4) << row.dump;  // from frame 0
    }
  }
}

TEST(HeadlessRun, ASecretTypedStaysOutOfEveryRecord) {
  const HeadlessDir dir;
  dir.write("s.json", R"([{"t": 0.05, "type": "tap", "key": "secret"},
                          {"t": 0.1, "type": "type", "text": "hunter2"}])");
  const Ran r =
      testapp(dir, small({"--script", "s.json", "--trace", "t.jsonl", "--tree", "t.json"}),
              std::nullopt, {{"QUARL_MOTION_GATE", "f.txt"}, {"MOTION_GATE_DUMP", "|"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(contents(dir.file("f.txt.dump")).find("root/secret"), std::string::npos);
  for (const char* name : {"t.jsonl", "t.json", "f.txt", "f.txt.dump"})
    EXPECT_EQ(contents(dir.file(name)).find("hunter2"), std::string::npos) << name;
  EXPECT_EQ(r.err.find("hunter2"), std::string::npos);
}

}  // namespace e2e_headless_run_test
