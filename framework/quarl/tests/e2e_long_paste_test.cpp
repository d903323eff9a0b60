// A paste of tens of megabytes into quarl-testapp's field, headless from a script: it must finish
// in a bounded time and memory, and the whole text must land, as python3's json reads the tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace e2e_long_paste_test {

// What a run of the app cost: its wall time and the high-water mark of its resident set, the
// kernel's VmHWM, as wait4 reports it once the process is gone.
struct Cost {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;
};

Cost run_app(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<char*> argv;
  std::string program = QUARL_TESTAPP;
  argv.push_back(program.data());
  std::vector<std::string> owned = args;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Cost cost;
  if (spawned != 0) return cost;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return cost;
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  cost.peak_kib = usage.ru_maxrss;
  return cost;
}

// The bounds a paste of this size keeps to on the unoptimised, sanitised build CI runs; the
// test sets them, the product has no such limit of its own.
struct Bounds {
  std::size_t bytes;
  double seconds;
  long peak_kib;
};

// Taps `scene`'s field "field" and pastes `text` (as the script's JSON string holds it) there,
// then writes the tree to t.json in `dir`.
Cost paste_into(const oculet_test::TempDir& dir, const std::string& scene,
                const std::string& text) {
  {
    std::ofstream script(dir / "s.json");
    script << R"([{"t": 0.05, "type": "tap", "key": "field"},)"
           << R"({"t": 0.2, "type": "paste", "text": ")" << text << R"("}])";
  }
  return run_app(
      {"--scene", scene, "--script", "s.json", "--tree", "t.json", "--at", "1", "--fps", "10"},
      dir.path().string());
}

// What python3 prints of the field's text `t` in the tree (and `script`, the script's events),
// by `expression`; none when it fails.
std::optional<std::string> field_text_read(const oculet_test::TempDir& dir,
                                           const std::string& expression) {
  const auto read = oculet::process::Command("python3")
                        .args({"-c",
                               "import json, sys\n"
                               "doc = json.load(open(sys.argv[1]))\n"
                               "script = json.load(open(sys.argv[2]))\n"
                               "t = next(e for e in doc['elements'] if e.get('key') == "
                               "'field')['text']\n"
                               "print(" +
                                   expression + ")\n",
                               (dir / "t.json").string(), (dir / "s.json").string()})
                        .output();
  if (!read || !read->status.success()) return std::nullopt;
  return read->out;
}

// Measures real time: the point is that the paste finishes at all (it hung before, and grew past
// 12 GB), within the bound the issue sets.
TEST(LongPaste, FiftyMebibytesLandInAFieldInRealTime) {
  const Bounds bounds{std::size_t{50} << 20, 10.0, 2L << 20};
  const oculet_test::TempDir dir;
  std::string text;
  text.reserve(bounds.bytes);
  const std::string words = "lorem ipsum dolor sit amet ";
  while (text.size() < bounds.bytes) text += words;
  text.resize(bounds.bytes - 3);
  text += "END";
  const Cost cost = paste_into(dir, "full", text);
  ASSERT_TRUE(cost.ok);
  EXPECT_LT(cost.seconds, bounds.seconds);
  EXPECT_LT(cost.peak_kib, bounds.peak_kib);
  EXPECT_EQ(field_text_read(dir, "len(t), t[:12], t[-8:]"),
            std::to_string(bounds.bytes) + " " + text.substr(0, 12) + " " +
                text.substr(text.size() - 8) + "\n");
}

// Lines of one to forty times a few words, `bytes` long as a JSON string, its line feeds
// escaped; "END" at its end.
std::string escaped_lines(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    for (std::size_t w = 0; w < 1 + (i * 7) % 40; ++w) text += "lorem ipsum dolor sit amet ";
    text += "\\n";
  }
  text.resize(bytes - 3);
  while (text.back() == '\\') text.pop_back();
  return text + "END";
}

// Measures real time, as above: lines of a few words to a few hundred characters, into the
// "notes" scene's field, which wraps them (it took 41 s and 1.8 GB before).
TEST(LongPaste, FiveMebibytesOfLinesLandInAWrappingFieldInRealTime) {
  const Bounds bounds{std::size_t{5} << 20, 12.0, 1L << 20};
  const oculet_test::TempDir dir;
  const std::string text = escaped_lines(bounds.bytes);
  const Cost cost = paste_into(dir, "notes", text);
  ASSERT_TRUE(cost.ok);
  EXPECT_LT(cost.seconds, bounds.seconds);
  EXPECT_LT(cost.peak_kib, bounds.peak_kib);
  EXPECT_EQ(field_text_read(dir, "t == script[1]['text'], t.count('\\n') > 5000"), "True True\n");
}

}  // namespace e2e_long_paste_test
