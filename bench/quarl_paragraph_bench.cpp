// A frame at rest (commit, motion step and draw-list build, nothing changed) of a window
// showing one wrapped paragraph in a clipped view, at 1,000 and at 1,000,000 characters. The view
// is lower than the short paragraph, so both frames show a full view of text and the long one's
// should cost about what the short one's does. Goal: the 1,000,000-character frame within 2x of
// the 1,000-character one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>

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

// `text` wrapped in the clipped view, moved up `up` points if any.
El shown(const std::string& text, float up) {
  quarl::tok::Font font;
  font.size = 13;
  El child = quarl::el::text(text).font(font).color({1, 1, 1, 1}).w(780).wrap();
  if (up != 0) child = std::move(child).absolute(0, -up);
  return El().size(800, kViewHeight).clip_rounded(0).child(std::move(child));
}

El screen(const quarl::runtime::ViewContext&) { return shown(g_paragraph, 0); }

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

// A text of short lines, of 1,000 bytes or 5 MiB, shown from its start or from far down its lines
// (past its first window, where paint feeds the layout the lines it shows). A frame at rest here is
// what the frame step runs when nothing changed, the motion step and the draw list. Goal: 5 MiB
// within 2x of 1,000 bytes. With a commit as well (the third argument), which copies the text from
// the view, compares it with the last one and drops that: shown, without a goal.
std::string g_lines;
float g_up = 0;

El lines_screen(const quarl::runtime::ViewContext&) { return shown(g_lines, g_up); }

void BM_LinesAtRest(benchmark::State& state) {
  g_lines.clear();
  for (std::size_t i = 0; g_lines.size() < static_cast<std::size_t>(state.range(0)); ++i)
    g_lines += "line " + std::to_string(i) + " lorem ipsum dolor sit amet\n";
  g_up = state.range(1) != 0 ? 2000000 : 0;
  quarl_test::Headless h(lines_screen, 800, kViewHeight);
  // The second commit lays out the lines the first frame showed.
  for (int i = 0; i < 2; ++i) {
    h.commit(true);
    quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
    quarl::runtime::build(h.rt);
  }
  const bool commits = state.range(2) != 0;
  for (auto _ : state) {
    if (commits) h.commit(false);
    quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
    quarl::runtime::build(h.rt);
  }
  state.counters["glyphs"] = static_cast<double>(h.rt.paint.glyphs_drawn);
  quarl_bench::per_unit(state, "per_frame", 1);
}
BENCHMARK(BM_LinesAtRest)
    ->Args({1000, 0, 0})
    ->Args({5 << 20, 0, 0})
    ->Args({5 << 20, 1, 0})
    ->Args({1000, 0, 1})
    ->Args({5 << 20, 0, 1})
    ->Args({5 << 20, 1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, 1, [](const quarl_bench::Times& ns) {
    const auto small = ns.find("BM_FrameAtRest/1000"), large = ns.find("BM_FrameAtRest/1000000");
    if (small != ns.end() && large != ns.end() && small->second > 0) {
      std::printf(
          "frame at rest: 1,000 characters %.0f ns, 1,000,000 characters %.0f ns, ratio %.2f "
          "(goal <= 2)\n",
          small->second, large->second, large->second / small->second);
    }
    const auto lines = ns.find("BM_LinesAtRest/1000/0/0");
    if (lines == ns.end() || lines->second <= 0) return;
    for (const char* far : {"0", "1"}) {
      const auto long_lines = ns.find(std::string("BM_LinesAtRest/5242880/") + far + "/0");
      if (long_lines == ns.end()) continue;
      std::printf("lines at rest%s: 1,000 bytes %.0f ns, 5 MiB %.0f ns, ratio %.2f (goal <= 2)\n",
                  *far == '1' ? ", shown far down" : "", lines->second, long_lines->second,
                  long_lines->second / lines->second);
    }
    const auto short_commit = ns.find("BM_LinesAtRest/1000/0/1");
    const auto long_commit = ns.find("BM_LinesAtRest/5242880/0/1");
    if (short_commit != ns.end() && long_commit != ns.end())
      std::printf("lines with a commit: 1,000 bytes %.0f ns, 5 MiB %.0f ns (no goal)\n",
                  short_commit->second, long_commit->second);
  });
}
