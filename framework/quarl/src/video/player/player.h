// The on-screen player of a video or audio element: made when playback needs it, its item watched
// (loading, ready, failed), the element's controls applied to it, its time copied back with the
// end handled (loop or stop), the four most recently paused players kept ("parked"), and audio
// stepped from the main queue every 50 ms while it needs it. Every step runs on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "native_surface/surface.h"

namespace quarl::video {
class Shared;
struct Control;
}  // namespace quarl::video

namespace quarl::video::macos {

struct Native;

using Clock = std::chrono::steady_clock;

// A player still loading after this long fails.
inline constexpr std::chrono::seconds kLoadLimit{30};
// A seek whose frame has not come after this long no longer holds the player.
inline constexpr std::chrono::seconds kSeekHold{2};
// Paused players kept alive at most.
inline constexpr std::size_t kParkedPlayers = 4;
inline constexpr std::chrono::milliseconds kAudioTick{50};

enum class ItemStatus : std::uint8_t { Loading, Ready, Failed };

// A frame the player decoded, and the item time it shows.
struct PlayerFrame {
  native_surface::ByteFrame frame;
  double time = 0;
};

// One element's player with its item and, for a video, its frame output: the backend's own.
// Made, changed and released on the main thread.
class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  virtual ItemStatus status() = 0;
  // Why the item failed; none when it does not say.
  virtual std::optional<std::string> error() = 0;
  // Once ready: the video track's orientation, the shown size and the item's length (not finite
  // when unknown).
  virtual native_surface::Orient orient() = 0;
  virtual std::optional<std::pair<double, double>> presentation_size() = 0;
  virtual double duration() = 0;

  virtual void set_muted(bool muted) = 0;
  // To exactly `seconds`, in the stream's own time base.
  virtual void seek(double seconds) = 0;
  virtual void set_rate(float rate) = 0;
  virtual void pause() = 0;
  // The item's time now; 0 when not finite.
  virtual double current_time() = 0;
  // The playback rate: 0 when paused or stalled.
  virtual float rate() = 0;

  // The frame output: the item time shown at `instant`, whether a frame newer than the last one
  // copied is due then, and that frame.
  virtual double item_time(Clock::time_point instant) = 0;
  virtual bool has_new_frame(double item_time) = 0;
  virtual std::optional<PlayerFrame> copy_frame(double item_time) = 0;
};

struct Objects {
  std::unique_ptr<MediaPlayer> player;
};

struct Player {
  Player() = default;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player() { drop(); }

  std::optional<double> shown;         // the item time of the frame last pushed
  std::optional<double> settled_seek;  // paused: a seek target whose frame is already shown
  Clock::time_point created;           // the loading limit counts from here
  // A seek waiting for its first new frame (video) or for the time to reach it (audio): when it
  // was issued, and its target.
  std::optional<std::pair<Clock::time_point, double>> seeking;
  std::optional<Objects> objects;
  float applied_rate = 0;  // 0: paused
  native_surface::Orient orient;
  bool applied_muted = false;
  bool ready = false;

  // Takes the objects out and releases them on the main thread, paused first.
  void drop();
};

// A player exists now; makes one when the media allow (for audio once its probe answered).
bool ensure_player(Shared& video, Native& native, Control& control);
// Watches the item: false when the player failed (and is gone).
bool check_item(Native& native, Control& control, Clock::time_point now);
// The element's mute, seek and rate given to the player.
void reconcile(Native& native, Control& control, Clock::time_point now);
// The player's time copied back, and its end handled; `frame_time` is a video's frame's item time.
void follow(Native& native, Control& control, Clock::time_point now, bool video, double frame_time);
// A step's start: the player made when there is none (and a new one taken off the parked list),
// its item watched and the element's controls given to it; false when there is none to step.
bool bring_up(Shared& video, Native& native, Control& control, Clock::time_point now);
// Whether to keep pulling; parks the paused, ready player. Releases both locks.
bool finish(const std::shared_ptr<Shared>& video, std::unique_lock<std::mutex> native,
            std::unique_lock<std::mutex> control, Clock::time_point now);
// The video leaves the parked list.
void unpark(const Shared& video);
// One tick of an audio element: whether it still needs ticking.
bool step_audio(const std::shared_ptr<Shared>& video);
// Steps an audio element, starting the tick thread while it needs ticking.
void drive(const std::shared_ptr<Shared>& video);
// On the main queue: steps every audio element.
void tick();
// Asks for an audio element's metadata probe unless it has answered.
void load_audio(const std::shared_ptr<Shared>& video);

// The tick thread runs; some audio element still needs ticking.
bool ticking();
bool audio_busy();

// What the tick thread waits on between ticks: the wall clock, or a test's.
class TickTimer {
 public:
  virtual ~TickTimer() = default;
  virtual void sleep(std::chrono::milliseconds period);
};
// Installs `timer` (none: the wall clock's); returns the one it replaced.
std::shared_ptr<TickTimer> install_tick_timer(std::shared_ptr<TickTimer> timer);

}  // namespace quarl::video::macos
