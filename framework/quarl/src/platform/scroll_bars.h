// The system's scroll-bar preferences as a window pass sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quarl::platform::scroll_bars {

struct SystemScrollBars {
  std::uint8_t overlay_style = 0;  // 1: overlay scrollers are preferred
  std::uint8_t paging = 0;         // 1: a click in the track pages
  std::uint8_t show_mode = 0;      // 0 automatic, 1 when scrolling, 2 always
  friend bool operator==(const SystemScrollBars&, const SystemScrollBars&) = default;
};

using ViewScope = std::optional<std::pair<SystemScrollBars, std::uint64_t>>;

// The values of the current window pass on this thread (none outside a pass). Reading it while
// the thread is torn down stops the program.
ViewScope view_scope();

// Sets the thread's values for a pass; dropping the guard puts the earlier ones back.
class [[nodiscard]] Scope {
 public:
  explicit Scope(ViewScope previous) : previous_(previous) {}
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

 private:
  ViewScope previous_;
};

Scope scope(SystemScrollBars bars, std::uint64_t value);

// Replaces the thread's values with no guard (the caller puts the earlier ones back itself).
void set_view_scope(ViewScope value);

// When scroll bars show: 0 automatic, 1 when scrolling, 2 always.
enum ShowMode : std::uint8_t { Automatic = 0, WhenScrolling = 1, Always = 2 };

// Used when the system cannot be read: overlay scrollers shown while scrolling, no paging.
inline constexpr SystemScrollBars DEFAULT{1, 0, WhenScrolling};

// "WhenScrolling" and "Always" name their modes; any other value, or none, is automatic.
ShowMode show_mode(const std::optional<std::string>& value);
// Reads the system's preferences. Main thread.
SystemScrollBars read();
// The cached preferences; when none, read and cached on the main thread, the default elsewhere.
SystemScrollBars current();
// On the main thread read again into the cache; elsewhere the cached value or the default.
SystemScrollBars reread();
// Once per thread, on the main thread: reads into the cache and re-reads it (and redraws every
// window) when the preferred scroller style changes.
void watch();

}  // namespace quarl::platform::scroll_bars
