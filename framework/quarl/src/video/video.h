// Video and audio elements: the playback state that the frame loop, the poster worker and the
// main queue share, the per-frame pull, the virtual-time clock and the snapshot the tooling reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native_surface/surface.h"
#include "video/headless.h"
#include "video/media.h"
#include "video/types.h"

namespace quarl::live {
class Wake;
}

namespace quarl::video::macos {
struct Access;
}

namespace quarl::video {

enum class State : std::uint8_t { Loading, Ready, Playing, Ended, Failed };

// "loading", "ready", "playing", "ended", "failed".
const char* state_name(State state);

// A copy of the playback state taken under the control lock.
struct Snapshot {
  std::optional<double> duration;
  State state = State::Loading;
  std::optional<std::string> error;  // the failure's message when `state` is Failed
  double time = 0;
  std::optional<Size> size;
  float rate = 1;
  bool audio = false;
  bool looping = false;
  bool muted = false;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class Shared final : public native_surface::VideoSource,
                     public std::enable_shared_from_this<Shared> {
  struct Token {};

 public:
  // A paused video or audio element at time 0, rate 1; audio is registered with the process's
  // audio list. Without a backend, FFmpeg's.
  static std::shared_ptr<Shared> create(Source source, Headers headers, bool audio,
                                        std::shared_ptr<macos::MediaBackend> backend = nullptr);
  Shared(Token, Source source, Headers headers, bool audio,
         std::shared_ptr<macos::MediaBackend> backend);
  ~Shared() override;

  const Source source;
  const Headers headers;
  const bool audio;
  const std::shared_ptr<macos::MediaBackend> backend;

  std::pair<std::uint64_t, bool> pull(native_surface::NativeSurface& surface,
                                      native_surface::FrameTime time,
                                      const std::shared_ptr<live::Wake>& wake) override;
  std::uint64_t version() const override;
  Snapshot snapshot() const;
  // Calls the change hook once per version; with `wake`, wakes the windows on a new version.
  void settle(bool wake);
  // Sets each pulling window's wake flag, calling the hook of a visible window whose flag was
  // clear.
  void wake_windows();
  // Virtual time: opens the media on the calling thread unless it is open or failed.
  void open_now();
  // Virtual time, audio only: moves playback with the runtime's clock.
  void follow_clock(double clock);

  // Controls; each settles with a wake.
  void play();
  void pause();
  // Also moves `time` at once, capped at a known length.
  void seek(double seconds);
  void set_rate(float rate);
  void set_looping(bool looping);
  void set_muted(bool muted);
  // Called without arguments once per version, never under a lock of the video.
  void set_on_change(std::function<void()> hook);

  // Windows whose wake is still alive.
  std::size_t windows() const;
  // Waits until no poster worker runs for this video.
  void wait_posters() const;

 private:
  // The player's steps reach the locks and the state behind them.
  friend struct macos::Access;

  void register_window(const std::shared_ptr<live::Wake>& wake);
  bool pull_virtual(native_surface::NativeSurface& surface, double t);
  // `instant`: when the frame pulled is expected on screen.
  bool pull_host(native_surface::NativeSurface& surface, native_surface::Clock::time_point instant);
  template <class F>
  void change(F&& f);

  mutable std::mutex native_mutex_;
  macos::Native native_;
  mutable std::mutex control_mutex_;
  Control control_;
  mutable std::mutex windows_mutex_;
  std::vector<std::weak_ptr<live::Wake>> windows_;
  std::mutex change_mutex_;
  std::optional<std::pair<std::shared_ptr<const std::function<void()>>, std::uint64_t>> on_change_;
  std::atomic<std::uint64_t> settled_{0};
};

// Switches real playback on for an on-screen run, once and for good: the audio elements made
// so far are loaded and driven on the main queue.
void enable_playback();
bool playback_enabled();

// The hash with a surface's video version folded in; unchanged without a video.
std::uint64_t fold(std::uint64_t hash, std::uintptr_t surface_id, std::uint64_t version);
std::uint64_t fold_unpulled(std::uint64_t hash, const native_surface::NativeSurface& surface);

// The frame index shown at `time` and the time its still is rendered at.
std::uint64_t frame_index(double time, double duration, double frame_interval);
double image_time(std::uint64_t index, double duration, double frame_interval);

}  // namespace quarl::video
