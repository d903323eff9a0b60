// A 1,000-element screen with isolated groups built by the real draw-list build and drawn on
// lavapipe, 1280 x 800 at scale 1: twenty cached cards of 38 rows each (painted once, then sent as
// bare references while unchanged), a translucent group and a row of plain tiles.
// Prints, per steady frame, the CPU time of the process (on lavapipe it includes rasterising) of
// the draw-list build beside the renderer's parts: prepare, encode and submit, and the wait for
// the GPU. Goal: prepare plus encode and submit at most half the build's time.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "el/el.h"
#include "gpu/vulkan/vulkan.h"
#include "quarl_test/headless.h"
#include "render/offscreen.h"
#include "render/renderer.h"
#include "runtime/paint/build.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/window.h"
#include "text/atlas.h"
#include "text/text_system.h"

namespace {

using namespace quarl;
using el::El;

constexpr std::uint32_t kWidth = 1280, kHeight = 800;
constexpr int kFrames = 60;

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

El row_of(std::vector<El> children, bool column) {
  El e;
  e.style_mut().set_flex_direction(column ? quarl_layout::style::FlexDirection::Column
                                          : quarl_layout::style::FlexDirection::Row);
  for (El& c : children) e = std::move(e).child(std::move(c));
  return e;
}

// The root, 4 lines of 5 cards (1 + 38 rows each), a group of 100 tiles and a line of 113 tiles:
// 1,000 elements.
El screen(const runtime::ViewContext&) {
  std::vector<El> lines;
  for (int line = 0; line < 4; ++line) {
    std::vector<El> cards;
    for (int c = 0; c < 5; ++c) {
      std::vector<El> rows;
      for (int r = 0; r < 38; ++r)
        rows.push_back(El().size(100, 2).rounded(1).fill({0.2f, 0.3f, 0.5f, 1}));
      El card = row_of(std::move(rows), true)
                    .size(230, 150)
                    .padding(6)
                    .gap(1)
                    .rounded(12)
                    .fill({0.9f, 0.9f, 0.92f, 1})
                    .border({0.3f, 0.3f, 0.35f, 1}, 1);
      card.paint_mut().visual.make_mut().cache_key = static_cast<std::uint64_t>(line * 5 + c + 1);
      cards.push_back(std::move(card));
    }
    lines.push_back(row_of(std::move(cards), false).gap(20));
  }
  std::vector<El> grouped, tiles;
  for (int i = 0; i < 100; ++i)
    grouped.push_back(El().size(10, 40).rounded(3).fill({0.5f, 0.1f, 0.1f, 1}));
  for (int i = 0; i < 113; ++i) tiles.push_back(El().size(10, 40).fill({0.1f, 0.4f, 0.2f, 1}));
  El group = row_of(std::move(grouped), false).gap(2);
  group.paint_mut().opacity = 0.6f;
  lines.push_back(std::move(group));
  lines.push_back(row_of(std::move(tiles), false).gap(2));
  return row_of(std::move(lines), true).padding(20).gap(12).fill({0.1f, 0.1f, 0.12f, 1});
}

}  // namespace

int main() {
  std::string error;
  auto adapter = gpu::vulkan::create_instance()->request_adapter({}, &error);
  if (!adapter) {
    std::fprintf(stderr, "no Vulkan device: %s\n", error.c_str());
    return 1;
  }
  const std::shared_ptr<gpu::Device> device = adapter->request_device({});
  const auto queue = device->queue();
  quarl_test::Headless app(screen, kWidth, kHeight, 1);
  runtime::WindowState& rt = app.rt;
  for (int k = 0; k < 240 && quarl::runtime::frame_split(rt, 0, 1.0 / 60); ++k) {
  }
  text::atlas::Atlas& atlas = rt.layout.text->glyph_atlas();
  render::Renderer renderer(device, gpu::TextureFormat::Bgra8Unorm);
  auto target =
      render::Offscreen::with_format(*device, kWidth, kHeight, gpu::TextureFormat::Bgra8Unorm);
  double build = 0, prepare = 0, encode = 0, wait = 0;
  std::size_t records = 0;
  for (int frame = 0; frame <= kFrames; ++frame) {
    const double t0 = cpu_seconds();
    quarl::runtime::build(rt);
    const double t1 = cpu_seconds();
    renderer.prepare(device, queue, atlas, rt.paint.instances, kWidth, kHeight);
    const double t2 = cpu_seconds();
    auto encoder = device->create_command_encoder();
    renderer.draw(*encoder, target.view, gpu::TextureFormat::Bgra8Unorm, {0, 0, 0, 1});
    renderer.submit(*queue, *encoder);
    const double t3 = cpu_seconds();
    device->poll({.wait = true});
    const double t4 = cpu_seconds();
    // The first frame paints the cards and is not steady.
    if (frame == 0) {
      records = rt.paint.instances.size();
      continue;
    }
    build += t1 - t0;
    prepare += t2 - t1;
    encode += t3 - t2;
    wait += t4 - t3;
  }
  const double ms = 1000.0 / kFrames;
  std::printf("%zu-element screen with layers, %ux%u, %d steady frames (CPU time of the process)\n",
              rt.layout.nodes.size(), kWidth, kHeight, kFrames);
  std::printf("records: %zu painted, %zu steady\n", records, rt.paint.instances.size());
  std::printf(
      "build %.3f ms; frame %.3f ms: prepare %.3f ms, encode and submit %.3f ms, GPU wait "
      "%.3f ms\n",
      build * ms, (prepare + encode + wait) * ms, prepare * ms, encode * ms, wait * ms);
  std::printf("prepare plus encode and submit: %.2f of the build (goal: at most 0.5)\n",
              build > 0 ? (prepare + encode) / build : 0.0);
  const auto stats = renderer.layer_stats();
  std::printf("layers: %llu targets, %llu bytes, %llu passes a frame, %llu textures made\n",
              static_cast<unsigned long long>(stats.targets),
              static_cast<unsigned long long>(stats.bytes),
              static_cast<unsigned long long>(stats.passes),
              static_cast<unsigned long long>(stats.allocations));
  return 0;
}
