// The on-screen player over the test backend, whose players the test steers, on the test's clock:
// loading and failures, controls applied once ready, seeks that settle or stop holding, the end
// (loop, stop or stall), where a new player starts, parking, threads and the audio tick.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "native_surface/surface.h"
#include "platform/dock.h"
#include "quarl_test/main_queue.h"
#include "quarl_test/native.h"
#include "quarl_test/video_backend.h"
#include "video/player/player.h"
#include "video/video.h"

namespace video_player_test {

using quarl::native_surface::NativeSurface;
using quarl::video::State;
using quarl::video::macos::ItemStatus;
using quarl_test::VideoBackend;
using Log = std::vector<std::string>;
using PlayerState = VideoBackend::PlayerState;
using namespace std::chrono_literals;

// A video of 20 frames of 0.1 s on a surface, and the test's clock.
struct Rig {
  // The list from players() keeps entries of released players, so tests read a player's log and
  // alive flag after it is gone, and index 0 stays the first one made.
  std::shared_ptr<VideoBackend> backend = VideoBackend::make();
  quarl_test::MainQueue main;
  Rig() { backend->add("clip", VideoBackend::clip(20, 0.1)); }

  // Two owners share the video: this struct and the surface. Both have to let go before the video
  // can be destroyed.
  struct Shown {
    std::shared_ptr<quarl::video::Shared> video;
    NativeSurface surface;
  };
  Shown video(bool audio = false) {
    Shown s{backend->video("clip", audio), {}};
    s.surface.set_video(s.video);
    return s;
  }
  // One on-screen frame: whether the video wants more.
  static bool frame(Shown& s) {
    // The result is dereferenced unchecked, so the surface must have a video set. The pull time is
    // a fixed default: what moves time in these tests is the backend's advance and the steered
    // player, not this argument.
    return s.surface.pull_video(quarl::native_surface::Clock::time_point(), nullptr)->second;
  }
  // The default of 2 s matches the clip, 20 frames of 0.1 s. Readiness takes effect at the next
  // pull, so callers follow this with a frame.
  void ready(const std::shared_ptr<PlayerState>& p, double duration = 2) {
    backend->steer(p, [&](PlayerState& s) {
      s.status = ItemStatus::Ready;
      s.duration = duration;
      s.size = std::pair{4.0, 2.0};
    });
  }
  // A playing video whose player is ready.
  Shown playing() {
    // Two pulls are needed: the first makes the player, which must exist before it can be steered,
    // and the second sees it ready and applies the rate. Logs of videos built here therefore begin
    // with "rate 1".
    Shown s = video();
    s.video->play();
    (void)frame(s);
    ready(backend->players().back());
    (void)frame(s);
    return s;
  }
};

// The limit is exclusive: at 30 s the video still loads, at 30001 ms it has failed. A failed item
// needs no waiting, hence its 0 ms. On failure the player is paused, then released, leaving no
// live one.
TEST(VideoPlayer, LoadingFailsAfterThirtySecondsAndAFailedItemGivesItsText) {
  struct Case {
    const char* name;
    std::function<void(PlayerState&)> steer;
    std::chrono::milliseconds after;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"still loading at 30 s", [](PlayerState&) {}, 30s, std::nullopt},
      {"loading past 30 s", [](PlayerState&) {}, 30001ms, "timed out loading after 30 s"},
      {"failed with a text",
       [](PlayerState& s) {
         s.status = ItemStatus::Failed;
         s.error = "bad codec";
       },
       0ms, "bad codec"},
      {"failed without one", [](PlayerState& s) { s.status = ItemStatus::Failed; }, 0ms,
       "playback failed"},
  };
  // A new Rig per case gives a fresh clock and player list, so time advanced by one case can't
  // time out the next.
  for (const Case& c : cases) {
    Rig rig;
    Rig::Shown s = rig.video();
    s.video->play();
    EXPECT_TRUE(Rig::frame(s)) << c.name;  // loading keeps pulling
    const auto player = rig.backend->players().at(0);
    rig.backend->steer(player, c.steer);
    rig.backend->advance(c.after);
    // An expected error means the pull must return false, so a failed video stops asking for
    // frames; without one it must go on pulling.
    EXPECT_EQ(Rig::frame(s), !c.error) << c.name;
    const quarl::video::Snapshot snap = s.video->snapshot();
    EXPECT_EQ(snap.error, c.error) << c.name;
    EXPECT_EQ(snap.state, c.error ? State::Failed : State::Loading) << c.name;
    EXPECT_EQ(rig.backend->live_players(), c.error ? 0U : 1U) << c.name;
    EXPECT_EQ(rig.backend->log(player), c.error ? (Log{"pause", "release"}) : Log{}) << c.name;
  }
}

