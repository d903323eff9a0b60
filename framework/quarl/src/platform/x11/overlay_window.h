// The overlay panel's form on X11: an SDL utility window kept above the others on every desktop,
// out of the taskbar, mapped without taking the focus, whose pointer input can pass through to the
// windows below. Its alpha is recorded (and offered to a compositor); main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace quarl::platform::x11 {

class OverlayWindow {
 public:
  // A hidden window of `size` points at `position` (screen points).
  static std::expected<OverlayWindow, std::string> create(const std::string& title,
                                                          std::array<int, 2> position,
                                                          std::array<int, 2> size);
  OverlayWindow(OverlayWindow&&) noexcept;
  OverlayWindow& operator=(OverlayWindow&&) = delete;
  ~OverlayWindow();

  // Maps the window without activating it (the window manager is told so before it maps).
  void show();
  void hide();
  // An empty input region lets every pointer event through; none takes them all again.
  std::expected<void, std::string> set_click_through(bool through);
  void set_alpha(double alpha);
  double alpha() const { return alpha_; }
  // Moves and sizes the window (screen points, top-left origin).
  void set_frame(std::array<int, 2> position, std::array<int, 2> size);
  // Takes another X window in as its content, at its top-left corner and shown; it goes back to
  // the root window when this window is destroyed. False when the X server refused.
  bool adopt(std::uint64_t child);
  // The height of the window's screen, in points.
  int screen_height() const;
  // The X window.
  std::uint64_t x_window() const;

 private:
  OverlayWindow() = default;
  struct Native;
  std::unique_ptr<Native> native_;
  double alpha_ = 1;
};

}  // namespace quarl::platform::x11
