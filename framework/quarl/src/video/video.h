// A video that feeds native surfaces. Until the media player lands this is the tests' producer:
// numbered BGRA or NV12 byte frames at a fixed rate, the frame due at the window's clock
// published when the build pulls it, or from any thread by `publish`.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native_surface/surface.h"

namespace quarl::live {
class Wake;
}

namespace quarl::video {

// What the tooling's tree dump shows of a video.
struct Snapshot {
  std::uint64_t frames = 0;  // frames published so far
  std::uint32_t width = 0, height = 0;
  native_surface::PixelFormat format = native_surface::PixelFormat::Bgra;
  std::optional<std::string> error;  // set once the video failed
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class Shared : public native_surface::VideoSource {
 public:
  // Frames of `width` x `height` at `fps` a second in `format`.
  Shared(std::uint32_t width, std::uint32_t height, double fps, native_surface::PixelFormat format);

  // Registers the window's wake (dead ones dropped, none twice) and publishes the frame due at
  // `clock` (none: now, counted from the video's start) unless it is already the latest. Answers
  // the index of the frame due and whether a frame was published.
  std::pair<std::uint64_t, bool> pull(native_surface::NativeSurface& surface,
                                      std::optional<double> clock,
                                      const std::shared_ptr<live::Wake>& wake) override;
  // Publishes frame `index` to the surface now, from any thread; the failure text, if any, marks
  // the video failed.
  std::optional<std::string> publish(native_surface::NativeSurface& surface, std::uint64_t index);
  Snapshot snapshot() const;
  std::size_t wakes() const;

  // Frame `index`'s planes: every luma or BGRA byte is the index's low byte, chroma its second.
  static native_surface::ByteFrame numbered(std::uint32_t width, std::uint32_t height,
                                            native_surface::PixelFormat format,
                                            std::uint64_t index);

 private:
  const std::uint32_t width_, height_;
  const double fps_;
  const native_surface::PixelFormat format_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<live::Wake>> wakes_;
  std::optional<std::uint64_t> shown_;
  std::uint64_t frames_ = 0;
  std::optional<std::string> error_;
};

// Switches real playback on for an on-screen run, once and for good; until then the process
// counts as a headless run, whose media follow the virtual clock. No audio element registers
// here yet, so switching only sets the flag.
void enable_playback();
bool playback_enabled();

// Folds the surface's newest frame serial (0 without one) into the frame's video hash.
std::uint64_t fold_unpulled(std::uint64_t hash, const native_surface::NativeSurface& surface);

}  // namespace quarl::video
