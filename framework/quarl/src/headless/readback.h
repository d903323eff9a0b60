// Copies of rendered frames read back while later frames render: a ring of staging buffers, each
// copy tagged with what the frame is for. It sits above the GPU layer, which the tooling's modules
// may not reach.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "headless/record.h"
#include "quarl_base/fatal.h"

namespace quarl::tooling::record {

// How long one wait for a copy may take: far beyond a frame's work even on a software GPU, so
// reaching it means the copy never completes.
inline constexpr std::chrono::seconds kReadbackLimit{60};

template <class Tag>
class Readback {
 public:
  struct Frame {
    Tag tag;
    std::vector<std::uint8_t> rgba;  // tightly packed rows
  };
  using Frames = std::expected<std::vector<Frame>, std::string>;

  // Copies of width x height RGBA8 targets, rows padded to `bytes_per_row` on the GPU.
  Readback(gpu::Device& device, std::uint32_t width, std::uint32_t height,
           std::uint32_t bytes_per_row, std::size_t slots = 3,
           std::chrono::nanoseconds limit = kReadbackLimit)
      : width_(width), height_(height), row_(bytes_per_row), limit_(limit) {
    for (std::size_t i = 0; i < slots; ++i)
      buffers_.push_back(device.create_buffer(
          {.label = "readback ring",
           .size = std::uint64_t{bytes_per_row} * height,
           .usage = gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst}));
  }

  // Waits for the oldest copy when every slot is taken and returns it; nothing otherwise.
  Frames make_room(gpu::Device& device) {
    if (queue_.size() < buffers_.size()) return {};
    if (auto waited = wait_front(device); !waited) return std::unexpected(waited.error());
    return collect(1);
  }
  // Queues a copy of the whole target into the next slot.
  void copy(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::Texture>& target, Tag tag) {
    if (queue_.size() >= buffers_.size()) quarl::fatal("Readback::make_room first");
    encoder.copy_texture_to_buffer({target}, {buffers_[next_], {0, row_, height_}},
                                   {width_, height_, 1});
    queue_.push_back({next_, std::move(tag), false, std::make_shared<std::atomic<bool>>(false)});
    next_ = (next_ + 1) % buffers_.size();
  }
  // The copies queued since the last submit start mapping.
  void submitted() {
    if (queue_.empty() || queue_.back().started)
      quarl::fatal("Readback::submitted after submitting the copy");
    for (Pending& p : queue_) {
      if (p.started) continue;
      p.started = true;
      buffers_[p.slot]->map_async(gpu::MapMode::read, 0, buffers_[p.slot]->size(),
                                  [done = p.done] { done->store(true); });
    }
  }
  // The finished copies, oldest first, without waiting.
  std::vector<Frame> ready(gpu::Device& device) {
    device.poll({});
    return collect();
  }
  // Every copy in flight, waited for.
  Frames finish(gpu::Device& device) {
    while (!queue_.empty() && queue_.front().started) {
      if (auto waited = wait_front(device); !waited) return std::unexpected(waited.error());
      std::vector<Frame> got = collect();
      finished_.insert(finished_.end(), std::make_move_iterator(got.begin()),
                       std::make_move_iterator(got.end()));
    }
    return std::exchange(finished_, {});
  }

 private:
  struct Pending {
    std::size_t slot = 0;
    Tag tag;
    bool started = false;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // A device that has finished all its work without completing the map, or that cannot finish
  // it within the limit, never will: the wait ends with an error instead of polling for ever.
  std::expected<void, std::string> wait_front(gpu::Device& device) {
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    while (!queue_.front().done->load()) {
      const auto left = deadline - std::chrono::steady_clock::now();
      const gpu::PollStatus status =
          left.count() > 0
              ? device.poll({.wait = true, .timeout = std::chrono::nanoseconds(left)}).status
              : gpu::PollStatus::timeout;
      if (queue_.front().done->load()) break;
      if (status == gpu::PollStatus::timeout)
        return std::unexpected(
            fmt::format("the GPU didn't finish reading a frame back within {} s",
                        std::chrono::ceil<std::chrono::seconds>(limit_).count()));
      if (status != gpu::PollStatus::polling)
        return std::unexpected(
            std::string("the GPU finished its work without completing a frame's read-back"));
    }
    return {};
  }
  // Up to `most` finished copies, oldest first, stopping at the first unfinished one.
  std::vector<Frame> collect(std::size_t most = static_cast<std::size_t>(-1)) {
    std::vector<Frame> out;
    while (out.size() < most && !queue_.empty() && queue_.front().done->load()) {
      Pending p = std::move(queue_.front());
      queue_.pop_front();
      const std::shared_ptr<gpu::Buffer>& buffer = buffers_[p.slot];
      const auto bytes = buffer->mapped_range(0, buffer->size());
      Frame f{std::move(p.tag),
              unpad({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, width_,
                    height_, row_)};
      buffer->unmap();
      out.push_back(std::move(f));
    }
    return out;
  }

  std::uint32_t width_, height_, row_;
  std::chrono::nanoseconds limit_;
  std::vector<std::shared_ptr<gpu::Buffer>> buffers_;
  std::deque<Pending> queue_;
  std::size_t next_ = 0;
  std::vector<Frame> finished_;
};

}  // namespace quarl::tooling::record
