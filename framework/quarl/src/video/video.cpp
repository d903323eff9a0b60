/*
 * Holds the playback state of a video or audio element and turns it into frames, positions and
 * change notices. The public controls edit Control through change, which raises the version;
 * settle then calls the change hook and wakes the windows. A video's pull takes one of two paths:
 * pull_virtual opens and decodes on the spot for a given clock value, while pull_host works with a
 * live player or a still picture. Audio pushes no frames and is moved by the player's ticks or,
 * until playback is enabled, by Headless through follow_clock. Control has its own lock, taken
 * after the native one where both are needed.
 */
#include "video/video.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "live/source.h"
#include "platform/dock.h"
#include "platform/native.h"
#include "video/ffmpeg/backend.h"

namespace quarl::video {

namespace {

std::atomic<bool> PLAYBACK{false};

// A target capped at the length; a length that is not a number caps nothing.
double capped(double t, double duration) {
  return std::isnan(duration) ? t : std::min(t, duration);
}

// The clock rule of virtual time, under the control lock while the metadata is known.
void apply_clock(Control& c, double t) {
  const double duration = c.duration.value_or(0);
  // A seek applies even while paused; dropping the anchor makes counting start again from the
  // target.
  if (c.seek) {
    c.time = capped(*std::exchange(c.seek, std::nullopt), duration);
    c.anchor.reset();
  }
  if (!c.playing) return;
  if (!c.anchor || t < c.anchor->first) c.anchor = {t, c.time};
  // With the anchor at clock 2 and playback time 5, rate 2 and clock 3.5 give 8. On a looping
  // length of 6 the fold below makes that 2, and the anchor is left alone so that later laps fold
  // the same way.
  const double p = double{c.rate} * std::max(t - c.anchor->first, 0.0) + c.anchor->second;
  if (p < duration) {
    c.time = p;
  } else if (duration > 0 && c.looping) {
    c.time = std::fmod(p, duration);
  } else {
    c.time = duration;
    c.playing = false;
    c.ended = true;
    c.anchor.reset();
    ++c.version;
  }
}

// The failed video's grey frame.
native_surface::ByteFrame placeholder() {
  native_surface::ByteFrame f;
  f.width = 32;
  f.height = 18;
  f.plane0.resize(std::size_t{32} * 18 * 4);
  for (std::size_t i = 0; i < f.plane0.size(); i += 4) {
    f.plane0[i] = f.plane0[i + 1] = f.plane0[i + 2] = 70;
    f.plane0[i + 3] = 255;
  }
  f.matrix = native_surface::Matrix::Bt709;
  return f;
}

}  // namespace

void Control::fail(std::string message) {
  if (error) return;
  error = std::move(message);
  playing = false;
  ++version;
}

void Control::take_meta(const Meta& opened) {
  if (meta || error) return;
  meta = opened;
  duration = opened.duration;
  size = opened.size;
  if (!std::isnan(opened.duration)) {
    time = std::min(time, opened.duration);
    if (seek) seek = std::min(*seek, opened.duration);
  }
  ++version;
}

const char* state_name(State state) {
  switch (state) {
    case State::Loading:
      return "loading";
    case State::Ready:
      return "ready";
    case State::Playing:
      return "playing";
    case State::Ended:
      return "ended";
    case State::Failed:
      return "failed";
  }
  return "loading";
}

// The index stays between 0 and the last frame. For 2 s at 1/30 s a frame there are 60 frames:
// time 1.0 gives 30, and time 2.0 would give 60 but is held at 59. The small addend keeps a time
// on a frame's start from falling to the frame before through rounding.
std::uint64_t frame_index(double time, double duration, double frame_interval) {
  const double frames = std::round(duration / frame_interval);
  const double last = std::max(std::isnan(frames) ? 1.0 : frames, 1.0) - 1;
  const double index = std::floor(time / frame_interval + 0.000001);
  // Written as a negation so that an index that is not a number also gives 0 and does not reach
  // the cast.
  if (!(index > 0)) return 0;
  return static_cast<std::uint64_t>(std::min(index, last));
}

// Aims at the middle of the frame, so a small rounding error cannot select a neighbour: index 30
// at 1/30 s asks for about 1.0167 s, not 1.0.
double image_time(std::uint64_t index, double duration, double frame_interval) {
  return capped((static_cast<double>(index) + 0.5) * frame_interval, duration);
}

std::shared_ptr<Shared> Shared::create(Source source, Headers headers, bool audio,
                                       std::shared_ptr<macos::MediaBackend> backend) {
  if (!backend) backend = ffmpeg::backend();
  auto video = std::make_shared<Shared>(Token{}, std::move(source), std::move(headers), audio,
                                        std::move(backend));
  if (audio) {
    // Registered before PLAYBACK is read, while enable_playback sets the flag before it walks the
    // list: an element made at the same moment is picked up by at least one of the two.
    macos::register_audio(video);
    // Made after playback was switched on: loaded and driven as those made before were.
    if (PLAYBACK.load()) {
      macos::load_audio(video);
      platform::main_queue::on_main([video] { macos::drive(video); });
    }
  }
  return video;
}

Shared::Shared(Token, Source source_, Headers headers_, bool audio_,
               std::shared_ptr<macos::MediaBackend> backend_)
    : source(std::move(source_)),
      headers(std::move(headers_)),
      audio(audio_),
      backend(std::move(backend_)) {}

// The virtual-time generator goes before the backend it came from.
Shared::~Shared() { native_.frames.reset(); }

std::uint64_t Shared::version() const {
  std::lock_guard lock(control_mutex_);
  return control_.version;
}

void Shared::register_window(const std::shared_ptr<live::Wake>& wake) {
  std::lock_guard lock(windows_mutex_);
  std::erase_if(windows_, [](const std::weak_ptr<live::Wake>& w) { return w.expired(); });
  if (wake && std::none_of(windows_.begin(), windows_.end(),
                           [&](const auto& w) { return w.lock() == wake; }))
    windows_.push_back(wake);
}

std::size_t Shared::windows() const {
  std::lock_guard lock(windows_mutex_);
  return std::count_if(windows_.begin(), windows_.end(),
                       [](const auto& w) { return !w.expired(); });
}

void Shared::wait_posters() const {
  std::shared_ptr<macos::PosterSlot> slot;
  {
    std::lock_guard lock(native_mutex_);
    // The slot is shared so that the wait can go on without native_mutex_; holding that lock until
    // the posters are idle would stall the pulls.
    slot = native_.posters;
  }
  std::unique_lock lock(slot->mutex);
  slot->idle.wait(lock, [&] { return !slot->posters.busy; });
}

std::pair<std::uint64_t, bool> Shared::pull(native_surface::NativeSurface& surface,
                                            native_surface::FrameTime time,
                                            const std::shared_ptr<live::Wake>& wake) {
  register_window(wake);
  const double* virtual_time = std::get_if<double>(&time);
  if (audio) {
    if (virtual_time)
      open_now();
    else
      macos::drive(shared_from_this());
    return {version(), false};
  }
  const bool animating =
      virtual_time ? pull_virtual(surface, *virtual_time)
                   : pull_host(surface, std::get<native_surface::Clock::time_point>(time));
  std::uint64_t v;
  bool failed;
  {
    std::lock_guard lock(control_mutex_);
    if (control_.error && !control_.placeholder_shown) {
      control_.placeholder_shown = true;
      (void)surface.push_bytes(placeholder(), std::numeric_limits<std::uint64_t>::max());
    }
    v = control_.version;
    failed = control_.error.has_value();
  }
  settle(false);
  return {v, animating && !failed};
}

bool Shared::pull_virtual(native_surface::NativeSurface& surface, double t) {
  open_now();
  std::lock_guard native_lock(native_mutex_);
  std::unique_lock control(control_mutex_);
  if (!control_.meta || control_.error) return false;
  apply_clock(control_, t);
  const Meta meta = *control_.meta;
  const double duration = control_.duration.value_or(0);
  const std::uint64_t index = frame_index(control_.time, duration, meta.frame_interval);
  const bool due = control_.shown_index != index;
  // Decoding may be slow, so controls and snapshots stay usable meanwhile. The native lock remains
  // held and keeps the generator and the order of pushes to one thread.
  control.unlock();
  if (due) {
    std::expected<native_surface::ByteFrame, std::string> frame = std::unexpected(std::string());
    // Metadata can be there without a generator, for example when check_item supplied it, and
    // open_now then returns early; the asset is opened here instead.
    if (!native_.frames) {
      std::expected<std::unique_ptr<macos::Asset>, std::string> asset =
          backend->asset(source, headers);
      if (asset)
        native_.frames = backend->frames(std::move(*asset), std::nullopt);
      else
        frame = std::unexpected(asset.error());
    }
    if (native_.frames)
      frame = backend->image(*native_.frames, image_time(index, duration, meta.frame_interval));
    control.lock();
    control_.shown_index = index;
    ++control_.frame_serial;
    if (frame) {
      if (std::optional<std::string> refused =
              surface.push_bytes(std::move(*frame), control_.frame_serial))
        control_.fail(std::move(*refused));
    } else {
      control_.fail(frame.error());
    }
  } else {
    control.lock();
  }
  return control_.playing;
}

bool Shared::pull_host(native_surface::NativeSurface& surface,
                       native_surface::Clock::time_point instant) {
  const native_surface::Clock::time_point now = backend->now();
  std::unique_lock native_lock(native_mutex_);
  std::unique_lock control(control_mutex_);
  macos::take_poster(native_, control_, &surface);
  if (control_.error) {
    native_.player.reset();
    return false;
  }
  // Players belong to the main thread; a pull from another one goes no further than the poster
  // handling above.
  if (!platform::native::current().main_thread()) return false;
  // A paused video without a player gets a still picture rather than a new player. A pending seek
  // gives the picture's time and is consumed; without one, nothing is asked for if a picture was
  // requested before.
  if (!native_.player && !control_.playing) {
    double at = control_.time;
    if (std::optional<double> target = std::exchange(control_.seek, std::nullopt)) {
      at = *target;
    } else if (native_.poster_requested) {
      return false;
    }
    control.unlock();
    native_.show_poster = true;
    macos::request_poster(at, shared_from_this(), native_);
    return false;
  }
  if (!macos::bring_up(*this, native_, control_, now)) return false;
  if (native_.player->ready && native_.player->objects) {
    macos::MediaPlayer& player = *native_.player->objects->player;
    double item = player.item_time(instant);
    if (!std::isfinite(item)) item = 0;
    if (player.has_new_frame(item)) {
      if (std::optional<macos::PlayerFrame> frame = player.copy_frame(item)) {
        ++control_.frame_serial;
        if (std::optional<std::string> refused = surface.push_bytes(
                std::move(frame->frame), control_.frame_serial, native_.player->orient)) {
          control_.fail(std::move(*refused));
          native_.player.reset();
          return false;
        }
        native_.player->shown = std::isfinite(frame->time) ? frame->time : 0;
        // The first new frame ends the seek, so follow takes the player's time again.
        native_.player->seeking.reset();
      }
    }
    macos::follow(native_, control_, now, true, item);
  }
  return macos::finish(shared_from_this(), std::move(native_lock), std::move(control), now);
}

void Shared::open_now() {
  // Held across the open, so a second caller waits and then finds the metadata or the error. The
  // control lock stays free while the media opens.
  std::lock_guard native_lock(native_mutex_);
  {
    std::lock_guard lock(control_mutex_);
    if (control_.meta || control_.error) return;
  }
  std::expected<macos::Opened, std::string> opened =
      macos::open(*backend, source, headers, audio, *native_.decoded);
  if (opened && !audio) native_.frames = backend->frames(std::move(opened->asset), std::nullopt);
  {
    std::lock_guard lock(control_mutex_);
    if (opened)
      control_.take_meta(opened->meta);
    else
      control_.fail(opened.error());
  }
  settle(false);
}

// Moves audio by a given clock as long as playback is off; once it is on, the player's own time
// counts and this does nothing. The media is opened only when the element plays, so paused audio
// costs no open.
void Shared::follow_clock(double clock) {
  if (!audio || PLAYBACK.load()) return;
  bool playing;
  {
    std::lock_guard lock(control_mutex_);
    playing = control_.playing;
  }
  if (playing) open_now();
  {
    std::lock_guard lock(control_mutex_);
    if (control_.meta) apply_clock(control_, clock);
  }
  settle(false);
}

void Shared::settle(bool wake) {
  const std::uint64_t v = version();
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(change_mutex_);
    // Versions only grow: a settle that read an older one after a newer was called for has
    // nothing new to tell, and recording it would let the newer one be called for again.
    if (on_change_ && on_change_->second < v) {
      on_change_->second = v;
      // Copied out so that the call below runs without change_mutex_: the hook may itself cause a
      // settle or install another hook, and the shared pointer keeps it alive until it returns.
      hook = on_change_->first;
    }
  }
  if (hook) (*hook)();
  // Each version is recorded by whichever settle comes first. One with wake false counts too, so a
  // later settle(true) on the same version wakes nobody.
  if (settled_.exchange(v) != v && wake) wake_windows();
}

