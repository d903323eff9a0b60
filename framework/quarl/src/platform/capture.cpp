#include "platform/capture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace quarl::platform::capture {

CaptureThread::CaptureThread(Options options)
    : options_(std::move(options)), quit_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  auto [sender, receiver] = oculet::chan::channel<recorder::macos::Command>();
  sender_ = std::move(sender);
  if (options_.answer == Answer::Ended) {
    // Gone before anyone could send it anything.
    receiver.close();
    closed_ = true;
    return;
  }
  thread_ =
      std::thread([this, commands = std::move(receiver)]() mutable { run(std::move(commands)); });
}

CaptureThread::~CaptureThread() {
  const std::uint64_t one = 1;
  (void)!::write(quit_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::close(quit_);
}

recorder::macos::Sender CaptureThread::take_sender() {
  recorder::macos::Sender out = std::move(*sender_);
  sender_.reset();
  return out;
}

void CaptureThread::wait_closed() {
  std::unique_lock lock(mutex_);
  closed_changed_.wait(lock, [&] { return closed_; });
}

void CaptureThread::run(oculet::chan::Receiver<recorder::macos::Command> commands) {
  // Replies held back by a silent thread: their waiters see no answer rather than a closed one.
  std::vector<oculet::chan::Sender<recorder::macos::Reply>> held;
  pollfd fds[2] = {{commands.event_fd(), POLLIN, 0}, {quit_, POLLIN, 0}};
  for (bool open = true; open;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) break;
    std::expected<recorder::macos::Command, oculet::chan::RecvError> got = commands.try_recv();
    if (!got) {
      open = got.error() != oculet::chan::RecvError::closed;
      continue;
    }
    ++stops_;
    switch (options_.answer) {
      case Answer::Duration:
        got->reply.send(options_.seconds);
        break;
      case Answer::Error:
        got->reply.send(std::unexpected(options_.error));
        break;
      case Answer::Silent:
        held.push_back(std::move(got->reply));
        break;
      case Answer::Ended:
        break;
    }
  }
  commands.close();
  std::lock_guard lock(mutex_);
  closed_ = true;
  closed_changed_.notify_all();
}

}  // namespace quarl::platform::capture
