/*
 * Adapts the key routing to one host: the methods wrap their arguments in a runtime event and hand
 * it to the host's runtime, or ask that runtime a question. Physical observations are unpacked
 * from their eight bytes on the way, and what a native menu left over becomes the runtime's own
 * type. The object holds nothing but a reference, so the host must outlive it.
 */
#include "window/host_keys.h"

#include <algorithm>
#include <utility>

#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "runtime/state/physical_dispatch.h"
#include "window/host.h"

namespace quarl::window {
namespace {

using runtime::physical_dispatch::Observation;

// The runtime's record of an observation of the key form or the modifiers form.
Observation runtime_observation(const keys::Observation& o) {
  // Byte 0 is Shift in the key form and so 0 or 1, which lets the marker 2 tell the forms apart.
  // Here the flags sit one byte later: {2, 1, 0, 0, 0, 0, 0, 0} is Shift alone.
  if (o[0] == keys::kModifiersMarker)
    return Observation::make(Observation::kModifiers, {}, false,
                             {o[1] != 0, o[2] != 0, o[3] != 0, o[4] != 0, o[5] != 0});
  // {0, 1, 0, 0, 1, 1, 0, 115} becomes a press of code 115 with command and primary held, not a
  // repeat.
  return Observation::make(o[5] ? Observation::kPress : Observation::kRelease, o[7], o[6] != 0,
                           {o[0] != 0, o[1] != 0, o[2] != 0, o[3] != 0, o[4] != 0});
}

// What the native menu left for a key equivalent, as the runtime carries it out.
runtime::physical_dispatch::Unhandled runtime_unhandled(native_menu::Unhandled u) {
  using F = native_menu::Unhandled::Fallback;
  namespace pd = runtime::physical_dispatch;
  switch (u.fallback) {
    case F::CloseWindow:
      return pd::CloseWindow{};
    case F::MinimizeWindow:
      return pd::MinimizeWindow{};
    case F::Deferred:
      break;
  }
  // The deferred case leaves the switch to get here, since it alone carries a payload, moved out
  // of the by-value argument.
  return pd::Deferred{std::move(u.deferred)};
}

}  // namespace

bool HostKeys::releases_wanted() { return host_.runtime->key_releases_wanted(); }

bool HostKeys::physical_then(const keys::Observation& observation,
                             std::optional<edit::keys::KeyEvent> key, std::optional<char32_t> base,
                             std::optional<native_menu::Unhandled> unhandled) {
  std::optional<runtime::physical_dispatch::Unhandled> fallback;
  // With nothing left by the menu the fallback stays empty, which differs from a deferred one.
  if (unhandled) fallback = runtime_unhandled(std::move(*unhandled));
  return host_.runtime->handle(runtime::event::PhysicalThen{
      runtime_observation(observation), std::move(key), base, std::move(fallback)});
}

bool HostKeys::physical_observation(const keys::Observation& observation) {
  return host_.runtime->handle(
      runtime::event::PhysicalObservation{runtime_observation(observation)});
}

// The runtime's answer is dropped, so a caller learns nothing here about a redraw.
void HostKeys::physical_input(const keys::Observation& observation) {
  host_.runtime->handle(runtime::event::PhysicalInput{runtime_observation(observation)});
}

bool HostKeys::key_up(edit::keys::KeyEvent key) {
  return host_.runtime->handle(runtime::event::KeyUp{std::move(key)});
}

bool HostKeys::accepts_paste() { return host_.runtime->accepts_paste(); }

void HostKeys::read_paste() {
  host_.runtime->use_clipboard(host_.clipboard, runtime::Runtime::Clipboard::ReadPaste);
}

void HostKeys::push_repeat(edit::keys::KeyEvent key) {
  host_.runtime->handle(runtime::event::KeyRepeat{key});
}

void HostKeys::queue_key(edit::keys::KeyEvent key) {
  host_.runtime->handle(runtime::event::Key{key, false});
}

void HostKeys::push_ime(edit::ime::Ime ime) {
  host_.runtime->handle(runtime::event::Ime{std::move(ime)});
}

bool HostKeys::stale() { return host_.runtime->work().stale; }

std::optional<quarl::Rect> HostKeys::ime_area() { return host_.runtime->composition_area(); }

bool HostKeys::focused_secure() { return host_.runtime->secure_focus(); }

}  // namespace quarl::window
