#include "platform/display_link.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <thread>

namespace quarl::platform::display_link {

namespace {

using std::chrono::nanoseconds;

std::uint64_t host_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::mutex rate_mutex;
RefreshRate& refresh_rate() {
  static RefreshRate rate;
  return rate;
}

// The display's period, 60 Hz when its rate is unknown.
std::int64_t period_of(std::uint32_t display) {
  std::optional<std::uint32_t> mhz;
  {
    std::lock_guard lock(rate_mutex);
    if (refresh_rate()) mhz = refresh_rate()(display);
  }
  if (!mhz || *mhz == 0) return std::int64_t(default_period_ns);
  return std::llround(1e12 / *mhz);
}

// Ticks on a thread of its own at its display's rate, stamping each tick with the vertical blank
// after it.
class ThreadLink final : public Link {
 public:
  ~ThreadLink() override { stop(); }
  std::int32_t set_output_callback(OutputCallback callback, void* context) override {
    callback_ = callback;
    context_ = context;
    return 0;
  }
  std::int32_t set_current_display(std::uint32_t display) override {
    period_ns_.store(period_of(display), std::memory_order_relaxed);
    return 0;
  }
  std::int32_t start() override {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return 0;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return 0;
  }
  std::int32_t stop() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return 0;
  }

 private:
  void run() {
    auto next = std::chrono::steady_clock::now() + nanoseconds(period_ns_.load());
    std::unique_lock lock(mutex_);
    while (!wake_.wait_until(lock, next, [&] { return stopping_; })) {
      const nanoseconds period(period_ns_.load(std::memory_order_relaxed));
      const TimeStamp now{1000000000, static_cast<std::int64_t>(period.count()), host_now(),
                          host_time_valid};
      TimeStamp output = now;
      output.host_time += static_cast<std::uint64_t>(period.count());
      std::uint64_t flags_out = 0;
      lock.unlock();
      if (callback_) callback_(this, &now, &output, 0, &flags_out, context_);
      lock.lock();
      next += period;
      const auto late = std::chrono::steady_clock::now();
      if (next <= late) next = late + period;
    }
  }

