/*
 * Copies written bytes into mapped chunks and queues a GPU copy for each write, then records the
 * queued copies into an encoder on flush or submit. A chunk moves from the active list to an
 * encoder, is mapped again after submission, and returns over a channel to the free list, from
 * which later writes take it. Writers, flush and submit share one state behind a mutex, and a
 * dirty flag lets idle calls skip the lock. After flush, the caller must submit its encoder and
 * then call submitted, or the chunks stay parked.
 */
#include "quarl_staging/staging.h"

#include <bit>
#include <cstring>
#include <utility>

#include "quarl_base/fatal.h"

namespace quarl_staging {

namespace {

std::atomic<DirectFn> direct{nullptr};

// Rounds up to a multiple of `to`, which need not be a power of two: 1 to 8 gives 8, 1036 to 256
// gives 1280, and 0 stays 0.
std::uint64_t align_up(std::uint64_t value, std::uint64_t to) { return (value + to - 1) / to * to; }

// Sends the chunk back when its mapping completes; dropped without running, the chunk is gone
// and counted as lost.
class ChunkReturn {
 public:
  ChunkReturn(Chunk chunk, oculet::chan::Sender<Chunk> tx,
              std::shared_ptr<std::atomic<std::uint64_t>> lost)
      : chunk_(std::move(chunk)), tx_(std::move(tx)), lost_(std::move(lost)) {}
  // Copying would let one chunk be counted as lost twice. This also rules out moves, which is why
  // map_again holds the object through a unique_ptr.
  ChunkReturn(const ChunkReturn&) = delete;
  ChunkReturn& operator=(const ChunkReturn&) = delete;
  ~ChunkReturn() {
    if (!ran_) ++*lost_;
  }

  void run() {
    // Set before the send, so a chunk that finds the belt gone is not counted as lost.
    ran_ = true;
    // With the belt gone the send fails and the chunk goes with this object.
    tx_.send(std::move(chunk_));
  }

