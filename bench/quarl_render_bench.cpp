// A 10,000-quad frame on lavapipe: prepared, encoded and submitted by the renderer with one record
// changed and with every record changed, in CPU time of the calling thread, against copying the
// frame's 1.28 MB of records into mapped memory in the same run. Goals: one changed within 1.5x
// of the copy, all changed within 3x. The same frames' prepare alone shows what the encoding and
// lavapipe's submit add.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gpu/vulkan/vulkan.h"
#include "render/offscreen.h"
#include "render/renderer.h"

namespace {

using namespace quarl;

constexpr std::size_t kQuads = 10000;
constexpr std::uint32_t kSize = 256;

const std::shared_ptr<gpu::Device>& device() {
  static const std::shared_ptr<gpu::Device> kept = [] {
    std::string error;
    auto adapter = gpu::vulkan::create_instance()->request_adapter({}, &error);
    if (!adapter) {
      std::fprintf(stderr, "no Vulkan device: %s\n", error.c_str());
      std::abort();
    }
    return adapter->request_device({});
  }();
  return kept;
}

// Small rounded boxes tiling the target, 100 by 100.
std::vector<render::Instance> quads() {
  std::vector<render::Instance> out(kQuads);
  for (std::size_t i = 0; i < kQuads; ++i) {
    render::Instance& r = out[i];
    r.rect = {static_cast<float>(i % 100) * 2.5f, static_cast<float>(i / 100) * 2.5f, 2, 2};
    r.radii = {0.5f, 0.5f, 0.5f, 0.5f};
    r.fill = {0.2f, 0.4f, 0.6f, 1};
    r.params = {0, render::kind::kRect, 0, 1};
    r.clip = render::as_vec(render::kUnclipped);
  }
  return out;
}

struct Frames {
  text::atlas::Atlas atlas;
  render::Renderer renderer{device(), gpu::TextureFormat::Bgra8Unorm};
  render::Offscreen target =
      render::Offscreen::with_format(*device(), kSize, kSize, gpu::TextureFormat::Bgra8Unorm);
  std::vector<render::Instance> records = quads();

  void frame() {
    prepare();
    submit();
  }
  void prepare() {
    const auto& d = device();
    renderer.prepare(d, d->queue(), atlas, records, kSize, kSize);
  }
  void submit() {
    const auto& d = device();
    auto encoder = d->create_command_encoder();
    renderer.draw(*encoder, target.view, gpu::TextureFormat::Bgra8Unorm, {0, 0, 0, 0});
    renderer.submit(*d->queue(), *encoder);
  }
  // The GPU's share is not the calling thread's: wait for it outside the measured time, so that
  // the staging chunks come back as they do between frames.
  void settle(benchmark::State& state) {
    state.PauseTiming();
    device()->poll({.wait = true});
    state.ResumeTiming();
  }
};

void BM_CopyRecords(benchmark::State& state) {
  const auto records = quads();
  const std::uint64_t bytes = kQuads * sizeof(render::Instance);
  auto buffer = device()->create_buffer({.label = "copy", .size = bytes});
  auto mapped = buffer->mapped_range(0, bytes);
  for (auto _ : state) {
    std::memcpy(mapped.data(), records.data(), bytes);
    benchmark::ClobberMemory();
  }
}

void BM_FrameOneChanged(benchmark::State& state) {
  Frames f;
  f.frame();
  device()->poll({.wait = true});
  std::size_t i = 0;
  for (auto _ : state) {
    render::Instance& r = f.records[i++ * 7919 % kQuads];
    r.fill.x = r.fill.x == 0.2f ? 0.3f : 0.2f;
    f.frame();
    f.settle(state);
  }
}

void BM_FrameAllChanged(benchmark::State& state) {
  Frames f;
  f.frame();
  device()->poll({.wait = true});
  for (auto _ : state) {
    for (render::Instance& r : f.records) r.fill.x = r.fill.x == 0.2f ? 0.3f : 0.2f;
    f.frame();
    f.settle(state);
  }
}

// Only prepare is timed; the frame is encoded and submitted outside the measured time.
void prepare_only(benchmark::State& state, bool all) {
  Frames f;
  f.frame();
  device()->poll({.wait = true});
  std::size_t i = 0;
  for (auto _ : state) {
    if (all) {
      for (render::Instance& r : f.records) r.fill.x = r.fill.x == 0.2f ? 0.3f : 0.2f;
    } else {
      render::Instance& r = f.records[i++ * 7919 % kQuads];
      r.fill.x = r.fill.x == 0.2f ? 0.3f : 0.2f;
    }
    f.prepare();
    state.PauseTiming();
    f.submit();
    device()->poll({.wait = true});
    state.ResumeTiming();
  }
}
void BM_PrepareOneChanged(benchmark::State& state) { prepare_only(state, false); }
void BM_PrepareAllChanged(benchmark::State& state) { prepare_only(state, true); }

BENCHMARK(BM_CopyRecords);
BENCHMARK(BM_FrameOneChanged);
BENCHMARK(BM_FrameAllChanged);
BENCHMARK(BM_PrepareOneChanged);
BENCHMARK(BM_PrepareAllChanged);

// Prints each frame's CPU time as a multiple of the copy's once everything ran.
class Ratios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto copy = cpu_.find("BM_CopyRecords");
    if (copy == cpu_.end() || copy->second <= 0) return;
    for (const char* name : {"BM_FrameOneChanged", "BM_FrameAllChanged", "BM_PrepareOneChanged",
                             "BM_PrepareAllChanged"}) {
      const auto it = cpu_.find(name);
      if (it != cpu_.end()) std::printf("%s: %.2fx the copy\n", name, it->second / copy->second);
    }
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Ratios ratios;
  benchmark::RunSpecifiedBenchmarks(&ratios);
  benchmark::Shutdown();
  return 0;
}
