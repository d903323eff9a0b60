// The clipboard worker thread and the windows' clients of it.
#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "clipboard/native.h"
#include "quarl_base/fatal.h"

namespace quarl::clipboard::native {

namespace worker_detail {

using Kind = SecretState::Kind;

// Everything the thread owns; nothing of the Worker object, which may be gone first.
struct Loop {
  oculet::chan::Receiver<Request> requests;
  Opener open;
  Core core;
  std::unique_ptr<Backend> board;

  // Milliseconds to wait: none without a held secret, else up to the next tick or the expiry.
  int timeout() const {
    // Gives poll -1, an endless wait, when nothing is held. With a secret held, 90 ms before
    // expiry gives 90, ten seconds gives the 250 of kTick, and an expiry already past gives 0.
    const std::optional<Held>& held = core.held();
    if (!held) return -1;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kTick);
    if (held->expires) {
      const auto left = *held->expires - core.now();
      // Rounded up: 0.4 ms left cut down to 0 would make the loop spin without waiting until the
      // expiry.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left);
      wait = std::clamp(ms, std::chrono::milliseconds(0), wait);
    }
    return static_cast<int>(wait.count());
  }

  void handle(Request request) {
    // With no secret held a Clear ends here, before it could open the board for nothing.
    if (std::holds_alternative<request::Clear>(request) && !core.held()) return;
    // Opened by the first request that needs it; after a failed attempt the next such request
    // tries again.
    if (!board) board = open();
    if (board) {
      core.handle(*board, std::move(request));
      return;
    }
    if (auto* w = std::get_if<request::Write>(&request)) {
      if (const std::shared_ptr<Slot> slot = w->write.slot()) {
        // The result is stored before the notification fires, so that a woken window finds it in
        // the slot.
        slot->set({Kind::Failed, "no clipboard"});
        if (w->notify) w->notify->fire();
      }
    }
  }

  void run() {
    for (;;) {
      // poll skips a negative descriptor, so until a board is open only requests wake the thread.
      pollfd fds[2] = {{requests.event_fd(), POLLIN, 0},
                       {board ? board->event_fd() : -1, POLLIN, 0}};
      ::poll(fds, 2, timeout());
      if (board) {
        board->pump();
        core.tick(*board);
      }
      bool stop = false;
      for (;;) {
        std::expected<Request, oculet::chan::RecvError> got = requests.try_recv();
        if (!got) {
          // An empty queue leads back to poll; a closed channel ends the thread just as Shutdown
          // does.
          stop = got.error() == oculet::chan::RecvError::closed;
          break;
        }
        if (std::holds_alternative<request::Shutdown>(*got)) {
          // Requests queued behind Shutdown are not handled.
          stop = true;
          break;
        }
        handle(std::move(*got));
      }
      if (stop) break;
    }
    if (board) {
      // The board is cleared and destroyed here because no other thread may touch it.
      core.clear(*board, nullptr);
      board.reset();
    }
  }
};

}  // namespace worker_detail
using namespace worker_detail;

Worker::Worker(Opener open, Clock clock) : requests_(oculet::chan::Sender<Request>(nullptr)) {
  auto [tx, rx] = oculet::chan::channel<Request>();
  requests_ = std::move(tx);
  auto loop =
      std::make_unique<Loop>(Loop{std::move(rx), std::move(open), Core(std::move(clock)), nullptr});
  // The closure owns the Loop, so a thread that outlasts the join still has valid state.
  if (!thread_.start("quarl-clipboard", [loop = std::move(loop)] { loop->run(); })) {
    fatal("clipboard worker");
  }
}

Worker::~Worker() { shutdown(); }

void Worker::shutdown() {
  {
    std::lock_guard lock(mutex_);
    // The lock covers only this flag, not the wait below: a second caller returns at once, even
    // while the first is still waiting.
    if (std::exchange(stopped_, true)) return;
  }
  requests_.send(request::Shutdown{});
  requests_.close();
  // A board that never answers keeps its thread; exit is not held up for it.
  thread_.join_for(kShutdownWait);
}

}  // namespace quarl::clipboard::native

namespace quarl::clipboard {

namespace worker_detail {

oculet::chan::Sender<Reply> null_sender() { return oculet::chan::Sender<Reply>(nullptr); }

}  // namespace worker_detail
using namespace worker_detail;

Client::Client(WorkerOf worker)
    : worker_(std::move(worker)),
      reply_tx_(null_sender()),
      reply_rx_(oculet::chan::channel<Reply>().second),
      wake_([] {}) {
  auto [tx, rx] = oculet::chan::channel<Reply>();
  reply_tx_ = std::move(tx);
  reply_rx_ = std::move(rx);
}

std::vector<Reply> Client::flush(Pending& pending, MemoryClipboard* memory) {
  if (memory) return flush_memory(*memory, pending);
  if (std::exchange(pending.clear, false)) {
    // A clear doesn't start a worker: without one, this process has put nothing on the system
    // board.
    if (native::Worker* w = worker_(false)) w->requests().send(request::Clear{});
  }
  if (pending.write) {
    ClipboardWrite write = std::move(*pending.write);
    // Emptied so that the next flush doesn't send the same write again.
    pending.write.reset();
    native::Worker* w = worker_(true);
    write.bind(Route{w->requests()});
    w->requests().send(request::Write{std::move(write), Notify{changed_, wake_}});
  }
  if (pending.paste) {
    purpose::Paste paste = std::move(*pending.paste);
    pending.paste.reset();
    read_for(std::move(paste));
  }
  for (std::uint64_t id : std::exchange(pending.read_ids, {})) read_for(purpose::Read{id});
  return {};
}

void Client::read(purpose::Paste paste, MemoryClipboard* memory) {
  if (!memory) {
    read_for(std::move(paste));
    return;
  }
  if (std::optional<Reply> reply = memory->answer(paste)) {
    // Goes through the reply channel, so receive() picks it up like a worker's answer.
    reply_tx_.send(std::move(*reply));
    if (wake_) wake_();
  }
}

void Client::read_for(Purpose purpose) {
  native::Worker* w = worker_(true);
  // The request takes the waker as it is now; a later connect() affects only later requests.
  w->requests().send(request::Read{reply_tx_, std::move(purpose), wake_});
}

bool Client::receive(std::vector<Reply>& into) {
  // Reset before the queue is drained: a change flagged meanwhile stays set for the next call.
  // Several changes between two calls count as one.
  bool any = changed_->exchange(false);
  while (std::expected<Reply, oculet::chan::RecvError> reply = reply_rx_.try_recv()) {
    into.push_back(std::move(*reply));
    any = true;
  }
  return any;
}

}  // namespace quarl::clipboard
