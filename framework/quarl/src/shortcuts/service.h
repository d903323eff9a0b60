// The global shortcut service: the application's hub of declared shortcuts and handlers, the
// per-thread engine that holds the registrations, the control handle through which any thread runs
// an operation on the engine's thread, and the guard a window keeps while it runs.
//
// The service sits below the application module: `Guard::attach` is generic over the
// application's shared state, which gives it the hub (`shortcuts`), the request queue
// (`requests`) and `wake`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shortcuts/backend.h"
#include "shortcuts/error.h"
#include "shortcuts/parse.h"

namespace quarl::runtime {
class AppState;
}  // namespace quarl::runtime
namespace quarl::el::tx {
class Tx;
}  // namespace quarl::el::tx

namespace quarl::shortcuts::service {

// Starts at 1; the largest 32-bit value is never handed out.
extern std::atomic<ShortcutId> NEXT_ID;
extern std::atomic<std::uint64_t> NEXT_OWNER;
// The next id, or none when the id space is exhausted.
std::optional<ShortcutId> take_id();

// A thread-safe shared handler of the application state and the handler transaction.
using Handler = std::shared_ptr<const std::function<void(runtime::AppState&, el::tx::Tx&)>>;

class HandlerMap {
 public:
  void put(ShortcutId id, Handler handler);
  void remove(ShortcutId id);
  // A copy, taken under the lock.
  Handler find(ShortcutId id) const;
  void clear();
  std::size_t size() const;
  std::vector<ShortcutId> ids() const;

 private:
  mutable std::mutex mutex_;
  std::map<ShortcutId, Handler> map_;
};

// One application's registrations on one thread.
class Engine {
 public:
  Engine(Fire fire, bool is_virtual);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::expected<void, ShortcutError> register_shortcut(ShortcutId id, parse::Shortcut shortcut);
  // Calls the fire callback for the registration of this chord.
  std::expected<void, ShortcutError> fire_chord(parse::Shortcut chord);
  bool is_virtual() const { return virtual_; }
  bool has_backend() const { return backend_ != nullptr; }
  const std::map<ShortcutId, parse::Shortcut>& registered() const { return registered_; }

 private:
  friend class Control;
  friend class Guard;
  std::unique_ptr<Backend> backend_;
  std::map<ShortcutId, parse::Shortcut> registered_;
  Fire fire_;
  bool virtual_;
  bool busy_ = false;
};

using Operation = std::move_only_function<std::expected<void, ShortcutError>(Engine&)>;

// An operation queued for the engine's thread. Dropped unrun, it answers AppNotRunning.
class Job {
 public:
  struct Reply {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<std::expected<void, ShortcutError>> value;
  };
  Job(Operation op, std::shared_ptr<Reply> reply);
  Job(Job&&) noexcept = default;
  Job& operator=(Job&&) noexcept = default;
  ~Job();
  void run(Engine& engine);

 private:
  void answer(std::expected<void, ShortcutError> value);
  Operation op_;
  std::shared_ptr<Reply> reply_;
};

struct Routing {
  std::vector<Job> jobs;
  std::optional<std::thread::id> thread;
  std::shared_ptr<const std::function<void()>> waker;
};

class Control {
 public:
  explicit Control(std::uint64_t owner) : owner_(owner) {}
  std::uint64_t owner() const { return owner_; }
  // Runs `op` on the engine's thread and returns its result.
  std::expected<void, ShortcutError> invoke(Operation op);

 private:
  friend class Guard;
  std::mutex mutex_;
  Routing routing_;
  const std::uint64_t owner_;
};

// One application's declared shortcuts; part of its shared state.
class Hub {
 public:
  Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Parsed now; registered when a window attaches. A text that does not parse stands as its error.
  void declare(std::string_view text, Handler handler);
  // Every failure met while registering, in order.
  std::vector<ShortcutError> errors() const;
  void set_allow_without_modifier(bool allow) { allow_without_modifier_.store(allow); }
  // Fires the registration of this chord on the engine's thread, as a press would.
  std::expected<void, ShortcutError> fire(parse::Shortcut chord) const;

  const std::shared_ptr<Control>& control() const { return control_; }
  const std::shared_ptr<HandlerMap>& handlers() const { return handlers_; }

 private:
  friend class Guard;
  struct Pending {
    std::expected<parse::Shortcut, ShortcutError> shortcut;
    Handler handler;
  };
  std::shared_ptr<Control> control_;
  std::shared_ptr<HandlerMap> handlers_;
  std::mutex pending_mutex_;
  std::vector<Pending> pending_;
  mutable std::mutex errors_mutex_;
  std::vector<ShortcutError> errors_;
  std::atomic<bool> allow_without_modifier_{false};
};

// Runs a fired shortcut's handler with `text` in the transaction for the call; false when the
// shortcut ended meanwhile.
template <class State, class TxT>
bool run_handler(const HandlerMap& handlers, ShortcutId id, const std::optional<std::string>& text,
                 State& state, TxT& tx) {
  const Handler handler = handlers.find(id);
  if (!handler) return false;
  tx.shortcut_text = text;
  (*handler)(state, tx);
  tx.shortcut_text.reset();
  return true;
}

// What a window keeps while it runs. The guards of one application on one thread share its
// engine: the last one dropped ends the registrations.
class Guard {
 public:
  Guard() = default;
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&& other) noexcept;
  ~Guard();

  template <class SharedT>
  static Guard attach(const std::shared_ptr<SharedT>& shared, std::function<void()> waker,
                      bool is_virtual) {
    Hub& hub = shared->shortcuts;
    const std::weak_ptr<SharedT> weak = shared;
    Fire fire = [weak, handlers = hub.handlers()](ShortcutId id, std::optional<std::string> text) {
      const std::shared_ptr<SharedT> s = weak.lock();
      if (!s) return;
      s->requests.lock()->updates.emplace_back(
          [handlers, id, text = std::move(text)](auto& state, auto& tx) {
            return run_handler(*handlers, id, text, state, tx);
          });
      s->wake();
    };
    return attach_hub(hub, std::move(fire), std::move(waker), is_virtual);
  }

  bool attached() const { return control_ != nullptr; }
  // Runs the jobs other threads queued, on this thread's engine; without one they are dropped.
  void drain();

 private:
  static Guard attach_hub(Hub& hub, Fire fire, std::function<void()> waker, bool is_virtual);
  void release();
  std::shared_ptr<Control> control_;
  std::shared_ptr<HandlerMap> handlers_;
};

// The registrations native engines of the process hold, for tests.
std::vector<std::pair<ShortcutId, parse::Shortcut>> native_registrations();

}  // namespace quarl::shortcuts::service
