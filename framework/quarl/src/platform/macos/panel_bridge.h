// Makes the window layer's own window answer from the panel that took its content view: forwards
// added to the layer's window class (not a subclass), each looking the receiver up; every other
// window of that class behaves as before. A panel that adopts no window also lets clicks fall
// through its view outside its interactive regions. Main thread, apart from INSTALLED.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/objc.h"
#include "platform/macos/pointer.h"

namespace quarl::platform::macos::panel_bridge {

// What a bridged window forwards to.
struct Source {
  appkit::Id view;
  appkit::Id panel;
  bool adopted = false;
};

inline thread_local std::map<appkit::Object*, Source> WINDOWS;
inline thread_local std::map<appkit::Object*, std::shared_ptr<PointerState>> VIEWS;
// Panels whose view had to be put back and whose pointer state is not reset yet.
inline thread_local std::set<appkit::Object*> LOST;

// The (class, superclass) pairs that took forwards, once each per process.
struct Installed {
  std::mutex mutex;
  std::vector<std::pair<appkit::Class*, appkit::Class*>> classes;
};
Installed& INSTALLED();

// Who counts as the program's own caller: the framework, never the kit itself.
const std::vector<appkit::Caller>& IMAGES();
bool from_quarl(appkit::Caller caller);

class Bridge {
 public:
  // Installs the forwards (and, with a pointer state, the view's hit test) and enters the window;
  // none when a class cannot take them.
  static std::optional<Bridge> new_kind(const appkit::Id& window, const appkit::Id& panel,
                                        const appkit::Id& view,
                                        std::shared_ptr<PointerState> pointer, bool adopted);
  Bridge(Bridge&& other) noexcept;
  Bridge& operator=(Bridge&& other) noexcept;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  bool hit_test = false;
  appkit::Id view;
  appkit::Id window;

 private:
  Bridge() = default;
  void drop();
};

// Adds the methods to `cls`, which must inherit each unchanged from below `base`.
bool install(appkit::Class* cls, appkit::Class* base,
             const std::vector<std::pair<std::string, appkit::Imp>>& methods);
// The superclass to call for a receiver of a patched class; fatal for any other.
appkit::Class* base(const appkit::Object& receiver);
// The forwarding entry of a window, when it is bridged.
const Source* source(appkit::Object& window);
// The content view's hitTest: of a bridge with a pointer state.
appkit::Value hit_test(appkit::Object& view, const appkit::Class& owner, const appkit::Args& args,
                       appkit::Caller caller);
// Puts a panel's lost content view back; true when it had to.
bool reattach(const appkit::Id& panel);

}  // namespace quarl::platform::macos::panel_bridge
