// The clipboard worker of on-screen runs, and each window's client of it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "clipboard/clipboard.h"
#include "common/joiner.h"

namespace quarl::clipboard::native {

// The system board, or none when it cannot be reached now.
using Opener = std::function<std::unique_ptr<Backend>()>;

// Stops the process's worker when it was started, waiting at most this long for its thread.
inline constexpr std::chrono::milliseconds kShutdownWait{250};
// While a secret is held the worker compares change counts at least this often.
inline constexpr std::chrono::milliseconds kTick{250};

// One thread, "quarl-clipboard", that alone touches the board: it handles the requests of every
// window in the order received.
class Worker {
 public:
  explicit Worker(Opener open, Clock clock = {});
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  const oculet::chan::Sender<Request>& requests() const { return requests_; }
  // Sends Shutdown and waits up to kShutdownWait for the thread; later calls do nothing.
  void shutdown();

 private:
  oculet::chan::Sender<Request> requests_;
  std::mutex mutex_;
  bool stopped_ = false;
  // A thread that did not stop within the wait gets the same wait again when the worker ends.
  oculet::Joiner thread_{kShutdownWait};
};

// The process's worker over the system board: started on first use when `start`, else none
// until then.
Worker* worker(bool start);
// Stops the process's worker when it was started; a second call does nothing.
void shutdown();

}  // namespace quarl::clipboard::native

namespace quarl::clipboard {

// A window's link to the clipboard worker: made empty, then connected to the window's waker.
class Client {
 public:
  using WorkerOf = std::function<native::Worker*(bool start)>;
  explicit Client(WorkerOf worker = native::worker);

  void connect(Wake wake) { wake_ = std::move(wake); }
  bool connected() const { return bool(wake_); }

  // Sends what is pending in the order clear, write, paste, reads. With a memory board
  // everything is answered at once and the replies are returned.
  std::vector<Reply> flush(Pending& pending, MemoryClipboard* memory = nullptr);
  // Starts a paste; a memory board answers at once into this client's own replies.
  void read(purpose::Paste paste, MemoryClipboard* memory = nullptr);
  void read_for(Purpose purpose);
  // Moves the replies that arrived into `into`; true when any did or the worker said that
  // something changed.
  bool receive(std::vector<Reply>& into);

 private:
  WorkerOf worker_;
  oculet::chan::Sender<Reply> reply_tx_;
  oculet::chan::Receiver<Reply> reply_rx_;
  Wake wake_;
  std::shared_ptr<std::atomic<bool>> changed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quarl::clipboard
