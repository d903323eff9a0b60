// The draw-list build of a 10,000-element screen (rows of rounded, bordered cards with shadows and
// gradients, the first rows in a translucent group; no content): steady, and with one card's
// colour changed before each build, against a baseline in the same run: a flat loop over the
// same boxes that premultiplies each colour, quantises and rounds each box and packs its clip and
// fade words while writing as many 128-byte records. Goal: the build at most 20x the baseline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "el/el.h"
#include "quarl_base/numeric.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"
#include "render/blend.h"
#include "render/instance.h"

namespace {

using quarl::el::El;

constexpr int kRows = 1000;
constexpr int kCards = 9;
constexpr int kGroupRows = 100;  // the rows inside the translucent group
constexpr int kElements = 2 + kRows * (1 + kCards);
constexpr float kWidth = 1000, kRowHeight = 12;
constexpr float kHeight = kRows * kRowHeight;

// The colour of one card flips every build in the one-change run.
bool g_marked = false;

El card(int r, int c) {
  const bool marked = r == kRows / 2 && c == 0 && g_marked;
  return El()
      .size(100, 10)
      .rounded(4)
      .fill(marked ? quarl::color::Color{0.9f, 0.2f, 0.1f, 1} : quarl::color::Color{1, 1, 1, 1})
      .border({0.2f, 0.2f, 0.25f, 1}, 1)
      .box_shadow({{0, 0, 0, 0.25f}, {0, 1, 3, 0}, false})
      .gradient({1, 1, 1, 0.2f}, {0.8f, 0.85f, 1, 0.2f});
}

El row(int r) {
  El out = El().key("r" + std::to_string(r)).w_full().h(kRowHeight).gap(1);
  for (int c = 0; c < kCards; ++c) out = std::move(out).child(card(r, c));
  return out;
}

El column() {
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return c;
}

El screen(const quarl::runtime::ViewContext&) {
  El group = column().key("group");
  group.paint_mut().opacity = 0.6f;
  for (int r = 0; r < kGroupRows; ++r) group = std::move(group).child(row(r));
  El root = column().child(std::move(group));
  for (int r = kGroupRows; r < kRows; ++r) root = std::move(root).child(row(r));
  return root;
}

std::size_t g_records = 0;

void builds(benchmark::State& state, bool change) {
  g_marked = false;
  quarl_test::Headless h(screen, kWidth, kHeight, 2);
  h.commit(true);
  h.rt.step_motion(true, 1.0 / 60);
  for (auto _ : state) {
    if (change) {
      state.PauseTiming();
      g_marked = !g_marked;
      h.commit(true);
      state.ResumeTiming();
    }
    h.rt.build();
  }
  g_records = h.rt.instances.size();
  state.counters["records"] = static_cast<double>(g_records);
  quarl_bench::per_unit(state, "ns/element", kElements);
}

void BM_BuildSteady(benchmark::State& state) { builds(state, false); }
void BM_BuildOneColourChanged(benchmark::State& state) { builds(state, true); }

struct Box {
  float x, y, w, h;
  quarl::color::Color colour;
  float radius;
};

// The same boxes in a flat list, each written as a record as the build writes its own.
void BM_BaselineFlatRecords(benchmark::State& state) {
  std::vector<Box> boxes;
  boxes.reserve(kElements);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCards; ++c)
      boxes.push_back(
          {c * 101.0f, r * kRowHeight, 100, 10, {1, 1, 1, r < kGroupRows ? 0.6f : 1}, 4});
  }
  const std::size_t records = g_records > 0 ? g_records : boxes.size() * 4;
  std::vector<quarl::render::Instance> out;
  out.reserve(records);
  const quarl::render::Edges clip = quarl::render::kUnclipped;
  const float s = 2;
  for (auto _ : state) {
    out.clear();
    for (std::size_t k = 0; k < records; ++k) {
      const Box& b = boxes[k % boxes.size()];
      quarl::render::Instance r;
      const auto q = [](float v) { return quarl::round_half_away(v * 64.0f) / 64.0f; };
      r.rect = {q(b.x * s), q(b.y * s), q(b.w * s), q(b.h * s)};
      r.radii = {b.radius * s, b.radius * s, b.radius * s, b.radius * s};
      r.fill = quarl::render::blend::premul(b.colour, true, 1);
      r.clip = quarl::render::as_vec(clip);
      r.fade = quarl::render::pack_fade({}, clip, clip);
      r.fade[3] = quarl::render::pack_clip_radii(clip, r.radii);
      out.push_back(r);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  quarl_bench::per_unit(state, "ns/element", kElements);
}

// The build runs first so that the baseline writes as many records.
BENCHMARK(BM_BuildSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildOneColourChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineFlatRecords)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, kElements, [](const quarl_bench::Times& ns) {
    const auto at = [&](const char* name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double base = at("BM_BaselineFlatRecords"), steady = at("BM_BuildSteady"),
                 changed = at("BM_BuildOneColourChanged");
    std::printf("records: %zu for %d elements\n", g_records, kElements);
    if (base > 0 && steady > 0) {
      std::printf("per element: baseline %.1f ns, steady %.1f ns, ratio %.1f (goal <= 20)\n", base,
                  steady, steady / base);
    }
    if (base > 0 && changed > 0) {
      std::printf("one colour changed %.1f ns, ratio %.1f (goal <= 20)\n", changed, changed / base);
    }
  });
}
