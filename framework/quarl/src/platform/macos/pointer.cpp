/*
 * Each observe() call samples the mouse and works through dependent steps: it ends an expired
 * capture, derives click-through from what remains, then updates inside and screen, and reports a
 * move last. Capture and input mode together decide whether the panel takes clicks, and
 * reapply_cursor() uses the same test for the cursor. Both convert screen positions with local()
 * so they can be compared with the regions.
 */
#include "platform/macos/pointer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/macos/cursor.h"

namespace quarl::platform::macos {

using appkit::as_bool;
using appkit::as_int;
using appkit::as_point;
using appkit::as_rect;
using appkit::send;

// Half-open, so adjoining regions do not overlap: with left 10 and right 20, x = 10 is in and x =
// 20 is out. An empty list contains nothing.
bool in_regions(const std::vector<Region>& regions, float x, float y) {
  return std::any_of(regions.begin(), regions.end(), [&](const Region& r) {
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
  });
}

// Screen y grows upward and window y downward. With frame origin (100, 200) and height 300,
// location (150, 450) gives (50, 50).
std::pair<float, float> PointerState::local(appkit::Point location, appkit::Rect frame) {
  return {float(location.x - frame.origin.x),
          float(frame.origin.y + frame.size.height - location.y)};
}

void PointerState::observe(appkit::Object& window, const std::function<void()>* on_change) {
  appkit::Kit& kit = appkit::kit();
  const appkit::Point l = kit.mouse;
  const std::uint64_t buttons = kit.buttons;
  const appkit::Rect f = as_rect(send(window, "frame"));
  const Instant now = kit.now();
  const auto [x, y] = local(l, f);

  // Holding the button, or having no capture, restarts the release clock.
  if ((buttons & 1) || !captured) {
    release_at.reset();
  } else {
    // A release recorded on the panel keeps it longer: a second click may follow.
    const bool released =
        std::any_of(presses.begin(), presses.end(), [](const Press& p) { return !p.down; });
    // The clock starts at the first sample that finds the button up, so capture outlives that
    // sample and ends at a later one, at least 100 ms on, or 2000 ms if a release was recorded.
    const auto hold = released ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(100);
    if (!release_at) release_at = now;
    if (now - *release_at >= hold) {
      captured = false;
      presses.clear();
      release_at.reset();
    }
  }

  // Computed after the capture check, so a capture that just expired already lets clicks through
  // here. Modes other than All and Regions pass clicks through unless captured.
  bool through = true;
  if (captured || input == OverlayInput::All)
    through = false;
  else if (input == OverlayInput::Regions)
    through = !in_regions(regions, x, y);
  // Sent only on a difference, and traced afterwards so the line shows the new setting.
  if (through != as_bool(send(window, "ignoresMouseEvents"))) {
    send(window, "setIgnoresMouseEvents:", {through});
    trace(window, "flip", nullptr);
  }

  const bool was_inside = inside;
  inside = 0 <= x && x < float(f.size.width) && 0 <= y && y < float(f.size.height);

  bool screen_changed = false;
  if (track_screen && kit.main_thread) {
    for (const appkit::Screen& s : kit.screens) {
      const appkit::Rect r = s.frame;
      // The y test is open at the bottom and closed at the top, the mirror of x, because screen y
      // points up. A pointer on no listed screen keeps the last id.
      if (r.origin.x <= l.x && l.x < r.origin.x + r.size.width && r.origin.y < l.y &&
          l.y <= r.origin.y + r.size.height) {
        screen_changed = !screen || *screen != s.id;
        screen = s.id;
        break;
      }
    }
  }

  // The sample that leaves the window is still reported once; later ones outside are skipped
  // unless captured or on a new screen.
  if (inside || inside != was_inside || captured || screen_changed) {
    // A NaN coordinate compares unequal, so it counts as a move.
    const bool moved = !last_pos || !(last_pos->first == x && last_pos->second == y);
    last_pos = std::pair(x, y);
    if (moved && on_change && *on_change) (*on_change)();
  }
}

void PointerState::reapply_cursor(appkit::Object& window) {
  if (!cursor) return;
  const auto [x, y] = local(appkit::kit().mouse, as_rect(send(window, "frame")));
  const appkit::Rect f = as_rect(send(window, "frame"));
  const bool within = 0 <= x && x < float(f.size.width) && 0 <= y && y < float(f.size.height);
  if (within && (captured || input == OverlayInput::All ||
                 (input == OverlayInput::Regions && in_regions(regions, x, y)))) {
    macos::cursor::set_ns_cursor(*this->cursor);
    return;
  }
  // Forgetting the cursor makes later calls return at once until a new one is stored, so the arrow
  // is set once per exit.
  this->cursor.reset();
  macos::cursor::set_ns_cursor(quarl::cursor::Cursor());
}

bool trace_enabled() {
  // Tests presence only, so an empty value also enables tracing.
  static const bool enabled = std::getenv("QUARL_OVERLAY_TRACE_INPUT") != nullptr;
  return enabled;
}

void PointerState::trace(appkit::Object& window, std::string_view source,
                         const appkit::Object* event) const {
  if (!trace_enabled()) return;
  const appkit::Point l = appkit::kit().mouse;
  const appkit::Rect f = as_rect(send(window, "frame"));
  const auto [x, y] = local(l, f);
  // Without an event, kind stays 0 and the event position keeps its default.
  std::int64_t kind = 0;
  appkit::Point at;
  if (event) {
    kind = as_int(event->get("type"));
    at = as_point(event->get("locationInWindow"));
  }
  std::string list = "[";
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    list += fmt::format("{}({}, {}, {}, {})", i ? ", " : "", r.left, r.top, r.right, r.bottom);
  }
  list += "]";
  const std::string line = fmt::format(
      "overlay-input source={} window={} kind={} event=({}, {}) cursor=({}, {}) local=({}, {}) "
      "frame=({}, {}, {}, {}) input={} buttons={} captured={} ignore={} regions={}\n",
      source, as_int(send(window, "windowNumber")), kind, at.x, at.y, l.x, l.y, x, y, f.origin.x,
      f.origin.y, f.size.width, f.size.height, debug_name(input), appkit::kit().buttons, captured,
      as_bool(send(window, "ignoresMouseEvents")), list);
  std::fputs(line.c_str(), stderr);
}

// Clearing last_pos makes the next reported sample count as a move even at the same spot. Regions,
// cursor, screen and input mode are kept.
void PointerState::reset_capture() {
  captured = false;
  presses.clear();
  release_at.reset();
  inside = false;
  last_pos.reset();
}

// The destructor is the only removal, and copying is deleted, so each token is handed back once.
MouseMonitors::~MouseMonitors() {
  for (const appkit::Id& token : tokens_) appkit::remove_monitor(token);
}

}  // namespace quarl::platform::macos
