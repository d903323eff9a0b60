// The motion gate's sampling of a frame (the element list, the paint probe, the draw list's hash
// and, where it changed, the raster) on a window of 400 elements that all move, against the
// frame step itself on the same window in the same run. Goal: sampling within 0.5x the frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "el/el.h"
#include "headless/sampler.h"
#include "quarl_layout/full_style.h"
#include "quarl_motion/looping.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"
#include "runtime/pipeline/frame_split.h"

namespace {

using quarl::el::El;
using quarl_motion::looping::LoopSpec;

constexpr int kRows = 20, kCells = 19;  // with the rows: 400 elements

El moving_screen(const quarl::runtime::ViewContext&) {
  El root;
  root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  root = std::move(root).key("root").fill({0.1f, 0.1f, 0.12f, 1});
  for (int r = 0; r < kRows; ++r) {
    El row = El().key("r" + std::to_string(r)).w_full().gap(2).h(16);
    for (int c = 0; c < kCells; ++c) {
      const float phase = static_cast<float>(c) / kCells;
      row = std::move(row).child(
          El().size(14, 14)
              .fill({phase, 0.5f, 1 - phase, 1})
              .looping(LoopSpec{LoopSpec::Offset{{0, 0}, {4, 2}}, 1.0 + phase, 0}));
    }
    root = std::move(root).child(std::move(row));
  }
  return root;
}

void sampled(benchmark::State& state, bool sample) {
  quarl_test::Headless h(moving_screen, 800, 400);
  h.commit(true);
  quarl::motion_gate::Sampler sampler(800, 400, 60);
  for (auto _ : state) {
    const bool busy = quarl::runtime::frame_split(h.rt, 0, 1.0 / 60);
    if (sample) sampler.frame(h.runtime, busy);
  }
}

void BM_FrameAndSample(benchmark::State& state) { sampled(state, true); }
void BM_Frame(benchmark::State& state) { sampled(state, false); }
BENCHMARK(BM_FrameAndSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, 1, [](const quarl_bench::Times& ns) {
    const auto at = [&](const std::string& name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double both = at("BM_FrameAndSample"), frame = at("BM_Frame");
    if (both > 0 && frame > 0)
      std::printf(
          "400 moving elements: frame %.1f us, sampling %.1f us, ratio %.2f (goal <= 0.5)\n",
          frame / 1000, (both - frame) / 1000, (both - frame) / frame);
  });
}
