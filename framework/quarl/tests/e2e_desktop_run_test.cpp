// The headless virtual desktop run end to end: desk_demo --desktop over a two-display script
// writes its frames, snapshot, strip and tree, each checked by pngcheck and python3 against the
// run's own numbers; the runs that must end early end with their exact texts and status 2.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quarl_test/command.h"

namespace e2e_desktop_run_test {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string name = (fs::temp_directory_path() / "quarl-desk-run-XXXXXX").string();
    path = ::mkdtemp(name.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

// desk_demo with the arguments, in `dir`.
Ran desk_demo(const TempDir& dir, const std::string& arguments) {
  const std::string out = dir.file("stdout"), err = dir.file("stderr");
  const int raw = std::system(("cd '" + dir.path.string() + "' && " + QUARL_DESK_DEMO + " " +
                               arguments + " > '" + out + "' 2> '" + err + "'")
                                  .c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

// A w x h backdrop of one colour, written as PNG by python3.
void backdrop(const TempDir& dir, int w, int h) {
  const std::string script =
      "import zlib, struct\n"
      "w, h = " +
      std::to_string(w) + ", " + std::to_string(h) +
      "\n"
      "raw = b''.join(b'\\x00' + bytes((40, 60, 90)) * w for _ in range(h))\n"
      "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + "
      "struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
      "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, "
      "0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')\n"
      "open('backdrop.png', 'wb').write(png)\n";
  std::ofstream(dir.file("make.py")) << script;
  ASSERT_EQ(std::system(("cd '" + dir.path.string() + "' && python3 make.py").c_str()), 0);
}

// The desk of every run here: a primary display and a second one at scale 2 with id 7.
std::string two_display_script(std::string_view events) {
  return std::string(R"({"displays": [
  {"frame": [0, 0, 640, 400], "scale": 1, "primary": true},
  {"frame": [640, 0, 800, 600], "scale": 2, "id": 7}],
  "pointer": [10, 10], "events": [)") +
         std::string(events) + "]}";
}

// Runs the test's check.py in the run's folder with the given arguments; "ok\n" when it passed.
std::string run_check(const TempDir& dir, const std::string& arguments = "") {
  return quarl_test::command_output("cd '" + dir.path.string() + "' && python3 check.py" +
                                    arguments + " 2>&1");
}

TEST(DesktopRun, FramesSnapshotStripAndTreeOfTwoWindows) {
  TempDir dir;
  backdrop(dir, 64, 40);
  std::ofstream(dir.file("s.json")) << two_display_script("");
  fs::create_directory(dir.path / "frames");
  const Ran r = desk_demo(dir,
                          "--desktop backdrop.png --script s.json --scale 1 --fps 10 --out frames "
                          "--every 2 --snap s.png --tree t.json --strip st.png --crop 0,0,200,100 "
                          "--video v.mp4 --first-pixels --trace tr/t.jsonl");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex(R"(quarl-first-pixels \{"headless_ms":[0-9.e+-]+,"gpu_init_ms":[0-9.e+-]+,)"
                        R"("frame_cpu_ms":[0-9.e+-]+,"pixel_bytes":1024000\}\n)")))
      << r.out;
  // Eleven frames (one second at 10 fps), every second one dumped, numbered from the first.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path / "frames"))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"frame_0000.png", "frame_0002.png", "frame_0004.png",
                                      "frame_0006.png", "frame_0008.png", "frame_0010.png"}));
  for (const std::string& png :
       {std::string("s.png"), std::string("st.png"), std::string("frames/frame_0000.png"),
        std::string("frames/frame_0010.png")})
    EXPECT_EQ(std::system(("pngcheck -q '" + dir.file(png.c_str()) + "' > /dev/null").c_str()), 0)
        << png;
  // ffmpeg's file holds every frame of the range at the output's size and rate.
  EXPECT_EQ(
      quarl_test::command_output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                 "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                                 dir.file("v.mp4") + "'"),
      "640,400,10/1,11\n");
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex(R"(quarl: wrote v.mp4 \(11 frames at 10 fps\)\n)"
                        R"(quarl: desktop of 2 windows, 11 frames in [0-9]+\.[0-9]{2} s wall, )"
                        R"(gpu init [0-9]+\.[0-9] ms, frame cpu mean [0-9]+\.[0-9]{3} ms\n$)")))
      << r.err;

  // The tree and the snapshot's pixels, read by python3 from the run's own numbers: main
  // (480 x 360) centred on the 640 x 400 display at (80, 20), the panel (240 x 120, borderless,
  // on top and so the key window) at (200, 140).
  const std::string check = R"PY(
