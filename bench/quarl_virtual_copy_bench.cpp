// Copying a selection across 10,000 virtual rows that are not mounted (select all in the group
// around the list, then the copy, which builds every unmounted row off screen) against building
// the same rows with the row source alone, in the same run. The summary gives both per row and
// the ratio (goal: the copy at most twice the building).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "el/virtual_rows.h"
#include "growth/growth_spec.h"
#include "quarl_layout/full_style.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"
#include "runtime/input/keys.h"
#include "runtime/selection/text_selection.h"

namespace {

using quarl::el::El;

constexpr std::size_t kRows = 10000;

El column() {
  El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

// Each row: its number and a phrase, every fifth one a second text beside it.
El row(std::size_t i) {
  El line = El().child(quarl::el::text("row " + std::to_string(i) + ": a fixed phrase").key("a"));
  if (i % 5 == 0)
    line = std::move(line).child(quarl::el::text("[" + std::to_string(i) + "]").key("b"));
  return line;
}

struct Rows {
  quarl::Rc<quarl::el::virtual_rows::RowSource> source;
  Rows() {
    source = quarl::make_rc<quarl::el::virtual_rows::RowSource>();
    source->count = kRows;
    source->key = decltype(source->key)::make(
        [](quarl::states::States&, std::size_t i) { return "r" + std::to_string(i); });
    source->build =
        decltype(source->build)::make([](quarl::states::States&, std::size_t i) { return row(i); });
  }
};

// A selection group holding a scroll viewport with the virtual list.
El screen(const Rows& rows) {
  El list = column()
                .key("list")
                .virtualize(20)
                .growth(quarl::growth::GrowthSpec{})
                .virtual_rows(rows.source);
  El scroller = column().key("scroller").h(400).child(std::move(list));
  scroller.extras_mut().scroll = 0;
  return column().key("g").selection_group().child(std::move(scroller));
}

void BM_CopyUnmountedRows(benchmark::State& state) {
  Rows rows;
  quarl_test::Headless h([&rows](const quarl::runtime::ViewContext&) { return screen(rows); }, 400,
                         600);
  h.commit(true);
  quarl::el::tx::Tx sink;
  if (!quarl::runtime::select_all_key(h.rt, sink)) state.SkipWithError("select all took nothing");
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::optional<std::string> text = quarl::runtime::selectable::copy_text(h.rt);
    bytes = text ? text->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  quarl_bench::per_unit(state, "per_row", kRows);
}

void BM_BuildRowsAlone(benchmark::State& state) {
  Rows rows;
  quarl_test::Headless h([&rows](const quarl::runtime::ViewContext&) { return screen(rows); }, 400,
                         600);
  quarl::states::States states = h.rt.state.states();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kRows; ++i) {
      El built = rows.source->build(states, i);
      benchmark::DoNotOptimize(built);
    }
  }
  quarl_bench::per_unit(state, "per_row", kRows);
}

BENCHMARK(BM_CopyUnmountedRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildRowsAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, kRows, [](const quarl_bench::Times& ns) {
    const auto at = [&](const std::string& name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double copy = at("BM_CopyUnmountedRows"), build = at("BM_BuildRowsAlone");
    if (copy > 0 && build > 0) {
      std::printf(
          "copy over %zu unmounted rows: %.0f ns a row, building them alone %.0f ns a row, "
          "ratio %.2f (goal <= 2)\n",
          kRows, copy, build, copy / build);
    }
  });
}