// Mute needs no ready item and is logged on the first pull. The rate and the seek are held back
// until the item is ready, then go out seek first, so playback starts from the sought position.
TEST(VideoPlayer, MuteAppliesWhileLoadingSeeksAndRatesOnceReadyAndNoPositiveRatePauses) {
  Rig rig;
  Rig::Shown s = rig.video();
  s.video->set_muted(true);
  s.video->set_rate(2);
  s.video->play();
  (void)Rig::frame(s);
  const auto player = rig.backend->players().at(0);
  s.video->seek(1);
  (void)Rig::frame(s);
  EXPECT_EQ(rig.backend->log(player), (Log{"mute 1"}));
  rig.ready(player);
  (void)Rig::frame(s);
  EXPECT_EQ(rig.backend->log(player), (Log{"mute 1", "seek 1", "rate 2"}));
  EXPECT_EQ(s.video->snapshot().duration, 2.0);
  EXPECT_EQ(s.video->snapshot().size, (quarl::video::Size{4, 2}));
  // Both 0 and -1 come out as a pause, and the second logs another one although the player is
  // already paused. Neither ends the play request: a later 1.5 resumes without a new play().
  s.video->set_rate(0);
  (void)Rig::frame(s);
  s.video->set_rate(-1);
  (void)Rig::frame(s);
  s.video->set_rate(1.5);
  (void)Rig::frame(s);
  EXPECT_EQ(rig.backend->log(player),
            (Log{"mute 1", "seek 1", "rate 2", "pause", "pause", "rate 1.5"}));
  s.video->set_muted(false);
  (void)Rig::frame(s);
  EXPECT_EQ(rig.backend->log(player).back(), "mute 0");
}

TEST(VideoPlayer, ASeekWithinTheShownFrameSettlesAndOneWhoseFrameNeverComesStopsHolding) {
  Rig rig;
  Rig::Shown s = rig.playing();
  const auto player = rig.backend->players().at(0);
  // At 30 frames a second, 0.05 s falls in frame 1 (0.05 * 30 = 1.5, rounded down).
  rig.backend->steer(player, [](PlayerState& p) {
    p.item = 0.05;
    p.frame = 0.05;
  });
  EXPECT_TRUE(Rig::frame(s));
  const auto latest = s.surface.latest_mirrored();
  ASSERT_TRUE(latest);
  // Taken from the frame itself, so it differs from the width of 4 that the item reports as its
  // size.
  EXPECT_EQ(latest->first->width, 2U);
  s.video->pause();
  EXPECT_FALSE(Rig::frame(s));

  // 0.06 * 30 = 1.8, still frame 1. The seek is passed on to the player, but the picture already
  // matches, so the paused video needs no further pull.
  s.video->seek(0.06);  // frame 1 of the item's 30 a second, as shown
  EXPECT_FALSE(Rig::frame(s));
  EXPECT_EQ(rig.backend->log(player).back(), "seek 0.06");
  EXPECT_DOUBLE_EQ(s.video->snapshot().time, 0.06);

  // From here the player takes seeks without moving, so its position stays at 0.06 while the video
  // claims 1.
  rig.backend->steer(player, [](PlayerState& p) { p.seeks_land = false; });
  s.video->seek(1);  // frame 30: its frame never comes
  EXPECT_TRUE(Rig::frame(s));
  EXPECT_DOUBLE_EQ(s.video->snapshot().time, 1.0);  // held while the seek waits
  // The hold lasts through exactly 2 s and ends 1 ms later. Without that limit a paused video
  // would pull forever for a frame that never arrives. The second false shows that it stays given
  // up.
  rig.backend->advance(2s);
  EXPECT_TRUE(Rig::frame(s));
  rig.backend->advance(1ms);
  EXPECT_FALSE(Rig::frame(s));
  EXPECT_FALSE(Rig::frame(s));
  EXPECT_DOUBLE_EQ(s.video->snapshot().time, 0.06);  // from wherever the player is
}

