// Buffer writes of the Vulkan backend against a memcpy into mapped memory, in the same run: in
// place (idle buffer), renamed (the buffer read by two frames in flight), and the in-place writer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "gpu/vulkan/vulkan.h"

namespace {

using namespace quarl::gpu;

Device& device() {
  static const std::shared_ptr<Device> kept = [] {
    std::string error;
    auto adapter = vulkan::create_instance()->request_adapter({}, &error);
    if (!adapter) std::abort();
    return adapter->request_device({});
  }();
  return *kept;
}

constexpr std::uint64_t kBuffer = 1 << 20;

void BM_Memcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto buffer = device().create_buffer({.size = kBuffer});
  std::vector<std::byte> bytes(size, std::byte{1});
  auto mapped = buffer->mapped_range(0, size);
  for (auto _ : state) {
    std::memcpy(mapped.data(), bytes.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_WriteBufferInPlace(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto queue = device().queue();
  auto buffer = device().create_buffer({.size = kBuffer});
  std::vector<std::byte> bytes(size, std::byte{1});
  for (auto _ : state) queue->write_buffer(buffer, 0, bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_WriteInPlace(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto buffer = device().create_buffer({.size = kBuffer});
  std::vector<std::byte> bytes(size, std::byte{1});
  for (auto _ : state) benchmark::DoNotOptimize(vulkan::write_in_place(buffer, 0, bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Two frames in flight read the buffer, so each write_buffer renames it. Only the write is timed
// (by hand: pausing the clock costs more than a small write); the baseline does a memcpy into the
// mapped memory of a buffer in the same loop, frames and all.
void framed(benchmark::State& state, bool renaming) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Device& d = device();
  auto queue = d.queue();
  auto buffer = d.create_buffer({.size = kBuffer});
  auto plain = d.create_buffer({.size = kBuffer});
  auto mapped = plain->mapped_range(0, size);
  auto sink = d.create_buffer({.size = 4});
  std::vector<std::byte> bytes(size, std::byte{1});
  vulkan::testing::hold(d);
  auto frame = [&] {
    auto encoder = d.create_command_encoder();
    encoder->copy_buffer_to_buffer(buffer, 0, sink, 0, 4);
    queue->submit({encoder->finish()});
  };
  auto write = [&] {
    if (renaming) {
      queue->write_buffer(buffer, 0, bytes);
    } else {
      std::memcpy(mapped.data(), bytes.data(), size);
      benchmark::ClobberMemory();
    }
  };
  auto next_frame = [&] {
    frame();
    vulkan::testing::advance(d, 1);
    d.poll({.wait = true, .index = vulkan::testing::last(d) - 2});
  };
  frame();
  frame();
  // Untimed rounds first: the first two renames make the buffer's other two backings and copy the
  // whole buffer into fresh memory, a cost paid once per buffer rather than per write.
  for (int i = 0; i < 4; ++i) {
    write();
    next_frame();
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    write();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    next_frame();
  }
  vulkan::testing::release(d);
  d.poll({.wait = true});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_MemcpyFramed(benchmark::State& state) { framed(state, false); }
void BM_WriteBufferRenaming(benchmark::State& state) { framed(state, true); }

BENCHMARK(BM_Memcpy)->RangeMultiplier(16)->Range(64, 1 << 20);
BENCHMARK(BM_WriteBufferInPlace)->RangeMultiplier(16)->Range(64, 1 << 20);
BENCHMARK(BM_WriteInPlace)->RangeMultiplier(16)->Range(64, 1 << 20);
BENCHMARK(BM_MemcpyFramed)
    ->RangeMultiplier(16)
    ->Range(64, 1 << 20)
    ->UseManualTime()
    ->Iterations(3000);
BENCHMARK(BM_WriteBufferRenaming)
    ->RangeMultiplier(16)
    ->Range(64, 1 << 20)
    ->UseManualTime()
    ->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
