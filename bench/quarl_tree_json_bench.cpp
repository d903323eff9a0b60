// The element tree JSON of a 2,000-element window (the elements read from the runtime and the
// document written compact as they are read) against writing an equal document that is already
// built, in the same run. The summary gives both per element and the ratio (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "common/json.h"
#include "el/el.h"
#include "headless/tree.h"
#include "quarl_layout/full_style.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"

namespace {

using quarl::el::El;
constexpr int kElements = 2000;

// A column of keyed rows, every tenth holding a label.
El tree_bench_screen() {
  El root;
  root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  root = std::move(root).key("root");
  for (int i = 1; i < kElements; i += 2) {
    El row = El().key("row" + std::to_string(i)).h(3).fill({0.2f, 0.3f, 0.4f, 1});
    row = i % 10 == 1 ? std::move(row).child(quarl::el::text("Row " + std::to_string(i)))
                      : std::move(row).child(El().size(2, 2));
    root = std::move(root).child(std::move(row));
  }
  return root;
}

quarl_test::Headless& tree_bench_window() {
  static quarl_test::Headless h(
      [](const quarl::runtime::ViewContext&) { return tree_bench_screen(); }, 400, 600);
  static const bool committed = [] {
    h.commit(true);
    return true;
  }();
  (void)committed;
  return h;
}

void BM_TreeJson(benchmark::State& state) {
  quarl_test::Headless& h = tree_bench_window();
  for (auto _ : state) {
    std::string text = quarl::tooling::trace::tree_text(h.runtime, 0, false);
    benchmark::DoNotOptimize(text.data());
  }
  quarl_bench::per_unit(state, "per_element", kElements);
}

void BM_PrebuiltDump(benchmark::State& state) {
  const oculet::json::Value built =
      quarl::tooling::trace::tree_json(tree_bench_window().runtime, 0);
  for (auto _ : state) {
    std::string text = oculet::json::dump(built);
    benchmark::DoNotOptimize(text.data());
  }
  quarl_bench::per_unit(state, "per_element", kElements);
}

BENCHMARK(BM_TreeJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrebuiltDump)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, kElements, [](const quarl_bench::Times& ns) {
    const auto at = [&](const std::string& name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double tree = at("BM_TreeJson"), dump = at("BM_PrebuiltDump");
    if (tree > 0 && dump > 0)
      std::printf(
          "tree JSON of %d elements: %.1f ns an element, the prebuilt document written %.1f ns, "
          "ratio %.2f (goal <= 2)\n",
          kElements, tree, dump, tree / dump);
  });
}
