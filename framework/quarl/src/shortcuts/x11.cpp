#include "shortcuts/x11.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quarl::shortcuts {
namespace x11 {
namespace {

// Each chord is grabbed again with Caps Lock, Num Lock and both, which would otherwise hide it.
constexpr std::array<unsigned int, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned int kChordMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Every Xlib call of the backends, and their error handler, which is the process's: errors of
// other connections go to the handler that was installed before.
std::mutex xlib_mutex;
Display* trapped_display = nullptr;
int trapped_error = 0;
XErrorHandler previous_handler = nullptr;

int trap(Display* display, XErrorEvent* event) {
  if (display == trapped_display) {
    if (trapped_error == 0) trapped_error = event->error_code;
    return 0;
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

// Runs `calls`, syncs, and gives the first X error code they caused (0 for none). The caller
// holds `xlib_mutex`.
template <class F>
int trapped(Display* display, F&& calls) {
  trapped_display = display;
  trapped_error = 0;
  previous_handler = XSetErrorHandler(trap);
  calls();
  XSync(display, False);
  XSetErrorHandler(previous_handler);
  trapped_display = nullptr;
  return trapped_error;
}

struct Grab {
  KeyCode keycode;
  unsigned int mask;
};

class Grabs final : public Backend {
 public:
  Grabs(Display* display, Fire fire)
      : display_(display),
        root_(DefaultRootWindow(display)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        fire_(std::move(fire)) {
    reader_ = std::thread([this] { read(); });
  }

  ~Grabs() override {
    stop_.store(true);
    poke();
    reader_.join();
    {
      std::lock_guard lock(xlib_mutex);
      for (const auto& [_, g] : grabs_) ungrab(g);
      XSync(display_, False);
      grabs_.clear();
    }
    {
      std::lock_guard lock(xlib_mutex);
      XCloseDisplay(display_);
    }
    ::close(wake_);
  }

  std::expected<void, ShortcutError> register_shortcut(ShortcutId id,
                                                       parse::Shortcut shortcut) override {
    const auto sym = keysym(shortcut.key_name());
    std::lock_guard lock(xlib_mutex);
    const KeyCode code = sym ? XKeysymToKeycode(display_, *sym) : 0;
    if (code == 0) return std::unexpected(ShortcutError::invalid_accelerator(shortcut.text()));
    const Grab g{code, modifier_mask(shortcut.modifiers)};
    const int error = trapped(display_, [&] {
      for (unsigned int lock_bits : kLockVariants) {
        XGrabKey(display_, g.keycode, g.mask | lock_bits, root_, True, GrabModeAsync,
                 GrabModeAsync);
      }
    });
    poke();
    if (error != 0) {
      // Only this connection's grabs go; another client's stay.
      trapped(display_, [&] { ungrab(g); });
      if (error == BadAccess) {
        return std::unexpected(ShortcutError{ShortcutError::Kind::AlreadyRegistered, {}});
      }
      return std::unexpected(ShortcutError::backend("native status " + std::to_string(error)));
    }
    grabs_[id] = g;
    return {};
  }

  std::expected<void, ShortcutError> unregister(ShortcutId id) override {
    std::lock_guard lock(xlib_mutex);
    const auto it = grabs_.find(id);
    if (it == grabs_.end()) {
      return std::unexpected(ShortcutError{ShortcutError::Kind::UnknownRegistration, {}});
    }
    const int error = trapped(display_, [&] { ungrab(it->second); });
    poke();
    if (error != 0)
      return std::unexpected(ShortcutError::backend("native status " + std::to_string(error)));
    grabs_.erase(it);
    return {};
  }

 private:
  void ungrab(const Grab& g) {
    for (unsigned int lock_bits : kLockVariants) {
      XUngrabKey(display_, g.keycode, g.mask | lock_bits, root_);
    }
  }

  // Makes the reader look at the connection's queue, which calls on other threads may have filled.
  void poke() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
  }

  void read() {
    std::array<pollfd, 2> fds{};
    {
      std::lock_guard lock(xlib_mutex);
      fds[0] = {ConnectionNumber(display_), POLLIN, 0};
    }
    fds[1] = {wake_, POLLIN, 0};
    while (!stop_.load()) {
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] const auto n = ::read(wake_, &count, sizeof count);
      }
      if (stop_.load()) break;
      std::vector<ShortcutId> pressed;
      {
        std::lock_guard lock(xlib_mutex);
        while (XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type != KeyPress) continue;
          const unsigned int mask = event.xkey.state & kChordMask;
          for (const auto& [id, g] : grabs_) {
            if (g.keycode == event.xkey.keycode && g.mask == mask) pressed.push_back(id);
          }
        }
      }
      for (ShortcutId id : pressed) fire_(id, std::nullopt);
    }
  }

  Display* display_;  // with the grabs, under xlib_mutex
  Window root_;
  int wake_;
  std::atomic<bool> stop_{false};
  std::map<ShortcutId, Grab> grabs_;
  Fire fire_;
  std::thread reader_;
};

}  // namespace

std::optional<unsigned long> keysym(std::string_view name) {
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return XK_a + (name[0] - 'a');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return XK_0 + (name[0] - '0');
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && name[1] != '0') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return XK_F1 + static_cast<unsigned long>(n - 1);
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, unsigned long>, 26> kNamed = {{
      {"escape", XK_Escape},
      {"enter", XK_Return},
      {"space", XK_space},
      {"tab", XK_Tab},
      {"backspace", XK_BackSpace},
      {"delete", XK_Delete},
      {"insert", XK_Insert},
      {"home", XK_Home},
      {"end", XK_End},
      {"pageup", XK_Page_Up},
      {"pagedown", XK_Page_Down},
      {"left", XK_Left},
      {"right", XK_Right},
      {"up", XK_Up},
      {"down", XK_Down},
      {"minus", XK_minus},
      {"equal", XK_equal},
      {"comma", XK_comma},
      {"period", XK_period},
      {"slash", XK_slash},
      {"semicolon", XK_semicolon},
      {"quote", XK_apostrophe},
      {"bracketleft", XK_bracketleft},
      {"bracketright", XK_bracketright},
      {"backslash", XK_backslash},
      {"backquote", XK_grave},
  }};
  for (const auto& [n, sym] : kNamed) {
    if (n == name) return sym;
  }
  return std::nullopt;
}

unsigned int modifier_mask(std::uint8_t modifiers) {
  unsigned int mask = 0;
  if (modifiers & parse::kSuper) mask |= ControlMask;
  if (modifiers & parse::kCtrl) mask |= Mod4Mask;
  if (modifiers & parse::kAlt) mask |= Mod1Mask;
  if (modifiers & parse::kShift) mask |= ShiftMask;
  return mask;
}

std::expected<std::unique_ptr<Backend>, ShortcutError> open(Fire fire) {
  const char* name = std::getenv("DISPLAY");
  Display* display = name && *name ? XOpenDisplay(name) : nullptr;
  if (!display) return std::unexpected(ShortcutError{ShortcutError::Kind::Unsupported, {}});
  return std::make_unique<Grabs>(display, std::move(fire));
}

}  // namespace x11

std::expected<std::unique_ptr<Backend>, ShortcutError> backend(Fire fire) {
  return x11::open(std::move(fire));
}

}  // namespace quarl::shortcuts
