// The headless runner's frame loop against the runtime's frames alone: 300 frames of
// quarl-testapp's animating scene without outputs, the runner on the recording GPU backend (each
// run opens its device and draws every frame), the baseline building the same runtime and stepping
// it with `frame_split`. The summary gives both per frame and the ratio (goal: at most 1.3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/app.h"
#include "apps/quarl_testapp_view.h"
#include "headless/runner/run.h"
#include "headless/window.h"
#include "quarl_summary.h"
#include "runtime/runtime.h"
#include "runtime/runtime_for.h"
#include "tooling/args/args.h"

namespace {

using quarl_testapp::TestApp;
constexpr int kFrames = 300;

quarl::app::App<TestApp> animating_app() {
  quarl::app::Definition<TestApp> def;
  def.name = "bench";
  def.size = {320, 240};
  def.init = [] { return TestApp{"animating"}; };
  def.view = quarl_testapp::view;
  return quarl::app::App<TestApp>::make(std::move(def));
}

void BM_HeadlessRun(benchmark::State& state) {
  const auto args = quarl::tooling::args::Args::parse_from(
      std::vector<std::string>{"--frames", std::to_string(kFrames)});
  for (auto _ : state) {
    auto app = std::make_shared<quarl::app::App<TestApp>>(animating_app());
    auto window = std::make_shared<quarl::tooling::headless::WindowOf<TestApp>>(app);
    quarl::tooling::headless::run(
        quarl::tooling::headless::Configured{"main", app, &typeid(TestApp), args, false, window});
  }
  quarl_bench::per_unit(state, "per_frame", kFrames);
}

void BM_RuntimeFrames(benchmark::State& state) {
  for (auto _ : state) {
    auto made = quarl::runtime::runtime_for(
        TestApp{"animating"}, quarl_testapp::view,
        quarl::runtime::WindowFor{std::nullopt, "bench", 320, 240, 2, {}}, [] {});
    for (int i = 0; i < kFrames; ++i) made->frame(i == 0 ? 0 : 1.0 / 60);
    benchmark::DoNotOptimize(made->drawn().instances.data());
  }
  quarl_bench::per_unit(state, "per_frame", kFrames);
}

BENCHMARK(BM_HeadlessRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuntimeFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The recording backend: no device of the machine's, the runner's own work alone.
  ::setenv("QUARL_GPU_BACKEND", "recording", 1);
  return quarl_bench::run(argc, argv, kFrames, [](const quarl_bench::Times& ns) {
    const auto at = [&](const std::string& name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double run = at("BM_HeadlessRun"), frames = at("BM_RuntimeFrames");
    if (run > 0 && frames > 0)
      std::printf(
          "%d frames of the animating scene: runner %.1f us a frame, runtime alone %.1f us, "
          "ratio %.2f (goal <= 1.3)\n",
          kFrames, run / 1000, frames / 1000, run / frames);
  });
}
