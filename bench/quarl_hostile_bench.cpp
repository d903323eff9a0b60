// Sizes no real window has, committed through the headless runtime: a tree each element the only
// child of the next, siblings that all carry one key, a long paragraph truncated and a long word
// wrapped. Each runs at two counts beside a same-run baseline of as many plain struct copies (the
// trees) or byte scans (the texts); the summary gives the cost per unit against its baseline and
// its growth from the smaller count to the larger (goal: at most 2x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "el/el.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"

namespace {

using quarl::el::El;

constexpr int kSmall = 10'000;
constexpr int kLarge = 100'000;

El chain(int levels) {
  El e = El().key("leaf");
  for (int i = 0; i < levels; ++i) e = El().child(std::move(e));
  return e;
}

El one_key(int siblings) {
  std::vector<El> children;
  children.reserve(static_cast<std::size_t>(siblings));
  for (int i = 0; i < siblings; ++i) children.push_back(El().key("x"));
  return El().children(std::move(children));
}

std::string words(int chars) {
  static const std::string kWords = "the quick brown fox jumps over the lazy dog ";
  std::string s;
  s.reserve(static_cast<std::size_t>(chars));
  while (s.size() < static_cast<std::size_t>(chars)) s += kWords;
  s.resize(static_cast<std::size_t>(chars));
  return s;
}

El truncated(int chars) { return El().child(quarl::el::text(words(chars)).truncate().w(100)); }

El wrapped_word(int chars) {
  return El().child(
      quarl::el::text(std::string(static_cast<std::size_t>(chars), 'w')).wrap().w(300));
}

// A fresh runtime each round: the first commit of the tree, then the tree dropped.
template <class Build>
void commit_loop(benchmark::State& state, Build build, int units) {
  for (auto _ : state) {
    quarl_test::Headless h([&](quarl::runtime::ViewContext&) { return build(units); }, 800, 600);
    h.commit(true);
    benchmark::DoNotOptimize(h.rt.layout.nodes.size());
  }
  quarl_bench::per_unit(state, "ns/unit", units);
}

struct Plain {
  std::array<std::uint64_t, 8> words{};
};

void copies(benchmark::State& state, int units) {
  std::vector<Plain> from(static_cast<std::size_t>(units)), to(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) from[i].words[0] = i;
  for (auto _ : state) {
    for (std::size_t i = 0; i < from.size(); ++i) {
      to[i] = from[i];
      benchmark::DoNotOptimize(to[i]);
    }
  }
  quarl_bench::per_unit(state, "ns/unit", units);
}

void scans(benchmark::State& state, int units) {
  const std::string text = words(units);
  for (auto _ : state) {
    std::size_t spaces = 0;
    for (char c : text) {
      benchmark::DoNotOptimize(c);
      spaces += c == ' ';
    }
    benchmark::DoNotOptimize(spaces);
  }
  quarl_bench::per_unit(state, "ns/unit", units);
}

// Benchmarks report time per unit through the counter; the summary reads their names.
const std::array<std::pair<const char*, int>, 2> kSizes{{{"Small", kSmall}, {"Large", kLarge}}};

void register_all() {
  for (const auto& [size, units] : kSizes) {
    const int n = units;
    benchmark::RegisterBenchmark((std::string("BM_DeepTree/") + size).c_str(),
                                 [n](benchmark::State& s) { commit_loop(s, chain, n); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_DeepTreeBase/") + size).c_str(),
                                 [n](benchmark::State& s) { copies(s, n); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_OneKey/") + size).c_str(),
                                 [n](benchmark::State& s) { commit_loop(s, one_key, n); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_OneKeyBase/") + size).c_str(),
                                 [n](benchmark::State& s) { copies(s, n); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_Truncate/") + size).c_str(),
                                 [n](benchmark::State& s) { commit_loop(s, truncated, n); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_WrapWord/") + size).c_str(),
                                 [n](benchmark::State& s) { commit_loop(s, wrapped_word, n); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_TextBase/") + size).c_str(),
                                 [n](benchmark::State& s) { scans(s, n); })
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  // The summary's times are per round (every run in microseconds); each is divided by its count.
  return quarl_bench::run(argc, argv, 1, [](const quarl_bench::Times& ns) {
    const auto per = [&](const std::string& name, int units) {
      return ns.contains(name) ? ns.at(name) / units : 0.0;
    };
    const auto line = [&](const char* what, const char* base, int small, int large) {
      const double s = per(std::string(what) + "/Small", small);
      const double l = per(std::string(what) + "/Large", large);
      const double bs = per(std::string(base) + "/Small", small);
      const double bl = per(std::string(base) + "/Large", large);
      if (s <= 0 || l <= 0 || bs <= 0 || bl <= 0) return;
      std::printf(
          "%s per unit: %d %.1f ns (%.0fx baseline), %d %.1f ns (%.0fx baseline), growth %.2f "
          "(goal <= 2)\n",
          what, small, s, s / bs, large, l, l / bl, l / s);
    };
    line("BM_DeepTree", "BM_DeepTreeBase", kSmall, kLarge);
    line("BM_OneKey", "BM_OneKeyBase", kSmall, kLarge);
    line("BM_Truncate", "BM_TextBase", kSmall, kLarge);
    line("BM_WrapWord", "BM_TextBase", kSmall, kLarge);
  });
}