  OutputCallback callback_ = nullptr;
  void* context_ = nullptr;
  std::atomic<std::int64_t> period_ns_{std::int64_t(default_period_ns)};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

class ThreadDriver final : public Driver {
 public:
  std::int32_t create(std::unique_ptr<Link>& link) override {
    link = std::make_unique<ThreadLink>();
    return 0;
  }
  double host_clock_frequency() override { return 1e9; }
  std::uint64_t current_host_time() override { return host_now(); }
  bool is_builtin(std::uint32_t) override { return false; }
  std::optional<bool> low_power_mode() override { return std::nullopt; }
  Instant now() override { return std::chrono::steady_clock::now(); }
};

std::mutex driver_mutex;
std::shared_ptr<Driver>& installed() {
  static std::shared_ptr<Driver> form = std::make_shared<ThreadDriver>();
  return form;
}

std::uint64_t to_u64(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

}  // namespace

RefreshRate install_refresh_rate(RefreshRate rate) {
  std::lock_guard lock(rate_mutex);
  return std::exchange(refresh_rate(), std::move(rate));
}

Driver& driver() {
  std::lock_guard lock(driver_mutex);
  return *installed();
}

std::shared_ptr<Driver> shared_driver() {
  std::lock_guard lock(driver_mutex);
  return installed();
}

std::shared_ptr<Driver> install(std::shared_ptr<Driver> form) {
  std::lock_guard lock(driver_mutex);
  std::shared_ptr<Driver> old = std::move(installed());
  installed() = form ? std::move(form) : std::make_shared<ThreadDriver>();
  return old;
}

std::int32_t tick(Link*, const TimeStamp*, const TimeStamp* output, std::uint64_t, std::uint64_t*,
                  void* context) {
  auto& cb = *static_cast<Callback*>(context);
  if (output->video_time_scale > 0 && output->video_refresh_period > 0) {
    const auto ns = static_cast<unsigned __int128>(output->video_refresh_period) * 1000000000u /
                    static_cast<unsigned>(output->video_time_scale);
    cb.period_ns.store(static_cast<std::uint64_t>(ns), std::memory_order_relaxed);
  }
  std::uint64_t host = output->host_time;
  if ((output->flags & host_time_valid) == 0) {
    host = to_u64(static_cast<double>(cb.driver->current_host_time()) +
                  static_cast<double>(cb.period_ns.load(std::memory_order_relaxed)) * 1e-9 *
                      cb.host_hz);
  }
  if (cb.pending.exchange(host) == 0 && cb.wake) cb.wake();
  return 0;
}

bool low_power_caps(std::optional<std::uint32_t> display) {
  if (!display) return false;
  Driver& d = driver();
  return d.is_builtin(*display) && d.low_power_mode().value_or(false);
}

DisplayLink::DisplayLink(std::shared_ptr<Driver> driver, std::unique_ptr<Link> link,
                         std::unique_ptr<Callback> callback)
    : driver_(std::move(driver)), link_(std::move(link)), callback_(std::move(callback)) {}

DisplayLink::DisplayLink(DisplayLink&& other) noexcept
    : display(other.display),
      last_present(other.last_present),
      last_frame(other.last_frame),
      low_power(other.low_power),
      running(std::exchange(other.running, false)),
      driver_(std::move(other.driver_)),
      link_(std::move(other.link_)),
      callback_(std::move(other.callback_)) {}

DisplayLink& DisplayLink::operator=(DisplayLink&& other) noexcept {
  if (this != &other) {
    release();
    display = other.display;
    last_present = other.last_present;
    last_frame = other.last_frame;
    low_power = other.low_power;
    running = std::exchange(other.running, false);
    driver_ = std::move(other.driver_);
    link_ = std::move(other.link_);
    callback_ = std::move(other.callback_);
  }
  return *this;
}

DisplayLink::~DisplayLink() { release(); }

void DisplayLink::release() {
  if (!link_) return;
  stop();
  // The link goes first: its thread may use the box until then.
  link_.reset();
  callback_.reset();
}

std::optional<DisplayLink> DisplayLink::create(std::optional<std::uint64_t> monitor, Wake wake) {
  std::shared_ptr<Driver> shared = shared_driver();
  Driver& d = *shared;
  std::unique_ptr<Link> link;
  const std::int32_t code = d.create(link);
  if (code != 0) {
    if (!CREATE_FAILED.exchange(true))
      std::fprintf(stderr, "display link creation failed: %d\n", code);
    std::lock_guard lock(LAST_FAILURE.mutex);
    LAST_FAILURE.failure = Failure{code, d.now()};
    return std::nullopt;
  }
  if (CREATE_FAILED.exchange(false))
    std::fprintf(stderr, "display link created once a display woke\n");
  {
    std::lock_guard lock(LAST_FAILURE.mutex);
    LAST_FAILURE.failure.reset();
  }
  if (!link) return std::nullopt;
  auto callback = std::make_unique<Callback>();
  callback->wake = std::move(wake);
  callback->host_hz = d.host_clock_frequency();
  callback->driver = &d;
  if (const std::int32_t set = link->set_output_callback(&tick, callback.get()); set != 0) {
    std::fprintf(stderr, "display link callback failed: %d\n", set);
    link.reset();
    return std::nullopt;
  }
  DisplayLink made(std::move(shared), std::move(link), std::move(callback));
  made.update_display(monitor);
  return made;
}

std::optional<DisplayLink> DisplayLink::retry(std::optional<std::uint64_t> monitor, Wake wake) {
  if (std::optional<Failure> failure = LAST_FAILURE.get()) {
    if (driver().now() - failure->at < std::chrono::seconds(1)) return std::nullopt;
  }
  return create(monitor, std::move(wake));
}

void DisplayLink::update_display(std::optional<std::uint64_t> monitor) {
  if (monitor) {
    const auto id = static_cast<std::uint32_t>(*monitor);
    if (display != id) {
      link_->set_current_display(id);
      display = id;
    }
  } else {
    display.reset();
  }
  low_power = low_power_caps(display);
}

bool DisplayLink::start() {
  if (running) return true;
  if (const std::int32_t code = link_->start(); code != 0) {
    std::fprintf(stderr, "display link start failed: %d\n", code);
    return false;
  }
  running = true;
  low_power = low_power_caps(display);
  return true;
}

void DisplayLink::stop() {
  if (running) {
    link_->stop();
    running = false;
  }
  callback_->pending.store(0);
}

std::chrono::nanoseconds DisplayLink::effective_period() const {
  std::uint64_t period = callback_->period_ns.load(std::memory_order_relaxed);
  if (low_power && period < default_period_ns + 1) period = default_period_ns;
  return nanoseconds(static_cast<std::int64_t>(period));
}

NextFrame DisplayLink::next_frame() {
  if (!running) {
    if (const std::int32_t code = link_->start(); code != 0) {
      std::fprintf(stderr, "display link start failed: %d\n", code);
      return NextFrame::now();
    }
    running = true;
    low_power = low_power_caps(display);
  }
  const std::uint64_t host = callback_->pending.exchange(0);
  const Instant now = driver_->now();
  const nanoseconds period = effective_period();
  if (host != 0) {
    const std::uint64_t current = driver_->current_host_time();
    const double distance =
        static_cast<double>(host < current ? current - host : host - current) / callback_->host_hz;
    const auto d = std::chrono::round<nanoseconds>(std::chrono::duration<double>(distance));
    const Instant t = host < current ? now - d : now + d;
    const bool after_frame = !last_frame || t >= *last_frame + period * 3 / 4;
    const bool after_present = !last_present || now - *last_present >= period / 2;
    if (t > now && after_frame && after_present) {
      last_frame = t;
      return NextFrame::frame_at(t);
    }
  }
  if (last_frame && *last_frame > now) return NextFrame::wait();
  if (!last_present || now - *last_present >= period * 3 / 2) {
    last_frame = now;
    return NextFrame::now();
  }
  return NextFrame::wait();
}

bool DisplayLink::defers_start(Instant now) const {
  if (running) return false;
  if (last_frame && *last_frame > now) return false;
  if (!last_present) return true;
  return now - *last_present >= effective_period() * 3 / 2;
}

Instant DisplayLink::tick_after(Instant t) const { return t + effective_period(); }

double DisplayLink::refresh_hz() const {
  return 1.0 / std::chrono::duration<double>(effective_period()).count();
}

Pacing pacing(const DisplayLink* link, bool active) {
  if (link && link->running) return Pacing::display_link();
  if (!link) {
    if (std::optional<Failure> failure = LAST_FAILURE.get()) return Pacing::failed(failure->code);
  }
  return active ? Pacing::unpaced() : Pacing::idle();
}

}  // namespace quarl::platform::display_link
