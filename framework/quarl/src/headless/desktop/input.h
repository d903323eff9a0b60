// How a desktop window takes one script event: the runtime call each kind becomes, as the
// on-screen host would make it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "headless/desktop/event.h"

namespace quarl::desktop::input {

using Point = std::array<float, 2>;

// The runtime's input entries a window's events reach.
class Calls {
 public:
  virtual ~Calls() = default;
  virtual void window_focus(bool focused) = 0;
  virtual void observe_mods(const edit::keys::KeyEvent& mods) = 0;
  // Whether a drag was under way and is cancelled now.
  virtual bool cancel_drag() = 0;
  virtual void queue_physical(const event::Physical& key) = 0;
  virtual void move_pointer(Point at) = 0;
  virtual void pointer_down(Point at) = 0;
  virtual void release_capture(Point at) = 0;
  // Whether a button other than the primary one holds the pointer capture.
  virtual bool other_button_captures() = 0;
  virtual void set_pointer(Point at) = 0;
  virtual void secondary_down(Point at) = 0;
  virtual void secondary_up(Point at) = 0;
  virtual void queue_key(const edit::keys::KeyEvent& key) = 0;
  virtual void queue_repeated_key(const edit::keys::KeyEvent& key) = 0;
  virtual void paste(clipboard::content::ClipboardContent content) = 0;
  // Whether some shown element is a scroll container.
  virtual bool has_scroll_container() = 0;
  virtual void wheel(Point at, float dy) = 0;
  virtual void wheel_event(Point at, float dx, float dy) = 0;
  virtual void fling_xy(Point at, float vx, float vy) = 0;
  virtual void fling(Point at, float vy) = 0;
  virtual void drag_files(const std::vector<std::string>& paths, Point at) = 0;
  virtual void drop_files(const std::vector<std::string>& paths, Point at) = 0;
  virtual void drag_files_leave() = 0;
  // The tooling's canvas input, for the kinds without a desktop rule.
  virtual void canvas_input(const event::Event& e, Point at) = 0;
};

// Delivers one event at a point in window points.
void deliver(Calls& calls, Point at, const event::Event& e);

}  // namespace quarl::desktop::input
