// Headless Quarl sessions end to end: an agent on oculet-mcp's standard streams, the real hub, and
// the stand-in Quarl app of tests/fakes/quarl_app, whose run log shows every run it was given.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "common/text.h"
#include "quarl.h"
#include "support/e2e.h"
#include "support/png_check.h"
#include "targets.h"
#include "tools.h"

namespace {

using namespace oculet_test;
namespace quarl = oculet_mcp::quarl;

const fs::path kFakeQuarl = fs::path(OCULET_SOURCE_DIR) / "tests/fakes/quarl_app";
const fs::path kDemoModel = fs::path(OCULET_SOURCE_DIR) / "tests/fakes/quarl_demo.json";
// The fixed end of a successful launch answer, kept in one place because several tests compare the
// answer word for word.
constexpr std::string_view kNext =
    "Time is virtual: actions advance it, and wait_for skips ahead instead of sleeping. Next: "
    "inspect.";
// The last line of a successful action's answer. It fits only a session on the window titled Demo;
// one on the settings window ends with "(settings, quarl)" and is spelled out where it is tested.
constexpr std::string_view kSummary = "\n[quarl:demo (Demo, quarl)]";

// Parses the file anew on each call, so a test may change its model freely.
json::Value demo_model() { return *json::parse(file_text(kDemoModel)); }

// The demo's main window with further windows that are copies of it under other keys.
json::Value with_windows(json::Value model, const std::vector<std::string>& keys) {
  // Taken as a copy before the loop, because push_back may move the array's elements and leave a
  // reference dangling. The order of the keys becomes the order of the windows: {"settings",
  // "about"} gives main, settings, about.
  json::Value main = model["windows"].at(0);
  for (const std::string& key : keys) {
    json::Value copy = main;
    copy["key"] = key;
    copy["title"] = key;
    model["windows"].push_back(std::move(copy));
  }
  return model;
}

// Uses lstat, so a symbolic link reports its own mode and not that of its target. The mask drops
// the file type bits, so a directory with mode 0700 gives "700". A path that is not there gives
// "missing", which makes a failed comparison readable.
std::string octal_mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  return fmt::format("{:o}", st.st_mode & 07777);
}

// Gives each test a temporary folder with its own app copy, model, control file and run log. A
// test may change the model first, then calls start() for the hub and the agent, then launch(),
// and afterwards reads runs() to see what the app was asked to do.
class QuarlE2e : public ::testing::Test {
 protected:
  QuarlE2e() {
    fs::create_directories(temp_dir());
    fs::copy_file(kFakeQuarl, app());
    fs::permissions(app(), fs::perms::owner_all);
    model(demo_model());
  }

  // The hub comes first because the agent finds it through the hub's folder in OCULET_MCP_DIR.
  // TMPDIR points the hub at the test's own temporary folder, so session folders land where the
  // tests can look for them. Nothing else works before initialize has been answered.
  void start() {
    hub_.emplace(std::vector<std::string>{},
                 std::vector<std::pair<std::string, std::string>>{{"TMPDIR", temp_dir().string()}});
    agent_.emplace(std::vector<std::pair<std::string, std::optional<std::string>>>{
        {"OCULET_MCP_DIR", hub_->dir().string()}});
    ASSERT_FALSE(call("initialize", json::Object{{"protocolVersion", "2025-03-26"}}).is_null());
  }

  // One tool call can run the stand-in app a dozen times, each a Python start, so a busy machine
  // needs more than the usual answer limit; the limit only guards against a hang.
  json::Value call(std::string method, json::Value params) {
    // A fresh id for each request, starting at 1, ties the answer waited for below to this call.
    json::Value id(++next_id_);
    agent_->send(
        json::Object{{"id", id}, {"method", std::move(method)}, {"params", std::move(params)}});
    return agent_->answer(id, std::chrono::seconds(120));
  }
  // The raw tool result, for tests that need more than text, such as the image of a screenshot.
  json::Value result(std::string name, json::Value arguments) {
    return call("tools/call", json::Object{{"name", name}, {"arguments", arguments}})["result"];
  }
  // The tool's text, "error: " in front when it failed.
  std::string tool(std::string name, json::Value arguments = json::Object{}) {
    // A result without text becomes "<no answer>", so the caller's comparison fails with something
    // to read.
    json::Value r = result(std::move(name), std::move(arguments));
    std::string text(r["content"].at(0)["text"].string_or("<no answer>"));
    return r["isError"] == json::Value(true) ? "error: " + text : text;
  }
  // `extra` adds arguments such as env or window. The path, quarl and args entries are written
  // after it and replace any given there; an empty path means the test's own app copy.
  std::string launch(json::Object extra = {}, const fs::path& path = {}) {
    extra["path"] = (path.empty() ? app() : path).string();
    extra["quarl"] = true;
    extra["args"] = launch_args();
    return tool("launch", extra);
  }

