/*
 * Steps the platform player behind a video or audio element and keeps it in line with the
 * element's Control. bring_up makes the player if needed, checks its item and hands over mute,
 * seek and rate; follow copies the time back and handles the end; finish decides whether stepping
 * goes on or the paused player is parked. Audio runs this chain in step_audio, called from drive
 * and then from tick, which a background thread posts to the main queue. A video runs it from its
 * pull. The steps work under the element's native and control locks.
 */
#include "video/player/player.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "common/joiner.h"
#include "platform/dock.h"
#include "platform/native.h"
#include "quarl_base/fatal.h"
#include "video/media.h"
#include "video/video.h"

namespace quarl::video::macos {

// Opens the locks and guarded state of Shared to the free functions here. Where both locks are
// held, the native one is taken first and the control one second; the opposite order could
// deadlock against a pull.
struct Access {
  static std::mutex& native_mutex(Shared& v) { return v.native_mutex_; }
  static std::mutex& control_mutex(Shared& v) { return v.control_mutex_; }
  static Native& native(Shared& v) { return v.native_; }
  static Control& control(Shared& v) { return v.control_; }
};

namespace {

std::mutex parked_mutex;
// Paused elements that keep their player, oldest first.
std::vector<std::weak_ptr<Shared>> PARKED;
std::atomic<bool> AUDIO_BUSY{false};
std::atomic<bool> TICKING{false};

std::mutex timer_mutex;
std::shared_ptr<TickTimer>& timer() {
  static std::shared_ptr<TickTimer> t = std::make_shared<TickTimer>();
  return t;
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }

bool on_main_thread() { return platform::native::current().main_thread(); }

MediaPlayer& objects_of(Player& p) { return *p.objects->player; }
bool has_objects(const Player& p) { return p.objects && p.objects->player; }

void tick_loop() {
  for (;;) {
    std::shared_ptr<TickTimer> t;
    {
      // Only the pointer is copied under the lock: the sleep holds its own reference, so
      // install_tick_timer neither waits for it nor destroys the timer in use.
      std::lock_guard lock(timer_mutex);
      t = timer();
    }
    t->sleep(kAudioTick);
    if (!AUDIO_BUSY.load()) {
      TICKING.store(false);
      // Work set while the flag was down is not lost: this thread goes on unless another took
      // over meanwhile.
      if (!AUDIO_BUSY.load() || TICKING.exchange(true)) return;
    }
    platform::main_queue::on_main(tick);
  }
}

}  // namespace

void TickTimer::sleep(std::chrono::milliseconds period) { std::this_thread::sleep_for(period); }

std::shared_ptr<TickTimer> install_tick_timer(std::shared_ptr<TickTimer> t) {
  if (!t) t = std::make_shared<TickTimer>();
  std::lock_guard lock(timer_mutex);
  return std::exchange(timer(), std::move(t));
}

bool ticking() { return TICKING.load(); }
bool audio_busy() { return AUDIO_BUSY.load(); }

void Player::drop() {
  if (!objects) return;
  // Emptying objects first makes a second drop, such as the destructor's, do nothing. Shared
  // ownership keeps the closure below copyable, which a unique_ptr capture would not.
  std::shared_ptr<MediaPlayer> player(std::move(std::exchange(objects, std::nullopt)->player));
  if (!player) return;
  if (on_main_thread()) {
    player->pause();
    return;
  }
  platform::main_queue::on_main([player = std::move(player)]() mutable {
    player->pause();
    player.reset();
  });
}

bool ensure_player(Shared& video, Native& native, Control& control) {
  if (native.player) return true;
  if (video.audio && !control.meta && !control.error) {
    if (!native.poster_requested) request_poster(0, video.shared_from_this(), native);
    return false;
  }
  // A decode still under way is not waited for.
  const std::optional<Decoded> decoded = native.decoded->peek();
  const Wav* wav = decoded ? std::get_if<Wav>(&*decoded) : nullptr;
  std::expected<std::unique_ptr<MediaPlayer>, std::string> made =
      wav ? video.backend->player(Path{wav->path()}, {}, video.audio)
          : video.backend->player(video.source, video.headers, video.audio);
  if (!made) {
    control.fail(made.error());
    return false;
  }
  // A new player starts at the beginning, so one made after an eviction, with control.time at 42
  // say, is sent back there by a seek. A seek already pending wins.
  if (control.time > 0 && !control.seek) control.seek = control.time;
  Player& p = native.player.emplace();
  p.created = video.backend->now();
  p.objects.emplace(Objects{std::move(*made)});
  native.poster_requested = true;
  native.show_poster = false;
  return true;
}

bool check_item(Native& native, Control& control, Clock::time_point now) {
  Player& p = *native.player;
  if (!has_objects(p)) return true;
  MediaPlayer& item = objects_of(p);
  switch (item.status()) {
    case ItemStatus::Ready:
      if (p.ready) return true;
      p.ready = true;
      p.orient = item.orient();
      if (!control.meta && !control.error) {
        Meta meta;
        if (const std::optional<std::pair<double, double>> size = item.presentation_size();
            size && size->first >= 1 && size->second >= 1) {
          const auto side = [](double v) {
            return static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0, 4294967295.0));
          };
          meta.size = Size{side(size->first), side(size->second)};
        }
        meta.duration = finite_or_zero(item.duration());
        control.take_meta(meta);
      }
      return true;
    case ItemStatus::Failed:
      control.fail(item.error().value_or("playback failed"));
      native.player.reset();
      return false;
    case ItemStatus::Loading:
      break;
  }
  if (now - p.created <= kLoadLimit) return true;
  control.fail("timed out loading after " + std::to_string(kLoadLimit.count()) + " s");
  native.player.reset();
  return false;
}