void Shared::wake_windows() {
  std::vector<std::shared_ptr<live::Wake>> live;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& w : windows_)
      if (std::shared_ptr<live::Wake> s = w.lock()) live.push_back(std::move(s));
  }
  for (const auto& w : live) w->wake();
}

Snapshot Shared::snapshot() const {
  std::lock_guard lock(control_mutex_);
  const Control& c = control_;
  Snapshot s;
  s.duration = c.duration;
  s.time = c.time;
  s.size = c.size;
  s.rate = c.rate;
  s.looping = c.looping;
  s.muted = c.muted;
  s.audio = audio;
  s.error = c.error;
  // The order decides: a failure hides all else, and an element told to play before its metadata
  // arrived still reads as loading.
  s.state = c.error     ? State::Failed
            : !c.meta   ? State::Loading
            : c.playing ? State::Playing
            : c.ended   ? State::Ended
                        : State::Ready;
  return s;
}

// Runs f under the control lock and raises the version even when f leaves the state as it was, as
// play does on a failed video. settle comes after the unlock because it reads the version under
// the same lock; for that reason f must not call locking methods of this object.
template <class F>
void Shared::change(F&& f) {
  {
    std::lock_guard lock(control_mutex_);
    f(control_);
    ++control_.version;
  }
  settle(true);
}