  json::Array launch_args() const {
    return {"--model",           model_path().string(), "--log",
            log_path().string(), "--control",           control_path().string()};
  }
  void model(const json::Value& m) { write_file(model_path(), json::dump(m)); }
  // Replaces the whole file. Since the app is started again for each run, this steers a session
  // that is already open, and an empty object brings back normal behaviour.
  void control(const json::Value& c) { write_file(control_path(), json::dump(c)); }

  // Every run of the app so far, oldest first.
  std::vector<json::Value> runs() const {
    // Reads the log from the start on each call, so a count taken earlier can serve as an index
    // into a later list. Lines that do not parse are skipped, and before the first run the list is
    // empty.
    std::vector<json::Value> out;
    std::istringstream in(file_text(log_path()));
    for (std::string line; std::getline(in, line);) {
      if (auto v = json::parse(line)) out.push_back(std::move(*v));
    }
    return out;
  }
  // An argument that is no string becomes an empty one, so the others keep their positions.
  std::vector<std::string> argv(const json::Value& run) const {
    std::vector<std::string> out;
    for (const json::Value& a : *run["argv"].as_array()) out.emplace_back(a.string_or(""));
    return out;
  }
  // The launch arguments followed by `rest`.
  std::vector<std::string> expected_argv(std::vector<std::string> rest) const {
    std::vector<std::string> out;
    for (const json::Value& a : launch_args()) out.emplace_back(a.string_or(""));
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }
  // The value after `option` in the run's arguments.
  std::string option(const json::Value& run, std::string_view option) const {
    auto all = argv(run);
    auto found = std::ranges::find(all, option);
    return found == all.end() || found + 1 == all.end() ? "<none>" : *(found + 1);
  }
  // The folder of the session the run belongs to.
  fs::path folder_of(const json::Value& run) const {
    // Output files lie directly in the session's folder, so the parent of whichever output path
    // the run was given is that folder. A listing writes no file and gives an empty path.
    for (std::string_view o : {"--tree", "--snap", "--strip"}) {
      std::string path = option(run, o);
      if (path != "<none>") return fs::path(path).parent_path();
    }
    return {};
  }

  fs::path app() const { return tmp_ / "demo"; }
  // The app, its log and its control files lie beside this folder, not in it, so a search of it
  // meets only what the hub or the test put there.
  fs::path temp_dir() const { return tmp_ / "tmp"; }
  fs::path model_path() const { return tmp_ / "model.json"; }
  fs::path log_path() const { return tmp_ / "runs.jsonl"; }
  fs::path control_path() const { return tmp_ / "control.json"; }

  // Members are destroyed in reverse order: the agent goes first, then the hub, and the folder
  // both work in goes last. Keep this order when adding members.
  TempDir tmp_;
  // Optional, so that a test can prepare its model before start() creates the two processes.
  std::optional<Hub> hub_;
  std::optional<Agent> agent_;
  std::int64_t next_id_ = 0;
};

// With more than one window the session gets a script from its first run on, holding one display
// and no events. A single window needs no script until an action adds an event.
TEST_F(QuarlE2e, AThreeWindowAppStartsWithItsWindowsAndOneDisplay) {
  model(with_windows(demo_model(), {"settings", "about"}));
  start();
  std::string said = launch({{"env", json::Object{{"DEMO_ENV", "yes"}}}});
  EXPECT_EQ(said, fmt::format("started a Quarl headless session for {} (\"Demo\")\nwindows: main, "
                              "settings, about (showing main; pass window to pick another)\nnow "
                              "active: quarl:demo. {}",
                              app().string(), kNext));
  auto all = runs();
  // One run lists the windows and one reads the first tree.
  ASSERT_EQ(all.size(), 2u);
  // The listing gets the launch arguments alone, and not the launch environment.
  EXPECT_EQ(argv(all[0]), expected_argv({"--list-windows"}));
  EXPECT_FALSE(all[0]["env"].contains("DEMO_ENV"));
  // Taken from the second run, because the listing names no output file.
  fs::path folder = folder_of(all[1]);
  EXPECT_EQ(argv(all[1]),
            expected_argv({"--script", (folder / "script.json").string(), "--scale", "1", "--tree",
                           (folder / "tree.json").string(), "--at", "0.500"}));
  // Compares the raw text, so the order of the keys and the spacing count as well as the values.
  EXPECT_EQ(all[1]["script_text"],
            json::Value(R"({"displays":[{"frame":[0,0,1280,800],"id":1,"primary":true,"scale":2}],)"
                        R"("events":[]})"));
  EXPECT_EQ(all[1]["env"]["DEMO_ENV"], json::Value("yes"));

  // The window marked (key) is the one shown, and its outline follows the list of windows.
  std::string outline = tool("inspect");
  EXPECT_TRUE(
      outline.starts_with("quarl:demo (Demo, quarl) \u2014 window \"main\"\nwindows: main "
                          "\"main\" (key), settings \"settings\", about \"about\"\n"
                          "window \"Demo\" #main\n"))
      << outline;

  // One binary started again and again.
  EXPECT_NE(launch().find("\nnow active: quarl:demo-2. "), std::string::npos);
  // The same binary gets a new session each time, told apart by a number at the end, and the
  // newest becomes the active one.
  EXPECT_NE(launch().find("\nnow active: quarl:demo-3. "), std::string::npos);
  std::string apps = tool("apps");
  EXPECT_NE(apps.find("* quarl:demo-3  \"Demo\"  quarl\n    via quarl headless " + app().string()),
            std::string::npos)
      << apps;
}

