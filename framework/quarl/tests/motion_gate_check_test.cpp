// The motion gate's recording, rule table, finding lines and check driver.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "motion_gate/check/check.h"
#include "motion_gate/check/evidence.h"
#include "motion_gate/check/recording.h"
#include "motion_gate/check/rules.h"
#include "motion_gate/check/text.h"
#include "motion_gate/gate.h"
#include "quarl_test/oracle.h"

namespace {

namespace check = quarl::motion_gate::check;
namespace gate = quarl::motion_gate::gate;
using check::Element;
using check::Finding;
using check::Recording;

// Exercises the gate from sampling to evidence. Small lists of elements go through sample_with,
// one call a frame, and the tests read back the tracks, texts, values and paints that result.
// Hand-made findings then go through the rule table, the line format and the driver's ordering,
// deduping and load excuse, and the last tests parse the evidence variables, dump a recording as
// text and write a sheet to disk. A parent is an index into the same frame's list, so parents
// stand before their children in these lists.
Element element(std::string_view path, std::optional<std::uint32_t> parent = std::nullopt) {
  return {.path = path, .parent = parent, .rect = {0, 0, 10, 10}, .visible = {0, 0, 10, 10}};
}

TEST(MotionGateRecording, TracksByNameFirstOneWins) {
  Recording r = Recording::make(100, 50, 60);
  std::vector<Element> frame = {element("root"), element("root/a", 0), element("root/a", 0)};
  // The twin gets another rectangle so that the check below can tell which was kept: x is 0 for
  // the first and 5 for this one.
  frame[2].rect = {5, 5, 1, 1};
  frame[1].text = "hello";
  r.sample_with(frame, nullptr);
  ASSERT_EQ(r.tracks.size(), 2u);
  EXPECT_EQ(r.tracks[1].snaps.size(), 1u);
  EXPECT_EQ(r.tracks[1].snaps[0].second.rect[0], 0);  // the first in list order
  EXPECT_EQ(r.tracks[1].parent, 0u);
  EXPECT_EQ(r.tracks[1].label, "hello");

  // A leaving element beside a live one of the same path gets its own track; alone it keeps the
  // plain one.
  std::vector<Element> second = {element("root"), element("root/a", 0), element("root/a", 0)};
  // Both elements share a path in this frame, so the leaving one needs a name of its own to keep
  // the two apart.
  second[2].exiting = true;
  second[2].flags = check::snap_flag::kLeaving;
  r.sample_with(second, nullptr);
  ASSERT_EQ(r.tracks.size(), 3u);
  EXPECT_EQ(r.tracks[2].name, "root/a (leaving)");
  std::vector<Element> third = {element("root"), element("root/a", 0)};
  third[1].exiting = true;
  r.sample_with(third, nullptr);
  EXPECT_EQ(r.tracks.size(), 3u);
  // The third sample is frame 2. Its lone leaving element lands on the plain track, which is why
  // the track count stays at 3.
  EXPECT_NE(r.tracks[1].at(2), nullptr);
  EXPECT_EQ(r.tracks[1].at(3), nullptr);
  EXPECT_EQ(r.frames, 3u);
}

TEST(MotionGateRecording, ShownTextsAndValues) {
  Recording r = Recording::make(100, 50, 60);
  // Childless at 0.03 shows; a parent of faint children with no fill or text does not.
  std::vector<Element> faint = {element("p"), element("p/c", 0), element("lone")};
  faint[1].opacity = 0.02f;
  faint[2].opacity = 0.03f;
  r.sample_with(faint, nullptr);
  // The parent sets no opacity of its own; it fails to show because its only child, at 0.02, is
  // too faint to count.
  EXPECT_EQ(r.tracks[0].snaps[0].second.flags & check::snap_flag::kShown, 0);
  EXPECT_NE(r.tracks[2].snaps[0].second.flags & check::snap_flag::kShown, 0);

  // An editable value that goes away records "" once; a field that never had text records none.
  Element field = element("f");
  field.focusable = true;
  Element empty = element("g");
  empty.focusable = true;
  // Frame 0 went to the faint elements, so "abc" is sampled at frame 1 and its loss at frame 2.
  // The repeat at frame 3 must add nothing, which leaves two values.
  field.text = "abc";
  r.sample_with(std::vector{field, empty}, nullptr);
  field.text.reset();
  r.sample_with(std::vector{field, empty}, nullptr);
  r.sample_with(std::vector{field, empty}, nullptr);
  const auto& values = r.tracks[r.index.at("f")].values;
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1], (std::pair<std::size_t, std::string>{2, ""}));
  EXPECT_TRUE(r.tracks[r.index.at("g")].values.empty());
}

