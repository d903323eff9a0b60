// The application's native menu items: the list behind its hub's lock, the guard through which a
// window applies it, and the path by which a chosen item reaches the item's handler on the
// application's loop. No menu bar exists here: on screen the platform answers that native menus
// are unsupported, and headless runs invoke items by id or title.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/keys.h"
#include "erased_state/states.h"
#include "shortcuts/parse.h"

// The elements' request sink: only references to it pass here.
namespace quarl::el::tx {
class Tx;
}  // namespace quarl::el::tx

namespace quarl::native_menu {

namespace macos {
class Native;
}  // namespace macos

struct Location {
  enum class Kind : std::uint8_t { App, Menu, Dock };
  Kind kind = Kind::App;
  std::string title;  // the top-level menu's, for Menu

  static Location app() { return {}; }
  static Location menu(std::string title) { return {Kind::Menu, std::move(title)}; }
  static Location dock() { return {Kind::Dock, {}}; }
  friend bool operator==(const Location&, const Location&) = default;
};

struct Description {
  std::string id;
  std::string title;
  Location location;
  std::optional<shortcuts::parse::Shortcut> shortcut;
  bool key_first = false;  // a key equivalent goes to the window's key routing first
  bool enabled = true;
  bool checked = false;
  bool separator = false;  // only the location counts
  friend bool operator==(const Description&, const Description&) = default;
};

using Handler = std::function<void(states::States&, el::tx::Tx&)>;

struct MenuItem {
  Description description;
  Handler handler;
};

struct MenuError {
  enum class Kind : std::uint8_t {
    Unsupported,
    NotRunning,
    Owned,
    Invalid,
    NotFound,
    Ambiguous,
    Disabled,
    Native,
  };
  Kind kind = Kind::Unsupported;
  std::string text;  // the reason, or the key that was asked for

  std::string display() const;
  friend bool operator==(const MenuError&, const MenuError&) = default;
};

std::expected<void, MenuError> validate(const std::vector<MenuItem>& items);

struct State {
  std::vector<MenuItem> items;
  std::uint64_t generation = 0;  // a new value for every new list
  bool running = false;          // a guard is attached
  bool headless = false;
  std::uint32_t guards = 0;  // windows of the application attached
};

// The index of the item an id, else a title, names.
std::expected<std::size_t, MenuError> lookup(const State& state, std::string_view key);

// Work for the application's loop: run with its state and a request sink.
using Work = std::function<void(states::States&, el::tx::Tx&)>;

// One application's menu state behind a lock.
class Hub {
 public:
  class Locked {
   public:
    explicit Locked(Hub& hub) : lock_(hub.mutex_), state_(&hub.state_) {}
    State& operator*() const { return *state_; }
    State* operator->() const { return state_; }

   private:
    std::unique_lock<std::mutex> lock_;
    State* state_;
  };

  Hub() = default;
  // `post` queues work on the application's loop and wakes it.
  explicit Hub(std::function<void(Work)> post) : post_(std::move(post)) {}
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  Locked lock() { return Locked(*this); }
  // Replaces the application's items under a new generation; the loop applies them when it drains.
  void set_items(std::vector<MenuItem> items);

 private:
  friend std::expected<void, MenuError> enqueue(const std::shared_ptr<Hub>&, std::string_view,
                                                std::optional<std::uint64_t>);
  std::mutex mutex_;
  State state_;
  std::function<void(Work)> post_;
};

// Queues the handler of the item `key` names for the application's loop, where it runs outside
// the hub's lock. A pick of a menu whose generation has been replaced succeeds and does nothing.
std::expected<void, MenuError> enqueue(const std::shared_ptr<Hub>& hub, std::string_view key,
                                       std::optional<std::uint64_t> generation);

// A window's hold on its application's menu while it lives. The last guard to go clears the
// hub's running flag and its items.
class Guard {
 public:
  Guard();
  static Guard attach(std::shared_ptr<Hub> hub, bool headless);
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&& other) noexcept;
  ~Guard();

  // Applies the hub's current generation once, even when it fails: a headless run only checks
  // it; on screen the platform's menus show the items.
  void drain();
  bool attached() const { return !hub_.expired(); }
  std::optional<std::uint64_t> applied() const { return applied_; }
  // The platform's menus while they show the application's items.
  const macos::Native* native() const { return native_.get(); }

 private:
  void release();
  std::weak_ptr<Hub> hub_;
  std::optional<std::uint64_t> applied_;
  std::unique_ptr<macos::Native> native_;
};

namespace key_equivalent {

// A kit menu item's key equivalent: its character (UTF-8) and modifier mask.
struct KeyEquivalent {
  std::string key;
  std::uint64_t mask = 0;
  friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;
};

inline constexpr std::uint64_t kShiftMask = 1ull << 17;
inline constexpr std::uint64_t kControlMask = 1ull << 18;
inline constexpr std::uint64_t kOptionMask = 1ull << 19;
inline constexpr std::uint64_t kCommandMask = 1ull << 20;

void set_key_equivalent(KeyEquivalent& item, const std::optional<shortcuts::parse::Shortcut>& key);

}  // namespace key_equivalent

// What a standard command or a deferred item leaves for the key press it sent, done only when no
// handler in the window takes that key: its key character (empty for an action deferred without
// one) and the fallback.
struct Unhandled {
  enum class Fallback : std::uint8_t { CloseWindow, MinimizeWindow, Deferred };
  Unhandled(std::string key = {}, Fallback what = Fallback::Deferred,
            std::function<void()> run = {})
      : character(std::move(key)), fallback(what), deferred(std::move(run)) {}
  std::string character;
  Fallback fallback = Fallback::Deferred;
  std::function<void()> deferred;  // for Deferred
};

// With no key: none, and a waiting value stays. With a key: takes this thread's waiting left-over
// key and returns it when it carries no character or the key is that very character's Command
// chord, neither Option nor Control held; otherwise drops it.
std::optional<Unhandled> take_unhandled(const edit::keys::KeyEvent* key);
// Sets this thread's waiting left-over key equivalent; `take_waiting` takes it back whatever it is.
void leave_unhandled(Unhandled key);
std::optional<Unhandled> take_waiting();

}  // namespace quarl::native_menu