void Shared::play() {
  change([](Control& c) {
    if (c.error) return;
    c.playing = true;
    c.ended = false;
  });
}

void Shared::pause() {
  change([](Control& c) {
    c.playing = false;
    // Without this, the time spent paused would be counted as played on the next play.
    c.anchor.reset();
  });
}

void Shared::seek(double seconds) {
  change([seconds](Control& c) {
    const double target = c.duration ? capped(seconds, *c.duration) : seconds;
    c.seek = target;
    c.time = target;
    c.ended = false;
  });
}

void Shared::set_rate(float rate) {
  change([rate](Control& c) {
    c.rate = rate;
    // Counting restarts from the current time, so the new rate does not reach back: after 10 s at
    // rate 1 from zero, changing to 2 with the old anchor would jump to 20.
    c.anchor.reset();
  });
}

void Shared::set_looping(bool looping) {
  change([looping](Control& c) { c.looping = looping; });
}

void Shared::set_muted(bool muted) {
  change([muted](Control& c) { c.muted = muted; });
}

void Shared::set_on_change(std::function<void()> hook) {
  std::lock_guard lock(change_mutex_);
  // Starts from the version already settled, so a new hook is not called for changes made known
  // before it was installed.
  on_change_.emplace(std::make_shared<const std::function<void()>>(std::move(hook)),
                     settled_.load());
}

