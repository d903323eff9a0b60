/*
 * Hands URLs from the platform handler or the command line to the earliest registered listener,
 * holding them in a pending list when there is none yet. `prepare` starts that list, the first
 * `listen` takes it over and replays it, and `settle` discards what is left. The shared state is
 * read and changed under one mutex, while listeners are called with it released.
 */
#include "open_url/incoming.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "common/text.h"
#include "open_url/open_url.h"

namespace quarl::open_url::incoming {

namespace {

std::mutex INBOX;
State state;  // guarded by INBOX

Glue& glue() {
  static Native native;
  return native;
}

// On Linux the main thread's id equals the process id.
bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

}  // namespace

bool Native::handler_exists() { return switches().another_handler; }

bool Native::install() {
  if (!on_main_thread() || switches().install_fails) return false;
  ++switches().installs;
  return true;
}

void Native::remove() {
  if (on_main_thread()) ++switches().removes;
}

Native::Switches& Native::switches() {
  static Switches s;
  return s;
}

Listening::~Listening() {
  if (!id_) return;
  std::lock_guard lock(INBOX);
  // Erasing keeps the remaining order, so the front stays the earliest listener.
  std::erase_if(state.listeners, [&](const auto& l) { return l.first == *id_; });
}

void Inbox::receive(const std::string& url) {
  // This copy keeps the listener alive through the call even if its `Listening` is dropped
  // meanwhile.
  std::shared_ptr<const Listener> first;
  {
    std::lock_guard lock(INBOX);
    if (!state.listeners.empty()) {
      first = state.listeners.front().second;
    } else {
      if (state.pending) state.pending->push_back(url);
      return;
    }
  }
  (*first)(url);  // outside the lock: the listener may listen or receive again
}

void prepare() {
  std::lock_guard lock(INBOX);
  // `install` comes last because it has effects: a repeated call, or another component's handler,
  // returns before it.
  if (state.installed || glue().handler_exists() || !glue().install()) return;
  state.installed = true;
  if (!state.pending) state.pending.emplace();
}

std::optional<Listening> listen(Listener deliver) {
  if (!deliver) return std::nullopt;
  auto listener = std::make_shared<const Listener>(std::move(deliver));
  std::optional<std::vector<std::string>> buffered;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(INBOX);
    // Installs only when no handler is registered, for instance after `settle` removed it.
    if (!state.installed && !glue().install()) return std::nullopt;
    state.installed = true;
    id = state.next_id++;
    state.listeners.emplace_back(id, listener);
    buffered = std::exchange(state.pending, std::nullopt);  // buffering stops for good
  }
  if (buffered) {
    for (const std::string& url : *buffered) (*listener)(url);
  }
  return Listening(id);
}

void receive_arguments(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (!has_scheme(argument)) continue;
    // Counted in bytes; exactly 65536 is still accepted.
    const char* refused = argument.size() > MOST_ARGUMENT_BYTES ? "is longer than 65536 bytes"
                          : !oculet::text::valid_utf8(argument) ? "is not valid UTF-8"
                                                                : nullptr;
    if (refused) {
      std::fprintf(stderr, "quarl: a URL on the command line %s; it was not opened\n", refused);
      continue;
    }
    Inbox::receive(argument);
  }
}

// Call it after the windows have called `listen`, or their buffered URLs are lost.
void settle() {
  std::lock_guard lock(INBOX);
  state.pending.reset();
  if (state.installed && state.listeners.empty()) {
    glue().remove();
    state.installed = false;
  }
}

}  // namespace quarl::open_url::incoming
