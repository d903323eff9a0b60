// The frame trace over a window runtime stepped by hand: the header per clock, the lines of a frame
// where nothing changed, samples only on a change at 1/100, an element leaving and coming back,
// elements without key or name only with --trace-all, the runtime's events, and the unwritable
// path's text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "el/el.h"
#include "headless/frame_trace.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/focus/elements.h"
#include "runtime/focus/transaction.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/runtime_for.h"
#include "runtime/state/window.h"

namespace tooling_frame_trace_test {

namespace json = oculet::json;
using quarl::tooling::trace::FrameRecord;
using quarl::tooling::trace::Trace;

struct Board {
  float x = 10.001f;
  bool leaver = true;
};

quarl::el::El board_view(Board& b, const quarl::runtime::ViewContext&) {
  auto root = quarl::el::El().key("root").size(200, 100);
  root = std::move(root).child(quarl::el::El().key("box").absolute(b.x, 5).size(20, 10));
  root = std::move(root).child(quarl::el::El().absolute(50, 5).size(5, 5));  // no key, no name
  if (b.leaver)
    root = std::move(root).child(quarl::el::El().key("leaver").absolute(80, 5).size(5, 5));
  return root;
}

struct FrameTraceFixture : ::testing::Test {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quarl-frame-trace-" + std::to_string(::getpid()));
  std::filesystem::path file = dir / "sub" / "t.jsonl";
  std::unique_ptr<quarl::runtime::Runtime> made = quarl::runtime::runtime_for(
      Board{}, board_view, quarl::runtime::WindowFor{std::nullopt, "main", 200, 100, 2, {}}, [] {});
  quarl::runtime::WindowState* rt = &quarl_test::drive::of(*made);

  ~FrameTraceFixture() override { std::filesystem::remove_all(dir); }

  Board& board() { return quarl_test::drive::app<Board>(*rt); }
  // Settles a change: layout moves run to their end.
  void step() {
    quarl_test::drive::mark_dirty(*rt);
    for (int i = 0; i < 3; ++i) quarl::runtime::frame_split(*rt, 0, 5);
  }
  std::vector<json::Value> lines() {
    std::ifstream in(file);
    std::vector<json::Value> out;
    for (std::string line; std::getline(in, line);) {
      auto parsed = json::parse(line);
      EXPECT_TRUE(parsed) << line;
      if (parsed) out.push_back(std::move(*parsed));
    }
    return out;
  }
  static std::vector<std::string> names(const json::Value& line) {
    std::vector<std::string> out;
    if (const json::Array* m = line["m"].as_array())
      for (const json::Value& h : *m) out.push_back(*h["nm"].as_string());
    return out;
  }
};

TEST_F(FrameTraceFixture, HeadersPerClock) {
  const struct {
    const char* clock;
    bool timestamp;
  } rows[] = {{"virtual", false}, {"wall", true}};
  for (const auto& row : rows) {
    {
      Trace::open_clock(file, row.clock, 200.5f, 100, 120, 2);
    }
    const auto read = lines();
    ASSERT_EQ(read.size(), 1u) << row.clock;
    const json::Value& h = read[0];
    EXPECT_EQ(*h["type"].as_string(), "header");
    EXPECT_EQ(*h["launch"].as_string(), "quarl");
    EXPECT_EQ(*h["platform"].as_string(), "quarl");
    EXPECT_EQ(*h["units"].as_string(), "pt");
    EXPECT_EQ(*h["clock"].as_string(), row.clock);
    EXPECT_EQ(h.contains("timestamp"), row.timestamp) << row.clock;
    EXPECT_EQ(h["width"].as_number(), 200.5);
    EXPECT_EQ(h["hz"].as_number(), 120);
    EXPECT_EQ(h["scale"].as_number(), 2);
  }
  // The line is compact with its members in byte order.
  std::ifstream in(file);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first,
            R"({"clock":"wall","height":100.0,"hz":120.0,"launch":"quarl","platform":"quarl",)"
            R"("scale":2.0,"timestamp":"cpu-submit","type":"header","units":"pt","width":200.5})");
}