// The order matters here: the search for leftover folders must come before the first launch that
// gets as far as running the app.
TEST_F(QuarlE2e, StartsThatFailAndAListingThatFails) {
  start();
  // A directory is no binary: nothing is run and no folder is made.
  EXPECT_EQ(launch({}, tmp_.path()),
            fmt::format("error: {} is not a Quarl app binary (build one with cmake -S . -B "
                        "build/release -DCMAKE_BUILD_TYPE=Release && cmake --build build/release "
                        "--target <example>)",
                        tmp_.path().string()));
  EXPECT_TRUE(runs().empty());
  for (const auto& entry : fs::recursive_directory_iterator(temp_dir())) {
    EXPECT_EQ(entry.path().filename().string().find("oculet-mcp-quarl"), std::string::npos)
        << entry.path();
  }
  // A first tree that cannot be read fails the start.
  control(json::Object{{"fail", json::Object{{"when", "tree"}, {"stderr", "boom\n"}}}});
  // The status and the first line of the error output both reach the agent.
  EXPECT_EQ(launch(), "error: Quarl exited with exit status: 1: boom");
  // The failed start registered no session, so the next launch can still take the plain name
  // quarl:demo.
  EXPECT_EQ(tool("apps").find("quarl:"), std::string::npos);

  // A listing that exits 1 gives a session of one window, without a script.
  control(json::Object{{"fail", json::Object{{"when", "list"}, {"status", 1}}}});
  EXPECT_EQ(launch(), fmt::format("started a Quarl headless session for {} (\"Demo\")\nnow "
                                  "active: quarl:demo. {}",
                                  app().string(), kNext));
  auto all = runs();
  // Two launches of two runs each: the failed one listed and then broke on the tree, the second
  // one's listing failed and its tree was read. The last entry is therefore the second launch's
  // tree run.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(option(all[3], "--script"), "<none>");
  EXPECT_EQ(option(all[3], "--at"), "0.500");
}

TEST_F(QuarlE2e, TheListingRunsInTheSessionFolderAndOnlyAQuarlListingCounts) {
  model(with_windows(demo_model(), {"settings"}));
  start();
  // What a program that is no Quarl app might answer: its usage, which names no windows.
  const std::vector<std::string> others = {"usage: demo [options] FILE\n  --help  this text\n",
                                           "main\nsettings",  // no line end: not the framework's
                                           "main\n\nsettings\n", " main\nsettings\n"};
  // The third text has an empty line and the fourth a space before a name. Both are otherwise the
  // valid listing "main\nsettings\n", so one deviation is enough to reject it.
  for (const std::string& text : others) {
    // Names the listing text in a failure, since the checks below are the same in each round.
    SCOPED_TRACE(text);
    control(json::Object{{"list_text", text}});
    const std::string said = launch();
    // Compares only the start of the answer, because the session's name differs from round to
    // round. No "windows:" line may stand before "now active".
    EXPECT_TRUE(said.starts_with(fmt::format(
        "started a Quarl headless session for {} (\"Demo\")\nnow active: ", app().string())))
        << said;
  }
  // The listing ran in the folder of its session, which goes with the session.
  std::vector<json::Value> all = runs();
  // Four launches make eight runs: listings at the even indexes, each followed by the tree run of
  // its session.
  ASSERT_EQ(all.size(), 2 * others.size());
  for (std::size_t i = 0; i < all.size(); i += 2) {
    EXPECT_EQ(all[i]["kind"], json::Value("list"));
    EXPECT_EQ(fs::path(all[i]["cwd"].string_or("")), folder_of(all[i + 1]));
  }
  // The framework's own listing still counts.
  control(json::Object{});
  EXPECT_NE(launch().find("\nwindows: main, settings (showing main;"), std::string::npos);
}

