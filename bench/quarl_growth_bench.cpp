// How a frame's phases grow with the element count: a steady frame (commit with layout and apply,
// then the motion step), the draw-list build and the re-flatten of an unchanged tree, each at
// 10,000 and at 100,000 elements of keyed rows with a label and a group of cells. The work is
// linear in the elements; the summary gives each phase's time per element at both counts and its
// growth exponent, log(t(100,000) / t(10,000)) / log(10) (goal: at most 1.1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "el/el.h"
#include "quarl_rows.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"
#include "runtime/paint/build.h"
#include "runtime/pipeline/motion_step.h"

namespace {

using quarl::el::El;

constexpr int kCells = 7;
constexpr int kPerRow = 3 + kCells;  // a row, its label, a group and the cells
constexpr int kSmall = 10'000, kLarge = 100'000;

int rows_for(int elements) { return elements / kPerRow; }

El growth_screen(int rows) {
  return quarl_bench::rows_screen(rows, kCells, [](int r) { return "Row " + std::to_string(r); });
}

void step(quarl_test::Headless& h) {
  h.commit(true);
  quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
}

void BM_SteadyFrame(benchmark::State& state) {
  const int rows = rows_for(static_cast<int>(state.range(0)));
  quarl_test::Headless h([rows](const quarl::runtime::ViewContext&) { return growth_screen(rows); },
                         800, 600);
  step(h);
  for (auto _ : state) step(h);
}

void BM_PaintBuild(benchmark::State& state) {
  const int rows = rows_for(static_cast<int>(state.range(0)));
  quarl_test::Headless h([rows](const quarl::runtime::ViewContext&) { return growth_screen(rows); },
                         800, 600);
  step(h);
  for (auto _ : state) quarl::runtime::build(h.rt);
}

// The same tree flattened again against the previous frame's; its building and the apply are
// outside the timed part.
void BM_Reflatten(benchmark::State& state) {
  const int rows = rows_for(static_cast<int>(state.range(0)));
  quarl_test::CommitDriver driver;
  driver.commit([rows] { return growth_screen(rows); });
  quarl_bench::timed_reflatten(state, driver, [rows] { return growth_screen(rows); });
}

BENCHMARK(BM_SteadyFrame)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBuild)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reflatten)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Times per run (one unit); each phase's per-element cost and exponent come from the two counts.
  return quarl_bench::run(argc, argv, 1, [](const quarl_bench::Times& ns) {
    for (const char* phase : {"BM_SteadyFrame", "BM_PaintBuild", "BM_Reflatten"}) {
      const std::string small = std::string(phase) + "/" + std::to_string(kSmall);
      const std::string large = std::string(phase) + "/" + std::to_string(kLarge);
      if (!ns.contains(small) || !ns.contains(large)) continue;
      const double a = ns.at(small), b = ns.at(large);
      std::printf("%s: %.1f ns an element at %d, %.1f ns at %d, exponent %.2f (goal <= 1.1)\n",
                  phase + 3, a / kSmall, kSmall, b / kLarge, kLarge,
                  std::log(b / a) / std::log(double(kLarge) / kSmall));
    }
  });
}
