/*
 * Each buffer is one shared record of frame, mutex and live source that its copies point to, so
 * pixels set through one copy are seen by the others. Reads and writes go through the mutex, and
 * the source is notified afterwards.
 */
#include "pixels/pixels.h"

#include <atomic>

#include "live/source.h"
#include "quarl_base/fatal.h"

namespace quarl::pixels {

namespace {
// Relaxed increments suffice, since an id must be unique but orders no other memory.
std::atomic<std::uint64_t> next_id{1};
}

struct Pixels::Shared {
  std::mutex mutex;
  Frame frame;
  std::shared_ptr<live::Source> source = live::Source::create();
};

Pixels::Pixels()
    : shared_(std::make_shared<Shared>()), id_(next_id.fetch_add(1, std::memory_order_relaxed)) {}

void Pixels::set(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) const {
  // 32 x 32 bits times 4 cannot overflow 64 bits.
  if (std::uint64_t{width} * height * 4 != rgba.size()) {
    quarl::fatal("rgba must hold width * height pixels");
  }
  {
    std::lock_guard lock(shared_->mutex);
    Frame& frame = shared_->frame;
    frame.width = width;
    frame.height = height;
    frame.rgba = std::move(rgba);
    ++frame.serial;
  }
  // Notified after the lock's scope has closed, so a listener that reads the frame at once does
  // not meet a held mutex.
  shared_->source->notify();
}

const std::shared_ptr<live::Source>& Pixels::source() const { return shared_->source; }
std::mutex& Pixels::mutex() const { return shared_->mutex; }
const Frame& Pixels::frame() const { return shared_->frame; }

std::pair<std::uint32_t, std::uint32_t> Pixels::size() const {
  return with_frame([](const Frame& f) { return std::pair{f.width, f.height}; });
}

std::pair<std::uint64_t, std::uint64_t> Pixels::signature() const {
  return {id_, with_frame([](const Frame& f) { return f.serial; })};
}

}  // namespace quarl::pixels
