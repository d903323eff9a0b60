/*
 * Checks the command-line parser of the tooling: defaults, leftovers, number conversions, marks,
 * crops, errors and help. Accepted input is parsed in the test process with parse_split, which
 * returns the options and the unused arguments as a pair. Input that ends the process is parsed in
 * a child, whose exit status and error text are compared. The leftovers that extra_args returns
 * belong to the whole process and are set by its first parse, so the tests that read them depend
 * on what ran earlier; one of them starts the test binary afresh for that reason.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "quarl_test/ended.h"
#include "tooling/args/args.h"

namespace {

using quarl::tooling::args::Args;
using quarl::tooling::args::KeysCorner;
using List = std::vector<std::string>;

using quarl_test::Ended;

// What a parse that ends the process leaves: its exit status and everything on standard error.
Ended parse_in_child(const List& list) {
  // A parse that returns instead of ending the process shows up as status 99, which the error test
  // uses to recognise accepted input.
  return quarl_test::ended_in_child([&] { (void)Args::parse_split(list); });
}

TEST(ToolingArgs, NoArgumentsGiveTheDefaults) {
  const auto [a, rest] = Args::parse_split({});
  EXPECT_EQ(a, Args{});
  EXPECT_EQ(a.fps, 60);
  EXPECT_EQ(a.start, 0);
  EXPECT_EQ(a.every, 1u);
  EXPECT_EQ(a.cols, 10u);
  EXPECT_EQ(a.keys_theme, quarl::tooling::args::KeysTheme::Auto);
  EXPECT_TRUE(rest.empty());
}

TEST(ToolingArgs, LeftoversKeepTheirOrderAroundOptions) {
  const auto [a, rest] =
      Args::parse_split({"settings", "--snap", "out.png", "x", "-v", "--snap=a", "--sna"});
  EXPECT_EQ(a.snap, "out.png");
  // An option matches only when spelled out in full with its value in the next argument. The
  // joined form, the shortened name and the unknown -v all pass through untouched.
  EXPECT_EQ(rest, (List{"settings", "x", "-v", "--snap=a", "--sna"}));
  // A value is the next argument whatever it looks like.
  EXPECT_EQ(Args::parse_split({"--snap", "--tree"}).first.snap, "--tree");
  // The text was used up as the file name, so it must not switch the flag on as well.
  EXPECT_FALSE(Args::parse_split({"--snap", "--tree"}).first.tree);
}

TEST(ToolingArgs, OptionalValues) {
  struct Case {
    List args;
    std::optional<KeysCorner> keys;
    // The outer optional says whether the option was given, the inner one whether a story was
    // named with it.
    std::optional<std::optional<std::string>> playground;
    std::optional<std::string> snap;
    List rest;
  };
  // An optional value is taken only if it fits. For --keys it must be a known corner in lower
  // case, so "Top" stays in the leftovers and the default corner is used. For --playground a
  // following "--snap" is left as an option, yet "-x" with its single dash is taken as the story.
  const Case cases[] = {
      {{"--keys", "--snap", "a.png"}, KeysCorner::BottomLeft, {}, "a.png", {}},
      {{"--keys", "top"}, KeysCorner::Top, {}, {}, {}},
      {{"--keys", "Top"}, KeysCorner::BottomLeft, {}, {}, {"Top"}},
      {{"--keys", "top-right", "bottom"}, KeysCorner::TopRight, {}, {}, {"bottom"}},
      {{"--playground", "--snap", "a.png"}, {}, std::optional<std::string>(), "a.png", {}},
      {{"--playground", "-x"}, {}, std::optional<std::string>("-x"), {}, {}},
      {{"--playground", "Buttons"}, {}, std::optional<std::string>("Buttons"), {}, {}},
      {{"--playground"}, {}, std::optional<std::string>(), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto [a, rest] = Args::parse_split(c.args);
    EXPECT_EQ(a.keys, c.keys);
    EXPECT_EQ(a.playground.has_value(), c.playground.has_value());
    // The stories are compared only when both sides have a playground; a mismatch in presence has
    // already been reported above.
    if (a.playground && c.playground) {
      EXPECT_EQ(a.playground->story, *c.playground);
    }
    EXPECT_EQ(a.snap, c.snap);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(ToolingArgs, NumbersAndTheirConversions) {
  // Counts are read as floating point, then brought into range: negative numbers and nan become 0,
  // and fractions are cut off, so 12.9 gives 12.
  EXPECT_EQ(Args::parse_split({"--frames", "-3"}).first.frames, 0u);
  EXPECT_EQ(Args::parse_split({"--frames", "nan"}).first.frames, 0u);
  // 1e30 is far beyond 64 bits. Casting such a double straight to an integer is undefined in C++,
  // so the parser has to give the largest value itself.
  EXPECT_EQ(Args::parse_split({"--frames", "1e30"}).first.frames,
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(Args::parse_split({"--frames", " 12.9 "}).first.frames, 12u);
  EXPECT_EQ(Args::parse_split({"--every", "0"}).first.every, 1u);
  // 0.5 is cut to 0 and then raised to 1, the lowest step allowed.
  EXPECT_EQ(Args::parse_split({"--every", "0.5"}).first.every, 1u);
  EXPECT_EQ(Args::parse_split({"--cols", "2.9"}).first.cols, 2u);
  // The frame rate is signed and is not clamped like the counts.
  EXPECT_EQ(Args::parse_split({"--fps", "-5"}).first.fps, -5);
  EXPECT_EQ(Args::parse_split({"--size", " 800 x 600 "}).first.size,
            (std::array<float, 2>{800, 600}));
  EXPECT_EQ(Args::parse_split({"--scale", " 1.5"}).first.scale, 1.5f);
  EXPECT_EQ(Args::parse_split({"--duration", "auto"}).first.duration,
            quarl::tooling::args::DurationArg(quarl::tooling::args::DurationAuto{}));
  EXPECT_EQ(Args::parse_split({"--duration", "2.5"}).first.duration,
            quarl::tooling::args::DurationArg(2.5));
  // A repeated option replaces the earlier value.
  EXPECT_EQ(Args::parse_split({"--scene", "a", "--scene", "b"}).first.scene, "b");
}

TEST(ToolingArgs, MarkReferences) {
  {
    const Args a = Args::parse_split({"--at", "1.5", "--at", "mark:"}).first;
    // The last --at decides, and a mark and a time never stand together. A mark with nothing after
    // the colon is still a mark, with an empty name, so has_value and emptiness mean different
    // things here.
    EXPECT_EQ(a.at_mark, "");
    EXPECT_FALSE(a.at);
  }
  {
    const Args a = Args::parse_split({"--at", "mark:end+0.5", "--at", "2"}).first;
    EXPECT_EQ(a.at, 2.0);
    EXPECT_FALSE(a.at_mark);
  }
  {
    // A mark leaves the start time as it was.
    const Args a = Args::parse_split({"--start", "3", "--start", "mark:go"}).first;
    // start is a plain number that can't be unset, so the mark is stored beside it. The other way
    // round, a later number does clear the mark.
    EXPECT_EQ(a.start, 3.0);
    EXPECT_EQ(a.start_mark, "go");
    const Args b = Args::parse_split({"--start", "mark:go", "--start", "1"}).first;
    EXPECT_EQ(b.start, 1.0);
    EXPECT_FALSE(b.start_mark);
  }
}

TEST(ToolingArgs, CropsAndWidths) {
  // Crops add up over repeated options, in order, where other options replace the earlier value.
  // Blanks around each number are dropped.
  const Args a = Args::parse_split({"--crop", "0,0,10,10", "--crop", " 5, 5 ,1,1 "}).first;
  EXPECT_EQ(a.crops, (std::vector<quarl::Rect>{{0, 0, 10, 10}, {5, 5, 1, 1}}));
  EXPECT_FALSE(a.crop_key);
  // Without a comma the value is an element key, even when it looks like a number. A key needs
  // --snap, which may come later on the line because combinations are checked after the options
  // are read.
  const Args k = Args::parse_split({"--crop", "7", "--snap", "s.png"}).first;
  EXPECT_EQ(k.crop_key, "7");
  EXPECT_TRUE(k.crops.empty());
  EXPECT_EQ(Args::parse_split({"--crop", "list/row 2", "--snap", "s.png"}).first.crop_key,
            "list/row 2");
  EXPECT_EQ(Args::parse_split({"--html-widths", "360, 640 ,1000.5"}).first.html_widths,
            (std::vector<float>{360, 640, 1000.5f}));
  EXPECT_EQ(Args::parse_split({"--html-widths", "9"}).first.html_widths, (std::vector<float>{9}));
}

TEST(ToolingArgs, ErrorsEndTheProcessWithOneLine) {
  struct Case {
    List args;
    std::string err;
  };
  const std::string crop = "--crop is x,y,w,h in points, or an element's key or path\n";
  const std::string hot = "live editing requires the quarl/hot feature; use scripts/quarl-dev\n";
  // Messages quote the argument as typed, blanks included, so " x " keeps its spaces. A crop with
  // a comma is held to be a rectangle, which makes "a,b" an error and not a key. With
  // --snap-on-patch first, the bad size behind it is never reached.
  const Case cases[] = {
      {{"--snap"}, "--snap needs a value\n"},
      {{"--at"}, "--at needs a value\n"},
      {{"--at", " x "}, "not a number:  x \n"},
      {{"--fps", "sixty"}, "not a number: sixty\n"},
      {{"--frames", ""}, "not a number: \n"},
      {{"--duration", " auto"}, "not a number:  auto\n"},
      {{"--size", "800X600"}, "--size is WxH, both above 0: 800X600\n"},
      {{"--size", "0x600"}, "--size is WxH, both above 0: 0x600\n"},
      {{"--scale", "0"}, "--scale is a number above 0: 0\n"},
      {{"--scale", "-1"}, "--scale is a number above 0: -1\n"},
      {{"--scale", "inf"}, "--scale is a number above 0: inf\n"},
      {{"--scale", "nan"}, "--scale is a number above 0: nan\n"},
      {{"--crop", "1,2,3"}, crop},
      {{"--crop", "a,b"}, crop},
      {{"--crop", "1,2,3,4,5"}, crop},
      {{"--html-widths", ""}, "--html-widths is a list of widths above 0: \n"},
      {{"--html-widths", "360,,640"}, "--html-widths is a list of widths above 0: 360,,640\n"},
      {{"--html-widths", "360,-1"}, "--html-widths is a list of widths above 0: 360,-1\n"},
      {{"--html-widths", "inf"}, "--html-widths is a list of widths above 0: inf\n"},
      {{"--keys-theme", "Dark"}, "--keys-theme is auto, light or dark\n"},
      {{"--scroll-bars", " sometimes"},
       "--scroll-bars is when-scrolling, always or automatic:  sometimes\n"},
      {{"--hot"}, hot},
      {{"--hot-control"}, hot},
      {{"--snap-on-patch", "--size", "bad"}, hot},
      {{"--variant", "2", "--snap", "a.png"}, "--variant needs --playground\n"},
      {{"--crop", "row"}, "--crop KEY needs --snap\n"},
      {{"--whole-window", "--snap", "a.png"}, "--whole-window needs --playground and --snap\n"},
      {{"--whole-window", "--playground"}, "--whole-window needs --playground and --snap\n"},
      // The combination rules are tested in order.
      {{"--variant", "2", "--crop", "row", "--whole-window"}, "--variant needs --playground\n"},
      {{"--crop", "row", "--whole-window", "--playground"}, "--crop KEY needs --snap\n"},
      // The first bad value ends the parse.
      {{"--scale", "0", "--size", "0x0"}, "--scale is a number above 0: 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Ended ended = parse_in_child(c.args);
    // Bad values and bad combinations share this status; only the text tells them apart.
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.err, c.err);
  }
  // Whole-window with both is accepted.
  EXPECT_EQ(parse_in_child({"--whole-window", "--playground", "--snap", "a.png"}).status, 99);
}

TEST(ToolingArgs, HelpWritesTheUsageAndEndsWell) {
  std::ifstream file(OCULET_SOURCE_DIR "/framework/quarl/tests/goldens/args_usage.txt");
  std::stringstream usage;
  usage << file.rdbuf();
  // A file that can't be opened also reads as empty text, so stop here before comparing against
  // nothing.
  ASSERT_FALSE(usage.str().empty());
  // Help ends the parse where it stands, so the bad scale after it goes unnoticed, and a leftover
  // before it does no harm. The usage goes to standard error even though the status is 0.
  for (const List& args : {List{"-h"}, List{"--help", "--scale", "0"}, List{"w", "-h"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Ended ended = parse_in_child(args);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.err, usage.str());
  }
  // Options before it are parsed first.
  const Ended bad = parse_in_child({"--scale", "0", "--help"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "--scale is a number above 0: 0\n");
  EXPECT_EQ(usage.str().find("--hot"), std::string::npos);
}

TEST(ToolingArgs, TheProcessArgumentsWithoutTheProgramName) {
  // A child started with its own command line: the program name is not an argument.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The filter makes the new process run just the test below. The other arguments are an option
    // value with a space, an empty argument and a plain leftover, each of which must arrive
    // intact.
    const char* argv[] = {
        "/proc/self/exe", "--gtest_filter=ToolingArgsChild.Parse", "--scene", "a b", "", "extra",
        nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(98);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit status can be read only after a normal exit. A failed exec shows up as 98.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Run only by the test above, in its child; a suite of its own, so that its parse is the first of
// its process.
TEST(ToolingArgsChild, Parse) {
  const Args a = Args::parse();
  // In an ordinary run of the whole binary the scene is not set this way, so the test steps aside.
  if (a.scene != "a b") GTEST_SKIP() << "run by TheProcessArgumentsWithoutTheProgramName";
  // Googletest removes its own flags from the argv it is given, so finding the filter here shows
  // that parse reads the command line of the process itself.
  EXPECT_EQ(quarl::tooling::extra_args(),
            (List{"--gtest_filter=ToolingArgsChild.Parse", "", "extra"}));
}

// Has to make the first parse_from of its process. The tests before it in this suite call
// parse_split in process, which hands the leftovers back and does not record them.
TEST(ToolingArgs, TheFirstParseKeepsTheExtras) {
  (void)Args::parse_from({"first", "--native"});
  const Args second = Args::parse_from({"second", "--trace", "t.jsonl"});
  EXPECT_EQ(second.trace, "t.jsonl");
  // "second" is dropped: a later parse returns its own options but leaves the stored extras alone.
  EXPECT_EQ(quarl::tooling::extra_args(), (List{"first"}));
  EXPECT_EQ(second.clone(), second);
}

}  // namespace
