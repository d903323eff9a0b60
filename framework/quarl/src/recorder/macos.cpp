/*
 * Ends a native recording by sending a command that carries its own reply channel, then waiting a
 * limited time for the answer. The clock is passed in, so the wait can run on another notion of
 * time.
 */
#include "recorder/macos.h"

#include <utility>

namespace quarl::recorder::macos {

namespace {

class Steady final : public ReplyClock {
 public:
  std::expected<Reply, oculet::chan::RecvError> wait(oculet::chan::Receiver<Reply>& replies,
                                                     std::chrono::milliseconds limit) override {
    return replies.recv_for(limit);
  }
};

}  // namespace

ReplyClock& steady_clock() {
  static Steady clock;
  return clock;
}

Reply stop(const Sender& sender, ReplyClock& clock) {
  auto [reply, replies] = oculet::chan::channel<Reply>();
  if (!sender.send(Stop{std::move(reply)})) return std::unexpected("the recording already ended");
  std::expected<Reply, oculet::chan::RecvError> got = clock.wait(replies, kStopWait);
  // Any failed wait gives this text, while an error sent by the capture side is returned as it
  // came.
  if (!got) return std::unexpected("the recorder didn't stop");
  return std::move(*got);
}

}  // namespace quarl::recorder::macos
