/*
 * Turns the system's sRGB accent and focus colours into linear light and keeps the result in one
 * process-wide cache behind a mutex. Drawing takes the cached value; the watch fills it and
 * replaces it when the system's colours change.
 */
#include "platform/accent.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/native.h"

namespace quarl::platform::accent {

float to_linear(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  // The curve is a straight line near black: 0.04045 becomes about 0.00313, and larger values take
  // the power branch.
  if (v <= 0.04045f) return v / 12.92f;
  return std::pow((v + 0.055f) / 1.055f, 2.4f);
}

Rgba linear(const Rgba& srgb) {
  return {to_linear(srgb[0]), to_linear(srgb[1]), to_linear(srgb[2]),
          std::clamp(srgb[3], 0.0f, 1.0f)};
}

SystemAccent from_resolved(const Resolved& c) {
  if (!c.accent_light || !c.accent_dark) return DEFAULT;
  SystemAccent out{linear(*c.accent_light), linear(*c.accent_dark), {}, {}};
  if (c.focus_light && c.focus_dark) {
    out.focus_light = linear(*c.focus_light);
    out.focus_dark = linear(*c.focus_dark);
  } else {
    out.focus_light = out.accent_light;
    // The accent's own alpha is halved, so 1 becomes 0.5 and 0.8 becomes 0.4.
    out.focus_light[3] *= 0.5f;
    out.focus_dark = out.accent_dark;
    out.focus_dark[3] *= 0.5f;
  }
  return out;
}

namespace mac {

namespace {
std::mutex current_mutex;
std::optional<SystemAccent> CURRENT;
}  // namespace

SystemAccent current(bool main_thread, const Reader& reader) {
  // Held while the reader runs, so the reader must not call current or reread itself.
  std::lock_guard lock(current_mutex);
  if (CURRENT) return *CURRENT;
  if (!main_thread) return DEFAULT;
  CURRENT = from_resolved(reader ? reader() : Resolved{});
  return *CURRENT;
}

void reread(const Reader& reader) {
  // Resolved before locking, so threads reading the cache do not wait for the system's answer.
  const SystemAccent fresh = from_resolved(reader ? reader() : Resolved{});
  std::lock_guard lock(current_mutex);
  CURRENT = fresh;
}

Resolved resolve() {
  native::Native& kit = native::current();
  constexpr std::string_view light = "NSAppearanceNameAqua", dark = "NSAppearanceNameDarkAqua";
  return Resolved{
      kit.system_colour("controlAccentColor", light),
      kit.system_colour("controlAccentColor", dark),
      kit.system_colour("keyboardFocusIndicatorColor", light),
      kit.system_colour("keyboardFocusIndicatorColor", dark),
  };
}

SystemAccent read() { return from_resolved(resolve()); }

void watch() {
  // Per thread: each thread that watches registers its observer once.
  thread_local bool watching = false;
  native::Native& kit = native::current();
  if (watching || !kit.main_thread()) return;
  watching = true;
  reread(resolve);
  kit.observe("NSSystemColorsDidChangeNotification", [] {
    reread(resolve);
    native::current().redisplay_windows();
  });
}

}  // namespace mac

SystemAccent system_accent() { return mac::current(native::current().main_thread(), mac::resolve); }

}  // namespace quarl::platform::accent
