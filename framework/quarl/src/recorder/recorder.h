// The audio recorder's state, shared between the application's UI and the capture side. A
// recording is a native session on a capture thread or a fake one that synthesises its signal;
// either way it is metered, and a fake one is saved as a WAV file. Recordings follow the virtual
// clock of a headless run or the wall clock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "live/source.h"
#include "recorder/fake.h"
#include "recorder/headless.h"
#include "recorder/macos.h"
#include "recorder/meter.h"

namespace quarl::recorder {

struct State {
  enum class Kind : std::uint8_t {
    Idle,
    Starting,
    Recording,  // the only kind in which session time advances
    Paused,     // the take goes on, its time stands still
    Stopped,
    DeviceFailed,  // `message` is the device's
    Failed,        // `message` is the error text
  };
  Kind kind = Kind::Idle;
  std::string message;
  bool active() const { return kind == Kind::Recording || kind == Kind::Paused; }
  friend bool operator==(const State&, const State&) = default;
};

// A fake session: what it records, where its take goes and when its microphone goes away.
struct FakeSession {
  fake::Source source;
  std::uint32_t rate = 48000;
  std::filesystem::path path;
  std::optional<double> goes_away;  // seconds of session time
};

struct Take {
  std::filesystem::path path;
  double seconds = 0;
  friend bool operator==(const Take&, const Take&) = default;
};

// RMS and peak level in dB, each in [-160, 0].
struct Levels {
  float rms = -160;
  float peak = -160;
  friend bool operator==(const Levels&, const Levels&) = default;
};

enum class Follow : std::uint8_t { VirtualClock, WallClock };

// What the UI reads, in one look.
struct Status {
  State state;
  std::uint64_t changes = 0;
  double session_time = 0;
  Levels levels;
  std::optional<Take> take;
  std::uint64_t metered = 0;  // samples fed to the meter
  std::uint64_t blocks = 0;   // blocks fed to the meter
};

class Shared {
 public:
  // A recorder in the calling thread's list, so that this thread's frames move it.
  static std::shared_ptr<Shared> create();
  // The drop rules: a fake take still going is saved up to its time; a native one is stopped.
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // Starts a fake session from session time 0. Fails while a take is going.
  std::expected<void, std::string> start_fake(const FakeSession& session, Follow follow);
  // Takes on a native session on a capture thread, recording from session time 0.
  std::expected<void, std::string> start_native(macos::Sender capture, Follow follow);

  // Advances the recording to its clock: meters the new samples and ends a fake take whose
  // microphone has gone away.
  void follow();
  // Calls the listener when the change count moved since it last heard.
  void settle();

  // Called with the change count, from whichever thread settles, with no lock held; each count
  // is heard once, by the listener of its settle. A new listener hears of the next change.
  void set_listener(std::function<void(std::uint64_t)> listener);

  Status status() const;
  // The input level, 0 to 1, for the UI to bind.
  const live::Live<float>& input_level() const { return input_level_; }

  // The thread's frames: a recording that follows the virtual clock and that no live window
  // follows is taken on by `face`'s window at its clock `at` (headless_reset); then every
  // recording of that window, and every one on the wall clock, follows (headless_frame; with no
  // face, a frame on the wall clock, only those on the wall clock).
  friend void headless_reset(const std::shared_ptr<const ClockFace>& face, double at);
  friend void headless_frame(const std::shared_ptr<const ClockFace>& face);

 private:
  Shared() = default;
  struct Inner;
  // Under the state mutex: the session's time brought up to its clock.
  static void advance(Inner& in);
  static std::expected<void, std::string> start(Inner& in, Follow follow);
  // Under the state mutex: feeds the meter the fake session's whole blocks up to its time.
  static void meter_fake(Inner& in);

  struct Inner {
    State state;
    std::uint64_t changes = 0;
    std::optional<std::pair<double, double>> anchor;  // (clock, session time)
    double session_time = 0;
    bool virtual_clock = true;
    std::weak_ptr<const ClockFace> runtime;  // the window clock followed
    std::optional<FakeSession> fake;
    meter::Meter meter;
    std::uint64_t fed = 0;
    Levels levels;
    std::optional<Take> take;
    std::optional<macos::Sender> native;
  };
  mutable std::mutex state_mutex_;
  Inner inner_;
  live::Live<float> input_level_;

  struct Listener {
    std::shared_ptr<const std::function<void(std::uint64_t)>> call;
    std::uint64_t seen = 0;
  };
  std::mutex listener_mutex_;
  Listener listener_;
};

void headless_reset(const std::shared_ptr<const ClockFace>& face, double at);
void headless_frame(const std::shared_ptr<const ClockFace>& face);

// While set on a thread, a recorder dropped there lets go of its native session without asking
// it to stop: the capture thread itself sets it, which would otherwise wait on its own reply.
void skip_native_stop_on_drop(bool skip);

}  // namespace quarl::recorder
