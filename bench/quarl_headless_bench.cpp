// The headless runner's frame loop against the runtime's frames alone: 300 frames of
// quarl-testapp's animating scene without outputs (the runner reads no pixel, so it opens no
// device), the baseline building the same runtime and stepping it with `frame_split`. Then what a
// headless session pays for a question: the full scene's tree at 0.5 s against 40 s of virtual
// time, the tree after the first of an agent's actions against the one after the fiftieth, and a
// snapshot on the machine's Vulkan device with its pipeline cache warm against one without. The
// summary gives each ratio (goals: runner 1.3, tree 1.5, session 2).
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

quarl::app::App<TestApp> app_of(std::string scene) {
  quarl::app::Definition<TestApp> def;
  def.name = "bench";
  def.size = {320, 240};
  def.init = [scene = std::move(scene)] { return TestApp{scene}; };
  def.view = quarl_testapp::view;
  return quarl::app::App<TestApp>::make(std::move(def));
}

void BM_HeadlessRun(benchmark::State& state) {
  const auto args = quarl::tooling::args::Args::parse_from(
      std::vector<std::string>{"--frames", std::to_string(kFrames)});
  for (auto _ : state) {
    auto app = std::make_shared<quarl::app::App<TestApp>>(app_of("animating"));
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

// A private folder for the runs' files, removed at the end.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string name = (std::filesystem::temp_directory_path() / "quarl-bench-XXXXXX").string();
    path = ::mkdtemp(name.data());
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

void run_full(const std::vector<std::string>& argv) {
  auto app = std::make_shared<quarl::app::App<TestApp>>(app_of("full"));
  auto window = std::make_shared<quarl::tooling::headless::WindowOf<TestApp>>(app);
  quarl::tooling::headless::run(quarl::tooling::headless::Configured{
      "main", app, &typeid(TestApp), quarl::tooling::args::Args::parse_from(argv), false, window});
}

// The tree at state.range(0) milliseconds of virtual time.
void BM_TreeAt(benchmark::State& state) {
  const Folder dir;
  const std::string at = fmt::format("{:.3f}", static_cast<double>(state.range(0)) / 1000);
  for (auto _ : state) run_full({"--scale", "1", "--tree", dir.file("t.json"), "--at", at});
}

// The script of an agent's first `count` actions as a headless session writes it (taps, typing
// with select-all and keys, each advancing the clock by its step), and the clock after them.
std::pair<std::string, double> session_script(int count) {
  std::string events;
  double t = 0.5;
  const auto add = [&](double at, const std::string& rest) {
    events += fmt::format("{}{{\"t\":{},{}}}", events.empty() ? "" : ",", at, rest);
  };
  for (int i = 0; i < count; ++i) {
    switch (i % 4) {
      case 0:
      case 2:
        add(t, R"("type":"tap","key":"button")");
        t += 0.43;
        break;
      case 1:
        add(t, R"("type":"tap","key":"field")");
        add(t + 0.15, R"("type":"key","name":"a","cmd":true)");
        add(t + 0.25, R"("type":"type","text":"word")");
        t += 0.25 + 4 * 0.035 + 0.35;
        break;
      default:
        add(t, R"("type":"key","name":"Tab")");
        t += 0.35;
    }
  }
  return {"{\"events\":[" + events + "]}", t};
}

// The tree a session reads after its state.range(0)-th action.
void BM_SessionCall(benchmark::State& state) {
  const Folder dir;
  const auto [script, clock] = session_script(static_cast<int>(state.range(0)));
  std::ofstream(dir.file("script.json")) << script;
  const std::vector<std::string> argv{
      "--script", dir.file("script.json"), "--scale", "1",
      "--tree",   dir.file("t.json"),      "--at",    fmt::format("{:.3f}", clock)};
  for (auto _ : state) run_full(argv);
}

// A screenshot on the Vulkan device: state.range(0) 1 with the pipeline cache its first run
// wrote, 0 with an empty cache folder each time.
void BM_Screenshot(benchmark::State& state) {
  const Folder dir;
  const bool warm = state.range(0) == 1;
  ::setenv("QUARL_GPU_BACKEND", "vulkan", 1);
  ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
  const std::vector<std::string> argv{"--scale", "1", "--snap", dir.file("s.png")};
  if (warm) run_full(argv);
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      std::filesystem::remove_all(dir.path / "cache");
      state.ResumeTiming();
    }
    run_full(argv);
  }
  ::setenv("QUARL_GPU_BACKEND", "recording", 1);
}

BENCHMARK(BM_HeadlessRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuntimeFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeAt)->Arg(500)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionCall)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screenshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
    // The others are timed in milliseconds a run, which the summary divided by its frames.
    const auto ms = [&](const std::string& name) { return at(name) * kFrames / 1000; };
    const auto ratio = [&](const char* what, const std::string& a, const std::string& b,
                           const char* goal) {
      if (ms(a) > 0 && ms(b) > 0)
        std::printf("%s: %.1f ms against %.1f ms, ratio %.2f%s\n", what, ms(b), ms(a),
                    ms(b) / ms(a), goal);
    };
    ratio("the full scene's tree at 40 s against 0.5 s", "BM_TreeAt/500", "BM_TreeAt/40000",
          " (goal <= 1.5)");
    ratio("a session's tree after its 50th action against its 1st", "BM_SessionCall/1",
          "BM_SessionCall/50", " (goal <= 2)");
    ratio("a screenshot without a pipeline cache against one with it", "BM_Screenshot/1",
          "BM_Screenshot/0", "");
  });
}
