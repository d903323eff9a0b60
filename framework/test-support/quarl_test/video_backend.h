// A media backend whose media the test describes: a source's text names an entry of its table.
// Stills are numbered: every byte of the still shown at time t is the low byte of
// floor(t / frame_interval). It records what it was asked, and can hold stills until released.
// Its players are steered by the test (their item's status, times and frames) and read the
// test's clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/native.h"
#include "video/media.h"
#include "video/player/player.h"
#include "video/video.h"

namespace quarl_test {

class VideoBackend final : public quarl::video::macos::MediaBackend {
 public:
  struct Media {
    quarl::video::Meta meta;
    std::optional<std::string> open_error;
    std::optional<std::string> image_error;
  };

  // A video of `frames` frames of `interval` seconds, `w` x `h`.
  static Media clip(double frames, double interval, std::uint32_t w = 4, std::uint32_t h = 2) {
    return {{frames * interval, interval, quarl::video::Size{w, h}}, {}, {}};
  }

  void add(const std::string& name, Media media) {
    std::lock_guard lock(mutex_);
    media_[name] = std::move(media);
  }

  // A video element of this backend.
  std::shared_ptr<quarl::video::Shared> video(const std::string& name, bool audio = false) {
    return quarl::video::Shared::create(quarl::video::Path{name}, {}, audio, self());
  }

  // Stills wait until `release`.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