TEST(VideoPlayer, FramesReachTheSurfaceTurnedAsTheTrackIsAndOnlyWhenDue) {
  Rig rig;
  Rig::Shown s = rig.video();
  s.video->play();
  (void)Rig::frame(s);
  const auto player = rig.backend->players().at(0);
  const quarl::native_surface::Orient quarter{0, 1, -1, 0};
  rig.backend->steer(player, [&](PlayerState& p) {
    p.orient = quarter;
    // The item is at 0.1, short of the frame's 0.2, so the first ready pull must leave the surface
    // empty. Moving the item to 0.2 makes the same frame due.
    p.frame = 0.2;  // not due before 0.2
    p.item = 0.1;
  });
  rig.ready(player);
  (void)Rig::frame(s);
  EXPECT_FALSE(s.surface.latest_mirrored());
  rig.backend->steer(player, [](PlayerState& p) { p.item = 0.2; });
  (void)Rig::frame(s);
  const auto latest = s.surface.latest_mirrored();
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->first->orient, quarter);
  // The early pull used up no serial: the first frame delivered is number 1.
  EXPECT_EQ(latest->first->serial, 1U);
  EXPECT_DOUBLE_EQ(s.video->snapshot().time, 0.2);  // a video's time is its frame's
}

// An audio element has no frame to show that a seek landed, so the distance between player and
// target decides. Until it is within 0.25 s the snapshot reports the target.
TEST(VideoPlayer, AnAudioSeekIsDoneWithinAQuarterSecond) {
  Rig rig;
  auto audio = rig.backend->video("clip", true);
  audio->play();
  EXPECT_FALSE(quarl::video::macos::step_audio(audio));  // the probe is asked for
  // The player is made from the probe's answer, so the test waits for it; stepping earlier could
  // find nothing to play.
  audio->wait_posters();
  EXPECT_TRUE(quarl::video::macos::step_audio(audio));  // a player, loading
  const auto player = rig.backend->players().at(0);
  EXPECT_TRUE(player->audio);
  rig.ready(player);
  EXPECT_TRUE(quarl::video::macos::step_audio(audio));
  rig.backend->steer(player, [](PlayerState& p) { p.seeks_land = false; });
  audio->seek(1);
  struct Case {
    double current, time;
  };
  // The cases share one player and run in order. At 0.7 the gap is 0.3, so the time stays 1; at
  // 0.76 it is 0.24, the seek is done and the player's own time shows. 0.8 then checks that the
  // time follows the player from there on.
  for (const Case c : {Case{0, 1}, Case{0.7, 1}, Case{0.76, 0.76}, Case{0.8, 0.8}}) {
    rig.backend->steer(player, [&](PlayerState& p) { p.current = c.current; });
    EXPECT_TRUE(quarl::video::macos::step_audio(audio)) << c.current;
    EXPECT_DOUBLE_EQ(audio->snapshot().time, c.time) << c.current;
  }
  // One "seek 1" over four steps: a pending seek isn't sent again.
  EXPECT_EQ(rig.backend->log(player), (Log{"rate 1", "seek 1"}));
}