import json, zlib, struct, sys
tree = json.load(open('t.json'))
# The selected window's trace, one line a frame in virtual time.
lines = [json.loads(l) for l in open('tr/t.jsonl')]
h = lines[0]
assert (h['type'], h['clock'], h['width'], h['height'], h['hz'], h['scale']) == \
    ('header', 'virtual', 480.0, 360.0, 10.0, 1.0), h
assert 'timestamp' not in h, h
assert [l['t'] for l in lines[1:]] == [i * 100.0 for i in range(11)], [l['t'] for l in lines[1:]]
assert all(l['n'] == 1 and 'quality' in l and 'present_ms' not in l for l in lines[1:])
assert lines[1]['m'] and lines[1]['e'], lines[1]
w = {x['key']: x for x in tree['windows']}
assert w['main']['frame'] == [80, 20, 480, 360], w
assert w['panel']['frame'] == [200, 140, 240, 120], w
assert w['panel']['focused'] and not w['main']['focused'], w
assert w['main']['visible'] and w['panel']['visible'], w
data = open('s.png', 'rb').read()
pos, idat, width = 8, b'', 0
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos + 4]); kind = data[pos + 4:pos + 8]
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR': width, height, depth, colour = struct.unpack('>IIBB', body[:10])
    if kind == b'IDAT': idat += body
    pos += 12 + n
assert (width, height, depth, colour) == (640, 400, 8, 6)
raw, rows, prev, at = zlib.decompress(idat), [], bytearray(width * 4), 0
for y in range(height):
    f, line = raw[at], bytearray(raw[at + 1:at + 1 + width * 4]); at += 1 + width * 4
    for i in range(len(line)):
        a = line[i - 4] if i >= 4 else 0; b = prev[i]; c = prev[i - 4] if i >= 4 else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line); prev = line
px = lambda x, y: tuple(rows[y][x * 4:x * 4 + 4])
near = lambda a, b: all(abs(p - q) <= 2 for p, q in zip(a, b))
assert near(px(2, 2), (40, 60, 90, 255)), px(2, 2)
assert near(px(620, 390), (40, 60, 90, 255)), px(620, 390)
# desk_demo's fills are linear; the output holds them sRGB-encoded.
enc = lambda c: round(255 * (12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055))
main = tuple(enc(c) for c in (0.94, 0.92, 0.86)) + (255,)
panel = tuple(enc(c) for c in (0.16, 0.42, 0.30)) + (255,)
assert near(px(550, 360), main), px(550, 360)
assert near(px(320, 250), panel), px(320, 250)
# Rounded corners of radius 10: the corner pixel is not the window's, one pixel inside the arc is.
assert not near(px(80, 20), main), px(80, 20)
assert near(px(84, 24), main), px(84, 24)
# The key window's shadow darkens more than the other's, each against its own background.
key = 1 - px(320, 263)[1] / main[1]
other = 1 - px(320, 383)[1] / 60
assert key > other > 0, (key, other)
print('ok')
)PY";
  std::ofstream(dir.file("check.py")) << check;
  EXPECT_EQ(run_check(dir), "ok\n");
}

