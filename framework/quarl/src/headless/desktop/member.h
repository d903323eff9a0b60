// A window of the headless virtual desktop as the desk drives it, its application state type
// erased: the desk never touches a runtime itself.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "headless/desktop/displays.h"
#include "headless/desktop/event.h"
#include "platform/reopen.h"
#include "quarl_base/geometry.h"

namespace quarl::render {
struct Gpu;
}  // namespace quarl::render

namespace quarl::desktop::composite {
class Slot;
}  // namespace quarl::desktop::composite

namespace quarl::tooling::trace {
class Trace;
}  // namespace quarl::tooling::trace

namespace quarl::desktop::window {

// What a window asks of the desk after a request: to be raised, to be focused.
struct Answer {
  bool raise = false;
  bool focus = false;
  friend bool operator==(const Answer&, const Answer&) = default;
};

using Frame = quarl::Rect;  // in desktop points

// The frame a window renders in: its step and the CPU time the frame has taken so far.
struct FrameTime {
  double step = 0;
  double cpu_ms = 0;
};

class Member {
 public:
  virtual ~Member() = default;
  virtual std::string_view key() const = 0;
  virtual Frame frame() const = 0;
  virtual bool visible() const = 0;
  virtual bool click_through() const = 0;
  virtual bool on_top() const = 0;
  virtual float radius() const = 0;
  virtual bool shadow() const = 0;
  // The custom drawer's GPU features; none without one.
  virtual std::array<std::uint64_t, 2> features() const = 0;
  virtual void start(const displays::VirtualDesktop& desktop) = 0;
  virtual void trace_on() = 0;
  // Writes the window's frame into the run's trace.
  virtual void trace(tooling::trace::Trace& trace, double t_ms, double cpu_ms) = 0;
  virtual Answer drain(const displays::VirtualDesktop& desktop, double t) = 0;
  virtual bool pending() = 0;
  virtual bool stale() const = 0;
  virtual bool advance(double seconds) = 0;
  virtual void focus(bool focused) = 0;
  virtual void input(std::array<float, 2> at, const event::Event& e) = 0;
  virtual void leave() = 0;
  virtual std::optional<std::array<float, 2>> find(std::string_view key) const = 0;
  virtual std::optional<std::array<float, 2>> pointer() const = 0;
  // Fires the chord's global-shortcut handler, never the window's key handlers.
  virtual std::expected<void, std::string> shortcut(std::string_view chord) = 0;
  virtual platform::reopen::Candidate reopen_candidate() const = 0;
  virtual bool reopen_hook(bool has_visible) = 0;
  virtual Answer reopen() = 0;
  // Queues the application's native menu item named `item`.
  virtual std::expected<void, std::string> menu(std::string_view item) = 0;
  virtual bool popup_open() const = 0;
  // Picks the item, or cancels with none; an error when no pop-up menu is open.
  virtual std::expected<void, std::string> resolve_popup(std::optional<std::string> item) = 0;
  virtual bool file_dialog_open() const = 0;
  virtual std::expected<void, file_dialog::FileDialogError> resolve_file_dialog(
      std::optional<std::string> path) = 0;
  // Draws the window into its slot, width x height pixels.
  virtual void render(FrameTime time, const render::Gpu& gpu, const composite::Slot& slot,
                      std::uint32_t width, std::uint32_t height) = 0;
  virtual std::optional<bool> backdrop_dark() const = 0;
  // The focused input is secure: the key-cast overlay shows its typing as dots.
  virtual bool key_secret() = 0;
  // The window's tree at `t`, pretty, with the members of `extra` among its own.
  virtual std::string tree(double t, const oculet::json::Object& extra) const = 0;
  // The custom drawer's summary at the end of a run; none without one.
  virtual std::optional<std::string> summary() const = 0;
};

}  // namespace quarl::desktop::window