// With a duration of 2, the end begins at 1.999: 1.998 plays on and 1.9995 has ended. A position
// past the end is reported as 2. A rate of 0 while playing counts as the end too, wherever the
// player stands.
TEST(VideoPlayer, PlaybackEndsAtTheLastMillisecondOrAStallAndALoopStartsAgain) {
  struct Case {
    const char* name;
    double current;
    bool stall, looping;
    bool playing, ended;
    double time;
    // How far the version must move in the one pull under test: by 1 for an end or a loop, by
    // nothing for plain progress.
    std::uint64_t versions;
  };
  const Case cases[] = {
      {"before the end", 1.998, false, false, true, false, 1.998, 0},
      {"within 0.001 of the duration", 1.9995, false, false, false, true, 1.9995, 1},
      {"past the end", 2.5, false, false, false, true, 2, 1},
      {"a stall", 1.0, true, false, false, true, 1.0, 1},
      {"a looping end", 1.9995, false, true, true, false, 0, 1},
  };
  for (const Case& c : cases) {
    Rig rig;
    Rig::Shown s = rig.playing();
    s.video->set_looping(c.looping);
    (void)Rig::frame(s);
    const auto player = rig.backend->players().at(0);
    rig.backend->steer(player, [&](PlayerState& p) {
      p.current = p.item = c.current;
      if (c.stall) p.rate = 0;
    });
    // Read after the pull that takes in the looping flag, so the difference covers the steered
    // position alone.
    const std::uint64_t before = s.video->version();
    (void)Rig::frame(s);
    const quarl::video::Snapshot snap = s.video->snapshot();
    EXPECT_EQ(snap.state, c.playing ? State::Playing : State::Ended) << c.name;
    EXPECT_DOUBLE_EQ(snap.time, c.time) << c.name;
    EXPECT_EQ(s.video->version() - before, c.versions) << c.name;
    const Log log = rig.backend->log(player);
    // Looping reuses the player with a seek to 0 and the rate again. An ordinary end sends it
    // nothing, not even a pause.
    EXPECT_EQ(log, c.looping ? (Log{"rate 1", "seek 0", "rate 1"}) : (Log{"rate 1"})) << c.name;
  }
}

// In the second case the seek is already used up by the paused pull, before a player exists. The
// new player must then start from the video's remembered time, or it would begin at 0.
TEST(VideoPlayer, APlayerMadeAtAPositiveTimeStartsThere) {
  for (const bool pulled_while_paused : {false, true}) {
    Rig rig;
    Rig::Shown s = rig.video();
    s.video->seek(0.5);
    if (pulled_while_paused) {
      EXPECT_FALSE(Rig::frame(s));  // a poster of 0.5 is asked for, and the seek taken
      s.video->wait_posters();
    }
    s.video->play();
    (void)Rig::frame(s);
    const auto player = rig.backend->players().at(0);
    EXPECT_EQ(rig.backend->log(player), Log{}) << pulled_while_paused;
    rig.ready(player);
    (void)Rig::frame(s);
    EXPECT_EQ(rig.backend->log(player), (Log{"seek 0.5", "rate 1"})) << pulled_while_paused;
  }
}

// A paused, ready video that keeps its player; `shows` gives it a frame first.
Rig::Shown park(Rig& rig, bool shows) {
  Rig::Shown s = rig.playing();
  if (shows) {
    rig.backend->steer(rig.backend->players().back(), [](PlayerState& p) {
      p.item = 0.05;
      p.frame = 0.05;
    });
    (void)Rig::frame(s);
  }
  // The pull after pause() is what parks the player; it returns false, yet the player stays alive
  // for a quick resume.
  s.video->pause();
  EXPECT_FALSE(Rig::frame(s));
  return s;
}