TEST_F(QuarlE2e, InspectAndActInVirtualTime) {
  start();
  launch();
  // The ids printed here are the ones the actions below take as targets, such as #list/row-3 and
  // #name.
  EXPECT_EQ(tool("inspect"),
            "quarl:demo (Demo, quarl) \u2014 window \"main\"\n"
            "window \"Demo\" #main\n"
            "  list #sidebar\n"
            "    row \"Inbox\" #sidebar/row-1\n"
            "    row \"Drafts\" #sidebar/row-2\n"
            "    row \"Sent\" #sidebar/row-3\n"
            "  scrollview #list\n"
            "    row #list/row-1\n"
            "      text \"Item 1\" #row-1/title\n"
            "    row #list/row-2\n"
            "      text \"Item 2\" #row-2/title\n"
            "    row #list/row-3\n"
            "      text \"Item 3\" #row-3/title\n"
            "    row #row-4\n"
            "      text \"Item 4\" #row-4/title\n"
            "  textfield \"Name\" = \"\" #name\n"
            "  button \"OK\" ##0/6/0\n"
            "  scrollview #chips\n"
            "  text \"Ready\" ##0/8\n");
  auto tree = json::parse(tool("inspect", json::Object{{"format", "json"}}));
  ASSERT_TRUE(tree);
  EXPECT_EQ((*tree)["window"], json::Value("main"));
  EXPECT_EQ(json::dump((*tree)["root"]["frame"]), R"({"h":844,"w":390,"x":0,"y":0})");
  // Second child of the window, then its third child: the row list/row-3 that is clicked below.
  EXPECT_EQ(json::dump((*tree)["root"]["children"].at(1)["children"].at(2)),
            R"({"children":[{"frame":{"h":40,"w":200,"x":132,"y":290},"id":"row-3/title",)"
            R"("name":"Item 3","role":"text"}],"frame":{"h":100,"w":270,"x":120,"y":260},)"
            R"("id":"list/row-3","role":"row"})");
  std::size_t before = runs().size();
  // Accessibility facts come from the same run's file, converted again.
  auto facts = json::parse(tool("inspect", json::Object{{"format", "json"}, {"a11y", true}}));
  ASSERT_TRUE(facts);
  EXPECT_EQ(json::dump((*facts)["root"]["children"].at(0)["children"].at(0)["a11y"]),
            R"({"contrast":{"bg":"#1C1C22","fg":"#FFFFFF","ratio":16.95},"element":true,)"
            R"("label":"Inbox","role":"row","text":"Inbox"})");
  EXPECT_EQ(runs().size(), before);

  // click: one tap with the key's shortest unique suffix; the clock goes from 0.5 to 0.93.
  EXPECT_EQ(
      tool("click", json::Object{{"target", "#list/row-3"}}),
      "clicked row #list/row-3 \u2014 tapped key list/row-3 at t=0.500" + std::string(kSummary));
  auto all = runs();
  // One click costs a single run: the replay that carries out the tap also writes the new tree.
  ASSERT_EQ(all.size(), before + 1);
  EXPECT_EQ(all.back()["script_text"],
            json::Value(R"({"events":[{"key":"list/row-3","t":0.5,"type":"tap"}]})"));
  EXPECT_EQ(option(all.back(), "--at"), "0.930");
  // The test keeps its own clock and adds each action's advance to it. Events are compared as
  // dumped text, where the last digits of a double count, so t is built from sums instead of
  // rounded literals.
  double t = 0.5 + 0.43;

  // fill: tap, select all 0.15 s later, typing 0.25 s after the tap; 0.35 s after the last
  // character the clock stands at t + 0.775.
  EXPECT_EQ(
      tool("fill", json::Object{{"target", "#name"}, {"text", "h\u00e9llo"}}),
      "filled textfield \"Name\" #name with \"h\u00e9llo\" \u2014 typed 5 characters into key "
      "name" +
          std::string(kSummary));
  json::Value script = runs().back()["script"];
  // Each run starts the app afresh, so the script holds the whole history: the tap from the click,
  // then the tap, select-all and typing of the fill.
  ASSERT_EQ(script["events"].size(), 4u);
  EXPECT_EQ(json::dump(script["events"].at(1)),
            json::dump(json::Object{{"key", "name"}, {"t", t}, {"type", "tap"}}));
  EXPECT_EQ(
      json::dump(script["events"].at(2)),
      json::dump(json::Object{{"cmd", true}, {"name", "a"}, {"t", t + 0.15}, {"type", "key"}}));
  // With t = 0.93 the typing starts at 1.18. The text goes in as one event, not one per character.
  EXPECT_EQ(json::dump(script["events"].at(3)),
            json::dump(json::Object{{"t", t + 0.25}, {"text", "h\u00e9llo"}, {"type", "type"}}));
  EXPECT_EQ(option(runs().back(), "--at"), "1.705");
  // Equals t + 0.775 on paper. The order of the operations decides the last bits of the double,
  // and those show up in the dumped times of the events that follow, so do not simplify it.
  t = t + ((t + 0.25 + 0.035 * 5) - t + 0.35);
  // The new value and the focus come from the replayed app, which shows that the events had their
  // effect.
  EXPECT_NE(tool("inspect").find("textfield \"Name\" = \"h\u00e9llo\" #name [focused]"),
            std::string::npos);

  // Keys: a named key alone, and chords as key presses with their modifiers held.
  EXPECT_EQ(tool("press_key", json::Object{{"key", "ArrowDown"}}),
            "pressed ArrowDown \u2014 sent ArrowDown at t=1.705" + std::string(kSummary));
  // The agent's name ArrowDown is sent to Quarl as Down. Index 4 follows the click's one event and
  // the fill's three.
  EXPECT_EQ(json::dump(runs().back()["script"]["events"].at(4)),
            json::dump(json::Object{{"name", "Down"}, {"t", t}, {"type", "key"}}));
  // A key press advances the clock by 0.35 s, here from 1.705 to 2.055.
  t += 0.35;
  EXPECT_EQ(
      tool("press_key", json::Object{{"key", "S"}, {"modifiers", json::Array{"cmd", "shift"}}}),
      "pressed cmd+shift+S \u2014 sent cmd+shift+s at t=2.055\n"
      "[quarl:demo (Demo, quarl)]");
  // The answer shows the chord with a small s, but the event keeps the letter as the agent gave it
  // and carries shift as a flag of its own.
  EXPECT_EQ(json::dump(runs().back()["script"]["events"].at(5)),
            json::dump(json::Object{
                {"cmd", true}, {"name", "S"}, {"shift", true}, {"t", t}, {"type", "key"}}));
  t += 0.35;
  EXPECT_EQ(tool("press_key", json::Object{{"key", "Space"}, {"modifiers", json::Array{"cmd"}}}),
            "pressed cmd+Space \u2014 sent cmd+space at t=2.405" + std::string(kSummary));
  // The space bar is sent as the character itself, not as the word Space.
  EXPECT_EQ(json::dump(runs().back()["script"]["events"].at(6)),
            json::dump(json::Object{{"cmd", true}, {"name", " "}, {"t", t}, {"type", "key"}}));
  t += 0.35;

  // scroll without a node: at the centre of the largest scroll view, both signs flipped.
  EXPECT_EQ(tool("scroll", json::Object{{"direction", "down"}}),
            "scrolled the main scroll view down by 300 \u2014 scrolled (255, 260) by (0, 300)" +
                std::string(kSummary));
  // Works on the raw script text, because the sign of a zero is part of what is checked.
  std::string text(runs().back()["script_text"].string_or(""));
  // The agent's (0, 300) becomes (-0.0, -300.0) in the script. The x of 255 is the middle of the
  // list, whose rows start at 120 and are 270 wide.
  std::string event = json::dump(json::Object{{"dur", 0.3},
                                              {"dx", -0.0},
                                              {"dy", -300.0},
                                              {"t", t},
                                              {"type", "scroll"},
                                              {"x", 255.0},
                                              {"y", 260.0}});
  // Checks the expected text itself first: negative zero equals zero as a number, so a dump that
  // lost the sign would weaken the comparison below.
  EXPECT_NE(event.find(R"("dx":-0.0,"dy":-300.0)"), std::string::npos);
  // The leading comma shows that the scroll was appended to the earlier events and the closing
  // brackets that it is the last.
  EXPECT_TRUE(text.ends_with("," + event + "]}")) << text;
  t += 0.8;

  // The view actions change the options of every later run.
  json::Value shot =
      result("screenshot", json::Object{{"size", json::Object{{"width", 390}, {"height", 844}}},
                                        {"appearance", "dark"}});
  EXPECT_EQ(shot["content"].at(0)["type"], json::Value("image"));
  EXPECT_EQ(option(runs().back(), "--size"), "390x844");
  EXPECT_EQ(option(runs().back(), "--theme"), "dark");
  // A screenshot takes no virtual time: the clock stands where the scroll left it.
  EXPECT_EQ(option(runs().back(), "--at"), fmt::format("{:.3f}", t));
  result("screenshot", json::Object{{"appearance", "system"}});
  // The system appearance drops the theme option again, while the size set earlier stays.
  EXPECT_EQ(option(runs().back(), "--theme"), "<none>");
  EXPECT_EQ(option(runs().back(), "--size"), "390x844");

  EXPECT_EQ(tool("run_hook", json::Object{{"name", "reset"}}),
            "error: unsupported: Quarl sessions have no hooks (asked for \"reset\"); drive state "
            "through the UI, or launch the app again for a fresh session");
}

