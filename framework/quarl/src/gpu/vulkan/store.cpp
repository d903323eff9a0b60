// Buffer backings: in place when idle, renamed when busy, staged when renaming is not allowed.
#include <algorithm>
#include <cstring>

#include "gpu/vulkan/core.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan {

// Lets the CPU write a buffer while earlier GPU work may still read it. A backing's reference
// count tells whether it is busy: an idle one is written in place, and a busy one is swapped for a
// spare or new backing brought up to date first. Writes are numbered and their ranges logged, so a
// reused spare needs just the bytes it missed. The claim_ lock guards the swap and the count
// check.
Store::Store(std::shared_ptr<Core> core, std::uint64_t size)
    : core_(core), current_(std::make_shared<BufferRaw>(std::move(core), size)) {
  // New buffers read zero; a renamed backing is filled from the one it replaces.
  std::memset(current_->data, 0, size);
}

std::shared_ptr<BufferRaw> Store::current() {
  std::lock_guard lock(claim_);
  return current_;
}

void Store::write_locked(std::uint64_t offset, std::span<const std::byte> bytes) {
  // Testing the offset first keeps the subtraction from wrapping. With length 16 and offset 12, an
  // 8-byte write fails because 8 exceeds the 4 left.
  if (offset > current_->length || bytes.size() > current_->length - offset) {
    quarl::fatal("a write past the end of a buffer");
  }
  std::memcpy(current_->data + offset, bytes.data(), bytes.size());
  ++writes_;
  log_.push({writes_, offset, offset + bytes.size()});
}

bool Store::write_idle(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes) {
  {
    std::lock_guard lock(claim_);
    // Idle: nothing but this store holds the backing, so no recorded work can read it.
    if (current_.use_count() == 1) {
      write_locked(offset, bytes);
      return true;
    }
  }
  // Retiring finished work may drop the last outside references. It runs without claim_, so a
  // callback that touches this store cannot block on it.
  shared.retire();
  std::lock_guard lock(claim_);
  if (current_.use_count() != 1) return false;
  write_locked(offset, bytes);
  return true;
}

bool Store::write_ahead(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes,
                        bool queue_form) {
  if (pinned_.load(std::memory_order_relaxed)) return false;
  if (write_idle(shared, offset, bytes)) {
    copied_.store(0, std::memory_order_relaxed);
    return true;
  }
  std::lock_guard lock(claim_);
  if (queue_form && shared.recording.load() > 0) return false;
  std::shared_ptr<BufferRaw> next;
  std::uint64_t start = 0;
  std::uint64_t end = current_->length;
  for (auto it = spares_.begin(); it != spares_.end(); ++it) {
    if (it->raw.use_count() != 1) continue;
    next = std::move(it->raw);
    const std::uint64_t v = it->writes;
    spares_.erase(it);
    // The log is usable if it still holds the first write the spare missed; otherwise the whole
    // backing is copied. A spare at write 5 needs write 6 to be present.
    const bool reaches = log_.size == 0 || log_.oldest().write <= v + 1;
    if (v >= writes_ || reaches) {
      start = end;
      end = 0;
      for (std::size_t i = 0; i < log_.size; ++i) {
        const Range& r = log_.ranges[i];
        if (r.write <= v) continue;
        start = std::min(start, r.start);
        end = std::max(end, r.end);
      }
    }
    break;
  }
  if (!next) next = std::make_shared<BufferRaw>(core_, current_->length);
  std::uint64_t copied = 0;
  auto copy = [&](std::uint64_t from, std::uint64_t to) {
    if (from >= to) return;
    if (to > current_->length || to > next->length) {
      quarl::fatal("a copy past the end of a buffer");
    }
    std::memcpy(next->data + from, current_->data + from, to - from);
    copied += to - from;
  };
  // Bytes about to be overwritten are not copied. If the spare missed [0,16) and [64,80), the span
  // is [0,80); a 32-byte write at 16 then copies [0,16) and [48,80), 48 bytes in all.
  if (start < end) {
    copy(start, std::min(end, offset));
    copy(std::max<std::uint64_t>(offset + bytes.size(), start), end);
  }
  // The old backing is saved with its write number, which later tells how stale it is. At most two
  // spares are kept.
  spares_.push_back({std::move(current_), writes_});
  if (spares_.size() > 2) spares_.pop_front();
  current_ = std::move(next);
  write_locked(offset, bytes);
  copied_.store(copied, std::memory_order_relaxed);
  ++core_->swaps;
  return true;
}

}  // namespace quarl::gpu::vulkan