 private:
  Chunk chunk_;
  oculet::chan::Sender<Chunk> tx_;
  std::shared_ptr<std::atomic<std::uint64_t>> lost_;
  bool ran_ = false;
};

// Takes returned chunks back into the free list within its budget; the rest are dropped.
void receive(Inner& inner) {
  for (;;) {
    auto chunk = inner.returns_rx.try_recv();
    if (!chunk) return;
    // A free chunk always starts empty and without a view; room relies on the zero cursor when it
    // compares sizes.
    chunk->cursor = 0;
    chunk->view = {};
    chunk->viewed = false;
    std::uint64_t free_bytes = 0;
    for (const Chunk& c : inner.free) free_bytes += c.size;
    // Three limits apply: the chunk's own size, the number of free chunks and their total bytes.
    // Four chunks of 1 MiB fill the byte budget, while small ones stop at eight.
    if (chunk->size <= kKeepChunkMax && inner.free.size() < kFreeMaxCount &&
        free_bytes + chunk->size <= kFreeMaxBytes) {
      inner.free.push_back(std::move(*chunk));
    }
  }
}

// The active chunk that holds `needed` bytes from its cursor aligned to `align`, made or
// recycled when none does.
Chunk& room(Inner& inner, std::uint64_t needed, std::uint64_t align) {
  for (Chunk& c : inner.active) {
    // The gap before the aligned start counts too: with the cursor at 12 and an alignment of 256,
    // a write needs room up to 256 + needed.
    if (c.size >= align_up(c.cursor, align) + needed) return c;
  }
  receive(inner);
  for (std::size_t i = 0; i < inner.free.size(); ++i) {
    // The cursor is 0 here, so every alignment is already met and the plain size is enough.
    if (inner.free[i].size >= needed) {
      Chunk c = std::move(inner.free[i]);
      // The last entry fills the gap, since order in the free list does not matter; the check
      // avoids moving an element onto itself.
      if (i + 1 != inner.free.size()) inner.free[i] = std::move(inner.free.back());
      inner.free.pop_back();
      inner.active.push_back(std::move(c));
      return inner.active.back();
    }
  }
  // 200000 bytes get a chunk of 262144, and anything up to 131072 gets the minimum, which leaves
  // room for further small writes.
  const std::uint64_t size = std::max(kMinChunk, std::bit_ceil(needed));
  Chunk c;
  c.buffer = inner.device->create_buffer(
      {.label = "quarl staging",
       .size = size,
       .usage = gpu::buffer_usage::map_write | gpu::buffer_usage::copy_src,
       .mapped_at_creation = true});
  c.size = size;
  inner.active.push_back(std::move(c));
  return inner.active.back();
}

std::span<std::byte> view_of(Chunk& c) {
  if (!c.viewed) {
    c.view = c.buffer->mapped_range(0, c.size);
    if (c.view.size() != c.size) quarl::fatal("a mapped staging chunk");
    c.viewed = true;
  }
  return c.view;
}

void map_again(Inner& inner, std::vector<Chunk>& chunks,
               const std::shared_ptr<std::atomic<std::uint64_t>>& lost) {
  for (Chunk& c : chunks) {
    // Taken out first, because the next step moves the chunk, and its buffer pointer with it, into
    // the callback object.
    auto buffer = c.buffer;
    const std::uint64_t size = c.size;
    auto back = std::make_unique<ChunkReturn>(std::move(c), inner.returns_tx, lost);
    buffer->map_async(gpu::MapMode::write, 0, size, [back = std::move(back)] { back->run(); });
  }
  chunks.clear();
}

// Records the pending copies and unmaps the chunks they read into `used`, where they wait until
// the encoder is known to be submitted.
void encode(Inner& inner, gpu::CommandEncoder& encoder, std::vector<Chunk>& used) {
  for (const Pending& p : inner.pending) {
    if (const auto* b = std::get_if<BufferDst>(&p.dst)) {
      encoder.copy_buffer_to_buffer(p.chunk, p.offset, b->buffer, b->offset, p.length);
    } else {
      const auto& t = std::get<TextureDst>(p.dst);
      encoder.copy_buffer_to_texture(
          {p.chunk,
           {.offset = p.offset, .bytes_per_row = t.bytes_per_row, .rows_per_image = t.rows}},
          {t.texture, 0, {t.x, t.first_row, 0}}, {t.width, t.rows, 1});
    }
  }
  inner.pending.clear();
  inner.pending_bytes = 0;
  // A buffer must be unmapped before a submission uses it, which ends its view. Every active chunk
  // leaves the list, even a mostly empty one, so the next write needs another chunk.
  for (Chunk& c : inner.active) {
    c.view = {};
    c.viewed = false;
    c.buffer->unmap();
    used.push_back(std::move(c));
  }
  inner.active.clear();
}

void submit_inner(Inner& inner, const std::shared_ptr<std::atomic<std::uint64_t>>& lost) {
  if (inner.pending.empty()) return;
  auto encoder = inner.device->create_command_encoder();
  std::vector<Chunk> used;
  encode(inner, *encoder, used);
  // Mapping is requested only after the submit, so the callback waits until the GPU has finished
  // reading the chunks.
  inner.queue->submit({encoder->finish()});
  map_again(inner, used, lost);
}

}  // namespace

// Delegates so that both ends of a single channel can be moved into their members.
Inner::Inner(std::shared_ptr<gpu::Device> d, std::shared_ptr<gpu::Queue> q)
    : Inner(oculet::chan::channel<Chunk>(), std::move(d), std::move(q)) {}

Inner::Inner(std::pair<oculet::chan::Sender<Chunk>, oculet::chan::Receiver<Chunk>> returns,
             std::shared_ptr<gpu::Device> d, std::shared_ptr<gpu::Queue> q)
    : returns_tx(std::move(returns.first)),
      returns_rx(std::move(returns.second)),
      device(std::move(d)),
      queue(std::move(q)) {}

void set_direct(DirectFn hook) {
  DirectFn none = nullptr;
  // Succeeds only while the hook is still null, so the first one installed stays for the life of
  // the process.
  direct.compare_exchange_strong(none, hook);
}

Staging::Staging(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue)
    : mutex_(std::make_shared<std::mutex>()),
      inner_(std::make_shared<Inner>(std::move(device), std::move(queue))),
      lost_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      dirty_(std::make_shared<std::atomic<bool>>(false)) {}

void Staging::write_buffer(const std::shared_ptr<gpu::Buffer>& dst, std::uint64_t offset,
                           std::span<const std::byte> bytes) {
  if (bytes.empty()) return;
  // The hook runs before the lock is taken; when it returns false the write is staged as usual.
  if (DirectFn hook = direct.load(); hook && hook(dst, offset, bytes.data(), bytes.size())) return;
  std::lock_guard lock(*mutex_);
  Inner& inner = *inner_;
  // Space is reserved in multiples of 4, but the copy keeps the exact length: one byte takes 4 and
  // still copies 1.
  const std::uint64_t needed = align_up(bytes.size(), 4);
  // With 15 MiB pending, a 2 MiB write sends the earlier batch first. This has to come before
  // room, because it empties the active list. A single write above the limit still goes into a
  // chunk of its own.
  if (needed + inner.pending_bytes > kEarlySubmit) submit_inner(inner, lost_);
  Chunk& c = room(inner, needed, kBufferAlign);
  const std::uint64_t start = align_up(c.cursor, kBufferAlign);
  c.cursor = start + needed;
  std::memcpy(view_of(c).data() + start, bytes.data(), bytes.size());
  inner.pending_bytes += needed;
  dirty_->store(true);
  inner.pending.push_back({c.buffer, start, bytes.size(), BufferDst{dst, offset}});
}

void Staging::write_texture_rows(const std::shared_ptr<gpu::Texture>& dst, std::uint32_t first_row,
                                 std::span<const std::byte> bytes) {
  write_texture_columns(dst, first_row, 0, dst->size().width, bytes);
}

void Staging::write_texture_columns(const std::shared_ptr<gpu::Texture>& dst,
                                    std::uint32_t first_row, std::uint32_t x, std::uint32_t width,
                                    std::span<const std::byte> bytes) {
  const std::uint32_t texel = gpu::format_info(dst->format()).block_bytes;
  if (texel != 1 && texel != 2 && texel != 4 && texel != 8 && texel != 16) {
    quarl::fatal("a color format");
  }
  // Written as a subtraction so that x + width cannot overflow; the first test keeps the
  // subtraction from wrapping.
  if (x > dst->size().width || width > dst->size().width - x) {
    quarl::fatal("texture columns past the texture's width");
  }
  const std::uint64_t row = std::uint64_t{dst->size().width} * texel;
  // The source always holds full-width rows, even when few columns are copied. A partial last row
  // is dropped: 1217 bytes at 400 per row give 3 rows. The zero checks avoid a division by zero
  // and empty copies.
  const std::uint64_t rows = row == 0 || width == 0 ? 0 : bytes.size() / row;
  if (rows == 0) return;
  const std::uint64_t span = std::uint64_t{width} * texel;
  const std::uint64_t skip = std::uint64_t{x} * texel;
  // Buffer-to-texture copies need a row pitch that is a multiple of 256. Twenty columns of 4 bytes
  // are 80 bytes, padded to 256, so two rows take 512.
  const std::uint64_t padded = align_up(span, kRowAlign);
  const std::uint64_t needed = padded * rows;
  std::lock_guard lock(*mutex_);
  Inner& inner = *inner_;
  if (needed + inner.pending_bytes > kEarlySubmit) submit_inner(inner, lost_);
  Chunk& c = room(inner, needed, kRowAlign);
  const std::uint64_t start = align_up(c.cursor, kRowAlign);
  c.cursor = start + needed;
  std::byte* out = view_of(c).data() + start;
  // One copy is enough only when the rows are full width and need no padding, as with 64 texels of
  // 4 bytes.
  if (span == padded && span == row) {
    std::memcpy(out, bytes.data(), rows * row);
  } else {
    for (std::uint64_t i = 0; i < rows; ++i)
      std::memcpy(out + i * padded, &bytes[i * row + skip], span);
  }
  inner.pending_bytes += needed;
  dirty_->store(true);
  inner.pending.push_back({c.buffer, start, needed,
                           TextureDst{dst, first_row, static_cast<std::uint32_t>(rows),
                                      static_cast<std::uint32_t>(padded), x, width}});
}

void Staging::flush(gpu::CommandEncoder& encoder) {
  // Read without the lock to keep an idle call cheap. Writers set the flag while holding the lock,
  // and it is cleared under the same lock, so a write cannot slip in between encoding and
  // clearing.
  if (!dirty_->load()) return;
  std::lock_guard lock(*mutex_);
  if (!inner_->pending.empty() || !inner_->active.empty())
    encode(*inner_, encoder, inner_->recorded);
  dirty_->store(false);
}

void Staging::submit() {
  if (!dirty_->load()) return;
  std::lock_guard lock(*mutex_);
  submit_inner(*inner_, lost_);
  dirty_->store(false);
}

void Staging::submitted() {
  std::lock_guard lock(*mutex_);
  // Covers the chunks of every flush since the last call, so all of those encoders must have been
  // submitted by now.
  map_again(*inner_, inner_->recorded, lost_);
}

}  // namespace quarl_staging
