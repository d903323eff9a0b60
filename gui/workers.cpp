#include "workers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace oculet_mcp_gui::workers {

namespace {

struct Worker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

struct List {
  std::mutex mutex;
  std::list<Worker> running;
};

List& list() {
  static List* const workers = new List;  // outlives static destruction: workers may still end
  return *workers;
}

// The finished workers, taken out of the list so that they are joined outside its lock.
std::list<Worker> take_finished(List& l) {
  std::list<Worker> finished;
  const std::scoped_lock lock(l.mutex);
  for (auto it = l.running.begin(); it != l.running.end();) {
    const auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), l.running, it);
    it = next;
  }
  return finished;
}

}  // namespace

void spawn(std::function<void()> work) {
  List& l = list();
  for (Worker& w : take_finished(l)) w.thread.join();
  auto done = std::make_shared<std::atomic<bool>>(false);
  Worker w{{}, done};
  try {
    w.thread = std::thread([work = std::move(work), done] {
      work();
      done->store(true);
    });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  const std::scoped_lock lock(l.mutex);
  l.running.push_back(std::move(w));
}

void join_all() {
  List& l = list();
  for (;;) {
    std::list<Worker> all;
    {
      const std::scoped_lock lock(l.mutex);
      all.splice(all.end(), l.running);
    }
    if (all.empty()) return;
    for (Worker& w : all) w.thread.join();
  }
}

}  // namespace oculet_mcp_gui::workers
