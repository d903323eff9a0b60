// The motion gate's sampling of a frame (the element list, the paint probe, the draw list's hash
// and, where it changed, the raster) on a window of 400 elements that all move, against the
// frame step itself on the same window in the same run. Goal: sampling within 0.5x the frame.
// And the whole check of a 600-frame recording of 200 elements, half of them looping and half
// still (its paint and region checks with the element rules), per frame, against sampling those
// same frames in the same run. Goal: checking within 1.5x the sampling.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "el/el.h"
#include "headless/sampler.h"
#include "motion_gate/check/check.h"
#include "quarl_layout/full_style.h"
#include "quarl_motion/looping.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"
#include "runtime/pipeline/frame_split.h"

namespace {

using quarl::el::El;
using quarl_motion::looping::LoopSpec;

constexpr int kRows = 20, kCells = 19;  // with the rows: 400 elements
constexpr std::size_t kCheckedFrames = 600;

// `rows` rows of 19 cells; with `every` 2 only the even rows' cells loop, the rest hold still.
template <int Rows, int Every>
El moving_screen(const quarl::runtime::ViewContext&) {
  El root;
  root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  root = std::move(root).key("root").fill({0.1f, 0.1f, 0.12f, 1});
  for (int r = 0; r < Rows; ++r) {
    El row = El().key("r" + std::to_string(r)).w_full().gap(2).h(16);
    for (int c = 0; c < kCells; ++c) {
      const float phase = static_cast<float>(c) / kCells;
      El cell = El().size(14, 14).fill({phase, 0.5f, 1 - phase, 1});
      if (r % Every == 0)
        cell = std::move(cell).looping(LoopSpec{LoopSpec::Offset{{0, 0}, {4, 2}}, 1.0 + phase, 0});
      row = std::move(row).child(std::move(cell));
    }
    root = std::move(root).child(std::move(row));
  }
  return root;
}

template <int Rows, int Every>
void sampled(benchmark::State& state, bool sample) {
  quarl_test::Headless h(moving_screen<Rows, Every>, 800, 400);
  h.commit(true);
  quarl::motion_gate::Sampler sampler(800, 400, 60);
  for (auto _ : state) {
    const bool busy = quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
    if (sample) sampler.frame(h.runtime, busy);
  }
}

void BM_FrameAndSample(benchmark::State& state) { sampled<kRows, 1>(state, true); }
void BM_Frame(benchmark::State& state) { sampled<kRows, 1>(state, false); }
BENCHMARK(BM_FrameAndSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

// 10 rows of 19 cells and the rows: 200 tracks.
void BM_FrameAndSample200(benchmark::State& state) { sampled<10, 2>(state, true); }
void BM_Frame200(benchmark::State& state) { sampled<10, 2>(state, false); }
BENCHMARK(BM_FrameAndSample200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame200)->Unit(benchmark::kMicrosecond);

// The 600 frames of 200 tracks, sampled into `sampler`; the seconds its frame calls took.
double record(quarl_test::Headless& h, quarl::motion_gate::Sampler& sampler) {
  using Clock = std::chrono::steady_clock;
  Clock::duration sampling{};
  for (std::size_t f = 0; f < kCheckedFrames; ++f) {
    const bool busy = quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
    const Clock::time_point start = Clock::now();
    sampler.frame(h.runtime, busy);
    sampling += Clock::now() - start;
  }
  return std::chrono::duration<double>(sampling).count();
}

// Sampling the 600 frames, the frame steps between them left out.
void BM_Sample600(benchmark::State& state) {
  quarl_test::Headless h(moving_screen<10, 2>, 800, 400);
  h.commit(true);
  for (auto _ : state) {
    quarl::motion_gate::Sampler sampler(800, 400, 60);
    state.SetIterationTime(record(h, sampler));
  }
}
BENCHMARK(BM_Sample600)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One check of the whole recording per iteration.
void BM_Check600(benchmark::State& state) {
  quarl_test::Headless h(moving_screen<10, 2>, 800, 400);
  h.commit(true);
  quarl::motion_gate::Sampler sampler(800, 400, 60);
  record(h, sampler);
  std::size_t findings = 0;
  for (auto _ : state) {
    const auto found = quarl::motion_gate::check::check(sampler.recording());
    findings = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["tracks"] = static_cast<double>(sampler.recording().tracks.size());
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_Check600)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, 1, [](const quarl_bench::Times& ns) {
    const auto at = [&](const std::string& name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double both = at("BM_FrameAndSample"), frame = at("BM_Frame");
    if (both > 0 && frame > 0)
      std::printf(
          "400 moving elements: frame %.1f us, sampling %.1f us, ratio %.2f (goal <= 0.5)\n",
          frame / 1000, (both - frame) / 1000, (both - frame) / frame);
    const double sample = at("BM_Sample600/manual_time") / static_cast<double>(kCheckedFrames);
    const double checked = at("BM_Check600") / static_cast<double>(kCheckedFrames);
    if (sample > 0 && checked > 0)
      std::printf(
          "600 frames of 200 elements: sampling %.1f us a frame, checking %.1f us a frame, ratio "
          "%.2f (goal <= 1.5)\n",
          sample / 1000, checked / 1000, checked / sample);
  });
}
