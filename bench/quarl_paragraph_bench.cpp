// A frame at rest (commit, motion step and draw-list build, nothing changed) of a window
// showing one wrapped paragraph in a clipped view, at 1,000 and at 1,000,000 characters. The view
// is lower than the short paragraph, so both frames show a full view of text and the long one's
// should cost about what the short one's does. Goal: the 1,000,000-character frame within 2x of
// the 1,000-character one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "el/el.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"
#include "runtime/paint/build.h"
#include "runtime/pipeline/motion_step.h"

namespace {

using quarl::el::El;

// About five of the short paragraph's nine lines.
constexpr float kViewHeight = 80;

std::string g_paragraph;

std::string paragraph(std::size_t chars) {
  const std::string_view words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do ";
  std::string s;
  s.reserve(chars);
  while (s.size() < chars) s += words[s.size() % words.size()];
  return s;
}

El screen(const quarl::runtime::ViewContext&) {
  quarl::tok::Font font;
  font.size = 13;
  return El()
      .size(800, kViewHeight)
      .clip_rounded(0)
      .child(quarl::el::text(g_paragraph).font(font).color({1, 1, 1, 1}).w(780).wrap());
}

void BM_FrameAtRest(benchmark::State& state) {
  g_paragraph = paragraph(static_cast<std::size_t>(state.range(0)));
  quarl_test::Headless h(screen, 800, kViewHeight);
  h.commit(true);
  quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
  quarl::runtime::build(h.rt);
  // At rest the application did not change: the frame step's commit, motion and draw list.
  for (auto _ : state) {
    h.commit(false);
    quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
    quarl::runtime::build(h.rt);
  }
  state.counters["glyphs"] = static_cast<double>(h.rt.paint.glyphs_drawn);
  quarl_bench::per_unit(state, "per_frame", 1);
}
BENCHMARK(BM_FrameAtRest)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, 1, [](const quarl_bench::Times& ns) {
    const auto small = ns.find("BM_FrameAtRest/1000"), large = ns.find("BM_FrameAtRest/1000000");
    if (small == ns.end() || large == ns.end() || small->second <= 0) return;
    std::printf(
        "frame at rest: 1,000 characters %.0f ns, 1,000,000 characters %.0f ns, ratio %.2f "
        "(goal <= 2)\n",
        small->second, large->second, large->second / small->second);
  });
}
