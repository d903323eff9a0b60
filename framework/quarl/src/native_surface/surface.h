// A native surface: the mailbox through which a producer (a video) hands frames to the renderer,
// and the record of one surface shown in a frame.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pixels/fit.h"
#include "platform/corevideo/pixel_buffer.h"
#include "quarl_base/geometry.h"

namespace quarl::live {
class Wake;
}

namespace quarl::native_surface {

// A 2 x 2 matrix of -1, 0 and 1: diagonal (identity, flips, half turn) or anti-diagonal (quarter
// turns, with or without a flip).
struct Orient {
  std::int8_t a = 1, b = 0, c = 0, d = 1;
  // The transform's components rounded; anything but a flip or quarter turn gives the identity.
  static Orient from_transform(double a, double b, double c, double d);
  friend bool operator==(const Orient&, const Orient&) = default;
};

// A frame's pixel layout, YCbCr matrix and transfer function, by the codes the surface shader
// reads.
enum class PixelFormat : std::uint8_t { Bgra = 0, Nv12Video = 1, Nv12Full = 2 };
enum class Matrix : std::uint8_t { Bt601 = 0, Bt709 = 1 };
enum class Transfer : std::uint8_t { Srgb = 0, Bt709 = 1 };

struct Bytes {
  std::vector<std::uint8_t> plane0;
  std::vector<std::uint8_t> plane1;
};

namespace macos {

// What a platform pixel buffer holds.
struct PixelBufferInfo {
  std::uint32_t width = 0, height = 0;
  PixelFormat format = PixelFormat::Bgra;
  Matrix matrix = Matrix::Bt601;
  Transfer transfer = Transfer::Srgb;
  friend bool operator==(const PixelBufferInfo&, const PixelBufferInfo&) = default;
};

// A retained platform pixel buffer, released when dropped.
class PixelBuffer {
 public:
  // Takes over one retain of `buffer`.
  explicit PixelBuffer(platform::corevideo::PixelBufferRef buffer) : buffer_(buffer) {}
  PixelBuffer(PixelBuffer&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
  PixelBuffer& operator=(PixelBuffer&&) = delete;
  ~PixelBuffer();

  // Its description, or why it cannot be drawn.
  std::expected<PixelBufferInfo, std::string> info() const;
  platform::corevideo::PixelBufferRef get() const { return buffer_; }

 private:
  platform::corevideo::PixelBufferRef buffer_;
};

}  // namespace macos
using macos::PixelBuffer;

// Immutable once published.
struct Frame {
  std::variant<Bytes, PixelBuffer> content;
  std::uint64_t serial = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Orient orient;
  Matrix matrix = Matrix::Bt601;
  Transfer transfer = Transfer::Srgb;
  PixelFormat format = PixelFormat::Bgra;
};

struct ByteFrame {
  std::vector<std::uint8_t> plane0;
  std::vector<std::uint8_t> plane1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Matrix matrix = Matrix::Bt601;
  Transfer transfer = Transfer::Srgb;
  PixelFormat format = PixelFormat::Bgra;
};

class NativeSurface;

using Clock = std::chrono::steady_clock;
// When a frame is shown: seconds of virtual time, or the instant it is expected on screen.
using FrameTime = std::variant<double, Clock::time_point>;

// A video that feeds a surface: the build pulls it each frame with the frame's time and the
// window's wake; it answers its change count and whether it wants further frames soon.
class VideoSource {
 public:
  virtual ~VideoSource() = default;
  virtual std::pair<std::uint64_t, bool> pull(NativeSurface& surface, FrameTime time,
                                              const std::shared_ptr<live::Wake>& wake) = 0;
  virtual std::uint64_t version() const = 0;
};

struct FrameTiming {
  std::optional<double> gpu_start;  // seconds of the GPU clock
  std::optional<double> gpu_end;
  Clock::time_point submitted;
  std::optional<Clock::time_point> completed;
  std::uint64_t serial = 0;
};

struct State {
  std::optional<FrameTiming> report;
  std::optional<std::string> error;
  std::shared_ptr<const Frame> latest;
  std::shared_ptr<std::function<void()>> waker;
  std::shared_ptr<std::function<void(const FrameTiming&)>> on_report;
  std::uint64_t pending_reports = 0;
  std::uint64_t completed_reports = 0;
  std::shared_ptr<VideoSource> video;
  bool mirrored = false;
};

// A cloneable handle; clones share one state, used from several threads.
class NativeSurface {
 public:
  NativeSurface();

  // Validates and publishes a frame of CPU planes, drawn turned by `orient`; on failure nothing
  // changes.
  std::optional<std::string> push_bytes(ByteFrame frame, std::uint64_t serial, Orient orient = {});
  // Describes, validates and publishes a platform pixel buffer, whose retain the surface owns from
  // the call on: kept in the frame, or released on failure.
  std::optional<std::string> push_oriented(PixelBuffer buffer, std::uint64_t serial, Orient orient);
  // Stores the frame as the latest; the previous one is released and the waker called after the
  // lock is let go.
  void replace(Frame frame);
  // The latest frame and the mirror flag; none before the first publication.
  std::optional<std::pair<std::shared_ptr<const Frame>, bool>> latest_mirrored() const;
  void report(const FrameTiming& timing) const;
  // The linked video, or none.
  std::shared_ptr<VideoSource> video() const;
  // Forwards to the linked video's pull with this surface; none without a video.
  std::optional<std::pair<std::uint64_t, bool>> pull_video(FrameTime time,
                                                           const std::shared_ptr<live::Wake>& wake);

  // What the surface's creator sets.
  void set_waker(std::function<void()> waker);
  void set_on_report(std::function<void(const FrameTiming&)> on_report);
  void set_mirrored(bool mirrored);
  void set_video(std::shared_ptr<VideoSource> video);

  // The video-frame pipeline's last failure for this surface.
  void set_error(std::optional<std::string> error) const;
  std::optional<std::string> error() const;
  std::optional<FrameTiming> last_report() const;
  std::uint64_t pending_reports() const;
  std::uint64_t completed_reports() const;

  // The identity of the shared state.
  const void* id() const { return state_.get(); }

 private:
  struct Shared {
    mutable std::mutex mutex;
    State state;
  };
  std::shared_ptr<Shared> state_;
};

// One surface shown in a frame, in device pixels of the target.
struct SurfaceDraw {
  quarl::Rect rect{};
  quarl::Corners radii{};
  quarl::Edges clip{-1000000, -1000000, 1000000, 1000000};
  // Edge fades, fade offsets and clip-corner word, encoded as a draw record's.
  std::array<std::uint32_t, 4> fade{};
  NativeSurface surface;
  bool natural = false;
  pixels::AxisAlign align_x = pixels::AxisAlign::Centre;
  pixels::AxisAlign align_y = pixels::AxisAlign::Centre;
  std::uint32_t position = 0;  // drawn before the draw-list record at this index
  float opacity = 1;
  pixels::Fit fit = pixels::Fit::Contain;  // Fill draws as Contain
};

}  // namespace quarl::native_surface