TEST_F(FrameTraceFixture, OnlyChangesAreWrittenAndALeaverKeepsItsId) {
  quarl_test::drive::trace(*rt);
  step();
  step();  // a commit without entering nodes: no change flag
  {
    Trace trace = Trace::open(file, 200, 100, 60, 2);
    trace.frame_timed(*made, {}, 0, 1);
    // Nothing changed: only the frame's own members.
    trace.frame_timed(*made, {}, 16.66666, 1);
    // 10.001 and 10.003 are the same at 1/100 (and on the drawn grid).
    board().x = 10.003f;
    step();
    trace.frame_timed(*made, {}, 33.3, 1);
    board().x = 12;
    step();
    quarl::runtime::trace_event(quarl_test::drive::of(*rt).motion(),
                                quarl_test::drive::of(*rt).tooling(), "moved");
    trace.frame_timed(*made, FrameRecord{50.25, std::nullopt, false}, 50, 1);
    board().leaver = false;
    step();
    trace.frame_timed(*made, {}, 66, 1);
    trace.frame_timed(*made, {}, 83, 1);
    board().leaver = true;
    step();
    trace.frame_timed(*made, {}, 100, 1);
  }
  const auto read = lines();
  ASSERT_EQ(read.size(), 8u);
  // Keyed elements only, each once, in list order; the root is the box's parent.
  EXPECT_EQ(names(read[1]), (std::vector<std::string>{"root", "root/box", "root/leaver"}));
  const json::Array& headers = *read[1]["m"].as_array();
  EXPECT_FALSE(headers[0].contains("pv"));
  EXPECT_EQ(headers[1]["pv"].as_int(), 1);
  EXPECT_EQ(*headers[1]["cls"].as_string(), "quarl");
  ASSERT_TRUE(read[1]["e"].as_array());
  EXPECT_EQ(read[1]["e"].as_array()->size(), 3u);
  const json::Array& box = *(*read[1]["e"].as_array())[1].as_array();
  EXPECT_EQ(box[0].as_int(), 2);
  EXPECT_EQ(box[1].as_number(), 10);
  EXPECT_EQ(box[3].as_number(), 20);
  EXPECT_EQ(box[5].as_number(), 1);  // opacity

  for (std::size_t n : {2u, 3u}) {
    const json::Object& line = *read[n].as_object();
    std::vector<std::string> keys;
    for (const auto& [k, v] : line) keys.push_back(k);
    // The layout target did move by 0.002: a retarget at 1/10000, no sample.
    const std::vector<std::string> want =
        n == 2 ? std::vector<std::string>{"n", "quality", "t"}
               : std::vector<std::string>{"n", "quality", "retarget", "t"};
    EXPECT_EQ(keys, want) << n;
  }
  EXPECT_EQ(*read[3]["retarget"].as_array(), (json::Array{json::Value(json::Array{2, 1, 1})}));
  EXPECT_EQ(read[2]["t"].as_number(), 16.667);
  const json::Value& quality = read[2]["quality"];
  for (const char* key : {"cpu_ms", "scene_edges", "position_error_px", "retarget_lanes",
                          "velocity_error_pt_s", "animating", "why"})
    EXPECT_TRUE(quality.contains(key)) << key;

  // The move: one sample, the event, the target time.
  ASSERT_TRUE(read[4]["e"].as_array());
  ASSERT_EQ(read[4]["e"].as_array()->size(), 1u);
  EXPECT_EQ((*(*read[4]["e"].as_array())[0].as_array())[1].as_number(), 12);
  EXPECT_EQ(*(*read[4]["ev"].as_array())[0].as_string(), "moved");
  EXPECT_EQ(read[4]["target_ms"].as_number(), 50.25);
  EXPECT_FALSE(read[5].contains("ev"));

  // Gone once, then back under its old id with its header again.
  ASSERT_TRUE(read[5]["g"].as_array());
  EXPECT_EQ(*read[5]["g"].as_array(), (json::Array{3}));
  EXPECT_FALSE(read[6].contains("g"));
  EXPECT_EQ(names(read[7]), (std::vector<std::string>{"root/leaver"}));
  EXPECT_EQ((*read[7]["m"].as_array())[0]["id"].as_int(), 3);
}

TEST_F(FrameTraceFixture, TraceAllGivesUnnamedElementsIds) {
  step();
  for (bool all : {false, true}) {
    {
      Trace trace = Trace::open(file, 200, 100, 60, 2);
      trace.set_all_elements(all);
      trace.frame_timed(*made, {}, 0, 1);
    }
    const auto read = lines();
    ASSERT_EQ(read.size(), 2u);
    const std::vector<std::string> seen = names(read[1]);
    EXPECT_EQ(seen.size(), all ? 4u : 3u) << all;
  }
}

// A trace being written leaves the one before it in place until it closes whole, and nothing
// beside it.
TEST_F(FrameTraceFixture, TheOldTraceStaysUntilTheNewOneCloses) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "{\"type\":\"old\"}\n";
  {
    Trace trace = Trace::open(file, 200, 100, 60, 2);
    trace.frame_timed(*made, {}, 0, 1);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(*lines()[0]["type"].as_string(), "old");
  }
  const auto read = lines();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(*read[0]["type"].as_string(), "header");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

using FrameTraceDeathTest = FrameTraceFixture;

TEST_F(FrameTraceDeathTest, AnUncreatableFileEndsTheProgramWithItsPath) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "plain") << "x";
  const std::filesystem::path bad = dir / "plain" / "t.jsonl";
  EXPECT_EXIT(Trace::open(bad, 1, 1, 60, 1), ::testing::ExitedWithCode(2),
              "^" + bad.string() + ": Not a directory\n$");
}

}  // namespace tooling_frame_trace_test
