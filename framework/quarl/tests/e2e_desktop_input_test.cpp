// quarl-testapp's field as a desktop user drives it, headless from a script: the in-memory
// clipboard its copy, cut, paste and field menu use, read back from the tree by python3's json.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/process.h"
#include "support/temp_dir.h"

namespace e2e_desktop_input_test {

// The field's text after quarl-testapp's "full" scene ran the script, as python3 reads the tree;
// the run's standard error when it failed.
std::string field_after(const std::string& script) {
  const oculet_test::TempDir dir;
  std::ofstream(dir / "s.json") << script;
  oculet::process::Command app(QUARL_TESTAPP);
  app.args(
         {"--scene", "full", "--script", "s.json", "--tree", "t.json", "--at", "3", "--fps", "10"})
      .cwd(dir.path().string());
  const auto ran = app.output();
  if (!ran || !ran->status.success()) return "run failed: " + (ran ? ran->err : std::string());
  const auto read = oculet::process::Command("python3")
                        .args({"-c",
                               "import json, sys\n"
                               "doc = json.load(open(sys.argv[1]))\n"
                               "print(next(e for e in doc['elements'] if e.get('key') == "
                               "'field')['text'], end='')\n",
                               (dir / "t.json").string()})
                        .output();
  return read && read->status.success() ? read->out : "python3 failed";
}

// Types "hello" into the field, selects it all, then the steps (one event object each, from
// t = 1 on, 0.3 s apart).
std::string script_with(const std::vector<std::string>& steps) {
  std::string out = R"([{"t": 0.05, "type": "tap", "key": "field"},
    {"t": 0.2, "type": "type", "text": "hello", "every": 0.02},
    {"t": 0.5, "type": "key", "name": "a", "cmd": true})";
  double t = 1;
  for (const std::string& s : steps) {
    out += ",\n    {\"t\": " + std::to_string(t) + ", " + s + "}";
    t += 0.3;
  }
  return out + "]";
}

const std::string kMenu = R"("type": "secondary-click", "key": "field")";
std::string pick(const std::string& id) { return R"("type": "menu-pick", "id": ")" + id + "\""; }
std::string chord(const std::string& c) {
  return R"("type": "key", "name": ")" + c + R"(", "cmd": true)";
}
const std::string kEnd = R"("type": "key", "name": "End")";

struct Row {
  const char* name;
  std::vector<std::string> steps;
  const char* field;
};

// Headless, the field menu's Copy, Cut and Paste go through the window's in-memory clipboard.
TEST(DesktopInputHeadless, TheFieldMenuUsesTheMemoryClipboard) {
  const Row rows[] = {
      {"copy, end, paste", {kMenu, pick("copy"), kEnd, kMenu, pick("paste")}, "hellohello"},
      {"cut, paste", {kMenu, pick("cut"), kMenu, pick("paste")}, "hello"},
  };
  for (const Row& row : rows) EXPECT_EQ(field_after(script_with(row.steps)), row.field) << row.name;
}

// So do the chords; Copy and Cut with nothing selected leave the clipboard as it was.
TEST(DesktopInputHeadless, ChordsUseItAndAnEmptyCopyKeepsIt) {
  const Row rows[] = {
      {"copy, end, paste", {chord("c"), kEnd, chord("v")}, "hellohello"},
      {"copy, end, empty copy and cut, paste",
       {chord("c"), kEnd, chord("c"), chord("x"), chord("v")},
       "hellohello"},
  };
  for (const Row& row : rows) EXPECT_EQ(field_after(script_with(row.steps)), row.field) << row.name;
}

}  // namespace e2e_desktop_input_test