  // Waits until `n` stills were asked for (a held one counts once it waits).
  std::vector<double> wait_images(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asked_.size() >= n; });
    return asked_;
  }
  // Waits until no generator of this backend is left.
  void wait_generators_gone() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return generators_ == 0; });
  }
  std::vector<double> images() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  int opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
  }

  // A player as the test steers it; what it was asked is its log: "mute 1", "seek 0.5",
  // "rate 2", "pause", "release" (on the main thread) or "release off main".
  struct PlayerState {
    quarl::video::macos::ItemStatus status = quarl::video::macos::ItemStatus::Loading;
    std::optional<std::string> error;
    quarl::native_surface::Orient orient;
    std::optional<std::pair<double, double>> size;
    double duration = std::numeric_limits<double>::quiet_NaN();
    double current = 0;
    bool seeks_land = true;       // a seek moves `current` to its target at once
    float rate = 0;               // what the player plays at; a test sets 0 for a stall
    double item = 0;              // the item time of every instant
    std::optional<double> frame;  // a new frame's item time, copied once
    bool hold_status = false;     // `status` waits until the test clears it
    bool audio = false;
    bool alive = true;
    std::vector<std::string> log;
  };

  using Clock = quarl::video::macos::Clock;
  Clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return clock_;
  }
  void advance(Clock::duration by) {
    std::lock_guard lock(mutex_);
    clock_ += by;
  }

  // Every player made, in order.
  std::vector<std::shared_ptr<PlayerState>> players() const {
    std::lock_guard lock(mutex_);
    return players_;
  }
  std::size_t live_players() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(players_.begin(), players_.end(), [](const auto& p) { return p->alive; }));
  }
  // Changes a player's state under the backend's lock.
  template <class F>
  void steer(const std::shared_ptr<PlayerState>& player, F&& f) {
    std::lock_guard lock(mutex_);
    f(*player);
    changed_.notify_all();
  }
  std::vector<std::string> log(const std::shared_ptr<PlayerState>& player) const {
    std::lock_guard lock(mutex_);
    return player->log;
  }
  // Waits until a player's `status` waits on its hold.
  void wait_held(const std::shared_ptr<PlayerState>& player) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_status_ == player.get(); });
  }
  std::optional<std::string> refuse_player;  // `player` fails with this

  std::expected<std::unique_ptr<quarl::video::macos::MediaPlayer>, std::string> player(
      const quarl::video::Source& source, const quarl::video::Headers&, bool audio) override {
    std::lock_guard lock(mutex_);
    const std::string& name =
        std::visit([](const auto& s) -> const std::string& { return s.text; }, source);
    if (!media_.contains(name)) return std::unexpected("no such file: " + name);
    if (refuse_player) return std::unexpected(*refuse_player);
    auto state = std::make_shared<PlayerState>();
    state->audio = audio;
    players_.push_back(state);
    return std::make_unique<TestPlayer>(self(), std::move(state));
  }

  std::expected<std::unique_ptr<quarl::video::macos::Asset>, std::string> asset(
      const quarl::video::Source& source, const quarl::video::Headers&) override {
    std::lock_guard lock(mutex_);
    ++opens_;
    const std::string& name =
        std::visit([](const auto& s) -> const std::string& { return s.text; }, source);
    const auto it = media_.find(name);
    if (it == media_.end()) return std::unexpected("no such file: " + name);
    if (it->second.open_error) return std::unexpected(*it->second.open_error);
    return std::make_unique<Opened>(it->second);
  }
  std::expected<quarl::video::Meta, std::string> meta(quarl::video::macos::Asset& asset,
                                                      bool audio) override {
    quarl::video::Meta m = static_cast<Opened&>(asset).media.meta;
    if (audio) m.size.reset();
    return m;
  }
  std::unique_ptr<quarl::video::macos::Frames> frames(
      std::unique_ptr<quarl::video::macos::Asset> asset, std::optional<std::uint32_t>) override {
    std::lock_guard lock(mutex_);
    ++generators_;
    return std::make_unique<Generator>(self(), static_cast<Opened&>(*asset).media);
  }
  std::expected<quarl::native_surface::ByteFrame, std::string> image(
      quarl::video::macos::Frames& frames, double seconds) override {
    const Media& m = static_cast<Generator&>(frames).media;
    std::unique_lock lock(mutex_);
    asked_.push_back(seconds);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    if (m.image_error) return std::unexpected(*m.image_error);
    const auto [w, h] = m.meta.size.value_or(quarl::video::Size{1, 1});
    quarl::native_surface::ByteFrame f;
    f.width = w;
    f.height = h;
    f.plane0.assign(
        std::size_t{w} * h * 4,
        static_cast<std::uint8_t>(static_cast<std::uint64_t>(seconds / m.meta.frame_interval)));
    return f;
  }

 private:
  class TestPlayer final : public quarl::video::macos::MediaPlayer {
   public:
    TestPlayer(std::shared_ptr<VideoBackend> b, std::shared_ptr<PlayerState> s)
        : backend_(std::move(b)), s_(std::move(s)) {}
    ~TestPlayer() override {
      const bool main = quarl::platform::native::current().main_thread();
      std::lock_guard lock(backend_->mutex_);
      s_->alive = false;
      s_->log.emplace_back(main ? "release" : "release off main");
    }
    quarl::video::macos::ItemStatus status() override {
      std::unique_lock lock(backend_->mutex_);
      if (s_->hold_status) {
        backend_->held_status_ = s_.get();
        backend_->changed_.notify_all();
        backend_->changed_.wait(lock, [&] { return !s_->hold_status; });
        backend_->held_status_ = nullptr;
      }
      return s_->status;
    }
    std::optional<std::string> error() override { return read(&PlayerState::error); }
    quarl::native_surface::Orient orient() override { return read(&PlayerState::orient); }
    std::optional<std::pair<double, double>> presentation_size() override {
      return read(&PlayerState::size);
    }
    double duration() override { return read(&PlayerState::duration); }
    void set_muted(bool muted) override { record(muted ? "mute 1" : "mute 0"); }
    void seek(double seconds) override {
      std::ostringstream text;
      text << "seek " << seconds;
      std::lock_guard lock(backend_->mutex_);
      s_->log.push_back(text.str());
      if (s_->seeks_land) s_->current = seconds;
    }
    void set_rate(float rate) override {
      std::ostringstream text;
      text << "rate " << rate;
      std::lock_guard lock(backend_->mutex_);
      s_->log.push_back(text.str());
      s_->rate = rate;
    }
    void pause() override {
      std::lock_guard lock(backend_->mutex_);
      s_->log.emplace_back("pause");
      s_->rate = 0;
    }
    double current_time() override { return read(&PlayerState::current); }
    float rate() override { return read(&PlayerState::rate); }
    double item_time(Clock::time_point) override { return read(&PlayerState::item); }
    bool has_new_frame(double item_time) override {
      std::lock_guard lock(backend_->mutex_);
      return s_->frame && *s_->frame <= item_time;
    }
    std::optional<quarl::video::macos::PlayerFrame> copy_frame(double) override {
      std::lock_guard lock(backend_->mutex_);
      const std::optional<double> t = std::exchange(s_->frame, std::nullopt);
      if (!t) return std::nullopt;
      quarl::video::macos::PlayerFrame f;
      f.time = *t;
      f.frame.width = 2;
      f.frame.height = 2;
      f.frame.plane0.assign(16, static_cast<std::uint8_t>(*t * 10));
      return f;
    }

   private:
    template <class T>
    T read(T PlayerState::*field) {
      std::lock_guard lock(backend_->mutex_);
      return (*s_).*field;
    }
    void record(const std::string& entry) {
      std::lock_guard lock(backend_->mutex_);
      s_->log.push_back(entry);
    }
    std::shared_ptr<VideoBackend> backend_;
    std::shared_ptr<PlayerState> s_;
  };

  struct Opened final : quarl::video::macos::Asset {
    explicit Opened(Media m) : media(std::move(m)) {}
    Media media;
  };
  struct Generator final : quarl::video::macos::Frames {
    Generator(std::shared_ptr<VideoBackend> b, Media m)
        : backend(std::move(b)), media(std::move(m)) {}
    ~Generator() override {
      std::lock_guard lock(backend->mutex_);
      --backend->generators_;
      backend->changed_.notify_all();
    }
    std::shared_ptr<VideoBackend> backend;
    Media media;
  };

  std::shared_ptr<VideoBackend> self() {
    return std::static_pointer_cast<VideoBackend>(weak_.lock());
  }

 public:
  static std::shared_ptr<VideoBackend> make() {
    auto b = std::make_shared<VideoBackend>();
    b->weak_ = b;
    return b;
  }

 private:
  std::weak_ptr<VideoBackend> weak_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Media> media_;
  std::vector<double> asked_;
  int opens_ = 0;
  int generators_ = 0;
  bool held_ = false;
  Clock::time_point clock_ = Clock::time_point(std::chrono::hours(1));
  std::vector<std::shared_ptr<PlayerState>> players_;
  const PlayerState* held_status_ = nullptr;
};

}  // namespace quarl_test
