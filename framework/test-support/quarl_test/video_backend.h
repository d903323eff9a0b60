// A media backend whose media the test describes: a source's text names an entry of its table.
// Stills are numbered: every byte of the still shown at time t is the low byte of
// floor(t / frame_interval). It records what it was asked, and can hold stills until released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "video/media.h"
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
};

}  // namespace quarl_test
