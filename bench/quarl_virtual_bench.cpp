// Scrolling a virtual list a few rows per frame: the remount of the entering rows without the view
// against a forced full pass (view, window, flatten, solve) of the same scroll, in the same run,
// for 10,000 rows; 1,000 and 100,000 rows are printed beside. The summary gives each per frame and
// the ratio (goal: the remount at most half the full pass).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "el/el.h"
#include "el/virtual_rows.h"
#include "growth/group.h"
#include "growth/growth_spec.h"
#include "quarl_layout/full_style.h"
#include "quarl_summary.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/state/scroll.h"
#include "text/text_system.h"

namespace {

using quarl::el::El;

struct Rows {
  std::vector<std::string> keys;
};

El column() {
  El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

// A scroll viewport holding one virtual stack of rows: a label and three cells each.
El screen(const Rows& rows) {
  auto source = quarl::make_rc<quarl::el::virtual_rows::RowSource>();
  source->count = rows.keys.size();
  source->key = decltype(source->key)::make(
      [&rows](quarl::states::States&, std::size_t i) { return rows.keys[i]; });
  source->build = decltype(source->build)::make([](quarl::states::States&, std::size_t i) {
    El cells = El().grow(1).gap(2);
    for (int c = 0; c < 3; ++c)
      cells = std::move(cells).child(El().grow(1).h(12 + static_cast<float>(i % 5)));
    return El()
        .w_full()
        .padding(2)
        .gap(4)
        .child(quarl::el::text("Row " + std::to_string(i)))
        .child(std::move(cells));
  });
  El list = column()
                .key("list")
                .virtualize(22)
                .growth(quarl::growth::GrowthSpec{})
                .virtual_rows(std::move(source));
  El root = column();
  root.extras_mut().scroll = 0;
  return std::move(root).child(std::move(list));
}

void scroll_loop(benchmark::State& state, bool full) {
  Rows rows;
  const auto n = static_cast<std::size_t>(state.range(0));
  for (std::size_t i = 0; i < n; ++i) rows.keys.push_back("r" + std::to_string(i));
  quarl_test::Headless h([&rows](const quarl::runtime::ViewContext&) { return screen(rows); }, 400,
                         600);
  h.commit(true);
  const auto id = h.rt.layout.index_of_key.find("#0")->second;
  double offset = 0;
  for (auto _ : state) {
    offset += 60;  // a few rows per frame
    if (offset > 20.0 * static_cast<double>(n) - 2000) offset = 0;
    quarl_test::drive::scrolled(h.rt, id.value, {.offset_y = offset});
    h.commit(full);
  }
}

void BM_ScrollRemount(benchmark::State& state) { scroll_loop(state, false); }
void BM_ScrollFullPass(benchmark::State& state) { scroll_loop(state, true); }
BENCHMARK(BM_ScrollRemount)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollFullPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, 1, [](const quarl_bench::Times& ns) {
    const auto at = [&](const std::string& name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    for (const char* rows : {"10000", "1000", "100000"}) {
      const double fast = at(std::string("BM_ScrollRemount/") + rows);
      const double full = at(std::string("BM_ScrollFullPass/") + rows);
      if (fast > 0 && full > 0) {
        std::printf("scroll frame over %s rows: remount %.1f us, full pass %.1f us, ratio %.2f%s\n",
                    rows, fast / 1000, full / 1000, fast / full,
                    std::string(rows) == "10000" ? " (goal <= 0.5)" : "");
      }
    }
  });
}
