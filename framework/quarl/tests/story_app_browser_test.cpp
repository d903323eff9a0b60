// quarl-storyapp's story browser run headless as a child process: a scripted walk through the
// list, the side column, a variant, a trigger that types into the story's field, the filter and
// the close, each mark's tree read by python3's json; a paste and a scroll reaching the staged
// story's virtual list; the stage's snapshot and the whole window's read by pngcheck and
// tests/support/png_peer.py; the arguments it refuses, with status 2 and one escaped line.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "common/process.h"
#include "support/temp_dir.h"

namespace story_app_browser_test {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const fs::path kPngPeer = fs::path(OCULET_SOURCE_DIR) / "tests/support/png_peer.py";

// A folder of its own for each test, the children's working directory.
struct Dir {
  oculet_test::TempDir temp;
  std::string file(const std::string& name) const { return (temp / name).string(); }
};

struct Ran {
  int status = -1;
  std::string out, err;
};

Ran run(const std::string& program, const Strings& arguments, const Dir& dir) {
  oculet::process::Command command(program);
  command.args(std::span<const std::string>(arguments)).cwd(dir.temp.path().string());
  // Headless runs never read or write the preference file; one there would say otherwise.
  command.env("QUARL_PREFS_DIR", dir.file("prefs"));
  auto out = command.output();
  if (!out) return {};
  return {out->status.code().value_or(-1), out->out, out->err};
}

Ran storyapp(const Dir& dir, const Strings& arguments) {
  return run(QUARL_STORYAPP, arguments, dir);
}

std::string python(const Dir& dir, const std::string& script, const Strings& arguments = {}) {
  Strings all = {"-c", script};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const Ran r = run("python3", all, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// What a tree file shows of the browser, one line: the stage's key, the onboarding's step and
// its name field's text, the title, the hint, the focused key; "closed" without the browser.
const char* const kSummary = R"(
import json, sys
els = json.load(open(sys.argv[1]))['elements']
if not any(e.get('key') == 'playground' for e in els):
    print('closed'); sys.exit()
def texts(key): return ''.join(e.get('text', '') for e in els if e.get('key') == key)
stage = [e['key'] for e in els if e.get('key', '').startswith('playground-stage-')
         and e['key'][17:].isdigit()]
title = ' / '.join(e['text'] for e in els
                   if e['path'].startswith('playground/playground-side/playground-title/'))
focused = [e['key'] for e in els if e.get('focused')]
print(stage, repr(texts('step')), repr(texts('name')), title, repr(texts('playground-hint')),
      focused)
)";

TEST(StoryAppWalk, EachMarkOfAScriptedWalkThroughTheBrowser) {
  const Dir dir;
  std::ofstream(dir.file("s.json")) << R"([
    {"t": 0.1, "type": "mark", "name": "start"},
    {"t": 0.2, "type": "key", "name": "j"}, {"t": 0.3, "type": "mark", "name": "down"},
    {"t": 0.4, "type": "key", "name": "k"}, {"t": 0.5, "type": "mark", "name": "up"},
    {"t": 0.6, "type": "key", "name": "Tab"}, {"t": 0.7, "type": "mark", "name": "side"},
    {"t": 0.8, "type": "key", "name": "3"}, {"t": 0.9, "type": "mark", "name": "variant"},
    {"t": 1.0, "type": "key", "name": "p"}, {"t": 1.05, "type": "mark", "name": "typed"},
    {"t": 1.2, "type": "key", "name": "Escape"}, {"t": 1.3, "type": "mark", "name": "list"},
    {"t": 1.4, "type": "key", "name": "/"}, {"t": 1.5, "type": "type", "text": "ölf"},
    {"t": 1.8, "type": "mark", "name": "filter"},
    {"t": 1.9, "type": "key", "name": "Enter"}, {"t": 2.0, "type": "mark", "name": "chosen"},
    {"t": 2.1, "type": "key", "name": "Escape"}, {"t": 2.2, "type": "mark", "name": "closed"}
  ])";
  const std::string list_hint =
      "'↑↓\\xa0stories\\xa0· ←→\\xa0groups\\xa0· /\\xa0filter\\xa0· Tab\\xa0controls\\xa0· "
      "Esc\\xa0back'";
  const std::string side_hint = "'↑↓\\xa0controls\\xa0· 1–3\\xa0variants\\xa0· Esc\\xa0stories'";
  const std::vector<std::pair<std::string, std::string>> marks = {
      {"start", "['playground-stage-1'] 'Permissions' '' Flows / Onboarding " + list_hint + " []"},
      {"side", "['playground-stage-3'] 'Permissions' '' Flows / Onboarding " + side_hint +
                   " ['playground-variant-0']"},
      // The trigger's steps gave the field the focus and pressed a, b and c into it.
      {"typed",
       "['playground-stage-4'] 'Done' 'abc' Flows / Onboarding " + side_hint + " ['name']"},
      {"list", "['playground-stage-4'] 'Done' 'abc' Flows / Onboarding " + list_hint + " []"},
      {"chosen", "['playground-stage-5'] '' '' Fields / Ölfeld Ü " + list_hint + " []"},
      {"closed", "closed"},
  };
  // Each run simulates the script up to its mark; the marks between are left out for time.
  for (const auto& [mark, want] : marks) {
    const std::string tree = dir.file(mark + ".json");
    const Ran r = storyapp(dir, {"--playground", "Flows/Onboarding", "--variant", "2", "--script",
                                 "s.json", "--tree", tree, "--at", "mark:" + mark});
    ASSERT_EQ(r.status, 0) << mark << ": " << r.err;
    EXPECT_EQ(python(dir, kSummary, {tree}), want + "\n") << mark;
  }
  EXPECT_FALSE(fs::exists(dir.file("prefs")));
}

