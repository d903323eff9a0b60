// A window's link to the accessibility bridge: the bridge's requests wait in an inbox until the
// window's event loop takes them to the runtime, and the runtime's updates go back to the bridge
// before the loop waits.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "a11y/bridge.h"

namespace quarl::runtime {
struct WindowState;
class Runtime;
}  // namespace quarl::runtime

namespace quarl::a11y {

namespace mirror {
class Mirror;
struct View;
}  // namespace mirror

// Makes the window's event loop deliver an accessibility wake-up; callable from any thread.
using Waker = std::function<void()>;

struct Inbox {
  std::vector<bridge::ActionRequest> actions;  // in arrival order
  bool activated = false;                      // the bridge asked for the tree
};

// What the bridge's handlers and the window share.
struct Shared {
  Waker waker;
  std::mutex mutex;
  Inbox inbox;  // under `mutex`
};

// The bridge's action handler: any thread, any time.
class Actions {
 public:
  explicit Actions(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void do_action(bridge::ActionRequest request) const;

 private:
  std::shared_ptr<Shared> shared_;
};

// The bridge's activation handler: any thread, any time. It gives no tree: the bridge takes the
// first update it is sent as its initial tree.
class Activation {
 public:
  explicit Activation(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::optional<bridge::TreeUpdate> request_initial_tree() const;

 private:
  std::shared_ptr<Shared> shared_;
};

struct AccessibilityLink {
  std::shared_ptr<Shared> shared;
  bool started = false;

  // On the accessibility wake-up: activation first, then each action in arrival order; true when
  // some action was queued.
  bool receive(runtime::WindowState& runtime, std::string_view window_label);
  bool receive(runtime::Runtime& runtime, std::string_view window_label);
  // Empties the inbox and returns what it held.
  Inbox take();
  // The first contact with the window drops whatever accessibility state the runtime holds.
  void start(runtime::WindowState& runtime);
};

// The bridge installed on a window's content view, and the window's link to it.
class Adapter {
 public:
  // Installs the bridge on the view; none when another component already re-classed the view.
  static std::optional<Adapter> create(mirror::View& view, Waker waker);

  // Before the loop waits: sends what changed since the last update, once activated.
  void sync(runtime::WindowState& runtime);
  void sync(runtime::Runtime& runtime);
  void send(const bridge::TreeUpdate& update);
  void focus(bool focused);
  AccessibilityLink& link() { return link_; }

 private:
  Adapter(std::shared_ptr<mirror::Mirror> bridge, AccessibilityLink link)
      : bridge_(std::move(bridge)), link_(std::move(link)) {}
  std::shared_ptr<mirror::Mirror> bridge_;
  AccessibilityLink link_;
};

// Diagnostics on standard error: QUARL_A11Y_LOG set to anything but "0", read once.
bool log();
// The diagnostic line of an activation and of an action ("queued" or "refused").
std::string activated_line(std::string_view window_label);
std::string action_line(std::string_view window_label, const bridge::ActionRequest& request,
                        bool queued);
std::string update_line(std::size_t nodes, double microseconds);

}  // namespace quarl::a11y