void Headless::frame(double t) {
  clock_ = t;
  recordings_.frame(t);
  std::erase_if(videos_, [](const std::weak_ptr<Shared>& w) { return w.expired(); });
  // Strong references are gathered first: follow_clock can run a change hook, and a hook that
  // calls meet would alter videos_ during the walk.
  std::vector<std::shared_ptr<Shared>> live;
  for (const auto& w : videos_)
    if (std::shared_ptr<Shared> s = w.lock()) live.push_back(std::move(s));
  for (const auto& v : live) v->follow_clock(t);
}

void Headless::meet(const std::shared_ptr<Shared>& audio) {
  std::erase_if(videos_, [](const std::weak_ptr<Shared>& w) { return w.expired(); });
  if (std::none_of(videos_.begin(), videos_.end(),
                   [&](const auto& w) { return w.lock() == audio; }))
    videos_.push_back(audio);
}

void enable_playback() {
  if (PLAYBACK.exchange(true)) return;
  for (const std::shared_ptr<Shared>& a : macos::live_audio()) {
    macos::load_audio(a);
    platform::main_queue::on_main([a] { macos::drive(a); });
  }
}

bool playback_enabled() { return PLAYBACK.load(); }

// Adds a mixed value to the hash, so the result does not depend on the order in which surfaces are
// folded. The rotation moves a small id to the upper half, away from the version: id 1 and version
// 5 combine to 4294967301 before mixing.
std::uint64_t fold(std::uint64_t hash, std::uintptr_t surface_id, std::uint64_t version) {
  const std::uint64_t k = std::rotl(static_cast<std::uint64_t>(surface_id), 32);
  return hash + std::rotl((k ^ version) * 0x9E3779B97F4A7C15ULL, 31);
}

std::uint64_t fold_unpulled(std::uint64_t hash, const native_surface::NativeSurface& surface) {
  const std::shared_ptr<native_surface::VideoSource> video = surface.video();
  if (!video) return hash;
  return fold(hash, std::bit_cast<std::uintptr_t>(surface.id()), video->version());
}

}  // namespace quarl::video