// The script's own events on the desk: a click on the main window's button, a tap into its field
// and typing reach the main window, which the tree then describes with the windows' frames.
TEST(DesktopRun, ScriptedEventsReachTheWindowsAndTheirTree) {
  TempDir dir;
  backdrop(dir, 64, 40);
  std::ofstream(dir.file("s.json")) << two_display_script(R"(
  {"t": 0.1, "type": "tap", "key": "button"},
  {"t": 0.3, "type": "tap", "key": "field"},
  {"t": 0.5, "type": "type", "text": "hi"},
  {"t": 0.9, "type": "mark", "name": "end"})");
  fs::create_directory(dir.path / "frames");
  const Ran r = desk_demo(dir,
                          "--desktop backdrop.png --script s.json --scale 1 --fps 10 "
                          "--tree t.json --out frames --first-pixels");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string check = R"PY(
import json
tree = json.load(open('t.json'))
w = {x['key']: x for x in tree['windows']}
assert w['main']['focused'] and not w['panel']['focused'], w
els = {e.get('key'): e for e in tree['elements']}
assert els['field']['text'] == 'hi', els['field']
assert tree['viewport'] == [480.0, 360.0] and tree['t'] == 0.9, (tree['viewport'], tree['t'])
assert tree['warnings'] == [] and 'accessibility' in tree
print('ok')
)PY";
  std::ofstream(dir.file("check.py")) << check;
  EXPECT_EQ(run_check(dir), "ok\n");
  EXPECT_EQ(quarl_test::command_output("cd '" + dir.path.string() +
                                       "' && pngcheck -q frames/*.png >/dev/null && echo ok"),
            "ok\n");
}

// A press on the panel's label places it on the display with id 7: after frame 0's first-pixels
// line, stdout has one quarl-placed line in the frames after the press, and the tree's frame for
// the panel (relative to the desk) is the placed one.
TEST(DesktopRun, APanelPlacementIsPrintedAndTheTreeHoldsIt) {
  TempDir dir;
  backdrop(dir, 64, 40);
  std::ofstream(dir.file("s.json")) << two_display_script(R"(
  {"t": 0.5, "type": "tap", "key": "label"},
  {"t": 0.9, "type": "mark", "name": "end"})");
  const Ran r = desk_demo(dir,
                          "--desktop backdrop.png --script s.json --scale 1 --fps 10 "
                          "--tree t.json --first-pixels");
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch placed;
  ASSERT_TRUE(std::regex_match(
      r.out, placed,
      std::regex(R"(quarl-first-pixels \{[^\n]*\}\n)"
                 R"(quarl-placed \{"display":([0-9]+),"frame":\[([-0-9.,]+)\],"t":0\.[56][0-9]*,)"
                 R"("window":"panel"\}\n)")))
      << r.out;
  EXPECT_EQ(placed[1].str(), "7");                       // the display's id
  EXPECT_EQ(placed[2].str(), "740.0,80.0,400.0,300.0");  // its origin (640, 0) and the rect
  std::ofstream(dir.file("check.py")) << R"PY(
import json, sys
tree = json.load(open('t.json'))
w = {x['key']: x for x in tree['windows']}
placed = [float(v) for v in sys.argv[1].split(',')]
assert w['panel']['visible'], w
assert [float(v) for v in w['panel']['frame']] == placed, (w['panel'], placed)
print('ok')
)PY";
  EXPECT_EQ(run_check(dir, " '" + placed[2].str() + "'"), "ok\n");
}

