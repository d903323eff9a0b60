// Per-window frame pacing by the display: a display link whose thread records the newest
// vertical-blank time and wakes the window once; the main thread asks `next_frame` whether to draw
// now, for which frame time, or to wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/pacing.h"

namespace quarl::platform::display_link {

using Instant = std::chrono::steady_clock::time_point;
// The window's wake hook; called from the display link's thread.
using Wake = std::function<void()>;

inline constexpr std::uint64_t default_period_ns = 16666666;

// A display link's time stamp, as its thread hands it over.
struct TimeStamp {
  std::int32_t video_time_scale = 0;
  std::int64_t video_refresh_period = 0;
  std::uint64_t host_time = 0;
  std::uint64_t flags = 0;
};
inline constexpr std::uint64_t host_time_valid = 2;

class Link;
using OutputCallback = std::int32_t (*)(Link* link, const TimeStamp* now, const TimeStamp* output,
                                        std::uint64_t flags_in, std::uint64_t* flags_out,
                                        void* context);

// One display link of the platform. Codes are 0 on success.
class Link {
 public:
  virtual ~Link() = default;
  virtual std::int32_t set_output_callback(OutputCallback callback, void* context) = 0;
  virtual std::int32_t set_current_display(std::uint32_t display) = 0;
  virtual std::int32_t start() = 0;
  // Returns once the callback can no longer run.
  virtual std::int32_t stop() = 0;
};

// The platform's display-link services.
class Driver {
 public:
  virtual ~Driver() = default;
  // A link for the active displays: the code, and on success the link (which may be absent).
  virtual std::int32_t create(std::unique_ptr<Link>& link) = 0;
  virtual double host_clock_frequency() = 0;
  virtual std::uint64_t current_host_time() = 0;
  virtual bool is_builtin(std::uint32_t display) = 0;
  // None when the system does not answer whether Low Power Mode is on.
  virtual std::optional<bool> low_power_mode() = 0;
  // The monotonic process clock.
  virtual Instant now() = 0;
};

// The refresh rate of a display as the window layer numbers it, in millihertz; none when unknown.
using RefreshRate = std::function<std::optional<std::uint32_t>(std::uint32_t display)>;
// The window layer's rates, which the built-in driver's links tick at (none: 60 Hz); returns the
// one replaced. Asked on the thread that sets a link's display.
RefreshRate install_refresh_rate(RefreshRate rate);

// The process's driver: a link ticking on its own thread at its display's refresh rate (60 Hz
// when unknown) with the monotonic clock as host time, until a test installs another.
Driver& driver();
std::shared_ptr<Driver> shared_driver();
// Installs `form` (none: the built-in one again); returns the one it replaced.
std::shared_ptr<Driver> install(std::shared_ptr<Driver> form);

struct Failure {
  std::int32_t code = 0;
  Instant at;
};
// The most recent failed creation; cleared by every creation that succeeds.
struct LastFailure {
  std::optional<Failure> get() const {
    std::lock_guard lock(mutex);
    return failure;
  }
  mutable std::mutex mutex;
  std::optional<Failure> failure;
};
inline LastFailure LAST_FAILURE;
// A creation failure was reported and no creation succeeded since.
inline std::atomic<bool> CREATE_FAILED{false};

// Shared between the main thread and the display link's thread.
struct Callback {
  Wake wake;
  std::atomic<std::uint64_t> pending{0};  // newest untaken tick's host time; 0 none
  std::atomic<std::uint64_t> period_ns{default_period_ns};
  double host_hz = 1e9;
  Driver* driver = nullptr;
};

// The display link's output callback; always succeeds.
std::int32_t tick(Link* link, const TimeStamp* now, const TimeStamp* output, std::uint64_t flags_in,
                  std::uint64_t* flags_out, void* context);

struct NextFrame {
  enum class Kind : std::uint8_t { At, Now, Wait };
  Kind kind = Kind::Wait;
  Instant at;  // of At
  static NextFrame wait() { return {}; }
  static NextFrame now() { return {Kind::Now, {}}; }
  static NextFrame frame_at(Instant t) { return {Kind::At, t}; }
  bool operator==(const NextFrame&) const = default;
};

class DisplayLink {
 public:
  // Made stopped, bound to the display of the window's current monitor (its handle, as the window
  // layer reports it); none when the platform gave no link.
  static std::optional<DisplayLink> create(std::optional<std::uint64_t> monitor, Wake wake);
  // None without asking the platform while the last creation failure is under a second old.
  static std::optional<DisplayLink> retry(std::optional<std::uint64_t> monitor, Wake wake);

  DisplayLink(DisplayLink&& other) noexcept;
  DisplayLink& operator=(DisplayLink&& other) noexcept;
  ~DisplayLink();

  void update_display(std::optional<std::uint64_t> monitor);
  bool start();
  // Stops a running link and drops the pending tick.
  void stop();
  NextFrame next_frame();
  bool defers_start(Instant now) const;
  Instant tick_after(Instant t) const;
  double refresh_hz() const;
  // The reported period, capped to 60 Hz under Low Power Mode.
  std::chrono::nanoseconds effective_period() const;

  Callback& callback() { return *callback_; }

  std::optional<std::uint32_t> display;
  std::optional<Instant> last_present;
  std::optional<Instant> last_frame;
  bool low_power = false;
  bool running = false;

 private:
  DisplayLink(std::shared_ptr<Driver> driver, std::unique_ptr<Link> link,
              std::unique_ptr<Callback> callback);
  void release();

  std::shared_ptr<Driver> driver_;
  std::unique_ptr<Link> link_;
  std::unique_ptr<Callback> callback_;
};

// The pacing a window reports: its link's state, or without a link the recorded failure.
Pacing pacing(const DisplayLink* link, bool active);

// The 60 Hz cap is in force: a built-in display while Low Power Mode is on.
bool low_power_caps(std::optional<std::uint32_t> display);

}  // namespace quarl::platform::display_link