// Four is the cap on parked players, and the one parked longest goes first. Player 0 leaves when
// the fifth parks, player 1 when the sixth does. The second video is parked without a frame to
// cover the poster case.
TEST(VideoPlayer, FourParkedPlayersStayAndTheOldestGoesAskingForAPosterOnlyIfItShowedNone) {
  Rig rig;
  std::vector<Rig::Shown> shown;
  shown.push_back(park(rig, true));
  shown.push_back(park(rig, false));
  for (int i = 0; i < 2; ++i) shown.push_back(park(rig, true));
  EXPECT_EQ(rig.backend->live_players(), 4U);
  shown.push_back(park(rig, true));
  const auto players = rig.backend->players();
  EXPECT_EQ(rig.backend->live_players(), 4U);
  EXPECT_FALSE(players[0]->alive);
  EXPECT_EQ(rig.backend->log(players[0]).back(), "release");

  // The first showed a frame: it keeps it and asks for no poster.
  EXPECT_FALSE(Rig::frame(shown[0]));
  shown[0].video->wait_posters();
  EXPECT_TRUE(rig.backend->images().empty());
  // A sixth parks: the second goes, and as it never showed a frame it asks for a poster again.
  shown.push_back(park(rig, true));
  EXPECT_FALSE(players[1]->alive);
  EXPECT_EQ(rig.backend->live_players(), 4U);
  EXPECT_FALSE(Rig::frame(shown[1]));
  EXPECT_EQ(rig.backend->wait_images(1).size(), 1U);
  shown[1].video->wait_posters();

  // Resuming a parked one keeps its player.
  shown[2].video->play();
  EXPECT_TRUE(Rig::frame(shown[2]));
  EXPECT_TRUE(players[2]->alive);
  // Six videos made six players; a seventh would mean that resuming had built a new one.
  EXPECT_EQ(rig.backend->players().size(), 6U);
}

TEST(VideoPlayer, AParkedEntryWhoseLockIsBusyStaysCountedSoNoFifthPlayerLives) {
  quarl_test::NativeScope native;  // every thread counts as the main one
  Rig rig;
  std::vector<Rig::Shown> shown;
  // Growing the vector would move the element that the other thread is using.
  shown.reserve(5);  // the frame loop's video stays where it is
  for (int i = 0; i < 4; ++i) shown.push_back(park(rig, true));
  const auto busy = rig.backend->players().back();
  rig.backend->steer(busy, [](PlayerState& p) { p.hold_status = true; });
  std::thread frame_loop([&] { (void)Rig::frame(shown.back()); });
  // The wait also orders the vector's use: shown.back() has been evaluated by now, so it names the
  // fourth video and not the fifth pushed below.
  rig.backend->wait_held(busy);  // its locks are held on the other thread
  shown.push_back(park(rig, true));
  // The busy player can't be let go now, so it must keep its place in the count. Were it
  // forgotten, player 0 would stay and five would live.
  EXPECT_EQ(rig.backend->live_players(), 4U);
  EXPECT_FALSE(rig.backend->players()[0]->alive);
  // Must come before the join, as the frame loop is stuck in the status call until the hold ends.
  rig.backend->steer(busy, [](PlayerState& p) { p.hold_status = false; });
  frame_loop.join();
  EXPECT_TRUE(busy->alive);
  EXPECT_EQ(rig.backend->live_players(), 4U);
}

TEST(VideoPlayer, AHostInstantPullOffTheMainThreadMakesNoPlayer) {
  Rig rig;
  Rig::Shown s = rig.video();
  s.video->play();
  // Starts as true so that the false below can only come from the pull. The join makes the plain
  // bool safe to read.
  bool animating = true;
  std::thread([&] { animating = Rig::frame(s); }).join();
  EXPECT_FALSE(animating);
  EXPECT_TRUE(rig.backend->players().empty());
}

