// The window server of the headless virtual desktop: the windows' stacking order, the key window
// and whether the app is active, the member under the pointer, under a file drag and holding the
// pointer capture, and the route of each script event to the window that would receive it.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "headless/desktop/displays.h"
#include "headless/desktop/event.h"
#include "headless/desktop/member.h"
#include "platform/reopen.h"

namespace quarl::desktop {

using Point = std::array<float, 2>;

// Where a script event aims: nowhere, a point in output points, or an element by key.
using Target = std::variant<std::monostate, Point, std::string>;

struct Routed {
  Target target;
  Point offset{};  // from the last press, for events without a target
  event::Event event;
};

// One member as --tree reports it.
struct Snapshot {
  std::string key;
  window::Frame frame{};  // relative to the desk's origin, not snapped
  bool visible = false;
  bool focused = false;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

inline constexpr int kDeskPasses = 8;

class Desk {
 public:
  // Stacked in member order with the always-on-top ones above; active, nothing focused yet.
  Desk(std::vector<std::unique_ptr<window::Member>> members, Point origin, float scale);

  std::optional<std::size_t> focused;
  std::optional<std::size_t> hover;
  std::optional<std::size_t> capture;
  std::optional<std::size_t> drag_hover;
  std::vector<std::unique_ptr<window::Member>> members;
  std::vector<std::size_t> stack;  // bottom first
  Point origin{};
  float scale = 1;
  bool active = true;
  // The desktop point of the last press.
  Point last_press{};

  // A member's frame origin relative to the desk's, snapped to device pixels.
  Point snapped_origin(std::size_t i) const;
  std::optional<std::size_t> hit(float x, float y) const;
  void front(std::size_t i);
  void apply(std::size_t i, window::Answer answer);
  // Keeps a key window that can stay one, else takes the topmost that can.
  void refocus();
  void drain(const displays::VirtualDesktop& desktop, double t);
  std::optional<Point> find(std::string_view key) const;
  std::vector<platform::reopen::Candidate> reopen() const;
  Snapshot snapshot(std::size_t i) const;
  // The focused member while the desk is active.
  std::optional<std::size_t> key_window() const { return active ? focused : std::nullopt; }

  // Routes one script event; the desk's own faults end the run with their text.
  void route(const Routed& routed, const displays::VirtualDesktop& desktop, double t,
             bool accessory, std::size_t selected);

 private:
  bool can_focus(std::size_t i) const;
  void blur_and_focus(std::size_t i);
  Point target_point(const Routed& routed) const;
  void pointer_event(const Point& at, const event::Event& e);
  void file_drag(const Point& at, const event::FileDrag& drag);
  void run_reopen(const displays::VirtualDesktop& desktop, double t, bool accessory);
  // Offers a command to the key window, then down the stack; the first error when none takes it.
  std::optional<std::string> first_taker(
      const std::function<std::expected<void, std::string>(window::Member&)>& offer);
  std::size_t answer_target(bool (window::Member::*open)() const, std::size_t selected) const;
};

}  // namespace quarl::desktop
