// A full frame (commit with layout and apply, then the motion step) of a 10,000-element screen:
// steady (the view rebuilds the same tree) and with one label changed, against a baseline in the
// same run that builds the same boxes as plain structs and lays them out in one pass of row
// layout. Goals: steady at most 10x the baseline, one change at most 1.2x steady. The first
// frame's time is printed too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "el/el.h"
#include "quarl_layout/full_style.h"
#include "quarl_rows.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"
#include "runtime/pipeline/motion_step.h"
#include "text/text_system.h"
#include "tooling/perf_warn.h"

namespace {

using quarl::el::El;

constexpr int kRows = 1000;
constexpr int kCells = 7;
constexpr int kPerRow = 3 + kCells;  // a row, its label, a group and the cells
constexpr int kElements = 1 + kRows * kPerRow;
constexpr float kWidth = 800;

// The label of row 500 carries this mark; the one-change run flips it every frame.
bool g_marked = false;

std::string label(int r) {
  return "Row " + std::to_string(r) + (r == kRows / 2 && g_marked ? " *" : "");
}

El screen(const quarl::runtime::ViewContext&) {
  return quarl_bench::rows_screen(kRows, kCells, label);
}

void frame(quarl_test::Headless& h) {
  h.commit(true);
  quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
}

void frames(benchmark::State& state, bool change) {
  g_marked = false;
  quarl_test::Headless h(screen, kWidth, 600);
  frame(h);
  // With QUARL_COMMIT_BUDGET_MS set (high enough to stay quiet) the phases' own times are shown
  // too: the view, layout and apply as the commit times them, the commit's remainder (flattening,
  // the store's sync, the passes' bookkeeping) and the motion step. Each outermost commit starts
  // the phase times from zero.
  const bool timed = quarl::tooling::perf_warn::budget::budget().has_value();
  double view_ms = 0, layout_ms = 0, apply_ms = 0, commit_ms = 0, motion_ms = 0;
  for (auto _ : state) {
    if (change) g_marked = !g_marked;
    if (!timed) {
      frame(h);
      continue;
    }
    h.commit(true);
    const auto start = std::chrono::steady_clock::now();
    quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
    motion_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto& phases = quarl::tooling::perf_warn::budget::times();
    view_ms += phases[0];
    layout_ms += phases[2];
    apply_ms += phases[5];
    commit_ms += phases[1];
  }
  quarl_bench::per_unit(state, "ns/element", kElements);
  if (!timed) return;
  const auto us = [&](double ms) { return ms * 1000.0 / static_cast<double>(state.iterations()); };
  state.counters["view_us"] = us(view_ms);
  state.counters["layout_us"] = us(layout_ms);
  state.counters["apply_us"] = us(apply_ms);
  state.counters["rest_us"] = us(commit_ms - view_ms - layout_ms - apply_ms);
  state.counters["motion_us"] = us(motion_ms);
}

void BM_FrameSteady(benchmark::State& state) { frames(state, false); }
void BM_FrameOneLabelChanged(benchmark::State& state) { frames(state, true); }

// The same boxes as plain structs: each frame builds them (with the label strings) and lays
// them out in one pass that knows the shape: rows stack, a row places its label then its group,
// whose cells share the width left.
struct Box {
  std::string text;
  float x = 0, y = 0, w = 0, h = 0;
};

void BM_BaselinePlainStructs(benchmark::State& state) {
  constexpr float kCharWidth = 7, kLineHeight = 16;
  for (auto _ : state) {
    std::vector<Box> boxes;
    boxes.reserve(kElements);
    boxes.push_back({{}, 0, 0, kWidth, 0});
    float y = 0;
    for (int r = 0; r < kRows; ++r) {
      const std::size_t row = boxes.size();
      boxes.push_back({{}, 0, y, kWidth, 0});
      Box text{label(r), 2, 2, 0, kLineHeight};
      text.w = static_cast<float>(text.text.size()) * kCharWidth;
      const float group_x = 2 + text.w + 4;
      const float group_w = kWidth - 2 - group_x;
      boxes.push_back(std::move(text));
      boxes.push_back({{}, group_x, 2, group_w, 12});
      const float cell_w = (group_w - 2 * (kCells - 1)) / kCells;
      for (int c = 0; c < kCells; ++c) boxes.push_back({{}, c * (cell_w + 2), 0, cell_w, 12});
      boxes[row].h = kLineHeight + 4;
      y += boxes[row].h;
    }
    boxes.front().h = y;
    benchmark::DoNotOptimize(boxes.data());
    benchmark::ClobberMemory();
  }
  quarl_bench::per_unit(state, "ns/element", kElements);
}

BENCHMARK(BM_BaselinePlainStructs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOneLabelChanged)->Unit(benchmark::kMicrosecond);

double first_frame_ms() {
  g_marked = false;
  quarl_test::Headless h(screen, kWidth, 600);
  const auto start = std::chrono::steady_clock::now();
  frame(h);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const double first = first_frame_ms();
  return quarl_bench::run(argc, argv, kElements, [first](const quarl_bench::Times& ns) {
    const auto at = [&](const char* name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double base = at("BM_BaselinePlainStructs"), steady = at("BM_FrameSteady"),
                 changed = at("BM_FrameOneLabelChanged");
    std::printf("first frame: %.1f ms for %d elements\n", first, kElements);
    if (base > 0 && steady > 0) {
      std::printf("per element: baseline %.1f ns, steady %.1f ns, ratio %.1f (goal <= 10)\n", base,
                  steady, steady / base);
    }
    if (steady > 0 && changed > 0) {
      std::printf("one label changed %.1f ns, %.2f of steady (goal <= 1.2)\n", changed,
                  changed / steady);
    }
  });
}
