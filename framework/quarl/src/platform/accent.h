// The system accent and keyboard-focus colours, for light and dark appearance, in linear light.
#pragma once

#include <array>
#include <functional>
#include <optional>

namespace quarl::platform::accent {

using Rgba = std::array<float, 4>;

struct SystemAccent {
  Rgba accent_light;
  Rgba accent_dark;
  Rgba focus_light;
  Rgba focus_dark;
  friend bool operator==(const SystemAccent&, const SystemAccent&) = default;
};

// sRGB 0/122/255 and 10/132/255 in linear light; the focus colours at half alpha.
inline constexpr SystemAccent DEFAULT{
    {0.0f, 0.194618f, 1.0f, 1.0f},
    {0.003035f, 0.23074f, 1.0f, 1.0f},
    {0.0f, 0.194618f, 1.0f, 0.5f},
    {0.003035f, 0.23074f, 1.0f, 0.5f},
};

// One sRGB component, clamped to [0, 1], in linear light.
float to_linear(float v);
// A colour as the system gives it in sRGB: each component clamped, red, green and blue made
// linear, alpha kept.
Rgba linear(const Rgba& srgb);

// The four colours the system resolved, in sRGB; none where one did not resolve.
struct Resolved {
  std::optional<Rgba> accent_light, accent_dark, focus_light, focus_dark;
};

// Without both accents, the default; a missing focus colour is its appearance's accent at half
// alpha.
SystemAccent from_resolved(const Resolved& colours);

namespace mac {

// Asks the system for the colours; on the main thread only.
using Reader = std::function<Resolved()>;

// The cached accent; when none is cached yet the main thread reads and caches it, and other
// threads get the default without caching it, so that the first main-thread read still happens.
SystemAccent current(bool main_thread, const Reader& reader);
// Reads the accent again into the cache (the system announced a change). Main thread.
void reread(const Reader& reader);

// The four colours as the system resolves them now. Main thread.
Resolved resolve();
// `resolve` made into the accent.
SystemAccent read();

// Once per thread, on the main thread: reads the accent into the cache and re-reads it (and
// redraws every window) when the system's colours change.
void watch();

}  // namespace mac

// The accent for drawing: the cache, read on the main thread when empty.
SystemAccent system_accent();
inline void watch() { mac::watch(); }

}  // namespace quarl::platform::accent
