// Building a 10,000-element tree (keyed rows of groups with padding, gap, fill, hover colour,
// radii and icons) against the same tree built in the same run as a std::vector of plain structs,
// and flattening it in a steady frame against a pre-order copy into plain structs with joined paths
// and ids from a hash map. The summary at the end gives each per element and the ratios.
#include <benchmark/benchmark.h>

#include "quarl_rows.h"
#include "quarl_summary.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "quarl_base/geometry.h"
#include "quarl_layout/store.h"
#include "quarl_test/commit.h"
#include "runtime/commit/flatten.h"
#include "runtime/selection/selection.h"
#include "runtime/state/memo.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/types.h"
#include "text/icon.h"
#include "text/text_system.h"

namespace {

namespace el = quarl::el;
using quarl::color::Color;

constexpr int kRows = 1000;
constexpr int kCells = 6;
// A row, its leading icon, a group of cells, the cells and a trailing icon.
constexpr int kPerRow = 4 + kCells;
constexpr int kElements = 1 + kRows * kPerRow;

const quarl::text::icon::IconSource kChevron{"chevron", "<path d=\"M9 6l6 6-6 6\"/>", 24};
const quarl::text::icon::IconSource kDot{"dot", "<circle cx=\"12\" cy=\"12\" r=\"4\"/>", 24};

constexpr Color kFill{0.1f, 0.1f, 0.12f, 1.0f};
constexpr Color kHover{1, 1, 1, 0.06f};
constexpr Color kCell{0.2f, 0.3f, 0.8f, 1.0f};

// Rows `from` to `to` of the list.
std::vector<el::El> make_rows(int from, int to) {
  std::vector<el::El> rows;
  rows.reserve(static_cast<std::size_t>(to - from));
  for (int r = from; r < to; ++r) {
    std::vector<el::El> cells;
    cells.reserve(kCells);
    for (int c = 0; c < kCells; ++c) {
      cells.push_back(el::El().size(40, 12).fill(kCell).rounded(4));
    }
    rows.push_back(el::El()
                       .key("row-" + std::to_string(r))
                       .px(12)
                       .py(8)
                       .gap(8)
                       .fill(kFill)
                       .hover(kHover)
                       .rounded(12)
                       .child(el::icon(kDot, 16))
                       .child(el::El().grow(1).gap(4).children(std::move(cells)))
                       .child(el::icon(kChevron, 12)));
  }
  return rows;
}

el::El build_tree() { return el::El().key("list").padding(8).gap(2).children(make_rows(0, kRows)); }

// The same rows in a group keyed `key`.
el::El build_rows(int from, int to, std::string_view key) {
  return el::El().key(key).gap(2).children(make_rows(from, to));
}

// The baseline: the same facts as plain structs, linked by parent index.
struct Plain {
  std::string key;
  std::string_view role;
  float w = 0, h = 0;
  quarl::Edges pad{};
  float gap = 0, grow = 0;
  Color fill{}, hover{};
  quarl::Corners radii{};
  const quarl::text::icon::IconSource* icon = nullptr;
  int parent = -1;
};

Plain plain(std::string key, std::string_view role, int parent) {
  Plain p;
  p.key = std::move(key);
  p.role = role;
  p.parent = parent;
  return p;
}

// Reserved: grown by doubling, its blocks would be mapped and unmapped by malloc, or not, as what
// ran before in the process left its thresholds.
std::vector<Plain> build_plain() {
  std::vector<Plain> out;
  out.reserve(kElements);
  Plain& list = out.emplace_back(plain("list", "group", -1));
  list.pad = {8, 8, 8, 8};
  list.gap = 2;
  for (int r = 0; r < kRows; ++r) {
    const int row = static_cast<int>(out.size());
    Plain& p = out.emplace_back(plain("row-" + std::to_string(r), "group", 0));
    p.pad = {12, 12, 8, 8};
    p.gap = 8;
    p.fill = kFill;
    p.hover = kHover;
    p.radii = {12, 12, 12, 12};
    Plain& dot = out.emplace_back(plain({}, "icon", row));
    dot.w = dot.h = 16;
    dot.icon = &kDot;
    const int group = static_cast<int>(out.size());
    Plain& g = out.emplace_back(plain({}, "group", row));
    g.gap = 4;
    g.grow = 1;
    for (int c = 0; c < kCells; ++c) {
      Plain& cell = out.emplace_back(plain({}, "group", group));
      cell.w = 40;
      cell.h = 12;
      cell.fill = kCell;
      cell.radii = {4, 4, 4, 4};
    }
    Plain& chevron = out.emplace_back(plain({}, "icon", row));
    chevron.w = chevron.h = 12;
    chevron.icon = &kChevron;
  }
  return out;
}

void per_element(benchmark::State& state) {
  state.counters["per_element"] =
      benchmark::Counter(static_cast<double>(kElements) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BuildElements(benchmark::State& state) {
  for (auto _ : state) {
    el::El tree = build_tree();
    benchmark::DoNotOptimize(tree);
  }
  per_element(state);
}
BENCHMARK(BM_BuildElements)->Unit(benchmark::kMicrosecond);

void BM_BaselinePlainStructs(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Plain> tree = build_plain();
    benchmark::DoNotOptimize(tree);
  }
  per_element(state);
}
BENCHMARK(BM_BaselinePlainStructs)->Unit(benchmark::kMicrosecond);

// A steady frame through the commit driver: the same tree flattened again against the previous
// frame's paths and ids (the tree is built outside the timed part, the apply after it).
void BM_FlattenSteadyFrame(benchmark::State& state) {
  quarl_test::CommitDriver driver;
  driver.commit(build_tree);
  quarl_bench::timed_reflatten(state, driver, build_tree);
  per_element(state);
}
BENCHMARK(BM_FlattenSteadyFrame)->Unit(benchmark::kMicrosecond);

// Nine tenths of the tree in one memo that does not change, the rest built every frame.
constexpr int kMemoRows = kRows * 9 / 10;

el::El memo_frame_tree(bool memoised) {
  auto memo_rows = [] { return build_rows(0, kMemoRows, "memo"); };
  el::El held = memoised ? quarl::memo::memo("list/memo", 1, memo_rows) : memo_rows();
  return el::El()
      .key("list")
      .padding(8)
      .gap(2)
      .child(std::move(held))
      .child(build_rows(kMemoRows, kRows, "live"));
}

// A whole frame, the view and the flattening, in move mode; the apply is not timed.
void whole_frames(benchmark::State& state, bool memoised) {
  quarl_test::CommitDriver driver;
  driver.commit([&] { return memo_frame_tree(memoised); });
  for (auto _ : state) {
    quarl_test::CommitDriver::Pass pass = driver.measure([&] { return memo_frame_tree(memoised); });
    benchmark::DoNotOptimize(pass.nodes.data());
    state.PauseTiming();
    driver.apply(pass);
    state.ResumeTiming();
  }
  per_element(state);
}

void BM_FrameWithMemo(benchmark::State& state) { whole_frames(state, true); }
BENCHMARK(BM_FrameWithMemo)->Unit(benchmark::kMicrosecond);

void BM_FrameWithoutMemo(benchmark::State& state) { whole_frames(state, false); }
BENCHMARK(BM_FrameWithoutMemo)->Unit(benchmark::kMicrosecond);

// The first frame of a window with the memo: everything is built and flattened.
void BM_FirstFrameWithMemo(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto driver = std::make_unique<quarl_test::CommitDriver>();
    state.ResumeTiming();
    quarl_test::CommitDriver::Pass pass = driver->measure([&] { return memo_frame_tree(true); });
    benchmark::DoNotOptimize(pass.nodes.data());
    state.PauseTiming();
    pass = {};
    driver.reset();
    state.ResumeTiming();
  }
  per_element(state);
}
BENCHMARK(BM_FirstFrameWithMemo)->Unit(benchmark::kMicrosecond);

// The baseline: the tree copied in pre-order into plain structs with a "/"-joined path and an id
// from a hash map.
struct PlainNode {
  std::string path;
  std::uint64_t id = 0;
  std::string_view role;
  int parent = -1;
  float values[16] = {};
};

void copy_preorder(const el::El& e, std::string& path, int parent, std::size_t index,
                   std::unordered_map<std::string, std::uint64_t>& ids,
                   std::vector<PlainNode>& out) {
  const std::size_t len = path.size();
  if (!path.empty()) path += '/';
  if (e.get_key()) {
    path += *e.get_key();
  } else {
    path += '#';
    path += std::to_string(index);
  }
  auto [it, fresh] = ids.try_emplace(path, ids.size() + 1);
  PlainNode& n = out.emplace_back();
  n.path = path;
  n.id = it->second;
  n.role = e.role();
  n.parent = parent;
  std::memcpy(n.values, &e.paint().fill_color, sizeof(float) * 4);
  std::memcpy(n.values + 4, &e.paint().radii, sizeof(float) * 4);
  const int me = static_cast<int>(out.size() - 1);
  for (std::size_t i = 0; i < e.get_children().size(); ++i)
    copy_preorder(e.get_children()[i], path, me, i, ids, out);
  path.resize(len);
}

void BM_BaselineFlattenPlain(benchmark::State& state) {
  const el::El tree = build_tree();
  std::unordered_map<std::string, std::uint64_t> ids;
  std::string path;
  for (auto _ : state) {
    std::vector<PlainNode> out;
    copy_preorder(tree, path, -1, 0, ids, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_element(state);
}
BENCHMARK(BM_BaselineFlattenPlain)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per element and prints the ratio once everything ran.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) {
        ns_[run.benchmark_name()] = run.GetAdjustedRealTime() * 1000.0 / kElements;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double el = ns_["BM_BuildElements"];
    const double plain = ns_["BM_BaselinePlainStructs"];
    if (el > 0 && plain > 0) {
      std::printf(
          "building, per element: elements %.1f ns, plain structs %.1f ns, ratio %.2f (goal <= "
          "4)\n",
          el, plain, el / plain);
    }
    const double with = ns_["BM_FrameWithMemo"];
    const double without = ns_["BM_FrameWithoutMemo"];
    const double first = ns_["BM_FirstFrameWithMemo"];
    if (with > 0 && without > 0) {
      std::printf(
          "frame with 90%% in one unchanged memo, per element: %.1f ns, without the memo %.1f ns, "
          "ratio %.2f (goal <= 0.35); first frame %.1f ns\n",
          with, without, with / without, first);
    }
    const double flat = ns_["BM_FlattenSteadyFrame"];
    const double copy = ns_["BM_BaselineFlattenPlain"];
    if (flat > 0 && copy > 0) {
      std::printf(
          "steady frame, per element: flatten %.1f ns, pre-order copy %.1f ns, ratio %.2f (goal <= "
          "3)\n",
          flat, copy, flat / copy);
    }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  Summary summary;
  return quarl_bench::run_with(argc, argv, summary);
}
