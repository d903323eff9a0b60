// The clipboard worker thread and the windows' clients of it, over a board of the test's own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>

#include "clipboard/native.h"
#include "quarl_test/wake_count.h"

namespace clipboard_worker_test {

using namespace quarl::clipboard;
using Kind = SecretState::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The board's state, shared with the test under its own mutex.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<ClipboardContent> content;
  // Goes up on writes and on clears alike, and is what the worker gets from change_count.
  std::uint64_t changes = 0;
  // Counts calls of the opener, which lets a test see whether a request made the worker open a
  // board.
  int opens = 0;
  // While set, writes wait for it: a board that stalls.
  std::shared_future<void> stall;
};

// Keeps no state of its own beyond the pointer to Shared. The worker owns and destroys the board,
// while the test can go on reading what was left on it.
class FakeBoard final : public Backend {
 public:
  explicit FakeBoard(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  std::uint64_t change_count() override {
    std::lock_guard lock(s_->mutex);
    return s_->changes;
  }
  std::optional<quarl::SecretString> plain_text() override {
    std::lock_guard lock(s_->mutex);
    if (!s_->content) return std::nullopt;
    return quarl::SecretString(s_->content->text);
  }
  void clear() override {
    std::lock_guard lock(s_->mutex);
    s_->content.reset();
    ++s_->changes;
    s_->changed.notify_all();
  }
  // The stall is copied under the lock but waited for without it. Waiting with the mutex held
  // would block the test, and with it the code that is to end the stall.
  std::optional<std::string> write(const ClipboardWrite& w) override {
    std::shared_future<void> stall;
    {
      std::lock_guard lock(s_->mutex);
      stall = s_->stall;
    }
    // A default-constructed future is not valid and must not be waited on; here it means that
    // writes go straight through.
    if (stall.valid()) stall.wait();
    std::lock_guard lock(s_->mutex);
    s_->content = w.content;
    ++s_->changes;
    s_->changed.notify_all();
    // No text means that the write succeeded; a returned string would be the error to report.
    return std::nullopt;
  }
  // Ignores the forms asked for and returns whatever is stored, so these tests don't cover
  // filtering by form.
  std::optional<ClipboardContent> read(quarl::clipboard::Forms) override {
    std::lock_guard lock(s_->mutex);
    return s_->content;
  }

 private:
  std::shared_ptr<Shared> s_;
};

// The returned function owns a share of the state, so it can be called on the worker's thread
// whenever a board is needed. The opening is counted first, in a block of its own, so the lock is
// released before the board is built.
native::Opener opener(const std::shared_ptr<Shared>& s) {
  return [s]() -> std::unique_ptr<Backend> {
    {
      std::lock_guard lock(s->mutex);
      ++s->opens;
    }
    return std::make_unique<FakeBoard>(s);
  };
}

using Waker = quarl_test::WakeCount;

// A client bound to a worker of the test's own, started on first use as the process's is.
struct Rig {
  Waker waker;  // outlives the worker, which may wake it while stopping
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  int starts = 0;
  std::unique_ptr<native::Worker> worker;
  // Declared after worker, so it is destroyed before the worker it may point to. The function
  // captures this, which ties the Rig to its place in memory. With start false it only reports a
  // worker that is already running and may return null.
  Client client{[this](bool start) -> native::Worker* {
    if (!worker && start) {
      ++starts;
      worker = std::make_unique<native::Worker>(opener(shared));
    }
    return worker.get();
  }};
  Rig() { client.connect(waker.wake()); }
};

TEST(ClipboardWorker, CopyAndPasteInOneTurnReadBackTheCopy) {
  Rig rig;
  Pending pending;
  pending.write = ClipboardWrite{ClipboardContent::make("copied"), std::nullopt, nullptr};
  pending.paste = purpose::Paste{"field", quarl::clipboard::Forms::Text};
  pending.read_ids = {4};
  // Nothing is answered in the call itself. The replies arrive later from the worker's thread and
  // are collected by receive.
  EXPECT_TRUE(rig.client.flush(pending).empty());
  // The paste and the read each have a reply coming, so two wakes are awaited before receiving.
  ASSERT_TRUE(rig.waker.wait_for(2));
  std::vector<Reply> replies;
  EXPECT_TRUE(rig.client.receive(replies));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].content.text, "copied");
  EXPECT_EQ(std::get<purpose::Paste>(replies[0].purpose).target, "field");
  EXPECT_EQ(std::get<purpose::Read>(replies[1].purpose).id, 4u);
  EXPECT_EQ(rig.starts, 1);
}

