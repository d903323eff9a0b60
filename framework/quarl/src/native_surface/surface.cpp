/*
 * Checks incoming video frames and keeps the newest one where the producer and the renderer can
 * both reach it. A push validates the frame, swaps it in under the state's mutex and then calls
 * the waker; the renderer takes it through latest_mirrored and sends errors and timing back
 * through the same state. Source, waker and report callbacks run outside the lock, so they may
 * call the surface again.
 */
#include "native_surface/surface.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace quarl::native_surface {

// Accepts transforms made of quarter turns and flips, within 0.001 of whole numbers; others give
// the default Orient. So (0.0004, 0.9998, -1, 0) becomes (0, 1, -1, 0), while a 45-degree turn's
// 0.707 rounds to 1, is 0.293 off and is refused. The negated comparisons refuse NaN as well.
Orient Orient::from_transform(double a, double b, double c, double d) {
  const double in[4] = {a, b, c, d};
  double r[4];
  for (int i = 0; i < 4; ++i) {
    r[i] = std::round(in[i]);
    if (!(std::fabs(r[i]) <= 1) || !(std::fabs(in[i] - r[i]) <= 0.001)) return {};
  }
  const bool diagonal = r[0] != 0 && r[3] != 0 && r[1] == 0 && r[2] == 0;
  const bool anti = r[0] == 0 && r[3] == 0 && r[1] != 0 && r[2] != 0;
  if (!diagonal && !anti) return {};
  return {static_cast<std::int8_t>(r[0]), static_cast<std::int8_t>(r[1]),
          static_cast<std::int8_t>(r[2]), static_cast<std::int8_t>(r[3])};
}

namespace macos {

namespace cv = platform::corevideo;

PixelBuffer::~PixelBuffer() {
  if (buffer_) cv::release(buffer_);
}

// Needs a non-null buffer. An attachment with an unknown value is an error, while a missing one
// gets a default.
std::expected<PixelBufferInfo, std::string> PixelBuffer::info() const {
  PixelBufferInfo out;
  switch (buffer_->format) {
    case cv::kFormat420f:
      out.format = PixelFormat::Nv12Full;
      break;
    case cv::kFormat420v:
      out.format = PixelFormat::Nv12Video;
      break;
    case cv::kFormatBGRA:
      out.format = PixelFormat::Bgra;
      break;
    default:
      return std::unexpected(fmt::format(
          "unsupported CVPixelBuffer format {:#x}; use BGRA, 420v or 420f", buffer_->format));
  }
  const std::uint32_t w = buffer_->width, h = buffer_->height;
  if (w < 1 || w > 16384 || h < 1 || h > 16384) {
    return std::unexpected(std::string("invalid video dimensions"));
  }
  // NV12 stores chroma at half size each way, which an odd width or height could not divide
  // evenly.
  if (out.format != PixelFormat::Bgra && (w % 2 != 0 || h % 2 != 0 || buffer_->planes != 2)) {
    return std::unexpected(std::string("NV12 requires two planes and even dimensions"));
  }
  out.width = w;
  out.height = h;
  // Copied attachments are released as they go out of scope, on every path.
  if (const auto matrix = cv::copy_attachment(buffer_, cv::Key::YCbCrMatrix)) {
    if (matrix->value() == cv::kMatrix601) {
      out.matrix = Matrix::Bt601;
    } else if (matrix->value() == cv::kMatrix709) {
      out.matrix = Matrix::Bt709;
    } else {
      return std::unexpected(std::string("unsupported YCbCr matrix; use BT.601 or BT.709"));
    }
  } else {
    // An untagged buffer is judged by height: 576 rows or fewer count as BT.601, 720 as BT.709.
    out.matrix = h > 576 ? Matrix::Bt709 : Matrix::Bt601;
  }
  if (const auto transfer = cv::copy_attachment(buffer_, cv::Key::TransferFunction)) {
    if (transfer->value() == cv::kTransferSrgb) {
      out.transfer = Transfer::Srgb;
    } else if (transfer->value() == cv::kTransfer709) {
      out.transfer = Transfer::Bt709;
    } else {
      return std::unexpected(
          std::string("unsupported transfer function; use sRGB or BT.709 (HDR is not supported)"));
    }
  } else {
    out.transfer = out.format == PixelFormat::Bgra ? Transfer::Srgb : Transfer::Bt709;
  }
  return out;
}

}  // namespace macos

NativeSurface::NativeSurface() : state_(std::make_shared<Shared>()) {}

// Returns the error text, or nothing on success. A refused buffer leaves the previous frame
// showing and does not call the waker.
std::optional<std::string> NativeSurface::push_oriented(PixelBuffer buffer, std::uint64_t serial,
                                                        Orient orient) {
  const std::expected<macos::PixelBufferInfo, std::string> info = buffer.info();
  if (!info) return info.error();  // the buffer is released as it goes
  Frame out;
  out.content.emplace<PixelBuffer>(std::move(buffer));
  out.serial = serial;
  out.width = info->width;
  out.height = info->height;
  out.orient = orient;
  out.matrix = info->matrix;
  out.transfer = info->transfer;
  out.format = info->format;
  replace(std::move(out));
  return std::nullopt;
}

