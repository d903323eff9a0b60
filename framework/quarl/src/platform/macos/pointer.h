// The pointer bookkeeping of an overlay panel: when the panel lets clicks fall through, how long a
// press that began on it stays captured, which cursor it re-asserts, and where the pointer is.
// Main thread only; shared by the panel, its monitors' handlers and its bridged view.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cursor/cursor.h"
#include "platform/appkit/objc.h"
#include "platform/macos/overlay_input.h"
#include "quarl_base/geometry.h"

namespace quarl::platform::macos {

using Instant = std::chrono::steady_clock::time_point;
// In window points, top-left origin; right and bottom are outside.
using Region = quarl::Edges;

struct Press {
  bool down = false;
  float x = 0, y = 0;
  friend bool operator==(const Press&, const Press&) = default;
};

bool in_regions(const std::vector<Region>& regions, float x, float y);

class PointerState {
 public:
  PointerState(OverlayInput mode, bool follow_screen) : input(mode), track_screen(follow_screen) {}

  std::vector<Region> regions;
  std::optional<quarl::cursor::Cursor> cursor;
  std::optional<std::uint32_t> screen;
  std::deque<Press> presses;
  std::optional<Instant> release_at;
  std::optional<std::pair<float, float>> last_pos;
  OverlayInput input;
  bool captured = false;
  bool inside = false;
  bool track_screen = false;

  // Samples the pointer: capture, click-through, inside, screen, and the hook on a move.
  void observe(appkit::Object& window, const std::function<void()>* on_change);
  // For every monitored event: the stored cursor over the interactive part, else the arrow.
  void reapply_cursor(appkit::Object& window);
  // One diagnostic line when QUARL_OVERLAY_TRACE_INPUT is set.
  void trace(appkit::Object& window, std::string_view source, const appkit::Object* event) const;
  // The capture and the position bookkeeping forgotten (hiding, a repaired view).
  void reset_capture();
  // The point in window points (top-left origin) of a screen location.
  static std::pair<float, float> local(appkit::Point location, appkit::Rect frame);
};

// Whether QUARL_OVERLAY_TRACE_INPUT is set; read once per process.
bool trace_enabled();

// The event monitors a panel installed, removed when dropped.
class MouseMonitors {
 public:
  explicit MouseMonitors(std::vector<appkit::Id> tokens) : tokens_(std::move(tokens)) {}
  ~MouseMonitors();
  MouseMonitors(const MouseMonitors&) = delete;
  MouseMonitors& operator=(const MouseMonitors&) = delete;
  std::size_t size() const { return tokens_.size(); }

 private:
  std::vector<appkit::Id> tokens_;
};

}  // namespace quarl::platform::macos
