#include "native_surface/surface.h"

#include <cmath>
#include <utility>

namespace quarl::native_surface {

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

NativeSurface::NativeSurface() : state_(std::make_shared<Shared>()) {}

std::optional<std::string> NativeSurface::push_bytes(ByteFrame frame, std::uint64_t serial) {
  const std::uint64_t w = frame.width, h = frame.height;
  if (w < 1 || w > 16384 || h < 1 || h > 16384) return "video size must be 1..16384";
  std::uint64_t want0 = w * h * 4, want1 = 0;
  if (frame.format != 0) {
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
    std::swap(state_->state.latest, next);
    waker = state_->state.waker;
  }
  // A pixel buffer is never released under the lock.
  next.reset();
  if (waker && *waker) (*waker)();
}

std::optional<std::pair<std::shared_ptr<const Frame>, bool>> NativeSurface::latest_mirrored()
    const {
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
    if (!s.report || timing.submitted >= s.report->submitted) s.report = timing;
    on_report = s.on_report;
  }
  if (on_report && *on_report) (*on_report)(timing);
}

void NativeSurface::set_waker(std::function<void()> waker) {
  std::lock_guard lock(state_->mutex);
  state_->state.waker = std::make_shared<std::function<void()>>(std::move(waker));
}

void NativeSurface::set_on_report(std::function<void(const FrameTiming&)> on_report) {
  std::lock_guard lock(state_->mutex);
  state_->state.on_report =
      std::make_shared<std::function<void(const FrameTiming&)>>(std::move(on_report));
}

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

std::uint64_t NativeSurface::pending_reports() const {
  std::lock_guard lock(state_->mutex);
  return state_->state.pending_reports;
}

std::uint64_t NativeSurface::completed_reports() const {
  std::lock_guard lock(state_->mutex);
  return state_->state.completed_reports;
}

}  // namespace quarl::native_surface
