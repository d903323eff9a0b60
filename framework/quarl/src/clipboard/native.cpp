// The process's clipboard worker, over the X11 selection.
#include <memory>
#include <mutex>

#include "clipboard/native.h"
#include "clipboard/x11.h"

namespace quarl::clipboard::native {

namespace process_detail {

std::mutex process_mutex;
std::unique_ptr<Worker> process_worker;  // set once, stopped by shutdown()

}  // namespace process_detail
using namespace process_detail;

Worker* worker(bool start) {
  std::lock_guard lock(process_mutex);
  if (!process_worker && start) {
    process_worker = std::make_unique<Worker>([] { return x11::open(); });
  }
  return process_worker.get();
}

void shutdown() {
  Worker* w;
  {
    std::lock_guard lock(process_mutex);
    w = process_worker.get();
  }
  if (w) w->shutdown();
}

}  // namespace quarl::clipboard::native