// The key-cast overlay over the composited desktop: a tap on the main window's button and typing,
// snapped with and without --keys or --pointer. png_peer decodes each snapshot; the caps change
// only the bottom-left quarter, the ripple only pixels around the button's centre as the tree
// places it, and the tree never holds a cap.
TEST(DesktopRun, KeyCapsAndRipplesDrawOverTheDesktopOnly) {
  TempDir dir;
  backdrop(dir, 64, 40);
  std::ofstream(dir.file("s.json")) << two_display_script(R"(
  {"t": 0.1, "type": "tap", "key": "button"},
  {"t": 0.15, "type": "type", "text": "hi"},
  {"t": 0.5, "type": "mark", "name": "end"})");
  const std::string common =
      "--desktop backdrop.png --script s.json --scale 1 --fps 10 --at 0.2 --tree t.json ";
  for (const char* run :
       {"--snap plain.png", "--snap keys.png --keys bottom-left", "--snap ripple.png --pointer"}) {
    const Ran r = desk_demo(dir, common + run);
    ASSERT_EQ(r.status, 0) << run << "\n" << r.err;
  }
  std::ofstream(dir.file("check.py")) << R"PY(
import json, subprocess, sys
def pixels(name):
    info = json.loads(subprocess.check_output(['python3', sys.argv[1], 'read', name, name + '.raw']))
    assert (info['width'], info['height']) == (640, 400), info
    return open(name + '.raw', 'rb').read()
plain, keys, ripple = pixels('plain.png'), pixels('keys.png'), pixels('ripple.png')
def changed(other):
    return [(i // 4 % 640, i // 4 // 640) for i in range(0, len(plain), 4)
            if plain[i:i + 4] != other[i:i + 4]]
caps = changed(keys)
assert caps and all(x < 320 and y >= 200 for x, y in caps), caps[:5]
tree = json.load(open('t.json'))
main = [w for w in tree['windows'] if w['key'] == 'main'][0]['frame']
button = [e for e in tree['elements'] if e.get('key') == 'button'][0]['rect']
cx, cy = main[0] + button[0] + button[2] / 2, main[1] + button[1] + button[3] / 2
ring = changed(ripple)
xs, ys = [x for x, _ in ring], [y for _, y in ring]
assert ring and abs((min(xs) + max(xs) + 1) / 2 - cx) <= 1.5, (min(xs), max(xs), cx)
assert abs((min(ys) + max(ys) + 1) / 2 - cy) <= 1.5, (min(ys), max(ys), cy)
assert 'cap-' not in open('t.json').read()
print('ok')
)PY";
  EXPECT_EQ(
      run_check(dir,
                " '" + (fs::path(OCULET_SOURCE_DIR) / "tests/support/png_peer.py").string() + "'"),
      "ok\n");
}

TEST(DesktopRun, RunsThatCannotGoOnEndWithTheirTexts) {
  TempDir dir;
  backdrop(dir, 64, 40);
  const struct {
    std::string arguments;
    std::string err;
  } rows[] = {
      {"--desktop backdrop.png --list-scenes",
       "--list-scenes lists one window's scenes; drop --desktop\n"},
      {"--desktop backdrop.png --size 0.2x0.2 --scale 1",
       "--desktop: the output, 0.2x0.2 points at --scale 1, must be 1 to 16384 pixels a side\n"},
      {"--desktop backdrop.png --scale 1 --tree missing/t.json",
       "missing/t.json: No such file or directory\n"},
      {"--desktop missing.png", "missing.png: No such file or directory\n"},
      {"--desktop backdrop.png --script bad.json", "unknown event type bogus\n"},
      {"--desktop backdrop.png --script nokey.json",
       "script: no element with key \"nope\" in a visible window\n"},
  };
  std::ofstream(dir.file("bad.json")) << R"({"events": [{"t": 0, "type": "bogus"}]})";
  std::ofstream(dir.file("nokey.json"))
      << R"({"events": [{"t": 0, "type": "tap", "key": "nope"}]})";
  for (const auto& row : rows) {
    const Ran r = desk_demo(dir, row.arguments);
    EXPECT_EQ(r.status, 2) << row.arguments;
    EXPECT_EQ(r.err, row.err) << row.arguments;
  }
}

}  // namespace e2e_desktop_run_test