// A paste no field takes goes to the application's root, which on the stage is the staged
// story's: it joins the story's own two hundred clippings. The virtual list mounts a window of
// them, and scrolled to its end builds that window's rows from the story's state too (the
// application's own state has no clippings). Per mark: whether the first mounted row is the first
// clipping, whether the last is the pasted one, whether every row shows a clipping, and whether
// fewer than all are mounted.
TEST(StoryAppClippings, APasteAndTheVirtualRowsReachTheStagedStory) {
  const Dir dir;
  std::ofstream(dir.file("s.json")) << R"([
    {"t": 0.1, "type": "mark", "name": "staged"},
    {"t": 0.2, "type": "paste", "text": "Pasted note"},
    {"t": 0.4, "type": "wheel", "x": 468, "y": 350, "dy": -8000},
    {"t": 1.5, "type": "mark", "name": "scrolled"}
  ])";
  const std::string rows = R"(
import json, sys
els = json.load(open(sys.argv[1]))['elements']
rows = [e.get('text', '') for e in els if e.get('key') == 'row-text'
        and e['path'].startswith('playground/') and '/playground-stage-1/list/clippings/' in e['path']]
shown = all(r.startswith('Clipping ') or r == 'Pasted note' for r in rows)
print(rows[:1] == ['Clipping 1'], rows[-1:] == ['Pasted note'], shown, 0 < len(rows) < 201)
)";
  for (const auto& [mark, want] : std::vector<std::pair<std::string, std::string>>{
           {"staged", "True False True True"}, {"scrolled", "False True True True"}}) {
    const std::string tree = dir.file(mark + ".json");
    const Ran r = storyapp(dir, {"--playground", "Lists/Clippings", "--script", "s.json", "--tree",
                                 tree, "--at", "mark:" + mark});
    ASSERT_EQ(r.status, 0) << mark << ": " << r.err;
    EXPECT_EQ(python(dir, rows, {tree}), want + "\n") << mark;
  }
}

// The snapshot is the stage box; --whole-window the window; the stage's centre is the story's.
TEST(StoryAppSnapshots, TheStageBoxAndTheWholeWindow) {
  const Dir dir;
  const Ran stage = storyapp(
      dir, {"--playground", "Flows/Onboarding", "--snap", "stage.png", "--tree", "t.json"});
  ASSERT_EQ(stage.status, 0) << stage.err;
  const Ran whole =
      storyapp(dir, {"--playground", "Flows/Onboarding", "--whole-window", "--snap", "window.png"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const char* png : {"stage.png", "window.png"}) {
    const Ran check = run("pngcheck", {png}, dir);
    EXPECT_EQ(check.status, 0) << check.out;
  }
  const std::string read = R"(
import json, subprocess, sys
def png(f, *points):
    return json.loads(subprocess.check_output(['python3', sys.argv[1], 'pixels', f, *points]))
els = json.load(open('t.json'))['elements']
fill = [e['fill'] for e in els if e.get('key') == 'onboarding'][0].upper()
s = png('stage.png', '534,700')
w = png('window.png', '10,10')
print(s['width'], s['height'], s['pixels'][0] == fill, w['width'], w['height'])
)";
  // Two pixels a point: the stage area 534 x 700 of a window 1000 x 700.
  EXPECT_EQ(python(dir, read, {kPngPeer.string()}), "1068 1400 True 2000 1400\n");
}

TEST(StoryAppRefusals, EndWithStatusTwoAndOneEscapedLine) {
  const Dir dir;
  const Ran crop = storyapp(
      dir, {"--playground", "Flows/Onboarding", "--crop", "playground-item-0", "--snap", "c.png"});
  EXPECT_EQ(crop.status, 2);
  EXPECT_EQ(crop.err,
            "--crop playground-item-0: no element on the playground's stage has that key or "
            "path; --whole-window searches the whole window\n");

  const std::string listed =
      "; it has: Flows/Onboarding, Buttons/Primary/Large, Fields/Ölfeld Ü, Empty, "
      "Lists/Clippings, Pages/Palette, Pages/Counter\n";
  const Ran unknown = storyapp(dir, {"--playground", "Nope\x1b[31m\nx", "--tree", "t.json"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "no story \"Nope\\u{1b}[31m\\nx\" in the playground" + listed);
  EXPECT_FALSE(fs::exists(dir.file("t.json")));

  const Ran variant =
      storyapp(dir, {"--playground", "Flows/Onboarding", "--variant", "9", "--tree", "t.json"});
  EXPECT_EQ(variant.status, 2);
  EXPECT_EQ(variant.err,
            "no variant \"9\" of \"Flows/Onboarding\"; it has: Welcome, Permissions, Done\n");

  // As long a name as one argument may be, newlines and all, stays one line.
  std::string name;
  while (name.size() < 120000) name += "a\nb\r";
  const Ran long_name = storyapp(dir, {"--playground", name, "--tree", "t.json"});
  EXPECT_EQ(long_name.status, 2);
  EXPECT_EQ(long_name.err.find('\n'), long_name.err.size() - 1);
  EXPECT_GT(long_name.err.size(), name.size());
}

}  // namespace story_app_browser_test
