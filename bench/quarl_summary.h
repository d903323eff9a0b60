// The Quarl benchmarks' ending: each run's time per unit (an element, a node, a lane) is kept, and
// a summary with the ratios that the goals are stated in is printed once everything ran.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quarl_bench {

// Nanoseconds per unit, by benchmark name.
using Times = std::map<std::string, double>;

class Summary : public benchmark::ConsoleReporter {
 public:
  Summary(double units, std::function<void(const Times&)> print)
      : units_(units), print_(std::move(print)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration)
        ns_[run.benchmark_name()] = run.GetAdjustedRealTime() * 1000.0 / units_;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    print_(ns_);
  }

 private:
  double units_;
  std::function<void(const Times&)> print_;
  Times ns_;
};

// A benchmark program's main with its own reporter: runs what the arguments select.
inline int run_with(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// A benchmark program's main: runs what the arguments select, then prints the summary.
inline int run(int argc, char** argv, double units, std::function<void(const Times&)> print) {
  Summary summary(units, std::move(print));
  return run_with(argc, argv, summary);
}

// A counter giving the time per unit in the console table.
inline void per_unit(benchmark::State& state, const char* name, double units) {
  state.counters[name] =
      benchmark::Counter(units * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace quarl_bench