void reconcile(Native& native, Control& control, Clock::time_point now) {
  Player& p = *native.player;
  if (!has_objects(p)) return;
  MediaPlayer& item = objects_of(p);
  if (control.muted != p.applied_muted) {
    item.set_muted(control.muted);
    p.applied_muted = control.muted;
  }
  // A seek is still in control at this point and is taken only once the item is ready, so none is
  // lost while loading.
  if (!p.ready) return;
  if (const std::optional<double> t = std::exchange(control.seek, std::nullopt)) {
    item.seek(*t);
    const Meta* meta = control.meta ? &*control.meta : nullptr;
    // Paused, a seek within the frame on screen brings no new frame to wait for. At 30 frames a
    // second, shown 1.0 and target 1.01 both give index 30, so the seek counts as settled instead
    // of holding the player until kSeekHold.
    if (!control.playing && meta && p.shown &&
        frame_index(*p.shown, meta->duration, meta->frame_interval) ==
            frame_index(*t, meta->duration, meta->frame_interval)) {
      p.settled_seek = t;
    } else {
      p.seeking = {now, *t};
      p.settled_seek.reset();
    }
  }
  if (control.playing) {
    // A rate that is not a number never equals the applied one, so it is given again.
    if (control.rate != p.applied_rate) {
      if (control.rate > 0)
        item.set_rate(control.rate);
      else
        item.pause();
      p.applied_rate = control.rate;
    }
    return;
  }
  if (p.applied_rate != 0) {
    item.pause();
    p.applied_rate = 0;
  }
}

void follow(Native& native, Control& control, Clock::time_point now, bool video,
            double frame_time) {
  Player& p = *native.player;
  if (!has_objects(p)) return;
  MediaPlayer& item = objects_of(p);
  const double c = finite_or_zero(item.current_time());
  // Audio has no frame to end a seek, so the time coming within 0.25 s does: for a target of 10, a
  // reading of 10.1 is enough. For a video, pull_host clears it when a frame arrives.
  if (!video && p.seeking && std::fabs(c - p.seeking->second) < 0.25) p.seeking.reset();
  bool busy = false;
  if (control.playing) {
    p.settled_seek.reset();
  } else if (p.settled_seek) {
    // The item may still report its old time just after the seek; until it is within 1 ms of the
    // target, the control's own time stands.
    busy = std::fabs(c - *p.settled_seek) >= 0.001;
    if (!busy) p.settled_seek.reset();
  }
  busy = busy || p.seeking.has_value();
  const bool stalled = p.applied_rate > 0 && item.rate() == 0;
  double position = control.time;
  bool end = false;
  if (busy) {
    position = control.time;
  } else if (control.duration && c >= *control.duration - 0.001) {
    position = c;
    // The last millisecond counts as the end: with a length of 12, a reading of 11.9995 is past
    // 11.999. When paused there, only the time is copied.
    end = control.playing;
  } else if (!control.playing) {
    position = c;
  } else if (stalled) {
    position = c;
    end = true;
  } else {
    position = std::max(video ? frame_time : c, 0.0);
  }
  control.time =
      control.duration ? std::clamp(position, 0.0, std::max(*control.duration, 0.0)) : position;
  if (end && control.looping) {
    // The loop restarts the item itself and records a seek to 0, so that readings still near the
    // end do not count as a second end.
    control.time = 0;
    item.seek(0);
    item.set_rate(control.rate);
    p.applied_rate = control.rate;
    p.seeking = {now, 0.0};
    ++control.version;
  } else if (end) {
    control.playing = false;
    control.ended = true;
    ++control.version;
    p.applied_rate = 0;
  } else if (!control.playing) {
    p.applied_rate = 0;
  }
}

bool bring_up(Shared& video, Native& native, Control& control, Clock::time_point now) {
  // Read before ensure_player makes one: a newly made player must not keep an old place in the
  // parked list.
  const bool existed = native.player.has_value();
  if (!ensure_player(video, native, control)) return false;
  if (!existed) unpark(video);
  if (!check_item(native, control, now)) return false;
  reconcile(native, control, now);
  return true;
}