std::shared_ptr<VideoSource> NativeSurface::video() const {
  std::lock_guard lock(state_->mutex);
  return state_->state.video;
}

std::optional<std::pair<std::uint64_t, bool>> NativeSurface::pull_video(
    FrameTime time, const std::shared_ptr<live::Wake>& wake) {
  const std::shared_ptr<VideoSource> source = video();
  if (!source) return std::nullopt;
  // Called without the lock, since the source receives this surface and a push from inside pull
  // takes the same mutex.
  return source->pull(*this, time, wake);
}

void NativeSurface::set_video(std::shared_ptr<VideoSource> video) {
  std::lock_guard lock(state_->mutex);
  state_->state.video = std::move(video);
}

// Planes must be packed without row padding and match in length exactly. For 1920x1080, NV12 needs
// 2,073,600 and 1,036,800 bytes; BGRA needs 8,294,400 and an empty second plane.
std::optional<std::string> NativeSurface::push_bytes(ByteFrame frame, std::uint64_t serial,
                                                     Orient orient) {
  const std::uint64_t w = frame.width, h = frame.height;
  if (w < 1 || w > 16384 || h < 1 || h > 16384) return "video size must be 1..16384";
  std::uint64_t want0 = w * h * 4, want1 = 0;
  if (frame.format != PixelFormat::Bgra) {
    if (w % 2 != 0 || h % 2 != 0) return "NV12 requires even dimensions";
    want0 = w * h;
    want1 = w * h / 2;
  }
  if (frame.plane0.size() != want0 || frame.plane1.size() != want1) {
    return "video plane length does not match dimensions";
  }
  Frame out;
  out.content = Bytes{std::move(frame.plane0), std::move(frame.plane1)};
  out.serial = serial;
  out.orient = orient;
  out.width = frame.width;
  out.height = frame.height;
  out.matrix = frame.matrix;
  out.transfer = frame.transfer;
  out.format = frame.format;
  replace(std::move(out));
  return std::nullopt;
}

void NativeSurface::replace(Frame frame) {
  auto next = std::make_shared<const Frame>(std::move(frame));
  std::shared_ptr<std::function<void()>> waker;
  {
    std::lock_guard lock(state_->mutex);
    // After the swap next holds the old frame, which is let go once the lock is released; a
    // renderer still using it keeps it alive.
    std::swap(state_->state.latest, next);
    waker = state_->state.waker;
  }
  // A pixel buffer is never released under the lock.
  next.reset();
  if (waker && *waker) (*waker)();
}

std::optional<std::pair<std::shared_ptr<const Frame>, bool>> NativeSurface::latest_mirrored()
    const {
  // One lock covers both values, so the frame and its mirror flag belong to the same moment.
  std::lock_guard lock(state_->mutex);
  if (!state_->state.latest) return std::nullopt;
  return std::pair{state_->state.latest, state_->state.mirrored};
}

void NativeSurface::report(const FrameTiming& timing) const {
  std::shared_ptr<std::function<void(const FrameTiming&)>> on_report;
  {
    std::lock_guard lock(state_->mutex);
    State& s = state_->state;
    ++(timing.completed ? s.completed_reports : s.pending_reports);
    // Completions can arrive late: one for an earlier frame must not replace the report of a later
    // submission. Equality is let through so that a frame's completion replaces its own submission
    // report.
    if (!s.report || timing.submitted >= s.report->submitted) s.report = timing;
    on_report = s.on_report;
  }
  if (on_report && *on_report) (*on_report)(timing);
}

void NativeSurface::set_waker(std::function<void()> waker) {
  std::lock_guard lock(state_->mutex);
  // Held by shared pointer so that replace can copy it under the lock and run it afterwards, even
  // if another waker is set meanwhile. An empty function is stored too, which is why callers test
  // both pointer and function.
  state_->state.waker = std::make_shared<std::function<void()>>(std::move(waker));
}

void NativeSurface::set_on_report(std::function<void(const FrameTiming&)> on_report) {
  std::lock_guard lock(state_->mutex);
  state_->state.on_report =
      std::make_shared<std::function<void(const FrameTiming&)>>(std::move(on_report));
}

// Does not call the waker; the new value shows at the next prepare.
void NativeSurface::set_mirrored(bool mirrored) {
  std::lock_guard lock(state_->mutex);
  state_->state.mirrored = mirrored;
}

void NativeSurface::set_error(std::optional<std::string> error) const {
  std::lock_guard lock(state_->mutex);
  state_->state.error = std::move(error);
}

std::optional<std::string> NativeSurface::error() const {
  std::lock_guard lock(state_->mutex);
  return state_->state.error;
}

std::optional<FrameTiming> NativeSurface::last_report() const {
  std::lock_guard lock(state_->mutex);
  return state_->state.report;
}

// A running total that completions do not lower; subtracting completed_reports gives the draws
// still awaiting completion.
std::uint64_t NativeSurface::pending_reports() const {
  std::lock_guard lock(state_->mutex);
  return state_->state.pending_reports;
}

std::uint64_t NativeSurface::completed_reports() const {
  std::lock_guard lock(state_->mutex);
  return state_->state.completed_reports;
}

}  // namespace quarl::native_surface
