#include "open_url/incoming.h"

#include <map>
#include <mutex>

namespace quarl::open_url::incoming {

namespace {
struct Inbox {
  std::mutex mutex;
  bool prepared = false;
  bool buffering = false;
  std::vector<std::string> buffered;
  std::map<std::uint64_t, Listener> listeners;
  std::uint64_t next = 1;
};
Inbox& inbox() {
  static Inbox box;
  return box;
}
}  // namespace

Listening::~Listening() {
  if (id_ == 0) return;
  Inbox& box = inbox();
  std::lock_guard lock(box.mutex);
  box.listeners.erase(id_);
}

void prepare() {
  Inbox& box = inbox();
  std::lock_guard lock(box.mutex);
  if (box.prepared) return;
  box.prepared = true;
  box.buffering = true;
}

void settle() {
  Inbox& box = inbox();
  std::lock_guard lock(box.mutex);
  box.buffered.clear();
  box.buffering = false;
}

std::optional<Listening> listen(Listener listener) {
  std::vector<std::string> waiting;
  std::uint64_t id = 0;
  {
    Inbox& box = inbox();
    std::lock_guard lock(box.mutex);
    id = box.next++;
    box.listeners.emplace(id, listener);
    waiting = std::exchange(box.buffered, {});
  }
  // Outside the lock: a listener may subscribe or receive again.
  for (const std::string& url : waiting) listener(url);
  return Listening(id);
}

void receive(const std::string& url) {
  std::vector<Listener> to;
  {
    Inbox& box = inbox();
    std::lock_guard lock(box.mutex);
    if (box.listeners.empty()) {
      if (box.buffering) box.buffered.push_back(url);
      return;
    }
    for (const auto& [id, l] : box.listeners) to.push_back(l);
  }
  for (const Listener& l : to) l(url);
}

}  // namespace quarl::open_url::incoming
