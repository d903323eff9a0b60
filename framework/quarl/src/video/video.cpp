#include "video/video.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quarl::video {

namespace {
std::atomic<bool> PLAYBACK{false};
}  // namespace

void enable_playback() { (void)PLAYBACK.exchange(true); }

bool playback_enabled() { return PLAYBACK.load(); }

Shared::Shared(std::uint32_t width, std::uint32_t height, double fps,
               native_surface::PixelFormat format)
    : width_(width), height_(height), fps_(fps), format_(format) {}

native_surface::ByteFrame Shared::numbered(std::uint32_t width, std::uint32_t height,
                                           native_surface::PixelFormat format,
                                           std::uint64_t index) {
  native_surface::ByteFrame f;
  f.width = width;
  f.height = height;
  f.format = format;
  const auto low = static_cast<std::uint8_t>(index), high = static_cast<std::uint8_t>(index >> 8);
  const std::size_t pixels = std::size_t{width} * height;
  if (format == native_surface::PixelFormat::Bgra) {
    f.plane0.assign(pixels * 4, low);
  } else {
    f.plane0.assign(pixels, low);
    f.plane1.assign(pixels / 2, high);
    f.matrix = native_surface::Matrix::Bt709;
    f.transfer = native_surface::Transfer::Bt709;
  }
  return f;
}

std::optional<std::string> Shared::publish(native_surface::NativeSurface& surface,
                                           std::uint64_t index) {
  std::uint64_t serial;
  {
    std::lock_guard lock(mutex_);
    serial = ++frames_;
  }
  // Published outside the lock: the surface's waker may call back into the video.
  std::optional<std::string> failed =
      surface.push_bytes(numbered(width_, height_, format_, index), serial);
  std::lock_guard lock(mutex_);
  if (failed) {
    --frames_;
    error_ = failed;
  } else {
    shown_ = index;
  }
  return failed;
}

std::pair<std::uint64_t, bool> Shared::pull(native_surface::NativeSurface& surface,
                                            std::optional<double> clock,
                                            const std::shared_ptr<live::Wake>& wake) {
  const double t =
      clock ? *clock
            : std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double due_f = std::floor(std::max(t, 0.0) * fps_ + 1e-9);
  const std::uint64_t due = due_f > 0 ? static_cast<std::uint64_t>(due_f) : 0;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(wakes_, [](const std::weak_ptr<live::Wake>& w) { return w.expired(); });
    if (wake && std::none_of(wakes_.begin(), wakes_.end(),
                             [&](const auto& w) { return w.lock() == wake; })) {
      wakes_.push_back(wake);
    }
    if (error_ || shown_ == due) return {due, false};
  }
  return {due, !publish(surface, due)};
}

Snapshot Shared::snapshot() const {
  std::lock_guard lock(mutex_);
  return {frames_, width_, height_, format_, error_};
}

std::size_t Shared::wakes() const {
  std::lock_guard lock(mutex_);
  return std::count_if(wakes_.begin(), wakes_.end(), [](const auto& w) { return !w.expired(); });
}

std::uint64_t fold_unpulled(std::uint64_t hash, const native_surface::NativeSurface& surface) {
  const auto latest = surface.latest_mirrored();
  const std::uint64_t serial = latest ? latest->first->serial : 0;
  return (hash ^ (serial + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2))) * 0x100000001b3ULL;
}

}  // namespace quarl::video
