// The window's close, miniaturize and zoom buttons at an offset of the application's choosing:
// the title-bar views are switched to classes whose every layout pass puts the buttons back.
// Main thread only.
#pragma once

#include <map>
#include <optional>
#include <utility>

#include "platform/appkit/objc.h"

namespace quarl::platform::macos::traffic_lights {

// The wanted button offset (x, y) per window.
inline thread_local std::map<const appkit::Object*, std::pair<double, double>> SPOTS;
// Set while buttons are being placed.
inline thread_local bool PLACING = false;

inline constexpr std::string_view kPrefix = "QuarlTrafficLights_";

// A window's entry in SPOTS, removed when the spot goes.
class Spot {
 public:
  static std::optional<Spot> make(const appkit::Id& view);
  Spot(Spot&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
  Spot& operator=(Spot&&) = delete;
  ~Spot();

 private:
  explicit Spot(const appkit::Object* window) : window_(window) {}
  const appkit::Object* window_;
};

// Records the offset for the view's window and places its buttons.
void place(const appkit::Id& view, float x, float y);
// Places the window's buttons x points from its left edge and y below its top, outside full
// screen.
void place_in(const appkit::Id& window, double x, double y);
// Switches the view to its layout-placing class.
void hold(const appkit::Id& view);

}  // namespace quarl::platform::macos::traffic_lights
