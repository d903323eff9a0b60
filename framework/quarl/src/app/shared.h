// What every thread shares with a running application: its pending requests, the waker of its
// event loop and the outcome of its last window creation.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/mutex.h"
#include "el/tx_fwd.h"
#include "native_menu/native_menu.h"
#include "runtime/state/app_state.h"
#include "shortcuts/service.h"
#include "windows/options.h"

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime

namespace quarl::app {

// A state update from another thread: runs once on the main thread with the state and a request
// sink and answers whether it changed the state.
class Update {
 public:
  template <class F>
  explicit Update(F f) : call_(std::make_unique<Call<F>>(std::move(f))) {}
  bool operator()(runtime::AppState& state, el::tx::Tx& tx) { return call_->run(state, tx); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual bool run(runtime::AppState& state, el::tx::Tx& tx) = 0;
  };
  template <class F>
  struct Call final : Base {
    explicit Call(F fn) : f(std::move(fn)) {}
    bool run(runtime::AppState& state, el::tx::Tx& tx) override { return f(state, tx); }
    F f;
  };
  std::unique_ptr<Base> call_;
};

namespace window_request {
struct Open {
  std::optional<std::string> text;
  friend bool operator==(const Open&, const Open&) = default;
};
struct Show {
  friend bool operator==(const Show&, const Show&) = default;
};
struct Hide {
  friend bool operator==(const Hide&, const Hide&) = default;
};
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};
}  // namespace window_request
using WindowRequest = std::variant<window_request::Open, window_request::Show, window_request::Hide,
                                   window_request::Close>;

struct Requests {
  std::vector<Update> updates;
  std::optional<WindowRequest> window;
  std::optional<windows::PlaceRequest> place;
  std::optional<std::array<std::int32_t, 2>> position;
  bool focus = false;
  bool minimize = false;
  bool quit = false;
  bool wake_only = false;
  std::optional<bool> dock_icon;
};

using Waker = std::shared_ptr<const std::function<void()>>;

struct Shared;

// What the host's drain hands over and learns.
struct DrainContext {
  runtime::Runtime& runtime;
  native_menu::Guard& menus;
  bool ran = false;
  bool changed = false;
};

struct Shared {
  // The application's global shortcuts.
  shortcuts::service::Hub shortcuts;
  // The application's native menu items; the work they queue reaches the loop as updates.
  native_menu::Hub menu{[this](native_menu::Work work) { post_menu_work(std::move(work)); }};
  Mutex<Requests> requests;
  Mutex<Waker> waker;
  Mutex<std::optional<std::string>> window_error;
  std::atomic<bool> window_visible{false};

  // Appends without waking: the caller drains next, on the main thread.
  void queue_update(Update update);
  std::vector<Update> take_updates();
  // Runs the queued updates on the main thread, then takes every other request.
  Requests drain(DrainContext& context);
  // Every request at once, updates included.
  Requests take();
  std::optional<windows::PlaceRequest> take_place();
  bool window_pending();
  // Calls the installed waker, outside its lock.
  void wake();
  // Installs the waker and wakes once, so that earlier requests are served.
  void connect(std::function<void()> waker);

  // Everything but the updates; the updates stay for the next drain.
  Requests take_rest();
  // Queues a menu item's work as an update that counts as a change, and wakes the loop.
  void post_menu_work(native_menu::Work work);
};

// A thread-safe reference to an application's shared state.
template <class S>
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  // Runs `f` on the locked requests, then wakes the loop.
  template <class F>
  void request(F&& f) {
    {
      auto locked = shared_->requests.lock();
      std::forward<F>(f)(*locked);
    }
    shared_->wake();
  }

  // `f` (state, request sink) counts as a change.
  template <class F>
  void update(F f) {
    request([&](Requests& r) {
      r.updates.emplace_back([f = std::move(f)](runtime::AppState& s, el::tx::Tx& tx) mutable {
        f(state_of(s), tx);
        return true;
      });
    });
  }
  // `f` (state, request sink) answers whether it changed the state.
  template <class F>
  void update_if(F f) {
    request([&](Requests& r) {
      r.updates.emplace_back([f = std::move(f)](runtime::AppState& s, el::tx::Tx& tx) mutable {
        return bool(f(state_of(s), tx));
      });
    });
  }
  void open() {
    request([](Requests& r) {
      r.window = window_request::Open{};
      r.minimize = false;
    });
  }
  void show() {
    request([](Requests& r) { r.window = window_request::Show{}; });
  }
  void hide() {
    request([](Requests& r) {
      r.window = window_request::Hide{};
      r.minimize = false;
    });
  }
  void focus() {
    request([](Requests& r) {
      r.focus = true;
      r.minimize = false;
    });
  }
  void place(windows::PlaceRequest place) {
    request([&](Requests& r) {
      r.place = std::move(place);
      r.position.reset();
    });
  }
  void wake() {
    request([](Requests& r) { r.wake_only = true; });
  }

  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  static S& state_of(runtime::AppState& s) { return s.as<S>(); }
  std::shared_ptr<Shared> shared_;
};

}  // namespace quarl::app