TEST(ClipboardWorker, ClearAloneStartsNothingAndReceiveReportsChanges) {
  Rig rig;
  Pending pending;
  pending.clear = true;
  // With no worker running there can be no secret to clear, so starting one just for this would be
  // wasted work.
  rig.client.flush(pending);
  EXPECT_EQ(rig.starts, 0);
  std::vector<Reply> replies;
  EXPECT_FALSE(rig.client.receive(replies));

  // A clear reaching a running worker with nothing held opens no board.
  rig.client.read_for(purpose::Read{1});
  // Waiting for the reply makes sure that the worker has opened its board once before the clear is
  // sent.
  ASSERT_TRUE(rig.waker.wait_for(1));
  pending.clear = true;
  rig.client.flush(pending);
  // The count is read after the shutdown so that it includes what the worker did about the clear.
  // The single opening comes from the read.
  rig.worker->shutdown();
  EXPECT_EQ(rig.shared->opens, 1);

  // The worker's notice of a change is reported once.
  SecretCopy copy = secret_copy("pw", seconds(1));
  Rig second;
  Pending secret;
  secret.write = std::move(copy.write);
  second.client.flush(secret);
  ASSERT_TRUE(second.waker.wait_for(1));
  // Taking the notice also resets it, which is why the same call gives false right after. No reply
  // is involved: the write only changed the state of its slot.
  EXPECT_TRUE(second.client.receive(replies));
  EXPECT_FALSE(second.client.receive(replies));
}

// Runs on the real clock with a life of 30 ms. No request follows the flush, so a worker that
// looked at deadlines only when asked would never give the second wake.
TEST(ClipboardWorker, SecretExpiresOnTheWorkersOwnWake) {
  Rig rig;
  SecretCopy copy = secret_copy("pw", milliseconds(30));
  Pending pending;
  pending.write = std::move(copy.write);
  rig.client.flush(pending);
  // Held, then Cleared: two notices, the second from the worker's timed wake.
  ASSERT_TRUE(rig.waker.wait_for(2));
  EXPECT_EQ(copy.slot->state().kind, Kind::Cleared);
  std::lock_guard lock(rig.shared->mutex);
  EXPECT_FALSE(rig.shared->content);
  // A worker's secret is reached by sending to its request channel, whereas the memory board's
  // route is a weak pointer to its memory.
  EXPECT_TRUE(std::holds_alternative<oculet::chan::Sender<Request>>(copy.slot->route()->to));
}

TEST(ClipboardWorker, ShutdownClearsAHeldUnchangedSecret) {
  Rig rig;
  // An hour is far longer than the test, so the clearing seen at the end must come from the
  // shutdown and not from the expiry.
  SecretCopy copy = secret_copy("pw", seconds(3600));
  Pending pending;
  pending.write = std::move(copy.write);
  rig.client.flush(pending);
  ASSERT_TRUE(rig.waker.wait_for(1));
  EXPECT_EQ(copy.slot->state().kind, Kind::Held);
  rig.worker->shutdown();
  EXPECT_EQ(copy.slot->state().kind, Kind::Cleared);
  std::lock_guard lock(rig.shared->mutex);
  EXPECT_FALSE(rig.shared->content);
}

TEST(ClipboardWorker, WithoutABoardSecretsFailAndReadsGetNothing) {
  Waker waker;
  native::Worker worker([]() -> std::unique_ptr<Backend> { return nullptr; });
  auto [tx, rx] = oculet::chan::channel<Reply>();
  // Sent ahead of the write on the same channel, so once the write has been refused the read has
  // been passed over too. The empty reply channel at the end is then not just a matter of timing.
  worker.requests().send(request::Read{tx, purpose::Read{1}, waker.wake()});
  SecretCopy copy = secret_copy("pw", seconds(1));
  auto changed = std::make_shared<std::atomic<bool>>(false);
  worker.requests().send(request::Write{std::move(copy.write), Notify{changed, waker.wake()}});
  ASSERT_TRUE(waker.wait_for(1));
  EXPECT_EQ(copy.slot->state(), (SecretState{Kind::Failed, "no clipboard"}));
  EXPECT_TRUE(*changed);
  worker.shutdown();
  EXPECT_FALSE(rx.try_recv());
}

// Shutdown must not hang the program when the board does not respond, so its wait is bounded. The
// upper bound of 10 s is loose, to allow for a slow machine.
TEST(ClipboardWorker, ShutdownWaitsBrieflyForAStalledBoard) {
  auto shared = std::make_shared<Shared>();
  // Declared before the worker, so that it outlives the thread that waits on its future.
  std::promise<void> release;
  // Set before the worker exists, so no other thread can be using Shared yet and no lock is
  // needed.
  shared->stall = release.get_future().share();
  native::Worker worker(opener(shared));
  worker.requests().send(
      request::Write{ClipboardWrite{ClipboardContent::make("x"), std::nullopt, nullptr}, {}});
  const auto start = std::chrono::steady_clock::now();
  worker.shutdown();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, native::kShutdownWait);
  EXPECT_LT(waited, seconds(10));
  worker.shutdown();    // a second call does nothing
  release.set_value();  // the thread finishes, and the worker's end joins it
}

// Relies on Linux, where /proc/self/task has a directory for each thread with its name in comm.
// Such names hold at most 15 characters, and "quarl-clipboard" has exactly 15; a longer one would
// be cut and not match.
TEST(ClipboardWorker, ThreadIsNamed) {
  Rig rig;
  // The read is there to start the worker, and its reply shows that the thread is up before the
  // names are searched.
  rig.client.read_for(purpose::Read{1});
  ASSERT_TRUE(rig.waker.wait_for(1));
  bool found = false;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(dir)) {
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "quarl-clipboard") found = true;
    }
    ::closedir(dir);
  }
  EXPECT_TRUE(found);
}

}  // namespace clipboard_worker_test
