// Stopping a native recording: the capture thread is only ever sent commands.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "common/chan.h"

namespace quarl::recorder::macos {

// The take's duration in seconds, or the capture side's error text.
using Reply = std::expected<double, std::string>;

// Ends the take; the capture thread answers on `reply`.
struct Stop {
  oculet::chan::Sender<Reply> reply;
};
using Command = Stop;
using Sender = oculet::chan::Sender<Command>;

// How long a stop waits for its reply.
inline constexpr std::chrono::milliseconds kStopWait{5000};

// What a stop waits on: the steady clock, or a test's own time.
class ReplyClock {
 public:
  virtual ~ReplyClock() = default;
  // The reply, or a time-out once `limit` has passed on this clock.
  virtual std::expected<Reply, oculet::chan::RecvError> wait(oculet::chan::Receiver<Reply>& replies,
                                                             std::chrono::milliseconds limit) = 0;
};
ReplyClock& steady_clock();

// Stops the session behind `sender`: its reply, "the recording already ended" when the command
// cannot be sent, "the recorder didn't stop" when no reply comes within kStopWait.
Reply stop(const Sender& sender, ReplyClock& clock = steady_clock());

}  // namespace quarl::recorder::macos
