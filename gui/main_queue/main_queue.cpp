/*
 * Routes work to a poster, to the held list or to the platform's queue. post() chooses under the
 * lock but calls out only after releasing it, so a poster that posts again can't deadlock. open()
 * empties the list first and only then lets posts go straight through, which keeps held work ahead
 * of later work.
 */
#include "main_queue/main_queue.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/dock.h"

namespace oculet_mcp_gui::main_queue {

namespace {

struct Held {
  std::mutex mutex;
  bool open = false;
  std::vector<Work> work;
  std::function<void(Work)> poster;
};

Held& held() {
  static Held h;
  return h;
}

}  // namespace

void post(Work work) {
  Held& h = held();
  std::function<void(Work)> poster;
  {
    const std::lock_guard lock(h.mutex);
    poster = h.poster;
    if (!poster && !h.open) {
      h.work.push_back(std::move(work));
      return;
    }
  }
  if (poster) {
    poster(std::move(work));
  } else {
    quarl::platform::main_queue::on_main(std::move(work));
  }
}

void open() {
  Held& h = held();
  // Work posted while a batch is being handed on lands in the list again, so this repeats until
  // the list is found empty under the lock.
  for (;;) {
    std::vector<Work> batch;
    {
      const std::lock_guard lock(h.mutex);
      if (h.work.empty()) {
        // Posts from now on go straight to the loop, behind everything handed on here.
        h.open = true;
        return;
      }
      batch = std::exchange(h.work, {});
    }
    for (Work& w : batch) quarl::platform::main_queue::on_main(std::move(w));
  }
}

void set_poster(std::function<void(Work)> poster) {
  Held& h = held();
  const std::lock_guard lock(h.mutex);
  h.poster = std::move(poster);
}

}  // namespace oculet_mcp_gui::main_queue
