// Resizing a 10,000-element screen: the commit's relayout of the previous nodes against a forced
// full pass (view, flatten, solve) of the same screen, in the same run. The summary gives each per
// element and the ratio (goal: the relayout at most half the full pass).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>

#include "el/el.h"
#include "quarl_layout/full_style.h"
#include "quarl_summary.h"
#include "quarl_test/drive.h"
#include "quarl_test/headless.h"
#include "text/text_system.h"

namespace {

using quarl::el::El;

constexpr int kRows = 1000;
constexpr int kPerRow = 10;  // a row, its label, a group and seven cells
constexpr int kElements = 1 + kRows * kPerRow;

El screen(const quarl::runtime::ViewContext&) {
  El root;
  root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  for (int r = 0; r < kRows; ++r) {
    El cells = El().grow(1).gap(2);
    for (int c = 0; c < 7; ++c) cells = std::move(cells).child(El().grow(1).h(12));
    El row = El().key("r" + std::to_string(r)).w_full().padding(2).gap(4);
    row = std::move(row).child(quarl::el::text("Row " + std::to_string(r))).child(std::move(cells));
    root = std::move(root).child(std::move(row));
  }
  return root;
}

void resize_loop(benchmark::State& state, bool full) {
  quarl_test::Headless h(screen, 800, 600);
  h.commit(true);
  float width = 800;
  for (auto _ : state) {
    width = width == 800 ? 780 : 800;
    quarl_test::drive::window(h.rt, {.viewport = std::array<float, 2>{width, 600}});
    quarl_test::drive::ask_relayout(h.rt);
    h.commit(full);
  }
  quarl_bench::per_unit(state, "ns/element", kElements);
}

void BM_ResizeRelayout(benchmark::State& state) { resize_loop(state, false); }
void BM_ResizeFullPass(benchmark::State& state) { resize_loop(state, true); }
BENCHMARK(BM_ResizeRelayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeFullPass)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, kElements, [](const quarl_bench::Times& ns) {
    const auto at = [&](const char* name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double fast = at("BM_ResizeRelayout"), full = at("BM_ResizeFullPass");
    if (fast > 0 && full > 0) {
      std::printf(
          "resize per element: relayout %.1f ns, full pass %.1f ns, ratio %.2f (goal <= 0.5)\n",
          fast, full, fast / full);
    }
  });
}