TEST(MotionGateRecording, ListsStayAlignedWithFrames) {
  Recording r = Recording::make(100, 50, 60);
  check::PaintMap paints{{{"b", false}, {.z_order = 4}}};
  r.sample_with(std::vector{element("a")}, nullptr);
  r.sample_with(std::vector{element("a"), element("b")}, nullptr);
  r.sample_with(std::vector{element("a"), element("b")}, &paints);
  // Called once after three samples, yet the list must end up with three entries: the earlier
  // frames are filled with empty ones so that an index is still a frame.
  r.grid(std::make_shared<check::raster::Grid>());
  r.tip(check::Rect{1, 2, 3, 4});
  r.commit(true, 0x20F | 0x10);
  EXPECT_EQ(r.grids.size(), 3u);
  EXPECT_FALSE(r.grids[1]);
  EXPECT_EQ(r.tips.size(), 3u);
  // Of the bits passed in, only the low four are kept here: 0x21F comes back as 0xF.
  EXPECT_EQ(r.commits.back().why, 0xF);
  EXPECT_TRUE(r.instants.back());
  const check::Track& b = r.tracks[r.index.at("b")];
  // The track begins at frame 1, so its paints count from there: entry 0 is frame 1, sampled
  // without paints, and entry 1 is frame 2. Paints follow the track's snaps, not the recording's
  // frames.
  ASSERT_EQ(b.paints.size(), 2u);
  EXPECT_FALSE(b.paints[0]);
  EXPECT_EQ(b.paints[1]->z_order, 4u);
  // This track has no entry in the paint map and is still padded to its three snaps.
  EXPECT_EQ(r.tracks[0].paints.size(), 3u);
}

TEST(MotionGateRules, TableNamesAndLines) {
  EXPECT_EQ(check::rule("jump"), 2);
  EXPECT_EQ(check::rule("scroll-commit"), 0.25f);
  // Names match by case, and an unknown one yields infinity, a limit no finite measure can pass.
  EXPECT_EQ(check::rule("Jump"), std::numeric_limits<float>::infinity());
  // Adding or removing a rule has to change this count too.
  EXPECT_EQ(check::RULES.size(), 27u);
  struct Row {
    const char* path;
    const char* shortened;
  };
  // The short name reaches back to the second part that is not a "#n" index and keeps the indexes
  // in between: "label" and "row" are the two in the first case, so "#0" stays and "root/list/#3"
  // goes. With fewer than two such parts the path is left whole.
  for (const Row& r :
       {Row{"root/list/#3/row/#0/label", "row/#0/label"}, Row{"a/b", "a/b"}, Row{"#1/#2", "#1/#2"},
        Row{"x/y/z", "y/z"}, Row{"only", "only"}, Row{"a//#1", "a//#1"}})
    EXPECT_EQ(check::short_name(r.path), r.shortened) << r.path;

  // The lines against python's own padding, which counts characters as the findings do.
  const std::vector<Finding> lines = {{"root/a", "moved 3.0 pt", "jump", 7},
                                      {"表/行", "d", "jump", 12345},
                                      {"é", "", "pop-in", 0},
                                      {std::string(50, 's'), "x", "jump", 1}};
  // The rows strain the columns: "表/行" is 3 characters but 7 bytes, so padding by bytes would fall
  // 4 short, while 50 letters and the frame 12345 overrun their widths and must not be cut.
  std::string input, got;
  for (const Finding& f : lines) {
    input += f.subject + "\t" + f.detail + "\t" + std::string(f.rule) + "\t" +
             std::to_string(f.frame) + "\n";
    got += check::display(f) + "\n";
  }
  EXPECT_EQ(got, quarl_test::python(R"(
import sys
for line in sys.stdin.read().splitlines():
    subject, detail, rule, frame = line.split("\t")
    print("{:<16} {:<44} @{:<4} {}".format(rule, subject, frame, detail))
)",
                                    input));

  // Fixed decimals, never the shortest form.
  EXPECT_EQ(check::text::fixed(16.0, 1, 7), "   16.0");
  EXPECT_EQ(check::text::fixed(-0.25, 3), "-0.250");
}

