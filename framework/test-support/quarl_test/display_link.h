// A display-link driver the test steers: its clock and host time, creation, callback and start
// codes, built-in and Low Power Mode answers, and the ticks its links deliver.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/display_link.h"

namespace quarl_test {

namespace dl = quarl::platform::display_link;

class FakeDisplayDriver final : public dl::Driver {
 public:
  struct FakeLink final : dl::Link {
    FakeDisplayDriver* driver = nullptr;
    dl::OutputCallback callback = nullptr;
    void* context = nullptr;
    bool started = false;
    std::int32_t set_output_callback(dl::OutputCallback cb, void* ctx) override {
      callback = cb;
      context = ctx;
      return driver->callback_code;
    }
    std::int32_t set_current_display(std::uint32_t display) override {
      driver->displays_set.push_back(display);
      return 0;
    }
    std::int32_t start() override {
      ++driver->starts;
      if (driver->start_code == 0) started = true;
      return driver->start_code;
    }
    std::int32_t stop() override {
      ++driver->stops;
      started = false;
      return 0;
    }
    ~FakeLink() override {
      if (driver->link == this) driver->link = nullptr;
    }
  };

  std::int32_t create(std::unique_ptr<dl::Link>& out) override {
    ++creates;
    if (create_code != 0 || !give_link) return create_code;
    auto made = std::make_unique<FakeLink>();
    made->driver = this;
    link = made.get();
    out = std::move(made);
    return 0;
  }
  double host_clock_frequency() override { return 1e9; }
  std::uint64_t current_host_time() override { return host(clock); }
  bool is_builtin(std::uint32_t) override { return builtin; }
  std::optional<bool> low_power_mode() override { return low_power; }
  dl::Instant now() override { return clock; }

  static std::uint64_t host(dl::Instant t) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  }
  // A tick of the newest link for a frame shown at `at`, with the display's period when given.
  void tick(dl::Instant at, std::optional<std::int64_t> period_ns = std::nullopt,
            bool host_valid = true) {
    dl::TimeStamp output;
    if (period_ns) {
      output.video_time_scale = 1000000000;
      output.video_refresh_period = *period_ns;
    }
    output.host_time = host(at);
    output.flags = host_valid ? dl::host_time_valid : 0;
    std::uint64_t flags_out = 0;
    link->callback(link, &output, &output, 0, &flags_out, link->context);
  }

  dl::Instant clock = dl::Instant{} + std::chrono::hours(1);
  std::int32_t create_code = 0;
  bool give_link = true;
  std::int32_t callback_code = 0;
  std::int32_t start_code = 0;
  bool builtin = false;
  std::optional<bool> low_power;
  int creates = 0;
  int starts = 0;
  int stops = 0;
  std::vector<std::uint32_t> displays_set;
  FakeLink* link = nullptr;
};

// Installs a fake driver for the scope and clears the process-wide failure record around it.
struct DisplayDriverScope {
  std::shared_ptr<FakeDisplayDriver> driver = std::make_shared<FakeDisplayDriver>();
  std::shared_ptr<dl::Driver> old;
  DisplayDriverScope() {
    old = dl::install(driver);
    reset();
  }
  ~DisplayDriverScope() {
    reset();
    dl::install(old);
  }
  static void reset() {
    std::lock_guard lock(dl::LAST_FAILURE.mutex);
    dl::LAST_FAILURE.failure.reset();
    dl::CREATE_FAILED = false;
  }
};

}  // namespace quarl_test
