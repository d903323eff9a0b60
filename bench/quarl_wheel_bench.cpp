// A frame that carries one wheel step over a virtual list of 10,000 rows (the routing, the scroll
// and the remount of the rows it brings in) against a steady frame of the same window, in the same
// run. The summary gives both per frame and the ratio (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "el/el.h"
#include "el/handler_set.h"
#include "el/virtual_rows.h"
#include "growth/growth_spec.h"
#include "quarl_layout/full_style.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"
#include "runtime/input/wheel.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/scroll.h"
#include "runtime/state/window.h"

namespace {

using quarl::el::El;

struct WheelRows {
  std::vector<std::string> keys;
};

El wheel_column() {
  El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

El wheel_screen(const WheelRows& rows) {
  auto source = quarl::make_rc<quarl::el::virtual_rows::RowSource>();
  source->count = rows.keys.size();
  source->key = decltype(source->key)::make(
      [&rows](quarl::states::States&, std::size_t i) { return rows.keys[i]; });
  source->build = decltype(source->build)::make([](quarl::states::States&, std::size_t i) {
    return El().w_full().h(22).padding(2).child(quarl::el::text("Row " + std::to_string(i)));
  });
  El list = wheel_column()
                .key("list")
                .virtualize(22)
                .growth(quarl::growth::GrowthSpec{})
                .virtual_rows(std::move(source));
  El root = wheel_column().key("pane");
  root.extras_mut().scroll = 0;
  return std::move(root).child(std::move(list));
}

void wheel_loop(benchmark::State& state, bool wheel) {
  WheelRows rows;
  for (std::size_t i = 0; i < 10000; ++i) rows.keys.push_back("r" + std::to_string(i));
  quarl_test::Headless h([&rows](const quarl::runtime::ViewContext&) { return wheel_screen(rows); },
                         400, 600);
  h.commit(true);
  quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
  float step = -66;  // three rows a frame, back up at the end
  for (auto _ : state) {
    if (wheel) {
      const auto& s =
          h.rt.scrolling.scrolls.at(h.rt.layout.index_of_key.find("pane")->second.value);
      if (s.offset_y >= s.max_y - 100) step = 66;
      if (s.offset_y <= 100) step = -66;
      quarl::el::handler_set::WheelEvent e;
      e.delta = {0, step};
      e.point = {200, 300};
      quarl::runtime::wheel_event(h.rt, e);
    }
    quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
  }
}

void BM_WheelFrame(benchmark::State& state) { wheel_loop(state, true); }
void BM_SteadyFrame(benchmark::State& state) { wheel_loop(state, false); }
BENCHMARK(BM_WheelFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, 1, [](const quarl_bench::Times& ns) {
    const auto at = [&](const std::string& name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double wheel = at("BM_WheelFrame"), steady = at("BM_SteadyFrame");
    if (wheel > 0 && steady > 0) {
      std::printf(
          "frame over 10000 rows: with a wheel step %.1f us, steady %.1f us, ratio %.2f "
          "(goal <= 2)\n",
          wheel / 1000, steady / 1000, wheel / steady);
    }
  });
}
