// One tick of an animation store full of running springs (10,000 one-lane tracks, and 2,500
// four-lane tracks) against a plain loop that samples the same closed-form springs from arrays,
// in the same run. The summary at the end prints both per lane and their ratio (goal: at most 2x).
#include <benchmark/benchmark.h>

#include "quarl_summary.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "quarl_motion/layer.h"
#include "quarl_motion/store.h"

namespace {

using namespace quarl_motion;

constexpr int kLanes = 10000;
// Mid-motion: the springs below take about half a second to settle.
constexpr double kTimes[2] = {0.1, 0.1001};

spring::Spring spring_for(int i) { return spring::Spring(0.5f, i % 2 == 0 ? 0.0f : 0.3f); }

store::AnimationStore running_store(int lanes_per_track) {
  store::AnimationStore s;
  std::vector<float> start(lanes_per_track), target(lanes_per_track);
  for (int t = 0; t < kLanes / lanes_per_track; ++t) {
    for (int l = 0; l < lanes_per_track; ++l) {
      start[l] = static_cast<float>(t % 97);
      target[l] = start[l] + 40.0f + static_cast<float>(l);
    }
    const std::uint32_t track =
        s.ensure(props::NodeId{static_cast<std::uint64_t>(t + 1)}, props::PropId{1}, 0, start);
    curve::Anim a;
    a.curve = spring_for(t);
    s.animate_raw(track, target, a);
  }
  return s;
}

void per_lane(benchmark::State& state) {
  state.counters["per_lane"] =
      benchmark::Counter(static_cast<double>(kLanes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StoreTick(benchmark::State& state) {
  store::AnimationStore s = running_store(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    s.advance_to(kTimes[i++ & 1]);
    s.tick();
    benchmark::DoNotOptimize(s.lane_value(0));
  }
  per_lane(state);
}
BENCHMARK(BM_StoreTick)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// The baseline: the same springs as layers and targets in plain arrays, summed into values.
void BM_BaselinePlainLoop(benchmark::State& state) {
  const int per_track = static_cast<int>(state.range(0));
  std::vector<layer::Layer> layers;
  std::vector<float> targets;
  std::vector<float> values(kLanes), velocities(kLanes);
  for (int t = 0; t < kLanes / per_track; ++t) {
    for (int l = 0; l < per_track; ++l) {
      const float start = static_cast<float>(t % 97);
      const float target = start + 40.0f + static_cast<float>(l);
      const spring::Spring sp = spring_for(t);
      layers.push_back(layer::Layer::spring(sp.duration(), sp.bounce(), 0.0, start - target, 0,
                                            1.0f / 256, 10.0f / 256));
      targets.push_back(target);
    }
  }
  int i = 0;
  for (auto _ : state) {
    const double now = kTimes[i++ & 1];
    for (int l = 0; l < kLanes; ++l) {
      const spring::Sample s = layers[l].sample(now);
      values[l] = targets[l] + s.value;
      velocities[l] = s.velocity;
    }
    benchmark::DoNotOptimize(values.data());
    benchmark::DoNotOptimize(velocities.data());
  }
  per_lane(state);
}
BENCHMARK(BM_BaselinePlainLoop)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per lane and prints the ratios once everything ran.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) {
        ns_[run.benchmark_name()] = run.GetAdjustedRealTime() * 1000.0 / kLanes;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* arg : {"1", "4"}) {
      const double store = ns_[std::string("BM_StoreTick/") + arg];
      const double plain = ns_[std::string("BM_BaselinePlainLoop/") + arg];
      if (store > 0 && plain > 0) {
        std::printf(
            "%s-lane tracks, per lane: store tick %.2f ns, plain loop %.2f ns, ratio %.2f "
            "(goal <= 2)\n",
            arg, store, plain, store / plain);
      }
    }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  Summary summary;
  return quarl_bench::run_with(argc, argv, summary);
}