TEST_F(QuarlE2e, WaitForSkipsAheadOnTheVirtualClock) {
  start();
  launch();
  // The banner shows from t=3: found at 4.5 after 250, 250, 500, 1000 and 2000 virtual ms.
  EXPECT_EQ(tool("wait_for", json::Object{{"target", "#banner"}}),
            "text \"Welcome\" #banner is visible after 4000 ms" + std::string(kSummary));
  // The clock stands at 4.5 here, and only runs from this point on are examined.
  std::size_t before = runs().size();
  EXPECT_EQ(tool("wait_for", json::Object{{"target", "#never"}, {"timeout_ms", 10000}}),
            "error: timed out after 10000 ms waiting for \"#never\" to appear. Run inspect to see "
            "what is on screen, or raise timeout_ms.");
  std::vector<std::string> at;
  auto all = runs();
  for (std::size_t i = before; i < all.size(); ++i) {
    // Keeps only the runs that read a tree; their --at values are the moments the wait looked at.
    if (all[i]["kind"] == json::Value("tree")) at.push_back(option(all[i], "--at"));
  }
  // The pauses double from the second on: 250, 250, 500, 1000, 2000 and 4000 ms lead from 4.5 to
  // 12.5. The next would be 8000 ms but is cut to the 2000 ms left, so the last look falls at
  // 14.5. There is no run at 4.500, because the first wait had already read that tree.
  EXPECT_EQ(at, (std::vector<std::string>{"4.750", "5.000", "5.500", "6.500", "8.500", "12.500",
                                          "14.500"}));
}

