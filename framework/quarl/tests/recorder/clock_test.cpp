/*
 * Tests how a recording's session time advances and how a native recording is stopped, using fake
 * voices and a scripted capture thread in place of a device. Headless clocks play the windows: a
 * take gains the difference between successive frames of the one clock it follows, not that
 * clock's absolute time. The stop tests hand the recorder a sender whose other end gives a chosen
 * answer, then count the stops that arrived.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "platform/capture.h"
#include "recording.h"
#include "support/temp_dir.h"

namespace clock_test {

using namespace quarl::recorder;
using quarl::platform::capture::Answer;
using quarl::platform::capture::CaptureThread;

// A window closes and another opens at clock 0: the take goes on where it was.
TEST(RecorderClock, ARecordingOutlivesItsWindow) {
  oculet_test::TempDir scratch;
  auto r = recorder_test::started(fake::Voice{}, 48000, scratch / "t.wav", std::nullopt);
  {
    // The inner scope destroys this clock before the next one is made, which is what frees the
    // take to be followed by another.
    HeadlessClock first;
    recorder_test::frames_to(first, 1.0);
    EXPECT_DOUBLE_EQ(r->status().session_time, 1.0);
  }
  HeadlessClock next;
  // The new clock counts from 0, so its first frame adds 0.25 to the 1.0 already recorded. Taking
  // the clock's own time would make the session jump back to 0.25.
  next.frame(0.25);
  EXPECT_DOUBLE_EQ(r->status().session_time, 1.25);
  next.frame(0.5);
  EXPECT_DOUBLE_EQ(r->status().session_time, 1.5);
}

TEST(RecorderClock, ASecondWindowNeitherAdvancesNorReanchorsIt) {
  oculet_test::TempDir scratch;
  auto r = recorder_test::started(fake::Voice{}, 48000, scratch / "t.wav", std::nullopt);
  HeadlessClock first, second;
  first.frame(1.0);
  EXPECT_DOUBLE_EQ(r->status().session_time, 1.0);
  // The first clock already leads this take, so 5.0 and 6.0 change nothing. Its next frame, from
  // 1.0 to 1.5, adds the usual half second.
  second.frame(5.0);
  second.frame(6.0);
  EXPECT_DOUBLE_EQ(r->status().session_time, 1.0);
  first.frame(1.5);
  EXPECT_DOUBLE_EQ(r->status().session_time, 1.5);
  // A take started while both run is taken on by whichever steps first.
  auto later = recorder_test::started(fake::Voice{}, 48000, scratch / "u.wav", std::nullopt);
  // The second clock steps first and claims the new take with 6.5 - 6.0 = 0.5. The first clock's
  // own half second must not be added on top, or the result would be 1.0.
  second.frame(6.5);
  first.frame(2.0);
  EXPECT_DOUBLE_EQ(later->status().session_time, 0.5);
}

// On screen frames follow the wall clock: they move the takes on it and leave those on the
// virtual clock to a headless window.
TEST(RecorderClock, WallClockTakesFollowEveryFrameVirtualOnesOnlyTheirWindows) {
  oculet_test::TempDir scratch;
  auto r = Shared::create();
  ASSERT_TRUE(
      r->start_fake({fake::Silence{}, 48000, scratch / "w.wav", std::nullopt}, Follow::WallClock));
  auto headless = recorder_test::started(fake::Silence{}, 48000, scratch / "v.wav", std::nullopt);
  HeadlessClock clock;
  clock.wall_frame();
  EXPECT_EQ(headless->status().session_time, 0.0);
  // This frame moves the virtual take by 100 seconds and the wall-clock take only by the real time
  // elapsed. The bound of 50 is wide so that a slow machine still passes.
  clock.frame(100.0);
  // The wall clock barely moved while the virtual one ran ahead.
  EXPECT_LT(r->status().session_time, 50.0);
  EXPECT_DOUBLE_EQ(headless->status().session_time, 100.0);
  const double before = r->status().session_time;
  clock.wall_frame();
  EXPECT_GT(r->status().session_time, before);
  clock.frame(100.5);
  EXPECT_DOUBLE_EQ(headless->status().session_time, 100.5);
  // A recorder holds one take at a time; a second start is refused with an error while the first
  // runs.
  EXPECT_EQ(
      r->start_fake({fake::Silence{}, 48000, scratch / "x.wav", std::nullopt}, Follow::WallClock),
      std::unexpected("the recorder is already recording"));
}

// A clock on which a stop's wait ends at once, having waited its whole limit.
class JumpingClock final : public macos::ReplyClock {
 public:
  // Polls once without blocking, so a silent thread is tested without spending the real time
  // limit.
  std::expected<macos::Reply, oculet::chan::RecvError> wait(
      oculet::chan::Receiver<macos::Reply>& replies, std::chrono::milliseconds limit) override {
    waited = limit;
    return replies.try_recv();
  }
  // Stays empty until a wait happens, so the check on it also proves that stop went through the
  // given clock.
  std::optional<std::chrono::milliseconds> waited;
};

TEST(RecorderStop, TheCaptureThreadsAnswersAndSilences) {
  {
    CaptureThread ended({Answer::Ended, 0, {}});
    EXPECT_EQ(macos::stop(ended.take_sender()), std::unexpected("the recording already ended"));
  }
  {
    CaptureThread silent({Answer::Silent, 0, {}});
    JumpingClock clock;
    EXPECT_EQ(macos::stop(silent.take_sender(), clock),
              std::unexpected("the recorder didn't stop"));
    EXPECT_EQ(clock.waited, std::chrono::milliseconds(5000));
  }
  {
    CaptureThread answering({Answer::Duration, 2.5, {}});
    const macos::Sender sender = answering.take_sender();
    EXPECT_EQ(macos::stop(sender), macos::Reply(2.5));
    EXPECT_EQ(answering.stops(), 1);
  }
  {
    CaptureThread failing({Answer::Error, 0, "the device is busy"});
    EXPECT_EQ(macos::stop(failing.take_sender()), std::unexpected("the device is busy"));
  }
}

TEST(RecorderStop, ADroppedRecorderStopsItsNativeSessionUnlessTheThreadSaysNot) {
  {
    CaptureThread capture({Answer::Duration, 1.0, {}});
    auto r = Shared::create();
    ASSERT_TRUE(r->start_native(capture.take_sender(), Follow::VirtualClock));
    // Drops the recorder while its native take is running. The count is read straight afterwards,
    // so the stop has to be delivered before this returns.
    r.reset();
    EXPECT_EQ(capture.stops(), 1);
  }
  {
    CaptureThread capture({Answer::Duration, 1.0, {}});
    auto r = Shared::create();
    ASSERT_TRUE(r->start_native(capture.take_sender(), Follow::VirtualClock));
    // This switch is not tied to one recorder, so it is set back right after the drop to leave
    // later tests unaffected.
    skip_native_stop_on_drop(true);
    r.reset();
    skip_native_stop_on_drop(false);
    // Waits for the capture side to finish before counting, so that a stop arriving late could not
    // be missed.
    capture.wait_closed();
    EXPECT_EQ(capture.stops(), 0);
  }
}

}  // namespace clock_test
