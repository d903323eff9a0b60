// What several Quarl benchmarks share: a screen of keyed rows, each a label and a group of cells,
// and the timed re-flatten of a tree against the previous frame's.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "el/el.h"
#include "quarl_layout/full_style.h"
#include "quarl_test/commit.h"

namespace quarl_bench {

// `rows` rows, each a label `label(r)` and a group of `cells` equal cells, in a column.
template <class Label>
quarl::el::El rows_screen(int rows, int cells, Label&& label) {
  using quarl::el::El;
  El root;
  root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  for (int r = 0; r < rows; ++r) {
    El group = El().grow(1).gap(2);
    for (int c = 0; c < cells; ++c)
      group = std::move(group).child(El().grow(1).h(12).fill({0.2f, 0.3f, 0.4f, 1}));
    El row = El().key("r" + std::to_string(r)).w_full().padding(2).gap(4);
    row = std::move(row).child(quarl::el::text(label(r))).child(std::move(group));
    root = std::move(root).child(std::move(row));
  }
  return root;
}

// Each iteration flattens a fresh `build()` against the driver's previous frame; the building and
// the apply are outside the timed part.
template <class Build>
void timed_reflatten(benchmark::State& state, quarl_test::CommitDriver& driver, Build&& build) {
  for (auto _ : state) {
    state.PauseTiming();
    quarl::el::El tree = build();
    state.ResumeTiming();
    quarl_test::CommitDriver::Pass pass = driver.measure([&] { return std::move(tree); });
    benchmark::DoNotOptimize(pass.nodes.data());
    state.PauseTiming();
    driver.apply(pass);
    state.ResumeTiming();
  }
}

}  // namespace quarl_bench