// The window listing depends on the binary and its launch arguments alone: a wait that looks in
// every window each time lists them once, and a binary rebuilt in place is listed again.
TEST_F(QuarlE2e, TheWindowsAreListedOncePerBinary) {
  model(with_windows(demo_model(), {"settings"}));
  start();
  launch();
  // The kinds of the runs from index `from` on, in order, so each step can be checked apart from
  // the earlier ones.
  const auto kinds = [this](std::size_t from) {
    std::vector<std::string> out;
    auto all = runs();
    for (std::size_t i = from; i < all.size(); ++i) out.emplace_back(all[i]["kind"].string_or(""));
    return out;
  };
  EXPECT_EQ(kinds(0), (std::vector<std::string>{"list", "tree"}));
  const std::size_t before = runs().size();
  EXPECT_EQ(tool("wait_for", json::Object{{"target", "#never"}, {"timeout_ms", 1000}}),
            "error: timed out after 1000 ms waiting for \"#never\" to appear. Run inspect to see "
            "what is on screen, or raise timeout_ms.");
  // Each look reads the window's tree and the other window's, and lists nothing.
  const std::vector<std::string> looked = kinds(before);
  // Without this the count of zero below would also hold if the wait had run nothing at all.
  EXPECT_FALSE(looked.empty());
  EXPECT_EQ(std::ranges::count(looked, "list"), 0) << looked.size();
  // Moves the file time one second past its old value instead of using the current time, so the
  // change shows even where file times are coarse. The content stays the same.
  const auto rebuilt = fs::last_write_time(app()) + std::chrono::seconds(1);
  fs::last_write_time(app(), rebuilt);
  const std::size_t touched = runs().size();
  EXPECT_NE(tool("inspect").find("windows: main \"main\" (key), settings \"settings\"\n"),
            std::string::npos);
  // Only the listing is repeated. The window's tree is still that of the current state and is not
  // read again.
  EXPECT_EQ(kinds(touched), (std::vector<std::string>{"list"}));
}

