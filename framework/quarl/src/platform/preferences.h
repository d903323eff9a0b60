// Small point queries of the system's settings.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quarl::platform::preferences {

// An explicit theme "dark" or "light" decides without asking; otherwise the window's current
// theme as `ask` reports it (on the main thread), dark when it reports none.
bool window_dark(const std::function<std::optional<bool>()>& ask,
                 const std::optional<std::string>& theme);
// The desktop's own setting: never known here.
inline std::optional<bool> desktop_dark() { return std::nullopt; }
bool reduced_motion();
bool full_keyboard_access();

}  // namespace quarl::platform::preferences
