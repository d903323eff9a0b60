// The staging belt: writes are copied into large mappable chunks and recorded as pending copies,
// which are later recorded into a command encoder all at once. Chunks come back for reuse over a
// channel once the GPU has finished reading them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "common/chan.h"
#include "gpu/gpu.h"

namespace quarl_staging {

namespace gpu = quarl::gpu;

inline constexpr std::uint64_t kMinChunk = 131072;
inline constexpr std::uint64_t kBufferAlign = 8;
inline constexpr std::uint64_t kRowAlign = 256;
inline constexpr std::uint64_t kEarlySubmit = 16777216;
inline constexpr std::uint64_t kKeepChunkMax = 1048576;
inline constexpr std::size_t kFreeMaxCount = 8;
inline constexpr std::uint64_t kFreeMaxBytes = 4194304;

struct Chunk {
  std::shared_ptr<gpu::Buffer> buffer;
  std::uint64_t size = 0;
  // The whole buffer, mapped; taken on the first write after the chunk was (re)mapped.
  std::span<std::byte> view;
  bool viewed = false;
  std::uint64_t cursor = 0;
};

struct BufferDst {
  std::shared_ptr<gpu::Buffer> buffer;
  std::uint64_t offset = 0;
};

// Whole rows of the texture's full width at mip level 0, from `first_row`.
struct TextureDst {
  std::shared_ptr<gpu::Texture> texture;
  std::uint32_t first_row = 0;
  std::uint32_t rows = 0;
  std::uint32_t bytes_per_row = 0;  // padded
  std::uint32_t x = 0, width = 0;   // the columns copied, in texels
};

using Dst = std::variant<BufferDst, TextureDst>;

struct Pending {
  std::shared_ptr<gpu::Buffer> chunk;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  Dst dst;
};

struct Inner {
  Inner(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue);
  Inner(std::pair<oculet::chan::Sender<Chunk>, oculet::chan::Receiver<Chunk>> returns,
        std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue);

  oculet::chan::Sender<Chunk> returns_tx;
  oculet::chan::Receiver<Chunk> returns_rx;
  std::vector<Chunk> active;
  std::vector<Chunk> free;
  // Chunks whose copies were recorded into a caller's encoder that has not been submitted yet.
  std::vector<Chunk> recorded;
  std::vector<Pending> pending;
  std::uint64_t pending_bytes = 0;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
};

// Takes (destination buffer, offset, bytes, length) and answers whether it wrote them itself.
using DirectFn = bool (*)(const std::shared_ptr<gpu::Buffer>& dst, std::uint64_t offset,
                          const std::byte* bytes, std::uint64_t length);

// Installs the process-wide direct-write hook unless one is installed already.
void set_direct(DirectFn hook);

// A cloneable handle; clones share everything.
class Staging {
 public:
  Staging(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue);

  // Zero bytes do nothing.
  void write_buffer(const std::shared_ptr<gpu::Buffer>& dst, std::uint64_t offset,
                    std::span<const std::byte> bytes);
  // Stages the whole rows in `bytes` (rows of the texture's full width) from `first_row` on.
  void write_texture_rows(const std::shared_ptr<gpu::Texture>& dst, std::uint32_t first_row,
                          std::span<const std::byte> bytes);
  // As write_texture_rows, staging and copying only columns [x, x + width) of those rows.
  void write_texture_columns(const std::shared_ptr<gpu::Texture>& dst, std::uint32_t first_row,
                             std::uint32_t x, std::uint32_t width,
                             std::span<const std::byte> bytes);
  // Records every pending copy into `encoder`. Its chunks come back once `submitted` is called
  // after the encoder has been submitted.
  void flush(gpu::CommandEncoder& encoder);
  // Records the pending copies into an encoder of its own and submits it.
  void submit();
  // Tells the belt that the encoders `flush` recorded into have been submitted, so their chunks
  // may be mapped again.
  void submitted();
  // Chunks that never came back.
  std::uint64_t lost() const { return lost_->load(); }

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<Inner> inner_;
  std::shared_ptr<std::atomic<std::uint64_t>> lost_;
  std::shared_ptr<std::atomic<bool>> dirty_;
};

}  // namespace quarl_staging