TEST_F(QuarlE2e, ScreenshotsOfTheWindowAndOfAnElement) {
  // The extra element has a position and size that are not whole numbers, to show how a crop is
  // turned into whole ones.
  json::Value m = demo_model();
  (*m["windows"].as_array())[0]["elements"].push_back(
      json::Object{{"path", "#0/dot"},
                   {"key", true},
                   {"role", "image"},
                   {"rect", json::Array{10.4, 20.5, 0.6, 30}},
                   {"fill", "#ff0000ff"}});
  model(m);
  start();
  launch();
  // Takes a screenshot and compares the image in the answer with the file the app wrote. It has to
  // look right after the call, because each screenshot of the session writes to the same snap.png.
  auto picture = [&](json::Value arguments, std::string_view size) {
    json::Value r = result("screenshot", std::move(arguments));
    ASSERT_EQ(r["content"].at(0)["type"], json::Value("image")) << json::dump(r);
    fs::path png = folder_of(runs().back()) / "snap.png";
    std::ifstream in(png, std::ios::binary);
    std::string report =
        expect_png(std::string(r["content"].at(0)["data"].string_or("")),
                   std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    EXPECT_NE(report.find(size), std::string::npos) << report;
  };
  picture(json::Object{}, "(390x844,");
  fs::path folder = folder_of(runs().back());
  // One window and no events yet, so no --script is passed.
  EXPECT_EQ(argv(runs().back()), expected_argv({"--scale", "1", "--snap",
                                                (folder / "snap.png").string(), "--at", "0.500"}));
  // At scale 2 the crop of 1 by 30 gives a picture of 2 by 60 pixels.
  picture(json::Object{{"target", "#dot"}, {"scale", 2}}, "(2x60,");
  // The rectangle 10.4, 20.5, 0.6, 30 becomes 10,21,1,30. An element is taken as a strip of one
  // frame, with --start in place of --at, because the crop goes with the strip.
  EXPECT_EQ(argv(runs().back()),
            expected_argv({"--scale", "2", "--start", "0.500", "--frames", "1", "--strip",
                           (folder / "snap.png").string(), "--crop", "10,21,1,30"}));
}

TEST_F(QuarlE2e, TheRunLogShowsEveryRunAndWhatFailuresLeave) {
  model(with_windows(demo_model(), {"settings", "about"}));
  start();
  // Starting on a window other than main puts --window in front of the session's options on every
  // later run.
  launch({{"window", "settings"}});
  auto all = runs();
  fs::path folder = folder_of(all.back());
  std::string script = (folder / "script.json").string();
  EXPECT_EQ(argv(all.back()),
            expected_argv({"--window", "settings", "--script", script, "--scale", "1", "--tree",
                           (folder / "tree.json").string(), "--at", "0.500"}));

  // Options in their order: window, theme, size, script, scale, then the run's own.
  result("screenshot", json::Object{{"appearance", "light"},
                                    {"size", json::Object{{"width", 400.5}, {"height", 300}}}});
  // A fraction in the size is passed on as it is, and a whole number is written without a decimal
  // point.
  EXPECT_EQ(argv(runs().back()),
            expected_argv({"--window", "settings", "--theme", "light", "--size", "400.5x300",
                           "--script", script, "--scale", "1", "--snap",
                           (folder / "snap.png").string(), "--at", "0.500"}));

  // A second read at the same state runs nothing.
  tool("inspect", json::Object{{"format", "json"}});
  // Counted after one inspect, because the screenshot changed theme and size and the tree for the
  // new view may have to be read first.
  std::size_t count = runs().size();
  tool("inspect", json::Object{{"format", "json"}});
  EXPECT_EQ(runs().size(), count);

  EXPECT_EQ(tool("click", json::Object{{"x", 10}, {"y", 20.25}}),
            "clicked at (10, 20.25) \u2014 tapped (10, 20.25) at t=0.500\n"
            "[quarl:demo (settings, quarl)]");
  // The last accepted run. Its script with one event and its --at are what the session must return
  // to after each failure below.
  json::Value good = runs().back();

  // A replay the app rejects leaves the events and the clock as they were.
  control(json::Object{{"fail", json::Object{{"after_events", 1},
                                             {"stderr", "warning: x\nquarl: dropped frame\n\n"}}}});
  // Only the first line of the error output is quoted; the later lines are dropped.
  EXPECT_EQ(tool("click", json::Object{{"target", "#list/row-3"}}),
            "error: Quarl rejected the action: Quarl exited with exit status: 1: warning: x");
  control(json::Object{{"fail", json::Object{{"after_events", 1}, {"stderr", ""}}}});
  EXPECT_EQ(tool("press_key", json::Object{{"key", "Enter"}}),
            "error: Quarl rejected the action: Quarl exited with exit status: 1: no error output");
  // A fill adds three events in one go, and all of them must be gone after the failure.
  EXPECT_EQ(tool("fill", json::Object{{"target", "#sidebar/row-2"}, {"text", "x"}}),
            "error: Quarl rejected the action: Quarl exited with exit status: 1: no error output");
  control(json::Object{});
  tool("inspect", json::Object{{"format", "json"}});
  // The inspect above makes a new run, so the last log entry shows the session's present state and
  // not the rejected replay.
  EXPECT_EQ(runs().back()["script_text"], good["script_text"]);
  EXPECT_EQ(option(runs().back(), "--at"), option(good, "--at"));

  // A tree file that is no JSON, or none at all, fails the action the same way.
  control(json::Object{{"tree_text", "{\"elements\": ["}});
  // The parser's own message is produced here from the same text, so the test does not depend on
  // its wording.
  EXPECT_EQ(tool("click", json::Object{{"x", 1}, {"y", 1}}),
            "error: Quarl rejected the action: bad tree JSON from Quarl: " +
                json::parse("{\"elements\": [").error().to_string());
  control(json::Object{{"no_tree", true}});
  // Earlier runs wrote a tree.json to this same folder. The error shows that an old file is not
  // mistaken for the answer of the new run.
  EXPECT_EQ(tool("click", json::Object{{"x", 1}, {"y", 1}}),
            "error: Quarl rejected the action: Quarl wrote no tree: No such file or directory");
  control(json::Object{});

  // A window the app does not have: the session stays on its window.
  EXPECT_EQ(tool("inspect", json::Object{{"window", "nope"}}),
            "error: this session's actions don't replay in window \"nope\" (Quarl exited with exit "
            "status: 2: no window \"nope\"; windows: main, settings, about). Launch a separate "
            "session with window: \"nope\" to drive it.");
  count = runs().size();
  tool("inspect", json::Object{{"format", "json"}});
  // The failed switch costs one fresh read of the old window. This stops the test if the run did
  // not happen, since the next checks look at the last entry.
  ASSERT_EQ(runs().size(), count + 1);
  EXPECT_EQ(option(runs().back(), "--window"), "settings");
  EXPECT_EQ(runs().back()["script_text"], good["script_text"]);
  // Asking for main never switches.
  tool("inspect", json::Object{{"format", "json"}, {"window", "main"}});
  // Served from the tree just read, still that of settings.
  EXPECT_EQ(runs().size(), count + 1);
}

TEST_F(QuarlE2e, SessionFoldersArePrivateAndGoWithTheAgentSession) {
  start();
  // What someone could plant under the names of the shared temporary folder.
  pid_t hub = hub_->child().pid();
  // The names carry the hub's process id, so the folder can only be planted once the hub runs and
  // must be planted before the first launch.
  fs::path planted = temp_dir() / fmt::format("oculet-mcp-quarl-{}-0", hub);
  fs::create_directories(planted);
  // A file of someone else's: it has to survive both launches and the clean-up of the sessions.
  write_file(planted / "mine", "x");
  fs::create_directories(tmp_ / "elsewhere");
  // Had a session used this name, its files would have gone through the link into the other
  // folder, which is checked to be empty below.
  fs::create_directory_symlink(tmp_ / "elsewhere",
                               temp_dir() / fmt::format("oculet-mcp-quarl-{}-1", hub));

  launch();
  launch();
  std::set<fs::path> folders;
  for (const json::Value& run : runs()) {
    // Listings are skipped because they name no output file and would add an empty path to the
    // set.
    if (run["kind"] != json::Value("list")) folders.insert(folder_of(run));
  }
  // The set merges the runs of one session, so two launches leave exactly two folders.
  ASSERT_EQ(folders.size(), 2u);
  for (const fs::path& folder : folders) {
    EXPECT_EQ(octal_mode_of(folder), "700") << folder;
    EXPECT_EQ(octal_mode_of(folder.parent_path()), "700") << folder;
    // Each session folder lies in a private folder of the hub's, which in turn lies directly in
    // the temporary folder. Both levels must be closed to other users.
    EXPECT_TRUE(folder.parent_path().filename().string().starts_with("oculet-mcp-")) << folder;
    EXPECT_EQ(folder.parent_path().parent_path(), temp_dir()) << folder;
    // This also requires the file to exist, since a missing one gives "missing".
    EXPECT_EQ(octal_mode_of(folder / "script.json"), "600") << folder;
  }
  // Still just the one planted file, so no session wrote into the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(planted), {}), 1);
  EXPECT_TRUE(fs::is_empty(tmp_ / "elsewhere"));

  // The folders end with the agent's session.
  agent_->finish();
  Wakes removed;
  // The parent is registered because the session folder itself disappears.
  for (const fs::path& f : folders) removed.folder(f.parent_path());
  // The hub cleans up after the agent has gone, in a process of its own, so the test waits up to
  // 10 s instead of looking once.
  EXPECT_TRUE(eventually(
      [&] {
        return std::ranges::none_of(folders, [](const fs::path& f) { return fs::exists(f); });
      },
      10s, removed));
}

// In-process, so that the run limit can be crossed without waiting two minutes (a second leaves
// a loaded machine room for the stand-in's runs that must finish, each a tenth of that).
TEST(QuarlRunLimit, AHungRunIsKilledAtTheLimit) {
  // Pins the limit used in real sessions, since the rest of the test runs with one of a second.
  EXPECT_EQ(quarl::kRunLimit, std::chrono::seconds(120));
  TempDir tmp;
  fs::path app = tmp / "demo";
  fs::copy_file(kFakeQuarl, app);
  fs::permissions(app, fs::perms::owner_all);
  fs::path log = tmp / "runs.jsonl";
  fs::path control = tmp / "control.json";
  // Uses the demo file in place, as this test needs no changed model.
  std::vector<std::string> args = {"--model",    kDemoModel.string(), "--log",
                                   log.string(), "--control",         control.string()};

  // A listing that does not end counts as no windows.
  write_file(control, R"({"hang":{"when":"list"}})");
  oculet_mcp::targets::Targets registry;
  auto started = quarl::start(registry, app, args, {},
                              {.window = std::nullopt, .run_limit = std::chrono::seconds(1)});
  ASSERT_TRUE(started) << started.error();
  // The start survives the hung listing and names no windows, just as when the listing exits with
  // an error.
  EXPECT_TRUE(started->starts_with("started a Quarl headless session for " + app.string() +
                                   " (\"Demo\")\nnow active: quarl:demo."))
      << *started;

  auto& session = *registry.session(0).backend;
  auto info = session.info();
  ASSERT_TRUE(info);
  EXPECT_EQ(json::dump(*info),
            R"({"appId":"demo","capabilities":["tree","screenshot","press","pressAt","fill","key",)"
            R"("focus","scroll","appearance","resize"],"name":"Demo","platform":"quarl",)"
            R"("protocol":1,"simulator":false,"toolkits":["quarl"]})");
  // Outside the start, a listing that does not end is a failure.
  EXPECT_EQ(session.windows().error(), "Quarl didn't finish within 1 s");
  // Clears the hang. The listing must now work, so the failure before was not kept as the answer.
  write_file(control, "{}");
  auto windows = session.windows();
  ASSERT_TRUE(windows);
  EXPECT_EQ(json::dump(json::Array(windows->begin(), windows->end())),
            R"([{"frame":{"h":844,"w":390,"x":0,"y":0},"id":"main","key":true,"title":"Demo"}])");

  // From here on the runs that read a tree hang. The click can still find its target in the tree
  // read at the start, so what hangs is the replay of the tap.
  write_file(control, R"({"hang":{"when":"tree"}})");
  auto clicked =
      oculet_mcp::tools::call(registry, "click", json::Object{{"target", "#sidebar/row-2"}});
  ASSERT_FALSE(clicked);
  EXPECT_EQ(clicked.error(), "Quarl rejected the action: Quarl didn't finish within 1 s");
  std::istringstream lines(file_text(log));
  std::string last;
  for (std::string line; std::getline(lines, line);) last = line;
  auto run = json::parse(last);
  ASSERT_TRUE(run);
  auto pid = (*run)["pid"].as_int();
  ASSERT_TRUE(pid);
  // Signal 0 sends nothing and only asks whether the process exists. ESRCH means it has been
  // waited for as well as killed, because a zombie would still be found.
  EXPECT_EQ(::kill(static_cast<pid_t>(*pid), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
