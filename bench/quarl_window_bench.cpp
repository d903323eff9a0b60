// A window of about 1,000 elements on screen under an X server of the run's own, on lavapipe: a
// changed frame from the host's draw to its present, against the renderer drawing the same draw
// list into an offscreen target of the same size in the same run (goal: within 1.3x), and an
// unchanged frame (goal: under 2% of a changed one). Each frame waits for the GPU before the clock
// stops, so both sides count the device's work.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "el/el.h"
#include "el/tx.h"
#include "quarl_layout/full_style.h"
#include "quarl_summary.h"
#include "quarl_test/xvfb.h"
#include "render/gpu/choice.h"
#include "render/offscreen.h"
#include "render/renderer.h"
#include "runtime/runtime.h"
#include "text/text_system.h"
#include "window/declared.h"
#include "window/host.h"
#include "window/layer/sdl2.h"
#include "window/start.h"
#include "window/surface/frames.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation\nleak:libdbus-1.so\n";
}

namespace {

using namespace quarl;

// 975 rounded boxes in 25 rows of 39, about 1,000 elements with the rows and the root; `tint`
// moves one box's colour, so a frame changes.
struct Board {
  std::uint64_t tint = 0;
};

el::El board_view(Board& board, const runtime::ViewContext&) {
  el::El root;
  root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  root = std::move(root).key("root").fill({0.08f, 0.09f, 0.11f, 1}).padding(4).gap(2);
  for (int r = 0; r < 25; ++r) {
    el::El row;
    row = std::move(row).key("r" + std::to_string(r)).gap(2);
    for (int c = 0; c < 39; ++c) {
      const bool lit = r == 0 && c == 0;
      const float shade = lit ? float(board.tint % 2) : 0.2f + 0.01f * float(c % 10);
      row = std::move(row).child(
          el::El().key("c" + std::to_string(c)).size(8, 8).rounded(2).fill({shade, 0.4f, 0.6f, 1}));
    }
    root = std::move(root).child(std::move(row));
  }
  return root;
}

struct Screen {
  std::unique_ptr<window::layer::WindowLayer> layer;
  window::layer::ActiveLoop* loop = nullptr;
  std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays;
  std::unique_ptr<window::Host> host;
};

std::optional<Screen>& kept() {
  static std::optional<Screen> s;
  return s;
}

Screen& screen() {
  if (!kept()) {
    Screen& out = kept().emplace();
    window::surface::install_frames();
    out.layer = window::layer::sdl2();
    if (!out.layer->has_session() || !out.layer->create_loop({})) {
      std::fprintf(stderr, "quarl_window_bench: no X session\n");
      std::abort();
    }
    out.loop = dynamic_cast<window::layer::ActiveLoop*>(out.layer.get());
    app::Definition<Board> def;
    def.name = "bench";
    def.size = {400, 300};
    def.init = [] { return Board{}; };
    def.view = board_view;
    window::StartContext context{out.layer->proxy(),
                                 std::make_shared<std::weak_ptr<render::Gpu>>(),
                                 out.overlays,
                                 0,
                                 false,
                                 true};
    auto window_def =
        windows::WindowSpec<Board>::from_app("main", app::App<Board>::make(std::move(def)));
    std::unique_ptr<window::AnyHost> any =
        window::start<Board>(std::move(window_def), std::nullopt, true, {}, context);
    out.host.reset(dynamic_cast<window::Host*>(any.release()));
    out.host->resumed(*out.loop);
    if (!out.host->gpu) {
      std::fprintf(stderr, "quarl_window_bench: the window has no GPU\n");
      std::abort();
    }
    out.host->draw(true);
  }
  return *kept();
}

void wait_for_gpu(window::Host& host) { (void)host.gpu->gpu->device->poll({.wait = true}); }

void change(window::Host& host) {
  host.runtime->in_transaction([](runtime::AppState& s, el::tx::Tx&) { ++s.as<Board>().tint; });
}

void BM_WindowChangedFrame(benchmark::State& state) {
  window::Host& host = *screen().host;
  for (auto _ : state) {
    state.PauseTiming();
    change(host);
    state.ResumeTiming();
    host.draw(true);
    wait_for_gpu(host);
  }
  state.counters["records"] = double(host.runtime->drawn().instances.size());
}

// The same draw list, prepared, drawn and submitted into an offscreen target of the window's size.
void BM_OffscreenSameList(benchmark::State& state) {
  window::Host& host = *screen().host;
  const render::Gpu& gpu = *host.gpu->gpu;
  runtime::Runtime& rt = *host.runtime;
  const std::uint32_t width = host.win->config->gpu.width, height = host.win->config->gpu.height;
  render::Renderer renderer(gpu.device, gpu::TextureFormat::Bgra8Unorm);
  render::Offscreen target =
      render::Offscreen::with_format(*gpu.device, width, height, gpu::TextureFormat::Bgra8Unorm);
  for (auto _ : state) {
    state.PauseTiming();
    change(host);
    rt.frame(1.0 / 60);
    state.ResumeTiming();
    renderer.prepare(gpu.device, gpu.queue, rt.text().glyph_atlas(), rt.drawn().instances, width,
                     height);
    auto encoder = gpu.device->create_command_encoder();
    renderer.draw(*encoder, target.view, gpu::TextureFormat::Bgra8Unorm, {0, 0, 0, 1});
    renderer.submit(*gpu.queue, *encoder);
    (void)gpu.device->poll({.wait = true});
  }
}

// A redraw a timer asked for that finds the frame on screen unchanged: nothing is acquired.
void BM_WindowUnchangedFrame(benchmark::State& state) {
  window::Host& host = *screen().host;
  host.draw(true);
  wait_for_gpu(host);
  const std::uint64_t presents = host.presents;
  for (auto _ : state) {
    state.PauseTiming();
    host.win->woken = true;
    host.win->retry_at.reset();
    host.win->stop_pacing();
    state.ResumeTiming();
    host.draw(false);
  }
  // Zero when every frame found the one on screen unchanged.
  state.counters["presents"] = double(host.presents - presents);
}

BENCHMARK(BM_WindowChangedFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OffscreenSameList)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WindowUnchangedFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Kept mapped after the loader lets them go, so that leak reports name their frames.
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
    ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
  quarl_test::Xvfb x("1280x800x24");
  if (!x.ok()) {
    std::fprintf(stderr, "quarl_window_bench: Xvfb did not start\n");
    return 1;
  }
  x.export_display();
  ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  const int status = quarl_bench::run(argc, argv, 1, [](const quarl_bench::Times& ns) {
    const auto at = [&](const std::string& name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double changed = at("BM_WindowChangedFrame/real_time"),
                 offscreen = at("BM_OffscreenSameList/real_time"),
                 unchanged = at("BM_WindowUnchangedFrame/real_time");
    if (changed > 0 && offscreen > 0)
      std::printf("changed frame %.1f us, offscreen %.1f us: %.2fx (goal <= 1.3)\n", changed / 1000,
                  offscreen / 1000, changed / offscreen);
    if (changed > 0 && unchanged > 0)
      std::printf("unchanged frame %.1f us: %.2f%% of a changed one (goal < 2%%)\n",
                  unchanged / 1000, 100 * unchanged / changed);
  });
  // The window and the layer go before the server does.
  if (kept()) {
    kept()->host.reset();
    kept().reset();
  }
  return status;
}