Finding at(std::string_view rule, std::size_t frame, const char* subject = "s") {
  return {subject, "", rule, frame};
}

TEST(MotionGateDriver, OrderDedupeAndLoadExcuse) {
  // Frame decides first, so the pop-in at 1 leads. Within frame 3 jerk goes before jump by rule
  // name, although a jump was listed earlier.
  std::vector<Finding> f = {at("jump", 3, "1"), at("jerk", 3), at("jump", 3, "2"), at("pop-in", 1)};
  check::driver::order(f);
  EXPECT_EQ(f,
            (std::vector{at("pop-in", 1), at("jerk", 3), at("jump", 3, "1"), at("jump", 3, "2")}));

  // A row's jiggle goes when its list's jiggle is a frame later; a jump stays.
  Recording r = Recording::make(100, 50, 60);
  r.tracks = {
      {.name = "list"}, {.parent = 0, .name = "list/row"}, {.parent = 1, .name = "list/row/x"}};
  using check::driver::Candidate;
  // The row at 5 goes because the list jiggles at 6. The x at 1 goes because of the list at 0, two
  // levels up and later in the input, so the whole input has to be looked at. The x at 9 is three
  // frames from the list's nearest and stays. What is kept holds its input order.
  const std::vector<Finding> kept = check::driver::dedupe(
      r, {Candidate{0, at("jiggle", 6, "list")}, Candidate{1, at("jiggle", 5, "row")},
          Candidate{2, at("jiggle", 9, "x")}, Candidate{0, at("jump", 5, "list")},
          Candidate{1, at("jump", 5, "row")}, Candidate{2, at("jiggle", 1, "x")},
          Candidate{0, at("jiggle", 0, "list")}});
  EXPECT_EQ(kept, (std::vector{at("jiggle", 6, "list"), at("jiggle", 9, "x"), at("jump", 5, "list"),
                               at("jump", 5, "row"), at("jiggle", 0, "list")}));

  // With a load at frame 10, the jump at 10 and the pop-in at 11 are excused. The pop-in at 13 is
  // too late, the jump at 9 too early, and the jerk at 11 is not excused at all.
  r.load_frames = {10};
  std::vector<Finding> loads = {at("pop-in", 11), at("pop-in", 13), at("jump", 10), at("jerk", 11),
                                at("jump", 9)};
  check::driver::excuse_loads(r, loads);
  EXPECT_EQ(loads, (std::vector{at("pop-in", 13), at("jerk", 11), at("jump", 9)}));
  EXPECT_TRUE(check::check(Recording::make(0, 0, 60)).empty());
}

TEST(MotionGateEvidence, AskedForByTheVariables) {
  struct Row {
    const char* value;
    std::optional<std::array<std::size_t, 2>> range;
    const char* filter;
  };
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  // A bound that does not parse falls back to the widest one: "+" and the twenty nines give 0 to
  // the maximum, and "-1" gives 0. A plus sign before digits is accepted, so "+3" ends at 3.
  for (const Row& r : {Row{"|row|10|20", {{10, 20}}, "row"}, Row{"row", std::nullopt, ""},
                       Row{"other|row", std::nullopt, ""}, Row{"|bar|+", {{0, kAll}}, "bar"},
                       Row{"|bar|99999999999999999999", {{0, kAll}}, "bar"},
                       Row{"|bar|-1|+3", {{0, 3}}, "bar"}, Row{"|", {{0, kAll}}, ""}}) {
    const auto ask = gate::dump_ask(r.value, "");
    // An assert, since the range is dereferenced below for the rows that do give an ask.
    ASSERT_EQ(ask.has_value(), r.range.has_value()) << r.value;
    if (!ask) continue;
    EXPECT_EQ(ask->filter, r.filter) << r.value;
    EXPECT_EQ(ask->first, (*r.range)[0]) << r.value;
    EXPECT_EQ(ask->end, (*r.range)[1]) << r.value;
  }
  EXPECT_TRUE(gate::dump_ask("cell|x", "cell"));
  // A value of a mebibyte is read like any other (an environment passes at most 128 KiB).
  const std::string long_filter(1 << 20, 'x');
  EXPECT_EQ(gate::dump_ask("|" + long_filter + "|1", "")->filter.size(), long_filter.size());
  // Here the frame comes first and the rest is the filter, further bars included. A frame that
  // does not parse refuses the ask, where a dump's bound would fall back.
  EXPECT_EQ(gate::sheet_ask("|2|bar|baz", "")->filter, "bar|baz");
  EXPECT_EQ(gate::sheet_ask("|+2", "")->frame, 2u);
  EXPECT_FALSE(gate::sheet_ask("|x|bar", ""));
  EXPECT_FALSE(gate::sheet_ask("2|bar", ""));
}