TEST(VideoPlayer, DroppingAPlayerOnAWorkerReleasesItOnTheMainQueue) {
  Rig rig;
  Rig::Shown s = rig.playing();
  const auto player = rig.backend->players().at(0);
  // Drops the surface's share first, so the worker's reset lets go of the last one.
  s.surface.set_video(nullptr);
  std::thread([video = std::move(s.video)]() mutable { video.reset(); }).join();
  // The worker only queues the release. Pause and release are logged once the main queue is
  // drained, and until then the player lives on without its video.
  EXPECT_TRUE(player->alive);
  EXPECT_EQ(rig.main.size(), 1U);
  rig.main.drain();
  EXPECT_FALSE(player->alive);
  EXPECT_EQ(rig.backend->log(player), (Log{"rate 1", "pause", "release"}));
}

// The tick thread's waits, each let go by the test.
class TickGate final : public quarl::video::macos::TickTimer {
 public:
  // Publishes the period and the count before blocking, so a test that has seen the nth wait can
  // also read its period. Permits are counted, so one given before the wait begins isn't lost.
  void sleep(std::chrono::milliseconds period) override {
    std::unique_lock lock(mutex_);
    period_ = period;
    ++sleeps_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return allowed_ > 0; });
    --allowed_;
  }
  // Lets the waiting tick go once its `n`th wait began.
  void step(int n) {
    // If the nth wait never begins, this blocks for good, so a tick thread that stops early hangs
    // the test instead of failing it.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleeps_ >= n; });
    ++allowed_;
    // The test and the tick thread wait on the same condition variable with different predicates,
    // so waking just one could wake the wrong one.
    changed_.notify_all();
  }
  int sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  std::chrono::milliseconds period() {
    std::lock_guard lock(mutex_);
    return period_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::milliseconds period_{};
  int sleeps_ = 0;
  int allowed_ = 0;
};

// Each round lets one wait go, waits for the tick's work to reach the main queue, then drains it
// on the test's thread. Checks come after the drain, when that step has been applied.
TEST(VideoAudioTick, TicksEveryFiftyMillisecondsOnlyWhileAnAudioElementNeedsIt) {
  namespace macos = quarl::video::macos;
  Rig rig;
  auto gate = std::make_shared<TickGate>();
  // The timer is process-wide, so the earlier one is kept and put back at the end for later tests.
  const auto earlier = macos::install_tick_timer(gate);
  auto audio = rig.backend->video("clip", true);
  audio->play();
  macos::drive(audio);  // asks for the probe, nothing to tick yet
  EXPECT_FALSE(macos::ticking());
  rig.main.wait(1);  // the probe's answer drives it on the main queue
  rig.main.drain();
  EXPECT_TRUE(macos::ticking());  // its player loads
  const auto player = rig.backend->players().at(0);
  gate->step(1);
  rig.main.wait(1);
  rig.main.drain();
  EXPECT_TRUE(macos::audio_busy());
  EXPECT_EQ(gate->period(), 50ms);
  rig.ready(player);
  gate->step(2);
  rig.main.wait(1);
  rig.main.drain();
  EXPECT_DOUBLE_EQ(audio->snapshot().duration.value_or(0), 2.0);
  audio->pause();
  gate->step(3);
  rig.main.wait(1);
  rig.main.drain();
  EXPECT_FALSE(macos::audio_busy());  // paused and parked
  // The element is no longer busy when the fourth wait is let go, so the thread ends without
  // queuing work or starting a fifth.
  gate->step(4);
  while (macos::ticking()) std::this_thread::yield();  // it ends at the flag, with no wait more
  EXPECT_EQ(gate->sleeps(), 4);
  EXPECT_EQ(rig.main.size(), 0U);
  macos::drive(audio);  // a parked element needs no ticking
  EXPECT_FALSE(macos::ticking());
  EXPECT_EQ(rig.backend->log(player), (Log{"rate 1", "pause"}));
  macos::install_tick_timer(earlier);
}

}  // namespace video_player_test
