// Hit testing a 10,000-node screen: `top_target` for 1,000 seeded points over the hit list the
// build left, against a plain loop in the same run that tests the same rectangles from the top
// and stops at the first that contains the point. Goal: at most 3x the plain loop.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "el/el.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"
#include "runtime/focus/targets.h"
#include "runtime/paint/regions.h"
#include "runtime/pipeline/motion_step.h"

namespace {

using quarl::el::El;

constexpr int kRows = 1000;
constexpr int kCells = 8;
constexpr int kPoints = 1000;
constexpr float kWidth = 800, kHeight = 20000;

// Rows of pressable cells: every cell is a hit target, the rows and the root are not.
El screen(const quarl::runtime::ViewContext&) {
  El root;
  root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  for (int r = 0; r < kRows; ++r) {
    El row = El().key("r" + std::to_string(r)).w_full().h(20).gap(2);
    for (int c = 0; c < kCells; ++c)
      row = std::move(row).child(El().grow(1).h(16).on_press([](quarl_test::Headless::State&) {}));
    root = std::move(root).child(std::move(row));
  }
  return root;
}

struct Scene {
  quarl_test::Headless h{screen, kWidth, kHeight, 1};
  std::vector<std::array<float, 2>> points;
  Scene() {
    h.commit(true);
    quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> x(0, kWidth), y(0, kHeight);
    for (int i = 0; i < kPoints; ++i) points.push_back({x(rng), y(rng)});
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_TopTarget(benchmark::State& state) {
  Scene& s = scene();
  std::size_t found = 0;
  for (auto _ : state) {
    for (const auto& p : s.points)
      found += quarl::runtime::top_target(s.h.rt.input, s.h.rt.motion, s.h.rt.layout, s.h.rt.paint,
                                          p[0], p[1])
                   .has_value();
    benchmark::DoNotOptimize(found);
  }
  state.counters["hit_entries"] = static_cast<double>(s.h.rt.paint.hit_list.size());
  quarl_bench::per_unit(state, "ns/point", kPoints);
}

void BM_BaselinePlainLoop(benchmark::State& state) {
  Scene& s = scene();
  struct Plain {
    float x0, y0, x1, y1;
    std::uint64_t id;
  };
  std::vector<Plain> rects;
  for (const auto& e : s.h.rt.paint.hit_list)
    rects.push_back({e.min[0], e.min[1], e.max[0], e.max[1], e.id.value});
  std::size_t found = 0;
  for (auto _ : state) {
    for (const auto& p : s.points) {
      for (std::size_t k = rects.size(); k-- > 0;) {
        const Plain& r = rects[k];
        if (r.x0 <= p[0] && p[0] < r.x1 && r.y0 <= p[1] && p[1] < r.y1) {
          found += r.id != 0;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
  quarl_bench::per_unit(state, "ns/point", kPoints);
}

BENCHMARK(BM_BaselinePlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TopTarget)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, kPoints, [](const quarl_bench::Times& ns) {
    const auto at = [&](const char* name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double base = at("BM_BaselinePlainLoop"), top = at("BM_TopTarget");
    if (base > 0 && top > 0)
      std::printf("per point: plain loop %.1f ns, top_target %.1f ns, ratio %.2f (goal <= 3)\n",
                  base, top, top / base);
  });
}