TEST(MotionGateEvidence, DumpLines) {
  Recording r = Recording::make(320, 240, 60);
  // The dump prints the fill as sRGB bytes from linear values: 0.2 becomes 0x7c, where plain
  // scaling would give 0x33. Alpha is scaled as it is, 1 to ff. The border has 0 in its fourth
  // place and is absent from the line.
  check::PaintMap paints{{{"root/bar", false},
                          {.fill = {0.2f, 0.6f, 0.9f, 1},
                           .border = {1, 0, 0, 0},
                           .z_order = 1,
                           .inherited_flags = 0x40}}};
  Element bar = element("root/bar");
  bar.rect = {0, 16, 400, 12};
  bar.visible = {0, 16, 320, 12};
  bar.fill_alpha = 1;
  r.commit(false, 0x200);
  r.sample_with(std::vector{bar}, &paints);
  r.sample_with(std::vector{bar}, nullptr);
  // The end frame is exclusive: 0 to 1 prints frame 0 alone although two were sampled.
  EXPECT_EQ(check::evidence::dump(r, "bar", 0, 1),
            "root/bar\n"
            "     0 [    0.0    16.0  400.0   12.0] vis [   0.0   16.0  320.0   12.0] op 1.000 sc "
            "1.000 10000000 INSTANT fill=#7ccbf3ff z=1 intent=0x40\n");
  EXPECT_EQ(check::evidence::dump(r, "nothing", 0, 9), "");
  // The heading "root/bar" and its newline take 9 characters, and the frame number fills the next
  // 6.
  EXPECT_EQ(check::evidence::dump(r, "", 1, 2).substr(9, 6), "     1");
}

// Sets a variable for the test's length.
class Variable {
 public:
  Variable(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* was = std::getenv(name)) was_ = was;
    ::setenv(name, value.c_str(), 1);
  }
  ~Variable() {
    if (was_)
      ::setenv(name_, was_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A copy would restore the variable a second time, at the wrong moment.
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

TEST(MotionGateEvidence, ASheetWithoutABaseGoesToAFolderOfItsOwn) {
  namespace fs = std::filesystem;
  std::string made = (fs::temp_directory_path() / "gate-tmp-XXXXXX").string();
  // mkdtemp fills in the X's inside `made` itself, so the string has to be writable and the path
  // is copied from it.
  const fs::path tmp = ::mkdtemp(made.data());
  // Links planted at the names a fixed temporary path would take.
  std::ofstream(tmp / "target") << "keep";
  fs::create_symlink(tmp / "target", tmp / "motion-gate.sheet.png");
  fs::create_symlink(tmp / "target", tmp / "motion-gate");
  Recording r = Recording::make(40, 40, 60);
  r.sample_with(std::vector{element("a")}, nullptr);
  {
    const Variable dir("TMPDIR", tmp.string());
    const Variable sheet("MOTION_GATE_SHEET", "|0|a");
    ASSERT_TRUE(gate::evidence("", r, std::nullopt));
  }
  std::ifstream target(tmp / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "keep");
  std::vector<fs::path> sheets;
  // The planted "motion-gate.sheet.png" shares the prefix but leads to a regular file, so
  // is_directory, which follows links, leaves it out.
  for (const auto& entry : fs::directory_iterator(tmp))
    if (entry.path().filename().string().starts_with("motion-gate.") && entry.is_directory())
      sheets.push_back(entry.path() / "motion-gate.sheet.png");
  ASSERT_EQ(sheets.size(), 1u);
  struct stat folder {
  }, file{};
  ASSERT_EQ(::stat(sheets[0].parent_path().c_str(), &folder), 0);
  // lstat does not follow links, so a sheet that was itself a link would fail the regular-file
  // check below.
  ASSERT_EQ(::lstat(sheets[0].c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  fs::remove_all(tmp);
}

}  // namespace
