#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "common/json.h"
#include "el/el.h"
#include "entry/entry.h"
#include "tooling/headless.h"
#include "window/declared.h"

namespace tooling_entry_test {

using List = std::vector<std::string>;
namespace fs = std::filesystem;

// The result of one child. The status stays -1 unless the child exited by itself, so a death by
// signal cannot pass for an expected status.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
  friend bool operator==(const Ran&, const Ran&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print both sides of a failed
// comparison with their line breaks intact.
void PrintTo(const Ran& r, std::ostream* os) {
  *os << "status " << r.status << "\nstdout:\n" << r.out << "stderr:\n" << r.err;
}

// The test application run as a child in `cwd`, its standard output and error read apart.
Ran run_app(const List& args, const fs::path& cwd) {
  // Everything the child needs is made before the fork: other threads may hold the allocator.
  std::vector<char*> argv{const_cast<char*>(QUARL_TESTAPP)};
  // These pointers lead into the strings of args, which must stay alive and unchanged until the
  // fork.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The application reports what its headless windows were given instead of running them.
  std::vector<std::string> env_text{"QUARL_TESTAPP_REPORT=1"};
  // The report variable comes first and the parent's environment follows it.
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  // Pointers are taken only once env_text is complete: a later emplace_back could move the strings
  // and leave them dangling.
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2], err[2];
  // O_CLOEXEC is set as the pipe is made because other threads fork at the same time. A write end
  // inherited by another child would stay open after its exec, and this reader would wait for that
  // child as well before seeing the end. The copies made by dup2 do not carry the flag, so the
  // child keeps its standard output and error.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
  const pid_t pid = ::fork();
  // Between fork and exec the child makes plain system calls only, since a lock held by another
  // thread at the fork would never be released here.
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // 97 means the directory could not be entered and 98, below, that exec failed; the rows expect
    // 0 or 2, so either one shows up as a mismatch.
    if (::chdir(cwd.c_str()) != 0) ::_exit(97);
    ::execve(QUARL_TESTAPP, argv.data(), envp.data());
    ::_exit(98);
  }
  ::close(out[1]);
  ::close(err[1]);
  Ran ran;
  // Both pipes are watched together. Reading one to its end first could block for good if the
  // child filled the other and stopped to wait for room.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&ran.out, &ran.err};
  for (int open = 2; open > 0;) {
    // A failed poll, such as one interrupted by a signal, is simply tried again.
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A pipe that is already closed, or has nothing to report, is passed over. The end of a pipe
      // also sets revents, so it reaches the read below.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // A read of 0 is the end of the stream; a read error is treated in the same way, and closes
      // this pipe.
      if (n > 0) {
        sinks[i]->append(buf, std::size_t(n));
      } else {
        ::close(fds[i].fd);
        // poll ignores entries with a negative descriptor, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Both streams have ended by now, so waiting cannot hold up a child that still has output to
  // write.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// The expected help text comes from the golden file in the source tree, so a change to the help
// needs a change to that file too.
std::string usage() {
  std::ifstream file(OCULET_SOURCE_DIR "/framework/quarl/tests/goldens/args_usage.txt");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class ToolingEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tooling-entry-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Relative names such as "bad.json" in a row lead to these files, because the child runs in
  // dir_.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  struct Row {
    List args;
    int status;
    std::string out;
    std::string err;
  };
  // The rows' children run side by side, a few at a time.
  void check(const std::vector<Row>& rows) {
    // Sized before the threads start, so each runner writes its own element and the vector never
    // reallocates under them.
    std::vector<Ran> ran(rows.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> runners;
    for (int i = 0; i < 6; ++i)
      runners.emplace_back([&] {
        // next++ hands each index to exactly one runner. A runner stops when its index is past the
        // end, so with fewer rows than runners the spare ones do nothing.
        for (std::size_t r; (r = next++) < rows.size();) ran[r] = run_app(rows[r].args, dir_);
      });
    // All results are in before the first is compared. The checks then run on the test's own
    // thread, where SCOPED_TRACE applies, and failures come out in row order.
    for (std::thread& t : runners) t.join();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE(::testing::PrintToString(rows[r].args));
      EXPECT_EQ(ran[r], (Ran{rows[r].status, rows[r].out, rows[r].err}));
    }
  }

  fs::path dir_;
};

TEST_F(ToolingEntry, TheCommandLineAsTheApplicationSeesIt) {
  // Text with a comma has to be a full rectangle, so "1,2,3" and "a,b" get this message, while "7"
  // has none and is taken as a key.
  const std::string crop = "--crop is x,y,w,h in points, or an element's key or path\n";
  const std::string hot = "live editing requires the quarl/hot feature; use scripts/quarl-dev\n";
  // The report has an order of its own, not that of the command line: crop, at and start lines
  // come before snap or tree, while size, scale and keys come after.
  const std::string snap = "headless main\nsnap \"s.png\"\n";
  // Some rows pin down how values are read. An option that needs a value takes the next word even
  // if it looks like an option, so "--snap --tree" names a file "--tree". With --playground, "-x"
  // is taken as its value but "--snap" is not. --keys takes "top" but leaves "Top" to the
  // application. Numbers are brought into range or cut: --frames -3 gives 0 and --cols 2.9 gives
  // 2. Numbers may have spaces around them, but " auto" is not the word auto.
  check({
      {{"-h"}, 0, "", usage()},
      {{"w", "--help", "--scale", "0"}, 0, "", usage()},
      // Options before help are parsed first; those after it are never looked at.
      {{"--scale", "0", "-h"}, 2, "", "--scale is a number above 0: 0\n"},
      {{"-h", "--scale", "0"}, 0, "", usage()},
      {{"--snap", "s.png"}, 0, snap, ""},
      {{"--snap", "s.png", "--keys", "top"}, 0, snap + "keys 4\n", ""},
      {{"--snap", "s.png", "--keys", "Top", "print-extra"},
       0,
       snap + "keys 0\nextra Top\nextra print-extra\n",
       ""},
      {{"--keys", "--snap", "s.png"}, 0, snap + "keys 0\n", ""},
      {{"--snap", "s.png", "--crop", "7"},
       0,
       "headless main\ncrop_key \"7\"\nsnap \"s.png\"\n",
       ""},
      {{"--crop", "0,0,10,10", "--snap", "s.png", "--crop", " 5, 5 ,1,1"},
       0,
       "headless main\ncrop 0,0,10,10\ncrop 5,5,1,1\nsnap \"s.png\"\n",
       ""},
      {{"--crop", "1,2,3"}, 2, "", crop},
      {{"--crop", "a,b"}, 2, "", crop},
      {{"--crop", "7"}, 2, "", "--crop KEY needs --snap\n"},
      {{"--size", "800X600"}, 2, "", "--size is WxH, both above 0: 800X600\n"},
      {{"--snap", "s.png", "--size", " 800 x 600 "}, 0, snap + "size 800x600\n", ""},
      {{"--scale", "nan"}, 2, "", "--scale is a number above 0: nan\n"},
      {{"--scale", "inf"}, 2, "", "--scale is a number above 0: inf\n"},
      {{"--snap", "s.png", "--scale", " 1.5"}, 0, snap + "scale 1.5\n", ""},
      {{"--duration", " auto"}, 2, "", "not a number:  auto\n"},
      {{"--duration", "auto"}, 0, "headless main\nduration auto\n", ""},
      {{"--duration", "2.5"}, 0, "headless main\nduration 2.5\n", ""},
      {{"--at", "mark:", "--snap", "s.png"},
       0,
       "headless main\nat_mark \"\"\nsnap \"s.png\"\n",
       ""},
      {{"--tree", "t.json", "--at", "1.5", "--start", "mark:intro+0.5"},
       0,
       "headless main\nat 1.5\nstart_mark \"intro+0.5\"\ntree \"t.json\"\n",
       ""},
      {{"--at", " x "}, 2, "", "not a number:  x \n"},
      {{"--at", "inf"}, 2, "", "--at is a time from 0 to 86400 seconds: inf\n"},
      {{"--at", "1e38"}, 2, "", "--at is a time from 0 to 86400 seconds: 1e38\n"},
      {{"--at", "nan"}, 2, "", "--at is a time from 0 to 86400 seconds: nan\n"},
      {{"--at", "-0.5"}, 2, "", "--at is a time from 0 to 86400 seconds: -0.5\n"},
      {{"--at", "86400.001"}, 2, "", "--at is a time from 0 to 86400 seconds: 86400.001\n"},
      {{"--tree", "t.json", "--at", "86400"}, 0, "headless main\nat 86400\ntree \"t.json\"\n", ""},
      {{"--tree", "t.json", "--at", "0"}, 0, "headless main\nat 0\ntree \"t.json\"\n", ""},
      {{"--out", "d", "--frames", "-3", "--fps", "30", "--start", "2"},
       0,
       "headless main\nstart 2\nframes 0\nfps 30\nout \"d\"\n",
       ""},
      {{"--fps", "sixty"}, 2, "", "not a number: sixty\n"},
      {{"--strip", "s.png", "--every", "0.5", "--cols", "2.9"},
       0,
       "headless main\nstrip \"s.png\"\ncols 2\n",
       ""},
      {{"--snap", "--tree"}, 0, "headless main\nsnap \"--tree\"\n", ""},
      {{"--snap", "s.png", "--playground", "-x"}, 0, snap + "playground \"-x\"\n", ""},
      {{"--playground", "--snap", "s.png", "--variant", "2", "--whole-window"},
       0,
       snap + "variant \"2\"\nplayground -\nwhole_window on\n",
       ""},
      {{"--snap", "s.png", "--keys-theme", "dark", "--scroll-bars", " always "},
       0,
       snap + "keys_theme 1\nscroll_bars 2\n",
       ""},
      {{"--keys-theme", "Dark"}, 2, "", "--keys-theme is auto, light or dark\n"},
      {{"--scroll-bars", "never"},
       2,
       "",
       "--scroll-bars is when-scrolling, always or automatic: never\n"},
      {{"--html-widths", "360,,640"},
       2,
       "",
       "--html-widths is a list of widths above 0: 360,,640\n"},
      {{"--hot"}, 2, "", hot},
      {{"--hot-control"}, 2, "", hot},
      {{"--snap-on-patch"}, 2, "", hot},
      // The combination rules, in their order.
      {{"--variant", "2", "--snap", "a.png"}, 2, "", "--variant needs --playground\n"},
      {{"--variant", "2", "--crop", "row", "--whole-window"},
       2,
       "",
       "--variant needs --playground\n"},
      {{"--crop", "row", "--whole-window", "--playground"}, 2, "", "--crop KEY needs --snap\n"},
      {{"--whole-window", "--snap", "a.png"},
       2,
       "",
       "--whole-window needs --playground and --snap\n"},
  });
}

TEST_F(ToolingEntry, EveryValueOptionNeedsItsValue) {
  // The option stands last, so no word is left to be its value; "word" in front shows that a
  // leftover does not change that. Options whose value may be left out, --keys and --playground,
  // are not in this list.
  std::vector<Row> rows;
  for (const char* option :
       {"--at",          "--start",      "--frames",        "--fps",    "--duration", "--crop",
        "--html-widths", "--snap",       "--scene",         "--theme",  "--script",   "--out",
        "--tree",        "--trace",      "--strip",         "--window", "--video",    "--desktop",
        "--variant",     "--html",       "--html-template", "--scale",  "--size",     "--every",
        "--cols",        "--keys-theme", "--scroll-bars"})
    rows.push_back({{"word", option}, 2, "", std::string(option) + " needs a value\n"});
  check(rows);
}

TEST_F(ToolingEntry, LeftoversReachTheApplicationInOrder) {
  // The form --snap=x is not split at the equals sign: it passes through as a leftover, like the
  // unknown -v. In the second row the window's own list replaces the command line's, so the report
  // has a tree and no snap.
  check({
      {{"before", "--snap", "s.png", "after", "print-extra", "-v", "--snap=x"},
       0,
       "headless main\nsnap \"s.png\"\n" +
           std::string("extra before\nextra after\nextra print-extra\nextra -v\nextra --snap=x\n"),
       ""},
      // A window's own argument list is parsed second: it runs with it, and the application's
      // leftovers stay those of the command line.
      {{"--window", "aux", "--snap", "s.png", "aux-args", "print-extra"},
       0,
       "headless aux\ntree \"aux.json\"\nextra aux-args\nextra print-extra\n",
       ""},
  });
}

TEST_F(ToolingEntry, WindowsAreListedAndChosenByKey) {
  write("bad.json", "[1,");
  write("displays.json", R"({"displays": 3})");
  // The expected message comes from the same parser, so the row checks that it is passed on after
  // the file name, not its wording.
  const auto json_error = oculet::json::parse("[1,").error().to_string();
  // --list-windows does not look at the key given to --window, so "nope" is no error there.
  // Duplicate keys and a script that cannot be used still end it with status 2.
  check({
      {{"--list-windows"}, 0, "main\naux\n", ""},
      {{"--list-windows", "--window", "nope"}, 0, "main\naux\n", ""},
      {{"--window", "aux", "--tree", "t.json"},
       0,
       "headless aux\ntree \"t.json\"\nwindow \"aux\"\n",
       ""},
      {{"--window", "nope", "--snap", "s.png"}, 2, "", "no window \"nope\"; use --list-windows\n"},
      {{"--snap", "s.png", "no-windows"}, 2, "", "the app created no windows\n"},
      {{"--list-windows", "duplicate-window"}, 2, "", "empty or duplicate window key: \"main\"\n"},
      {{"--snap", "s.png", "duplicate-window"}, 2, "", "empty or duplicate window key: \"main\"\n"},
      {{"--snap", "s.png", "--script", "missing.json"},
       2,
       "",
       "missing.json: No such file or directory\n"},
      {{"--list-windows", "--script", "bad.json"}, 2, "", "bad.json: " + json_error + "\n"},
      {{"--list-windows", "--script", "displays.json"},
       2,
       "",
       "script: \"displays\" must be an array\n"},
      {{"--desktop", "missing.png"}, 2, "", "missing.png: No such file or directory\n"},
  });
}

// What a stand-in host was asked to run.
struct Recorded {
  std::string route;  // "screen", "headless" or "desktop"
  List keys;          // the windows the route got
  std::optional<std::string> trace;
  // Filled in by run() from what the window factory was given, not by the hosts.
  std::vector<quarl::windows::Display> displays;
};

struct Plain {};

// With own, the window carries its own argument list; without it, args is never called, which
// differs from an empty list.
quarl::windows::AnyWindowSpec plain_window(std::string key,
                                           std::optional<List> own = std::nullopt) {
  // The name is copied from key here because key itself is moved into the window spec at the end.
  quarl::app::Definition<Plain> def;
  def.name = key;
  def.init = [] { return Plain{}; };
  def.view = [](Plain&, const quarl::runtime::ViewContext&) { return quarl::el::El(); };
  auto app = own ? quarl::app::App<Plain>::make(std::move(def)).args(*own)
                 : quarl::app::App<Plain>::make(std::move(def));
  return quarl::windows::erase(
      quarl::windows::WindowSpec<Plain>::from_app(std::move(key), std::move(app)));
}

class ToolingEntryHosts : public ToolingEntry {
 protected:
  void SetUp() override {
    ToolingEntry::SetUp();
    // The runner is set through a free function, outside this object, and the lambda holds this,
    // so TearDown has to clear it before the fixture goes away.
    quarl::tooling::headless::set_runner([this](quarl::tooling::headless::Configured c) {
      recorded_.push_back({"headless", {c.key}, c.args.trace, {}});
    });
    hosts_.on_screen = [this](quarl::tooling::WindowFactory factory,
                              quarl::tooling::args::Args args, bool) -> quarl::tooling::RunResult {
      Recorded r{"screen", {}, args.trace, {}};
      // The host itself calls the factory, with no displays, to learn which windows it would show.
      for (const auto& w : factory({})) r.keys.emplace_back(w->key());
      recorded_.push_back(std::move(r));
      return {};
    };
    hosts_.desktop = [this](std::vector<quarl::windows::AnyWindowSpec> windows, std::size_t chosen,
                            quarl::tooling::args::Args args, bool) -> quarl::tooling::RunResult {
      Recorded r{"desktop", {}, args.trace, {}};
      for (const auto& w : windows) r.keys.emplace_back(w->key());
      // The chosen window is added as a last entry, "chosen aux" for instance, so one list
      // comparison covers both the windows and the index. at() throws if the index is outside the
      // list.
      r.keys.push_back("chosen " + r.keys.at(chosen));
      recorded_.push_back(std::move(r));
      return {};
    };
  }
  void TearDown() override {
    quarl::tooling::headless::set_runner({});
    ToolingEntry::TearDown();
  }

  // Runs the entry over a factory of "main" (carrying `own` as its arguments) and "aux".
  Recorded run(const List& args, std::optional<List> own = std::nullopt) {
    // Clearing first lets a test call run() many times and still count the routes of the latest
    // call alone.
    recorded_.clear();
    std::vector<quarl::windows::Display> seen;
    auto factory = [&](std::vector<quarl::windows::Display> displays) {
      // Keeps the displays of the latest call if the factory is called more than once.
      seen = displays;
      std::vector<quarl::windows::AnyWindowSpec> specs;
      specs.push_back(plain_window("main", own));
      specs.push_back(plain_window("aux"));
      return specs;
    };
    // Only the first half of the split, the parsed options, is used.
    auto parsed = quarl::tooling::args::Args::parse_split(args).first;
    EXPECT_TRUE(quarl::tooling::run_window_factory(false, std::move(parsed),
                                                   quarl::tooling::erase(factory), hosts_));
    // No route, or more than one, gives an empty record. Its route "" equals none of the expected
    // names, so the calling test fails there.
    if (recorded_.size() != 1) return {};
    recorded_[0].displays = seen;
    return recorded_[0];
  }

  quarl::tooling::Hosts hosts_;
  std::vector<Recorded> recorded_;
};

TEST_F(ToolingEntryHosts, TheRunIsHeadlessWhenAnOffscreenOutputIsAsked) {
  // An empty list is a valid script with no events; the file has to exist because the rows below
  // name it.
  write("s.json", "[]");
  const std::string script = (dir_ / "s.json").string();
  struct Route {
    List args;
    std::string route;
  };
  // --native turns --trace, --frames, --duration, --out and --script back to the screen, but not
  // --video. Leftover words and options that only shape the window, such as --scene or --scale, do
  // not make a run headless.
  const Route routes[] = {
      {{}, "screen"},
      {{"word"}, "screen"},
      {{"--snap", "a.png"}, "headless"},
      {{"--tree", "t.json"}, "headless"},
      {{"--html", "p.html"}, "headless"},
      {{"--script", script}, "headless"},
      {{"--trace", "t.jsonl"}, "headless"},
      {{"--native", "--trace", "t.jsonl"}, "screen"},
      {{"--frames", "3"}, "headless"},
      {{"--native", "--frames", "3"}, "screen"},
      {{"--duration", "1"}, "headless"},
      {{"--native", "--duration", "auto", "--out", "d", "--script", script}, "screen"},
      {{"--out", "d"}, "headless"},
      {{"--native", "--video", "v.mp4"}, "headless"},
      {{"--strip", "s.png"}, "headless"},
      {{"--list-scenes"}, "headless"},
      {{"--first-pixels"}, "headless"},
      {{"--desktop", "b.png", "--size", "100x80"}, "desktop"},
      {{"--scene", "full", "--theme", "dark", "--size", "10x10", "--scale", "1"}, "screen"},
  };
  for (const Route& row : routes) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    EXPECT_EQ(run(row.args).route, row.route);
  }
  // On screen the host gets the whole factory; headless and desktop runs the chosen window.
  EXPECT_EQ(run({}).keys, (List{"main", "aux"}));
  EXPECT_EQ(run({"--snap", "a.png", "--window", "aux"}).keys, (List{"aux"}));
  // The desktop host gets every window and the index of the chosen one, unlike the headless
  // runner, which gets the chosen window alone.
  EXPECT_EQ(run({"--desktop", "b.png", "--size", "100x80", "--window", "aux"}).keys,
            (List{"main", "aux", "chosen aux"}));
}

TEST_F(ToolingEntryHosts, AWindowsOwnArgumentsDecideAgain) {
  // Headless by the command line, on screen by the window's own list: the host gets that window
  // alone, with its arguments.
  const Recorded native = run({"--trace", "a.jsonl"}, List{"--native", "--trace", "own.jsonl"});
  EXPECT_EQ(native.route, "screen");
  // The factory makes "main" and "aux", so a single key shows that the host did not get the
  // original factory.
  EXPECT_EQ(native.keys, (List{"main"}));
  EXPECT_EQ(native.trace, "own.jsonl");
  // The window's list has no --snap, yet the run stays headless because --trace without --native
  // asks for that too.
  const Recorded headless = run({"--snap", "a.png"}, List{"--trace", "own.jsonl"});
  EXPECT_EQ(headless.route, "headless");
  EXPECT_EQ(headless.trace, "own.jsonl");
}

TEST_F(ToolingEntryHosts, ADesktopBackdropSizesTheVirtualDisplay) {
  const fs::path png = dir_ / "backdrop.png";
  // Needs ImageMagick's convert on the path; the test stops here if the image cannot be made.
  ASSERT_EQ(std::system(("convert -size 2880x1800 xc:'#203040' png:" + png.string()).c_str()), 0);
  // No --size is given, so the display's size has to come from the image.
  const Recorded desk = run({"--desktop", png.string()});
  EXPECT_EQ(desk.route, "desktop");
  ASSERT_EQ(desk.displays.size(), 1u);
  // 1440 x 900 points at the default scale of 2.
  EXPECT_EQ(desk.displays[0].size, (std::array<std::uint32_t, 2>{2880, 1800}));
  // The display's size is in pixels and the scale is kept beside it.
  EXPECT_EQ(desk.displays[0].scale, 2.0);
  EXPECT_TRUE(desk.displays[0].primary);
}

}  // namespace tooling_entry_test
