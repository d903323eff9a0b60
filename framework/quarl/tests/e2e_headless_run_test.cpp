// quarl-testapp's window run headless on lavapipe end to end: the snapshot, frame dumps, strips
// and videos it writes, each read by an independent peer (pngcheck, tests/support/png_peer.py,
// python3's json, ffprobe), its standard output and statistics, and the runs that must stop early
// with their exact texts and status 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// quarl-testapp with the arguments in `dir`; `path` replaces PATH when given.
Ran testapp(const HeadlessDir& dir, const Strings& arguments,
            std::optional<std::string> path = std::nullopt) {
  oculet::process::Command command(QUARL_TESTAPP);
  command.args(std::span<const std::string>(arguments)).cwd(dir.path.string());
  if (path) command.env("PATH", *path);
  auto out = command.output();
  if (!out) return {};
  return {out->status.code().value_or(-1), out->out, out->err};
}

// A program's standard output, or "" when it failed.
std::string run_output(const Strings& argv) {
  oculet::process::Command command(argv[0]);
  command.args(std::span<const std::string>(argv.begin() + 1, argv.end()));
  auto out = command.output();
  EXPECT_TRUE(out && out->status.success()) << argv[0] << ": " << (out ? out->err : "");
  return out && out->status.success() ? out->out : "";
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

// --scroll-bars reaches the view: the show mode it is built under follows the argument.
TEST(HeadlessRun, TheScrollBarModeOfTheArgumentsReachesTheView) {
  HeadlessDir dir;
  const auto shown = [&](const char* mode) {
    const Ran r = testapp(dir, {"--scroll-bars", mode, "--tree", "t.json", "scroll-bars-label"});
    EXPECT_EQ(r.status, 0) << r.err;
    return run_output({"python3", "-c",
                       "import json, sys\n"
                       "els = json.load(open(sys.argv[1]))['elements']\n"
                       "print([e['text'] for e in els if e.get('key') == 'bars'])",
                       dir.file("t.json")});
  };
  EXPECT_EQ(shown("automatic"), "['show 0']\n");
  EXPECT_EQ(shown("when-scrolling"), "['show 2']\n");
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
      {{"--list-scenes", "--script", "missing.json"}, {}, 0, "empty\nfull\nanimating\nvideo\n", ""},
  };
  for (const auto& row : rows) {
    const Ran r = testapp(dir, row.args, row.path);
    EXPECT_EQ(r.status, row.status) << row.args[0] << " " << row.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, row.out) << row.args[0];
    EXPECT_EQ(r.err, row.err) << row.args[0];
  }
}

}  // namespace e2e_headless_run_test
