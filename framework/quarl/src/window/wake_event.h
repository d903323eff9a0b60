// The user event of the event loop: which window needs what, posted from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarl::window {

struct WakeEvent {
  enum class Kind : std::uint8_t { Frame, App, Live, Reopen, A11y };
  Kind kind = Kind::App;
  std::size_t index = 0;  // the window's slot; unused by Reopen

  static WakeEvent frame(std::size_t i) { return {Kind::Frame, i}; }
  static WakeEvent app(std::size_t i) { return {Kind::App, i}; }
  static WakeEvent live(std::size_t i) { return {Kind::Live, i}; }
  static WakeEvent a11y(std::size_t i) { return {Kind::A11y, i}; }
  static WakeEvent reopen() { return {Kind::Reopen, 0}; }
  friend bool operator==(const WakeEvent&, const WakeEvent&) = default;
};

}  // namespace quarl::window
