// The headless virtual desktop against its windows alone: 120 frames of desk_demo on a 1280x800
// desktop at scale 2, the whole run through the tooling entry as desk_demo starts it (members,
// desk, backdrop, compositing into the output) against the same members advanced, drained and
// rendered into their slots with nothing composited. Both open their device on the machine's GPU
// and wait for it at the end. The summary gives both per frame and the ratio (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/desk_demo/desk_demo.h"
#include "entry/entry.h"
#include "headless/crop.h"
#include "headless/desktop/composite.h"
#include "headless/desktop/desk.h"
#include "headless/desktop/render.h"
#include "headless/desktop/run.h"
#include "headless/desktop/setup.h"
#include "quarl_summary.h"
#include "render/gpu/choice.h"
#include "render/png.h"
#include "tooling/args/args.h"
#include "windows/erased.h"

namespace {

using namespace quarl;
constexpr int kFrames = 120;

std::string backdrop_path() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / "quarl_desktop_bench_backdrop.png").string();
    const std::vector<std::uint8_t> rgba(64 * 40 * 4, 90);
    if (!render::write_png(p, 64, 40, rgba)) std::abort();
    return p;
  }();
  return path;
}

std::vector<std::string> run_arguments() {
  return {"--desktop", backdrop_path(),        "--size", "1280x800", "--scale", "2",
          "--frames",  std::to_string(kFrames)};
}

std::vector<windows::AnyWindowSpec> desk_windows(std::vector<windows::Display>) {
  std::vector<windows::AnyWindowSpec> specs;
  specs.push_back(desk_demo::windows());
  return specs;
}

void BM_DesktopRun(benchmark::State& state) {
  desktop::install_run();
  for (auto _ : state) {
    auto done =
        tooling::try_run_windows_with_args(false, run_arguments(), tooling::erase(&desk_windows));
    if (!done) state.SkipWithError(done.error().c_str());
  }
  quarl_bench::per_unit(state, "per_frame", kFrames);
}

// The run's own member set-up and frame loop, less the desk's routing, the backdrop and the
// compositor: each visible member advanced, drained and drawn into a slot of its pixel size.
void BM_MemberSlots(benchmark::State& state) {
  const tooling::args::Args args = tooling::args::Args::parse_from(run_arguments());
  const float scale = 2;
  const double dt = 1.0 / 60;
  desktop::window::install_renderer();
  for (auto _ : state) {
    const desktop::displays::VirtualDesktop virtual_desktop = tooling::desktop(args, nullptr);
    std::vector<windows::AnyWindowSpec> specs =
        windows::flatten(desk_windows(virtual_desktop.display_records()));
    std::vector<std::unique_ptr<desktop::window::Member>> members;
    for (std::size_t i = 0; i < specs.size(); ++i)
      members.push_back(specs[i]->desktop(args, i == 0, scale));
    for (auto& m : members) m->start(virtual_desktop);
    desktop::Desk desk(std::move(members), {0, 0}, scale);
    desk.refocus();

    gpu::Features features;
    auto made = render::Gpu::try_for(render::Gpu::instance_for(features), nullptr, features, false);
    if (!made) {
      state.SkipWithError(made.error().c_str());
      return;
    }
    const render::Gpu gpu = std::move(*made);
    // The compositor only shapes the slots; it draws nothing here.
    const desktop::composite::Composite compositor(gpu.device, backdrop_path(), 2560, 1600);
    std::vector<std::optional<desktop::composite::Slot>> slots(desk.members.size());
    for (int i = 0; i < kFrames; ++i) {
      for (auto& m : desk.members) m->advance(i == 0 ? 0 : dt);
      desk.drain(virtual_desktop, i * dt);
      for (const std::size_t m : desk.stack) {
        desktop::window::Member& member = *desk.members[m];
        if (!member.visible()) continue;
        const desktop::window::Frame f = member.frame();
        const std::uint32_t w = tooling::crop::to_pixels(f.w * double{scale});
        const std::uint32_t h = tooling::crop::to_pixels(f.h * double{scale});
        if (!slots[m]) slots[m].emplace(*gpu.device, compositor, w, h, scale);
        member.render({i == 0 ? 0 : dt, 0}, gpu, *slots[m], w, h);
      }
    }
    gpu.device->poll({.wait = true});
  }
  quarl_bench::per_unit(state, "per_frame", kFrames);
}

BENCHMARK(BM_DesktopRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemberSlots)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, kFrames, [](const quarl_bench::Times& ns) {
    const auto at = [&](const std::string& name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double run = at("BM_DesktopRun"), slots = at("BM_MemberSlots");
    if (run > 0 && slots > 0)
      std::printf(
          "%d frames of desk_demo at 1280x800, scale 2: desktop run %.2f ms a frame (wall), "
          "members into their slots %.2f ms, ratio %.2f (goal <= 1.5)\n",
          kFrames, run / 1e6, slots / 1e6, run / slots);
  });
}
