// A paste of tens of megabytes into quarl-testapp's field, headless from a script: it must finish
// in a bounded time and memory, and the whole text must land, as python3's json reads the tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace e2e_long_paste_test {

// What a run of the app cost: the processor time its threads took and the high-water mark of its
// resident set, the kernel's VmHWM, both as wait4 reports them once the process is gone. Processor
// time, not wall time, so that a machine busy with other work does not fail the bound.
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
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Cost cost;
  if (spawned != 0) return cost;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return cost;
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  cost.seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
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

// The point is that the paste finishes at all (it hung before, and grew past 12 GB), within the
// bounds set here.
TEST(LongPaste, FiftyMebibytesLandInAFieldInRealTime) {
  const Bounds bounds{std::size_t{50} << 20, 10.0, 2L << 20};
  const oculet_test::TempDir dir;
  std::string text;
  text.reserve(bounds.bytes);
  const std::string words = "lorem ipsum dolor sit amet ";
  while (text.size() < bounds.bytes) text += words;
  text.resize(bounds.bytes - 3);
  text += "END";
  {
    std::ofstream script(dir / "s.json");
    script << R"([{"t": 0.05, "type": "tap", "key": "field"},)"
           << R"({"t": 0.2, "type": "paste", "text": ")" << text << R"("}])";
  }
  const Cost cost = run_app(
      {"--scene", "full", "--script", "s.json", "--tree", "t.json", "--at", "1", "--fps", "10"},
      dir.path().string());
  ASSERT_TRUE(cost.ok);
  EXPECT_LT(cost.seconds, bounds.seconds);
  EXPECT_LT(cost.peak_kib, bounds.peak_kib);
  const auto read = oculet::process::Command("python3")
                        .args({"-c",
                               "import json, sys\n"
                               "doc = json.load(open(sys.argv[1]))\n"
                               "t = next(e for e in doc['elements'] if e.get('key') == "
                               "'field')['text']\n"
                               "print(len(t), t[:12], t[-8:])\n",
                               (dir / "t.json").string()})
                        .output();
  ASSERT_TRUE(read && read->status.success());
  EXPECT_EQ(read->out, std::to_string(bounds.bytes) + " " + text.substr(0, 12) + " " +
                           text.substr(text.size() - 8) + "\n");
}

}  // namespace e2e_long_paste_test