bool finish(const std::shared_ptr<Shared>& video, std::unique_lock<std::mutex> native,
            std::unique_lock<std::mutex> control, Clock::time_point now) {
  Native& n = Access::native(*video);
  Control& c = Access::control(*video);
  Player* p = n.player ? &*n.player : nullptr;
  // A seek older than kSeekHold is given up, so a target that yields no frame does not keep the
  // element stepping for good.
  if (p && p->seeking && now - p->seeking->first > kSeekHold) p->seeking.reset();
  const bool ready = p && p->ready;
  const bool keep = c.playing || (p && p->seeking) || !ready;
  control.unlock();
  native.unlock();
  if (!ready || keep) {
    unpark(*video);
    return keep;
  }
  std::vector<std::shared_ptr<Shared>> evicted;
  {
    std::lock_guard lock(parked_mutex);
    std::vector<std::weak_ptr<Shared>> kept;
    for (const std::weak_ptr<Shared>& w : PARKED) {
      const std::shared_ptr<Shared> other = w.lock();
      if (!other) continue;
      if (other == video) {
        kept.push_back(w);
        continue;
      }
      // Only tried, not waited for: a thread in bring_up can hold this control lock while it waits
      // for parked_mutex, and blocking here would deadlock the two.
      std::unique_lock other_control(Access::control_mutex(*other), std::try_to_lock);
      // An entry whose lock is busy keeps its place: its player lives on, so it counts.
      if (!other_control.owns_lock() || !Access::control(*other).playing) kept.push_back(w);
    }
    // An element already listed keeps its place, so the order is that of first parking, not of the
    // latest step.
    if (std::none_of(kept.begin(), kept.end(), [&](const auto& w) { return w.lock() == video; }))
      kept.emplace_back(video);
    while (kept.size() > kParkedPlayers) {
      if (std::shared_ptr<Shared> oldest = kept.front().lock())
        evicted.push_back(std::move(oldest));
      kept.erase(kept.begin());
    }
    PARKED = std::move(kept);
  }
  for (const std::shared_ptr<Shared>& old : evicted) {
    std::optional<Player> player;
    {
      std::lock_guard lock(Access::native_mutex(*old));
      Native& on = Access::native(*old);
      if (!on.player) continue;
      // Evicted before any of its frames was shown: clearing this lets pull_host ask for a still
      // picture.
      if (!on.player->shown && !old->audio) on.poster_requested = false;
      player.emplace();
      // The objects move into a local Player, whose destructor pauses and releases them after the
      // native lock is gone; the reset below then finds nothing to release.
      std::swap(player->objects, on.player->objects);
      on.player.reset();
    }
  }
  return false;
}

void unpark(const Shared& video) {
  std::lock_guard lock(parked_mutex);
  std::erase_if(PARKED, [&](const std::weak_ptr<Shared>& w) {
    const std::shared_ptr<Shared> s = w.lock();
    return !s || s.get() == &video;
  });
}

bool step_audio(const std::shared_ptr<Shared>& video) {
  if (!on_main_thread()) return false;
  const Clock::time_point now = video->backend->now();
  std::unique_lock native(Access::native_mutex(*video), std::try_to_lock);
  // Another thread is using the player state; returning true keeps the ticks coming, so the step
  // is tried again.
  if (!native.owns_lock()) return true;
  std::unique_lock control(Access::control_mutex(*video));
  Native& n = Access::native(*video);
  Control& c = Access::control(*video);
  take_poster(n, c, nullptr);
  if (c.error) {
    n.player.reset();
    return false;
  }
  if (!n.player && !c.playing) return false;
  if (!bring_up(*video, n, c, now)) return false;
  if (!n.player->ready) return true;
  follow(n, c, now, false, 0);
  return finish(video, std::move(native), std::move(control), now);
}

void drive(const std::shared_ptr<Shared>& video) {
  if (step_audio(video)) {
    // Set before TICKING is claimed: the tick thread clears TICKING and then reads this flag
    // again, so either that thread goes on or a new one starts here.
    AUDIO_BUSY.store(true);
    if (!TICKING.exchange(true)) {
      // Owned for the process's life: it ends by itself once no element needs ticking.
      static oculet::Joiner ticks(std::chrono::milliseconds(1000));
      if (!ticks.start("quarl-audio-tick", tick_loop)) quarl::fatal("spawn audio tick");
    }
  }
  video->settle(true);
}

void tick() {
  bool busy = false;
  for (const std::shared_ptr<Shared>& a : live_audio()) {
    // The call stands first so that each element is stepped, even after an earlier one was found
    // busy.
    busy = step_audio(a) || busy;
    a->settle(true);
  }
  AUDIO_BUSY.store(busy);
}

void load_audio(const std::shared_ptr<Shared>& video) {
  std::lock_guard native(Access::native_mutex(*video));
  Native& n = Access::native(*video);
  if (n.poster_requested) return;
  {
    std::lock_guard control(Access::control_mutex(*video));
    const Control& c = Access::control(*video);
    if (c.meta || c.error) return;
  }
  request_poster(0, video, n);
}

}  // namespace quarl::video::macos
