// quarl-testapp's scene "recording" run headless on lavapipe: the take it writes, read by
// python3's wave module, and the opacity of the element bound to its input level in the trees it
// writes, read by python3's json.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.h"
#include "quarl_test/oracle.h"
#include "support/temp_dir.h"

namespace e2e_recording_test {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void run(const oculet_test::TempDir& dir, const std::vector<std::string>& arguments) {
  auto out = oculet::process::Command(QUARL_TESTAPP)
                 .args(std::span<const std::string>(arguments))
                 .cwd(dir.path().string())
                 .output();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->status.code(), 0) << out->err;
}

// The opacity of the element keyed "level" in a tree file.
std::string level_opacity(const fs::path& tree) {
  return quarl_test::python(
      "import json, sys\n"
      "def walk(v):\n"
      "    if isinstance(v, dict):\n"
      "        if v.get('key') == 'level' and 'opacity' in v: yield v['opacity']\n"
      "        for w in v.values(): yield from walk(w)\n"
      "    elif isinstance(v, list):\n"
      "        for w in v: yield from walk(w)\n"
      "found = list(walk(json.load(sys.stdin)))\n"
      "assert len(found) == 1, found\n"
      "print('above 0' if found[0] > 0 else found[0])\n",
      bytes_of(tree));
}

TEST(RecordingScene, TheTakeIsWrittenAndTheBoundOpacityShowsTheInputLevel) {
  oculet_test::TempDir dir;
  run(dir,
      {"--scene", "recording", "take=T.wav", "--frames", "180", "--tree", "t.json", "--at", "1.0"});
  EXPECT_EQ(quarl_test::python("import io, sys, wave\n"
                               "w = wave.open(io.BytesIO(sys.stdin.buffer.read()))\n"
                               "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), "
                               "w.getnframes())\n",
                               bytes_of(dir / "T.wav")),
            "1 2 48000 96000\n");
  EXPECT_EQ(level_opacity(dir / "t.json"), "above 0\n");
}

// Past the microphone's going away the level is 0, and so is the opacity bound to it.
TEST(RecordingScene, TheBoundOpacityIsZeroOnceTheMicrophoneWentAway) {
  oculet_test::TempDir dir;
  run(dir,
      {"--scene", "recording", "take=T.wav", "--frames", "180", "--tree", "t.json", "--at", "2.5"});
  EXPECT_EQ(level_opacity(dir / "t.json"), "0.0\n");
}

}  // namespace e2e_recording_test
